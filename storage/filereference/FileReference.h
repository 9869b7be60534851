// The native file reference: the one local file the user picked (or the destination of
// a save or download), the operations on it and the events they send its script object,
// in either engine. Every reference of a player is listed by the player's
// `FileReferenceManager` (FileReferenceManager.h), which makes them.
#pragma once

#include "player/host/DownloadUrlStream.h"

#include "storage/filereference/SelfReference.h"

#include "net/http/UrlResolution.h"

#include "memory/CriticalSection.h"
#include "memory/GCHiddenPointer.h"
#include "memory/GCRoot.h"
#include "memory/TSafeThread.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovrik {
class ByteArrayObject;
class EventDispatcherObject;
class PlayerAvmCore;
class ScriptObject;
}

namespace vello {

class CorePlayer;
class FileReferenceManager;
class PlatformHttpRequest;
class SecurityCallbackData;
class ScriptObject;
class ScriptObjectHandle;
class ScriptPlayer;
class SecurityContext;
struct TransferChunk;

class FileReference : public Gelmo::GCRoot, public DownloadFileReference {
public:
    // The operation that runs (`m_pendingOperation`).
    enum Operation : int32_t {
        kNoOperation = 0,
        kDownloadOperation = 1,
        kBrowseOrUploadOperation = 2,
        kLoadOperation = 3,
        kSaveOperation = 4,
    };
    // The codes of `dispatchEvent`.
    enum EventCode : int32_t {
        kFilesPicked = 0,
        kDialogCancelled = 1,
        kDestinationPicked = 2,
        kDownloadOpened = 3,
        kDownloadFailed = 4,
        kDownloadFinished = 5,
        kUploadOpened = 6,
        kUploadFailed = 7,
        kUploadFinished = 8,
    };
    // The details of a failure that has an event.
    static constexpr int32_t kSecurityFailure = -6;
    static constexpr int32_t kIoFailure = -7;
    // `m_fileFlags`: the picked file may be uploaded, may be loaded; the reference names a
    // destination of a save or download.
    static constexpr uint8_t kMayUpload = 0x01;
    static constexpr uint8_t kMayLoad = 0x02;
    static constexpr uint8_t kDestination = 0x04;
    static constexpr uint8_t kPicked = kMayUpload | kMayLoad;
    // How long deletion waits for a transfer thread.
    static constexpr uint32_t kStopMilliseconds = 5000;

    explicit FileReference(CorePlayer& player);
    ~FileReference() override;

    FileReference(const FileReference&) = delete;
    FileReference& operator=(const FileReference&) = delete;

    // The type text of the picked file, or null.
    virtual const char* getType() = 0;
    virtual void startUpload() = 0;
    virtual void pollUpload() = 0;
    virtual void cancelUpload() = 0;
    // A browse has set the path and name.
    virtual void fileSelected(CorePlayer& player) = 0;
    // Nothing calls it; the platform reference answers 0.
    virtual int32_t reservedOperation() = 0;

    // False (nothing changes) while an operation runs; otherwise `code` runs.
    bool setBusy(int32_t code);
    void clearBusy() { m_pendingOperation = kNoOperation; }
    // Records who runs the operation: the running code (ActionScript 3) or the object's
    // context and its movie (ActionScript 2); nothing without a live script object.
    void bindCaller();
    void holdScriptObject();
    // The save keeps its object until it ends.
    void holdForSave();
    void releaseScriptObjects();
    vello::ScriptObject* as2Object() const;
    // The newer engine's object events go to: the one an upload holds, else the one the
    // self-reference cell still finds; null when there is none.
    ovrik::ScriptObject* scriptObject() const;
    // Records the code that asked for the reference (a list browse's caller).
    void setCaller(SecurityContext* context, ScriptPlayer* movie);
    bool hasScriptObject() const { return as2Object() || scriptObject(); }

    void setPath(std::string path) { m_path = std::move(path); }
    void setName(std::string name) { m_name = std::move(name); }
    void resetFileInfo();

    // Sends the event of `code` (the tables of the two engines) to the script object.
    void dispatchEvent(int32_t code, int32_t detail);
    void dispatchProgress();
    // An owed "progress", once.
    void flushProgress();
    // The states of a load and of a save.
    enum TransferState : int32_t {
        kTransferIdle = 0,
        kTransferRunning = 1,
        kTransferDone = 2,
        kTransferFailed = 3,
    };
    // The worker types of the load and the save.
    static constexpr int kLoadThreadType = 100;
    static constexpr int kSaveThreadType = 101;

    // The load (Transfers.cpp): the picked file read into `data` on a worker of its own,
    // a chunk at a time handed to the main thread. False while the previous reader runs.
    int32_t loadState();
    // The loaded array once the load is done, else null.
    ovrik::ByteArrayObject* loadedData();
    bool startLoad(ovrik::ByteArrayObject* data);
    // The save: the writer starts behind the gate the main thread holds until the user
    // has picked the destination (`setSaveDecision`).
    bool startSave(ovrik::ByteArrayObject* data);
    void setSaveDecision(bool go);
    // Stops both workers (a writer still at the gate is told to stop first).
    void stopTransfers();
    // The load and save step of the frame: chunks copied, their events sent.
    void serviceTransfers();

    // The upload (Upload.cpp), once the natives have filled the request settings and
    // bound the caller: the security decision, then `startUpload` and the frames of
    // `pollUpload`. The script learns the outcome from events.
    void beginUpload();
    static void uploadSecurityDecision(SecurityCallbackData& decision, int32_t allowed);

