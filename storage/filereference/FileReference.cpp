#include "storage/filereference/FileReference.h"
#include "storage/filereference/FileReferenceManager.h"

#include "api/events/EventDispatcherObject.h"

#include "player/host/ASyncManager.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

#include "vm/builtins/ByteArray.h"

#include "net/http/PlatformHttpRequest.h"

#include "memory/GC.h"

namespace vello {

// ---- The self-reference cell

SelfReferenceCell* makeSelfReference(Gelmo::GC* gc, ovrik::ScriptObject* object)
{
    void* const memory = gc->alloc(sizeof(SelfReferenceCell), Gelmo::GCAllocFlags::Zero |
                                                                   Gelmo::GCAllocFlags::ContainsPointers);
    auto* const cell = new (memory) SelfReferenceCell;
    // The block is plain heap memory: the collector does not see the object through it.
    cell->target = new ovrik::ScriptObject*(object);
    return cell;
}

ovrik::ScriptObject* resolveSelfReference(const SelfReferenceCell* cell)
{
    return cell && cell->target ? *cell->target : nullptr;
}

void clearSelfReference(SelfReferenceCell* cell)
{
    if (!cell || !cell->target)
        return;
    *cell->target = nullptr;
    delete cell->target;
    cell->target = nullptr;
}

// ---- The reference

FileReference::FileReference(CorePlayer& player)
    : GCRoot(player.gc(), this, sizeof(FileReference))
    , m_player(&player)
{
}

FileReference::~FileReference()
{
    stopTransfers();
    abortDownload();
    resetFileInfo();
    releaseScriptObjects();
    m_saveHold.clear();
}

bool FileReference::setBusy(int32_t code)
{
    if (m_pendingOperation != kNoOperation)
        return false;
    m_pendingOperation = code;
    return true;
}

void FileReference::bindCaller()
{
    if (vello::ScriptObject* const as2 = as2Object()) {
        m_securityContext = as2->securityContext();
        m_scriptPlayer = m_securityContext ? m_securityContext->getScriptPlayer() : nullptr;
        return;
    }
    if (ovrik::ScriptObject* const as3 = scriptObject()) {
        ovrik::PlayerToplevel* const toplevel = ovrik::PlayerToplevel::of(as3);
        m_securityContext = toplevel->getCurrentSecurityContext();
        m_scriptPlayer = toplevel->getCurrentScriptPlayer();
    }
}

void FileReference::setCaller(SecurityContext* context, ScriptPlayer* movie)
{
    m_securityContext = context;
    m_scriptPlayer = movie;
}

void FileReference::holdScriptObject()
{
    if (m_as2Handle) {
        m_as2Object = m_as2Handle->getScriptObject(true);
        return;
    }
    m_as3Object = resolveSelfReference(m_as3Ref);
    m_as3Hold = m_as3Object;
}

void FileReference::holdForSave()
{
    m_saveHold = scriptObject();
}

void FileReference::releaseScriptObjects()
{
    m_as2Object.clear();
    m_as3Hold.clear();
    m_as3Object = nullptr;
}

vello::ScriptObject* FileReference::as2Object() const
{
    if (m_as2Object)
        return m_as2Object.value();
    return m_as2Handle ? m_as2Handle->getScriptObject(true) : nullptr;
}

ovrik::ScriptObject* FileReference::scriptObject() const
{
    return m_as3Object ? m_as3Object : resolveSelfReference(m_as3Ref);
}

void FileReference::resetFileInfo()
{
    m_path.reset();
    m_name.reset();
    m_type.reset();
    m_fileFlags = 0;
    m_cancelled = false;
}

void FileReference::setProgress(int32_t loaded, int32_t total)
{
    m_sent = uint32_t(loaded);
    m_size = uint32_t(total);
    m_progressPending = true;
}

void FileReference::flushProgress()
{
    if (!m_progressPending)
        return;
    dispatchProgress();
    m_progressPending = false;
}

namespace {

// The codes after which no operation runs any more.
bool endsOperation(int32_t code)
{
    switch (code) {
    case FileReference::kFilesPicked:
    case FileReference::kDialogCancelled:
    case FileReference::kDownloadFailed:
    case FileReference::kDownloadFinished:
    case FileReference::kUploadFailed:
        return true;
    default:
        return false;
    }
}

// Runs `body` as the object's own code; what it throws is the dispatcher's uncaught error.
template <class Body>
void inCodeContextOf(ovrik::EventDispatcherObject& dispatcher, Body&& body)
{
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(dispatcher.core());
    if (ovrik::ExceptionRecord* const thrown = core->callInFrame(dispatcher.codeContext(), std::forward<Body>(body)))
        core->handleUncaughtExceptionFromDispatcher(thrown, &dispatcher);
}

} // namespace

void FileReference::dispatchEvent(int32_t code, int32_t detail)
{
    if (!m_player)
        return;
    const StrictModeManager scope(*m_player, m_securityContext);
    if (vello::ScriptObject* const as2 = as2Object()) {
        dispatchAs2(*as2, code, detail);
        return;
    }
    if (ovrik::ScriptObject* const as3 = scriptObject())
        dispatchAs3(*as3, code, detail);
}

void FileReference::dispatchAs2(vello::ScriptObject& object, int32_t code, int32_t detail)
{
    ScriptAtom args[2];
    args[0].setObject(&object);
    int32_t argc = 1;
    const char* event = nullptr;
    switch (code) {
    case kFilesPicked:
    case kDestinationPicked:
        event = "onSelect";
        break;
    case kDialogCancelled:
        event = "onCancel";
        break;
    case kDownloadOpened:
    case kUploadOpened:
        event = "onOpen";
        break;
    case kDownloadFinished:
    case kUploadFinished:
        event = "onComplete";
        break;
    case kDownloadFailed:
    case kUploadFailed:
        if (detail == kSecurityFailure) {
            event = "onSecurityError";
            args[1].setCString(*m_player, "securitySandboxError", m_player->version().currentSwfVersion());
            argc = 2;
        } else if (detail == kIoFailure) {
            event = "onIOError";
        }
        break;
    default:
        break;
    }
    if (event)
        m_player->broadcastByName(&object, event, args, argc);
}

void FileReference::dispatchAs3(ovrik::ScriptObject& object, int32_t code, int32_t detail)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(&object);
    if (!dispatcher)
        return;
    if (endsOperation(code))
        clearBusy();
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(dispatcher->core());
    const char* type = nullptr;
    switch (code) {
    case kFilesPicked:
    case kDestinationPicked:
        type = "select";
        break;
    case kDialogCancelled:
        type = "cancel";
        break;
    case kDownloadOpened:
    case kUploadOpened:
        type = "open";
        break;
    case kDownloadFinished:
        type = "complete";
        break;
    default:
        break;
    }
    const bool securityFailure = (code == kDownloadFailed || code == kUploadFailed) && detail == kSecurityFailure;
    const bool ioFailure = code == kDownloadFailed && detail == kIoFailure;
    if (!type && !securityFailure && !ioFailure)
        return;
    const std::string url = m_url.m_url.c_str();
    inCodeContextOf(*dispatcher, [&] {
        ovrik::String* const target = core->newStringUTF8(url.c_str());
        if (securityFailure) {
            const std::string caller = m_securityContext ? m_securityContext->getUrl().m_url.c_str() : "";
            dispatcher->dispatchSecurityErrorEvent(code == kDownloadFailed ? ovrik::errors::kSandboxLoadDataDenied
                                                                           : ovrik::errors::kSandboxUploadDenied,
                                                   core->newStringUTF8(caller.c_str()), target);
        } else if (ioFailure) {
            dispatcher->dispatchIOErrorEvent(core->internConstantString("ioError"), false, false,
                                             ovrik::errors::kFileIoError, target);
        } else {
            dispatcher->dispatchSimpleEvent(core->internConstantString(type), false, false);
        }
    });
}

