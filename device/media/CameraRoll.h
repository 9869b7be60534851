// The native half of vello.media.CameraRoll: the album's two operations through the
// class's media manager, and the callbacks that turn an operation's one result into the
// script's event on the camera roll object.
//
// On Linux (createPlatformMediaManager) a browse asks the machine's album picker on a
// later turn of the run loop (one pick open at a time, 2041 for another), and a save locks
// the bitmap's canvas, checks the free memory, encodes an RGB PNG of the premultiplied
// colours and writes it as a background work into the album folder as the first free
// IMG_NNNN.png. A memory warning while the save is under way fails it with 3004.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "device/media/MediaManager.h"
#include "device/media/PlatformMediaStream.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace ovrik {

class BitmapDataObject;

class CameraRollClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ~CameraRollClass() override;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Natives ---

    bool get_supportsAddBitmapData();
    bool get_supportsBrowseForImage();

    // The class's manager, made for its player on first use.
    MediaManager& mediaManager();

private:
    std::unique_ptr<MediaManager> m_mediaManager;
};

class CameraRollObject : public EventDispatcherObject {
public:
    // SecurityError 3205 outside the application sandbox (and the runtime's own).
    CameraRollObject(VTable* vtable, ScriptObject* delegate);

    // --- Natives ---

    // TypeError 2007 for null, ArgumentError 2015 for a bitmap without pixels; then the
    // save starts and ends in "complete" or "error".
    void addBitmapData(BitmapDataObject* bitmapData);
    // Ends in "select", "cancel" or "error".
    void browseForImage();
};

// The operations' deliveries, on the main thread: "complete" or "error" for a save's
// result; "select" with a promise of the three strings, "cancel" or "error" for a
// selection; "select" with a promise of a new input media stream over `stream` (which it
// takes) for a picked picture.
void onMediaCompletion(ScriptObject* owner, int32_t errorId);
void onMediaSelection(ScriptObject* owner, int32_t errorId, bool selected, const char* uri, const char* mediaType,
                      const char* relativePath);
void onMediaStreamCreated(ScriptObject* owner, std::unique_ptr<PlatformMediaStream> stream, const char* mediaType);

// Tests: the free-memory figure a save checks against, in place of the machine's (none
// given: the machine's again).
void setSaveFreeMemoryForTesting(std::optional<std::optional<uint64_t>> bytes);

} // namespace ovrik