    // The download stream's questions (DownloadUrlStream.h).
    void sendEvent(int32_t code, int32_t value) override { dispatchEvent(code, value); }
    void setProgress(int32_t loaded, int32_t total) override;
    void transferFinished() override { flushProgress(); }
    void clearPendingOperation() override { clearBusy(); }
    bool isClosed() const override { return m_cancelled; }
    SecurityContext* securityContext() const override { return m_securityContext; }
    void retainObject() override { holdScriptObject(); }
    void releaseObject() override { releaseScriptObjects(); }

    // The manager is going and this reference stays for its script object: the download
    // is aborted and the reference forgets the player.
    void orphan();
    // The download stream that runs, found on the message queue by its client id.
    DownloadURLStream* downloadStream() const;
    void abortDownload();

    // Who ran the latest operation.
    SecurityContext* m_securityContext = nullptr;
    Gelmo::GCHiddenPointer<ScriptPlayer*> m_scriptPlayer{nullptr};
    // The ActionScript 2 object (references of that engine).
    ScriptObjectHandle* m_as2Handle = nullptr;
    Gelmo::RCPtr<vello::ScriptObject> m_as2Object;
    // The ActionScript 3 object (references of that engine).
    SelfReferenceCell* m_as3Ref = nullptr;
    ovrik::ScriptObject* m_as3Object = nullptr;
    Gelmo::RCPtr<ovrik::ScriptObject> m_as3Hold;
    Gelmo::RCPtr<ovrik::ScriptObject> m_saveHold;
    UrlResolution m_url;
    uint32_t m_requestId = 0;
    int32_t m_streamClientId = 0;
    std::optional<std::string> m_path;
    std::optional<std::string> m_name;
    std::optional<std::string> m_type;
    // The upload's request settings.
    std::string m_method;
    std::string m_contentType;
    std::string m_userAgent;
    bool m_manageCookies = true;
    uint32_t m_size = 0;
    uint32_t m_remaining = 0;
    uint32_t m_sent = 0;
    bool m_openPending = false;
    bool m_progressPending = false;
    bool m_finished = false;
    bool m_error = false;
    bool m_cancelled = false;
    std::string m_uploadFieldName;
    // Kept with the settings; the upload sends the same form either way.
    bool m_testUpload = false;
    std::string m_postData;
    std::string m_responseData;
    // The upload's request while it runs and until its end is reported.
    std::unique_ptr<PlatformHttpRequest> m_connection;
    // Bits 0-2 above; a File keeps its access bits here too.
    uint8_t m_fileFlags = 0;
    int32_t m_pendingOperation = kNoOperation;
    uint32_t m_unencoded = 0;
    CorePlayer* m_player;
    // The manager that lists this reference; null once it has gone.
    FileReferenceManager* m_manager = nullptr;
    // The manager's two lists.
    FileReference* m_next = nullptr;
    FileReference* m_nextActive = nullptr;

protected:
    // Runs `send` with the newer engine's dispatcher as its own code; nothing without one.
    void sendAs3(const std::function<void(ovrik::EventDispatcherObject&, ovrik::PlayerAvmCore&)>& send);
    void sendSimple(const char* type);

private:
    void sendProgress(uint32_t loaded, uint32_t total);
    void sendFileIoError();
    void serviceLoad();
    void serviceSave();
    static void loadReader(void* self);
    static void saveWriter(void* self);
    void readFile();
    void writeFile();

    // The load's fields, guarded by `m_loadLock` but for the main thread's own count.
    Gelmo::CriticalSection m_loadLock;
    int32_t m_loadState = kTransferIdle;
    TransferChunk* m_loadChunk = nullptr;
    uint32_t m_loadTotal = 0;
    uint32_t m_loadDelivered = 0;
    bool m_loadOpened = false;
    Gelmo::RCPtr<ovrik::ByteArrayObject> m_loadData;
    // The path the reader opens, copied at the start.
    std::string m_loadPath;
    Gelmo::TSafeThread m_loadThread{kLoadThreadType};
    // The save's fields, guarded by `m_saveLock`; `m_saveGo` by the gate.
    Gelmo::CriticalSection m_saveLock;
    int32_t m_saveState = kTransferIdle;
    TransferChunk* m_saveChunk = nullptr;
    uint32_t m_saveLength = 0;
    uint32_t m_saveWritten = 0;
    Gelmo::RCPtr<ovrik::ByteArrayObject> m_saveData;
    Gelmo::CriticalSection m_saveGate;
    bool m_saveGateHeld = false;
    uint8_t m_saveGo = 0;
    Gelmo::TSafeThread m_saveThread{kSaveThreadType};

    void dispatchAs2(vello::ScriptObject& object, int32_t code, int32_t detail);
    void dispatchAs3(ovrik::ScriptObject& object, int32_t code, int32_t detail);
};

// The upload over the player's HTTP request object (Upload.cpp): the whole body is built
// and copied into the request on the main thread, the request's own I/O sends it.
class OSXFileReference : public FileReference {
public:
    using FileReference::FileReference;
    ~OSXFileReference() override { OSXFileReference::cancelUpload(); }

    // Always runs; a failure is reported by the next `pollUpload`.
    void startUpload() override;
    // The frame's "open", "progress" and, once, the end report.
    void pollUpload() override;
    // The request goes; the end report says nothing after a cancel.
    void cancelUpload() override;
    void fileSelected(CorePlayer&) override {}

private:
    void send();
    void failSend();
    void reportUploadEnd(int32_t status);
};

class PlatformFileReference final : public OSXFileReference {
public:
    using OSXFileReference::OSXFileReference;
    ~PlatformFileReference() override { PlatformFileReference::cancelUpload(); }

    // The name from its last '.' on, or null.
    const char* getType() override;
    int32_t reservedOperation() override { return 0; }
};

} // namespace vello
