#include "device/media/CameraUI.h"

#include "device/media/InputMediaStream.h"
#include "device/media/PlatformMediaStream.h"

#include "player/host/ASyncManager.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "net/http/security/SecurityContext.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"

#include "platform/MediaPickers.h"
#include "platform/Paths.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <cstdio>
#include <string>

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

bool g_cameraUIBusy = false;

vello::CorePlayer* playerOf(const ScriptObject* object)
{
    auto* const core = dynamic_cast<PlayerAvmCore*>(object->core());
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

platform::CameraPicker* cameraPickerOf(vello::CorePlayer* player)
{
    return player ? player->cameraPicker() : nullptr;
}

bool cameraUISupported(vello::CorePlayer* player)
{
    platform::CameraPicker* const picker = cameraPickerOf(player);
    return picker && picker->available();
}

// "file://" and the path, every byte but the unreserved ones and '/' percent-encoded.
std::string fileUrlOf(const std::string& path)
{
    std::string url = "file://";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url.push_back(char(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

} // namespace

bool cameraUIBusy()
{
    return g_cameraUIBusy;
}

// The camera screen of one launch: asked on a later turn of the run loop (its one message),
// it answers its camera interface and closes.
class CameraScreen final : public vello::NetworkASync {
public:
    // The screen answers with what the user took, whichever kind was asked for.
    CameraScreen(vello::CorePlayer* player, PlatformCameraUI* cameraUI)
        : vello::NetworkASync(player->messageManager(), player)
        , m_cameraUI(cameraUI)
    {
        idle.store(false);
    }

    vello::ASyncCloseTarget* closeTarget() override { return nullptr; }
    // A screen the queue dropped before it answered frees the camera.
    void onClosed() override { end(); }
    void shutdownNotice() override { end(); }

    struct AskMessage final : vello::NetworkASyncMessage<AskMessage, CameraScreen> {};
    void handleMessage(AskMessage&)
    {
        platform::CameraPicker* const picker = cameraPickerOf(player);
        const platform::PickAnswer answer = picker ? picker->capture() : platform::PickAnswer{};
        PlatformCameraUI* const cameraUI = m_cameraUI;
        end();
        closed.store(true);
        if (!cameraUI)
            return;
        switch (answer.kind) {
        case platform::PickAnswer::Kind::Picture:
            reportPicture(cameraUI, answer.path);
            break;
        case platform::PickAnswer::Kind::Video: {
            const std::string url = fileUrlOf(answer.path);
            const std::string name = platform::lastComponent(answer.path);
            cameraUI->reportFile(url.c_str(), "video", name.c_str());
            break;
        }
        case platform::PickAnswer::Kind::Cancel:
        case platform::PickAnswer::Kind::Image:
            cameraUI->reportCancel();
            break;
        }
    }

    // The camera interface is going.
    void forget() { m_cameraUI = nullptr; }

private:
    void end()
    {
        if (idle.load())
            return;
        g_cameraUIBusy = false;
        if (m_cameraUI && m_cameraUI->m_controller == this)
            m_cameraUI->m_controller = nullptr;
        idle.store(true);
    }
    // The picture as an image stream of its file; "ioError" when none can be made.
    static void reportPicture(PlatformCameraUI* cameraUI, const std::string& path)
    {
        CameraUIObject* const owner = cameraUI->owner();
        PlayerAvmCore* const core = owner ? owner->playerCore() : nullptr;
        if (!core)
            return;
        InputMediaStreamObject* stream = nullptr;
        vello::runPlayerEntry(cameraUI->player(), [&] {
            ExceptionRecord* const thrown = runCaught(core, [&] {
                auto* const toplevel = static_cast<PlayerToplevel*>(owner->toplevel());
                stream = dynamic_cast<InputMediaStreamObject*>(
                    core->constructNative(toplevel, toplevel->getPlayerClass(pcid::InputMediaStream), ""));
            });
            if (thrown)
                stream = nullptr;
            if (stream) {
                auto platformStream = std::make_unique<LinuxMediaStream>();
                platformStream->setFile(path);
                bindInputMediaStream(stream, std::move(platformStream));
            }
            cameraUI->reportStream(stream, "image");
        });
    }

    PlatformCameraUI* m_cameraUI;
};

// ---- The camera interface

PlatformCameraUI::PlatformCameraUI(vello::CorePlayer* player, CameraUIObject* owner)
    : m_roots{owner->gc()->weakRefFor(owner)}
    , m_root(owner->gc(), &m_roots, sizeof m_roots)
    , m_player(player)
{
}

PlatformCameraUI::~PlatformCameraUI()
{
    if (m_controller)
        m_controller->forget();
    m_ownerHold = nullptr;
}

CameraUIObject* PlatformCameraUI::owner() const
{
    return m_roots.ownerRef ? static_cast<CameraUIObject*>(m_roots.ownerRef->get()) : nullptr;
}

void PlatformCameraUI::launch(String* mediaType)
{
    if (!cameraUISupported(m_player)) {
        reportError(CameraUIError::Unavailable);
        return;
    }
    if (g_cameraUIBusy) {
        reportError(CameraUIError::Busy);
        return;
    }
    if (!owner())
        return;
    CameraMediaKind kind = CameraMediaKind::None;
    if (mediaType && mediaType->equalsLatin1("image"))
        kind = CameraMediaKind::Image;
    else if (mediaType && mediaType->equalsLatin1("video"))
        kind = CameraMediaKind::Video;
    if (show(kind))
        holdOwner(true);
}

bool PlatformCameraUI::show(CameraMediaKind)
{
    if (!m_player)
        return false;
    m_controller = new CameraScreen(m_player, this);
    g_cameraUIBusy = true;
    m_controller->postMessage(new CameraScreen::AskMessage);
    return true;
}

void PlatformCameraUI::holdOwner(bool hold)
{
    m_ownerHold = hold ? owner() : nullptr;
}

template <class Dispatch>
void PlatformCameraUI::report(Dispatch&& dispatch)
{
    CameraUIObject* const object = owner();
    if (!object)
        return;
    PlayerAvmCore* const core = object->playerCore();
    if (!core)
        return;
    vello::runPlayerEntry(m_player, [&] {
        // The hold goes after the dispatch: the object must outlive it.
        const Gelmo::RCPtr<CameraUIObject> keep(object);
        holdOwner(false);
        dispatch(*object, *core);
    });
}

void PlatformCameraUI::reportError(CameraUIError kind)
{
    report([&](CameraUIObject& object, PlayerAvmCore& core) {
        const char* text = "busy";
        int32_t errorId = errors::kBrowseSessionActive;
        if (kind == CameraUIError::InputOutput) {
            text = "ioError";
            errorId = errors::kFileIoError;
        } else if (kind == CameraUIError::Unavailable) {
            text = "unavailable";
            errorId = errors::kFeatureNotAvailable;
        }
        object.dispatchErrorEvent(core.internConstantString("error"), false, false, core.newStringUTF8(text),
                                  errorId);
    });
}

void PlatformCameraUI::reportCancel()
{
    report([&](CameraUIObject& object, PlayerAvmCore& core) {
        object.dispatchSimpleEvent(core.internConstantString("cancel"), false, false);
    });
}

void PlatformCameraUI::reportStream(InputMediaStreamObject* stream, const char* mediaType)
{
    if (!stream) {
        reportError(CameraUIError::InputOutput);
        return;
    }
    report([&](CameraUIObject& object, PlayerAvmCore& core) {
        object.dispatchMediaEventWithStream(core.internConstantString("complete"), false, false, stream, mediaType);
    });
}

void PlatformCameraUI::reportFile(const char* uri, const char* mediaType, const char* relativePath)
{
    if (!uri || !mediaType || !relativePath) {
        reportError(CameraUIError::InputOutput);
        return;
    }
    report([&](CameraUIObject& object, PlayerAvmCore& core) {
        object.dispatchMediaEventWithURI(core.internConstantString("complete"), false, false, uri, mediaType,
                                         relativePath);
    });
}

// ---- The class and its instances

bool CameraUIClass::get_isSupported()
{
    return cameraUISupported(playerOf(this));
}

CameraUIObject::CameraUIObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_platformCameraUI = std::make_unique<PlatformCameraUI>(playerOf(this), this);
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable->toplevel());
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    const int32_t sandbox = caller ? caller->getSandboxType() : vello::kSandboxRemote;
    if (sandbox != vello::kSandboxApplication && sandbox != vello::kSandboxRuntime)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kApplicationSandboxOnly);
}

CameraUIObject::~CameraUIObject()
{
    m_platformCameraUI.reset();
}

void CameraUIObject::internalLaunch(String* mediaType)
{
    if (m_platformCameraUI)
        m_platformCameraUI->launch(mediaType);
}

} // namespace ovrik
