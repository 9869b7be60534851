// The machinery behind the camera roll's two operations, choosing a picture from the album
// and saving a bitmap into it. Each call makes one operation: a client of the player's
// message queue that holds the script object which started it. Whatever ends the
// operation (the picker, the album's write, a memory warning, a failure) posts one result
// message, from any thread; the queue delivers it on the main thread during a later tick,
// where the operation calls back into its owner and closes, so it reports exactly once.
//
// The base manager supports nothing and fails every operation with 2037; the Linux manager
// (createPlatformMediaManager) browses through the machine's album picker and saves into
// the album folder (CameraRoll.cpp).
#pragma once

#include "device/media/PlatformMediaStream.h"

#include "player/host/ASyncManager.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <string>

namespace render {
class Canvas;
}

namespace ovrik {

class ScriptObject;
class MediaManagerOperation;

class MediaManager {
public:
    explicit MediaManager(vello::CorePlayer* player)
        : m_player(player)
    {
    }
    virtual ~MediaManager() = default;

    // A new operation, registered with the player's queue: open, deletable, no owner, no
    // callbacks. The queue owns it.
    virtual MediaManagerOperation* createOperation();
    virtual bool supportsAddBitmapData() { return false; }
    virtual bool supportsBrowseForImage() { return false; }

    vello::CorePlayer* player() const { return m_player; }

protected:
    vello::CorePlayer* m_player;
};

// The Linux manager: both operations supported.
std::unique_ptr<MediaManager> createPlatformMediaManager(vello::CorePlayer* player);

class MediaManagerOperation : public vello::NetworkASync {
public:
    using CompletionCallback = void (*)(ScriptObject* owner, int32_t errorId);
    using SelectionCallback = void (*)(ScriptObject* owner, int32_t errorId, bool selected, const char* uri,
                                       const char* mediaType, const char* relativePath);

    explicit MediaManagerOperation(vello::CorePlayer* player);
    // Drops the owner.
    ~MediaManagerOperation() override;

    // Start the operation; every outcome arrives later as a result message. The base
    // posts 2037.
    virtual void addBitmapData(render::Canvas* canvas);
    virtual void browseForImage();

    vello::ASyncCloseTarget* closeTarget() override { return nullptr; }

    // Any thread: the one result (the first delivered wins).
    void postCompletion(int32_t errorId);
    void postSelection(bool selected, int32_t errorId, const char* uri = "", const char* mediaType = "",
                       const char* relativePath = "");
    void postStreamCreation(std::unique_ptr<PlatformMediaStream> stream, const char* mediaType);

    struct CompletionMessage final : vello::NetworkASyncMessage<CompletionMessage, MediaManagerOperation> {
        int32_t errorId = 0;
    };
    struct SelectionMessage final : vello::NetworkASyncMessage<SelectionMessage, MediaManagerOperation> {
        bool selected = false;
        int32_t errorId = 0;
        std::string uri;
        std::string mediaType;
        std::string relativePath;
    };
    struct StreamCreationMessage final : vello::NetworkASyncMessage<StreamCreationMessage, MediaManagerOperation> {
        std::unique_ptr<PlatformMediaStream> stream;
        std::string mediaType;
    };
    void handleMessage(CompletionMessage& message);
    void handleMessage(SelectionMessage& message);
    void handleMessage(StreamCreationMessage& message);

    // Set before the start method: a result may be posted from inside it.
    Gelmo::RCPtr<ScriptObject> owner;
    CompletionCallback completionCallback = nullptr;
    SelectionCallback selectionCallback = nullptr;

private:
    // Delivery ends the operation: nothing posted later is delivered.
    void finish() { closed.store(true); }
};

// The process-wide picker-active flag: with `set`, stores `value`; else answers it.
bool imagePickerActive(bool set, bool value = false);

} // namespace ovrik
