#include "device/media/CameraRoll.h"

#include "device/media/InputMediaStream.h"
#include "device/media/MediaManager.h"

#include "api/display/BitmapDataObject.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/BackgroundWork.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "render/software/Canvas.h"

#include "net/http/security/SecurityContext.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"

#include "platform/Application.h"
#include "platform/FileData.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/MediaPickers.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Png.h"
#include "platform/SystemInfo.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

vello::CorePlayer* playerOf(const ScriptObject* object)
{
    auto* const core = dynamic_cast<PlayerAvmCore*>(object->core());
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

std::optional<std::optional<uint64_t>> g_freeMemoryForTesting;

std::optional<uint64_t> freeMemory()
{
    return g_freeMemoryForTesting ? *g_freeMemoryForTesting : platform::freeMemoryBytes();
}

// Writes the PNG into the album as the first free IMG_NNNN.png, made exclusively so that
// two runtimes never share a file; the album (and the pictures folder above it) made on
// first use.
bool writeIntoAlbum(const std::vector<uint8_t>& png)
{
    const std::string pictures = platform::picturesDirectory();
    const std::string album = platform::albumDirectory();
    platform::makeDirectory(pictures);
    platform::makeDirectory(album);
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    for (int n = 1; n <= 9999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "IMG_%04d.png", n);
        const int error = platform::writeNewFile(album + "/" + name, bytes);
        if (error == 0)
            return true;
        if (error != EEXIST)
            return false;
    }
    return false;
}

class LinuxMediaOperation;

// One save under way: keeps its operation from being deleted, hears the memory warnings
// and writes the picture on the background worker. It reports once: the write's outcome,
// 3004 at a memory warning, or 2038 when it goes without either.
class SaveRequest final : public vello::BackgroundWork {
public:
    explicit SaveRequest(MediaManagerOperation* operation)
        : m_operation(operation)
    {
        operation->idle.store(false);
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            platform::kMemoryWarningNotification, nullptr, [this](const platform::Notification&) {
                m_warned.store(true);
                report(errors::kInsufficientFileSpace);
            });
    }
    ~SaveRequest() override
    {
        m_observer.remove();
        report(errors::kFileIoError);
        m_operation->idle.store(true);
    }

    bool warned() const { return m_warned.load(); }
    void setPng(std::vector<uint8_t> png) { m_png = std::move(png); }

    void run(vello::BackgroundServices&) override
    {
        // A write the warning came before is not started.
        if (!m_warned.load())
            m_written = writeIntoAlbum(m_png);
    }
    void complete(vello::CorePlayer*) override { report(m_written ? 0 : errors::kFileIoError); }

private:
    void report(int32_t errorId)
    {
        if (!m_reported.exchange(true))
            m_operation->postCompletion(errorId);
    }

    MediaManagerOperation* const m_operation;
    platform::ObserverToken m_observer;
    std::vector<uint8_t> m_png;
    std::atomic<bool> m_warned{false};
    std::atomic<bool> m_reported{false};
    bool m_written = false;
};

// The Linux operation: the album picker asked on a later turn, the save into the album.
class LinuxMediaOperation final : public MediaManagerOperation {
public:
    using MediaManagerOperation::MediaManagerOperation;
    using MediaManagerOperation::handleMessage;

    void browseForImage() override
    {
        if (imagePickerActive(false)) {
            postSelection(false, errors::kBrowseSessionActive);
            return;
        }
        imagePickerActive(true, true);
        m_picking = true;
        idle.store(false);
        postMessage(new PickMessage);
    }

    void addBitmapData(render::Canvas* canvas) override
    {
        // A canvas that cannot be locked ends the save in 2038 like any failure of it, so
        // that every save ends in one event.
        if (!canvas || !canvas->lock(nullptr)) {
            postCompletion(errors::kFileIoError);
            return;
        }
        const uint8_t* const pixels = canvas->getPixels();
        const int32_t width = canvas->width();
        const int32_t height = canvas->height();
        const int32_t rowBytes = canvas->getRowBytes();
        const std::optional<uint64_t> available = freeMemory();
        if (!available || *available < uint64_t(height) * uint64_t(rowBytes)) {
            canvas->unlock(false);
            postCompletion(errors::kInsufficientFileSpace);
            return;
        }
        auto request = std::make_unique<SaveRequest>(this);
        platform::Ref<platform::Image> image;
        if (pixels && width > 0 && height > 0 && rowBytes >= width * 4)
            image = platform::Image::copyOf(pixels, uint32_t(width), uint32_t(height), uint32_t(rowBytes),
                                            platform::PixelLayout::Xrgb32);
        canvas->unlock(false);
        // The request's end reports 2038 for an image that could not be made.
        if (request->warned() || !image)
            return;
        std::vector<uint8_t> png = platform::encodePng(*image);
        if (png.empty()) {
            postCompletion(errors::kInvalidBitmapData);
            return;
        }
        request->setPng(std::move(png));
        player->queueBackgroundWork(request.release());
    }

    struct PickMessage final : vello::NetworkASyncMessage<PickMessage, LinuxMediaOperation> {};
    void handleMessage(PickMessage&)
    {
        platform::ImagePicker* const picker = player ? player->imagePicker() : nullptr;
        const platform::PickAnswer answer = picker ? picker->pickImage() : platform::PickAnswer{};
        if (answer.kind == platform::PickAnswer::Kind::Image) {
            auto stream = std::make_unique<LinuxMediaStream>();
            stream->setFile(answer.path);
            postStreamCreation(std::move(stream), "image");
        } else {
            postSelection(false, 0);
        }
        endPick();
    }