void FileReference::dispatchProgress()
{
    if (!m_player)
        return;
    if (vello::ScriptObject* const as2 = as2Object()) {
        ScriptAtom args[3];
        args[0].setObject(as2);
        args[1].setNumber(*m_player, double(m_sent));
        args[2].setNumber(*m_player, double(m_size));
        const StrictModeManager scope(*m_player, m_securityContext);
        m_player->broadcastByName(as2, "onProgress", args, 3);
        return;
    }
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(scriptObject());
    if (!dispatcher)
        return;
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(dispatcher->core());
    inCodeContextOf(*dispatcher, [&] {
        dispatcher->dispatchProgressEvent(core->internConstantString("progress"), false, false, m_sent, m_size);
    });
}

void FileReference::sendAs3(const std::function<void(ovrik::EventDispatcherObject&, ovrik::PlayerAvmCore&)>& send)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(scriptObject());
    if (!m_player || !dispatcher)
        return;
    const StrictModeManager scope(*m_player, m_securityContext);
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(dispatcher->core());
    inCodeContextOf(*dispatcher, [&] { send(*dispatcher, *core); });
}

void FileReference::sendSimple(const char* type)
{
    sendAs3([type](ovrik::EventDispatcherObject& dispatcher, ovrik::PlayerAvmCore& core) {
        dispatcher.dispatchSimpleEvent(core.internConstantString(type), false, false);
    });
}

void FileReference::sendProgress(uint32_t loaded, uint32_t total)
{
    sendAs3([loaded, total](ovrik::EventDispatcherObject& dispatcher, ovrik::PlayerAvmCore& core) {
        dispatcher.dispatchProgressEvent(core.internConstantString("progress"), false, false, loaded, total);
    });
}

void FileReference::sendFileIoError()
{
    sendAs3([](ovrik::EventDispatcherObject& dispatcher, ovrik::PlayerAvmCore& core) {
        dispatcher.dispatchIOErrorEvent(core.internConstantString("ioError"), false, false, ovrik::errors::kFileIoError,
                                        nullptr);
    });
}

DownloadURLStream* FileReference::downloadStream() const
{
    if (!m_player || m_streamClientId == 0)
        return nullptr;
    NetworkASync* const client = m_player->messageManager().findClient(m_streamClientId);
    return dynamic_cast<DownloadURLStream*>(client ? client->asUrlStream() : nullptr);
}

void FileReference::abortDownload()
{
    if (DownloadURLStream* const stream = downloadStream()) {
        // The stream reports nothing more to a reference that goes.
        stream->detachFileReference();
        stream->abort();
    }
    m_streamClientId = 0;
}

void FileReference::orphan()
{
    abortDownload();
    m_manager = nullptr;
    m_player = nullptr;
}

// ---- The platform reference

const char* PlatformFileReference::getType()
{
    if (!m_name)
        return nullptr;
    const size_t dot = m_name->rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    m_type = m_name->substr(dot);
    return m_type->c_str();
}

} // namespace vello