    // A pick the queue dropped lets the next one open.
    void onClosed() override { endPick(); }
    void shutdownNotice() override { endPick(); }

private:
    void endPick()
    {
        if (!m_picking)
            return;
        m_picking = false;
        imagePickerActive(true, false);
        idle.store(true);
    }

    bool m_picking = false;
};

class LinuxMediaManager final : public MediaManager {
public:
    using MediaManager::MediaManager;
    MediaManagerOperation* createOperation() override { return new LinuxMediaOperation(m_player); }
    bool supportsAddBitmapData() override { return true; }
    bool supportsBrowseForImage() override { return true; }
};

PlayerAvmCore* playerCoreOf(ScriptObject* owner)
{
    auto* const dispatcher = dynamic_cast<EventDispatcherObject*>(owner);
    return dispatcher ? dispatcher->playerCore() : nullptr;
}

CameraRollClass* cameraRollClassOf(const ScriptObject* object)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(object->vtable()->toplevel());
    return static_cast<CameraRollClass*>(toplevel->getPlayerClass(pcid::CameraRoll));
}

} // namespace

std::unique_ptr<MediaManager> createPlatformMediaManager(vello::CorePlayer* player)
{
    return std::make_unique<LinuxMediaManager>(player);
}

void setSaveFreeMemoryForTesting(std::optional<std::optional<uint64_t>> bytes)
{
    g_freeMemoryForTesting = bytes;
}

// ---- The class and its instances

CameraRollClass::~CameraRollClass() = default;

ScriptObject* CameraRollClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CameraRollObject(ivtable, prototype);
}

MediaManager& CameraRollClass::mediaManager()
{
    if (!m_mediaManager)
        m_mediaManager = createPlatformMediaManager(playerOf(this));
    return *m_mediaManager;
}

bool CameraRollClass::get_supportsAddBitmapData()
{
    return mediaManager().supportsAddBitmapData();
}

bool CameraRollClass::get_supportsBrowseForImage()
{
    return mediaManager().supportsBrowseForImage();
}

CameraRollObject::CameraRollObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable->toplevel());
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    const int32_t sandbox = caller ? caller->getSandboxType() : vello::kSandboxRemote;
    if (sandbox != vello::kSandboxApplication && sandbox != vello::kSandboxRuntime)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kApplicationSandboxOnly);
}

void CameraRollObject::addBitmapData(BitmapDataObject* bitmapData)
{
    if (!bitmapData)
        toplevel()->throwTypeErrorWithName(errors::kNullArgument, "bitmapData");
    vello::SBitmapCore* const bitmap = bitmapData->realisedBitmap();
    MediaManagerOperation* const operation = cameraRollClassOf(this)->mediaManager().createOperation();
    operation->owner = this;
    operation->completionCallback = onMediaCompletion;
    operation->addBitmapData(bitmap->m_canvas.get());
}

void CameraRollObject::browseForImage()
{
    MediaManagerOperation* const operation = cameraRollClassOf(this)->mediaManager().createOperation();
    operation->owner = this;
    operation->selectionCallback = onMediaSelection;
    operation->browseForImage();
}

// ---- The deliveries

void onMediaCompletion(ScriptObject* owner, int32_t errorId)
{
    auto* const dispatcher = dynamic_cast<EventDispatcherObject*>(owner);
    PlayerAvmCore* const core = playerCoreOf(owner);
    if (!dispatcher || !core)
        return;
    if (errorId != 0)
        dispatcher->dispatchErrorEventById(core->internConstantString("error"), false, false, errorId);
    else
        dispatcher->dispatchSimpleEvent(core->internConstantString("complete"), false, false);
}

void onMediaSelection(ScriptObject* owner, int32_t errorId, bool selected, const char* uri, const char* mediaType,
                      const char* relativePath)
{
    auto* const dispatcher = dynamic_cast<EventDispatcherObject*>(owner);
    PlayerAvmCore* const core = playerCoreOf(owner);
    if (!dispatcher || !core)
        return;
    if (errorId != 0)
        dispatcher->dispatchErrorEventById(core->internConstantString("error"), false, false, errorId);
    else if (selected)
        dispatcher->dispatchMediaEventWithURI(core->internConstantString("select"), false, false, uri, mediaType,
                                              relativePath);
    else
        dispatcher->dispatchSimpleEvent(core->internConstantString("cancel"), false, false);
}

void onMediaStreamCreated(ScriptObject* owner, std::unique_ptr<PlatformMediaStream> stream, const char* mediaType)
{
    auto* const dispatcher = dynamic_cast<EventDispatcherObject*>(owner);
    PlayerAvmCore* const core = playerCoreOf(owner);
    if (!dispatcher || !core)
        return;
    InputMediaStreamObject* object = nullptr;
    ExceptionRecord* const thrown = runCaught(core, [&] {
        auto* const toplevel = static_cast<PlayerToplevel*>(dispatcher->toplevel());
        object = dynamic_cast<InputMediaStreamObject*>(
            core->constructNative(toplevel, toplevel->getPlayerClass(pcid::InputMediaStream), ""));
    });
    if (thrown) {
        core->handleUncaughtExceptionFromDispatcher(thrown, dispatcher);
        return;
    }
    if (!object)
        return;
    bindInputMediaStream(object, std::move(stream));
    dispatcher->dispatchMediaEventWithStream(core->internConstantString("select"), false, false, object, mediaType);
}

} // namespace ovrik
