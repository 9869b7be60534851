#include "api/desktop/clipboard/ClipboardObject.h"

#include "api/desktop/clipboard/NativeClipboard.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "net/http/security/SecurityContext.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerChecks.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

vello::CorePlayer* playerOf(const EventDispatcherObject* object)
{
    PlayerAvmCore* const core = object->playerCore();
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

bool inApplicationSandbox(const vello::SecurityContext* context)
{
    return context && context->getSandboxType() == vello::kSandboxApplication;
}

} // namespace

// --- The class ---

ClipboardClass::ClipboardClass(VTable* cvtable)
    : ClassClosure(cvtable)
    , m_slots{}
{
    newPlainObject();
}

ClipboardClass::~ClipboardClass()
{
    m_generalClipboard.clear();
}

ScriptObject* ClipboardClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ClipboardObject(ivtable, prototype);
}

ClipboardObject* ClipboardClass::get_generalClipboard()
{
    if (ClipboardObject* general = m_generalClipboard.value())
        return general;
    PlayerToplevel* const toplevel = toplevelOf(this);
    auto* const made =
        static_cast<ClipboardObject*>(toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Clipboard), ""));
    m_generalClipboard.set(gc(), this, made);
    made->makeGeneral();
    return made;
}

// --- The object ---

ClipboardObject::ClipboardObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_coreAlive.set(gc(), this, gc()->weakRefFor(core()->livenessObject()));
    if (const vello::SecurityContext* creator = toplevelOf(this)->getCurrentSecurityContext())
        m_swfVersion = creator->swfVersion();
    m_clipboard = LinuxClipboard::create(this, true);
}

ClipboardObject::~ClipboardObject()
{
    if (Clipboard* const clipboard = m_clipboard) {
        // The collector may reap this object after the player and its core are gone.
        const bool coreAlive = m_coreAlive.value() && m_coreAlive.value()->get();
        const vello::CorePlayer* const player = coreAlive && !gc()->isDestroying() ? playerOf(this) : nullptr;
        if (player && !player->life().m_shutDown && !player->life().m_playbackAborted)
            clipboard->ownerFinalized();
        clipboard->destroy();
        m_clipboard = nullptr;
    }
    m_dataStore.clear();
    m_handlerStore.clear();
}

void ClipboardObject::makeGeneral()
{
    m_clipboard->destroy();
    m_clipboard = LinuxClipboard::create(this, false);
}

ArrayObject* ClipboardObject::dataStore()
{
    if (!m_dataStore.value())
        m_dataStore.set(gc(), this, static_cast<ArrayClass*>(toplevelOf(this)->arrayClass())->newArray());
    return m_dataStore.value();
}

ArrayObject* ClipboardObject::handlerStore()
{
    if (!m_handlerStore.value())
        m_handlerStore.set(gc(), this, static_cast<ArrayClass*>(toplevelOf(this)->arrayClass())->newArray());
    return m_handlerStore.value();
}

void ClipboardObject::checkWriteAccess()
{
    if (m_clipboard->transient() || m_handlerStoringData)
        return;
    PlayerToplevel* const toplevel = toplevelOf(this);
    const vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    const vello::CorePlayer* const player = playerOf(this);
    if (player && player->checks().isTrustedCaller(caller))
        return;
    if (inApplicationSandbox(caller))
        return;
    ErrorClass::throwError(toplevel->securityErrorClass(), errors::kClipboardWriteWithoutInteraction);
}

void ClipboardObject::checkReadAccess()
{
    if (m_clipboard->transient())
        return;
    vello::CorePlayer* const player = playerOf(this);
    if (player && player->pointer().m_pasteEvent)
        return;
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (inApplicationSandbox(toplevel->getCurrentSecurityContext()))
        return;
    ErrorClass::throwError(toplevel->securityErrorClass(), errors::kClipboardReadOutsidePaste);
}

void ClipboardObject::checkNull(const void* value, const char* name)
{
    toplevelOf(this)->checkNull(value, name);
}

ArrayObject* ClipboardObject::get_formats()
{
    return m_clipboard->getFormats();
}

bool ClipboardObject::get_alive() const
{
    return m_clipboard->alive();
}

bool ClipboardObject::get_canReadContents() const
{
    return m_clipboard->canRead();
}

bool ClipboardObject::get_canWriteContents() const
{
    return m_clipboard->canWrite();
}

bool ClipboardObject::get_supportsFilePromise()
{
    auto* const classObject = static_cast<ClipboardClass*>(toplevelOf(this)->getPlayerClass(playerglobal::cid::Clipboard));
    if (classObject->get_generalClipboard() == this)
        return false;
    return m_clipboard->supportsFilePromise();
}

int32_t ClipboardObject::get_swfVersion() const
{
    if (m_swfVersion >= 0)
        return m_swfVersion;
    const vello::CorePlayer* const player = playerOf(this);
    const vello::SecurityContext* const root = player ? player->security().getRootSecurityContext() : nullptr;
    return root ? root->swfVersion() : 0;
}

void ClipboardObject::clear()
{
    checkWriteAccess();
    m_clipboard->clear();
}

void ClipboardObject::clearData(String* format)
{
    checkWriteAccess();
    checkNull(format, "format");
    m_clipboard->clearData(format);
}

void ClipboardObject::nativeSetHandler(String* format, FunctionObject* handler)
{
    checkWriteAccess();
    checkNull(format, "format");
    checkNull(handler, "handler");
    m_clipboard->setHandler(format, handler);
}

void ClipboardObject::putString(String* string)
{
    checkWriteAccess();
    checkNull(string, "string");
    m_clipboard->putString(string);
}

void ClipboardObject::putHTML(String* html)
{
    checkWriteAccess();
    checkNull(html, "html");
    m_clipboard->putHTML(html);
}

void ClipboardObject::putRTF(ByteArrayObject* rtf)
{
    checkWriteAccess();
    checkNull(rtf, "rtf");
    m_clipboard->putRTF(rtf);
}

void ClipboardObject::putURL(String* url)
{
    checkWriteAccess();
    checkNull(url, "url");
    m_clipboard->putURL(url);
}

void ClipboardObject::putBitmapData(BitmapDataObject* bitmapData)
{
    checkWriteAccess();
    checkNull(bitmapData, "bitmapData");
    m_clipboard->putBitmapData(bitmapData);
}

void ClipboardObject::nativePutFileList(ArrayObject* osPaths)
{
    checkWriteAccess();
    checkNull(osPaths, "osPaths");
    m_clipboard->putFileList(osPaths);
}

void ClipboardObject::putByteArray(String* format, ByteArrayObject* bytes)
{
    checkWriteAccess();
    checkNull(format, "format");
    checkNull(bytes, "bytes");
    m_clipboard->putByteArray(format, bytes);
}

void ClipboardObject::putObjectReference(String* format, Atom object)
{
    checkWriteAccess();
    checkNull(format, "format");
    m_clipboard->putObjectReference(format, object);
}

void ClipboardObject::nativePutFilePromiseList(ArrayObject* filePromises)
{
    if (!m_clipboard->transient())
        return;
    checkWriteAccess();
    checkNull(filePromises, "filePromises");
    m_clipboard->putFilePromiseList(filePromises);
}

String* ClipboardObject::getString()
{
    checkReadAccess();
    return m_clipboard->getString();
}

String* ClipboardObject::getHTML()
{
    checkReadAccess();
    return m_clipboard->getHTML();
}

ByteArrayObject* ClipboardObject::getRTF()
{
    checkReadAccess();
    return m_clipboard->getRTF();
}

String* ClipboardObject::getURL()
{
    checkReadAccess();
    return m_clipboard->getURL();
}

BitmapDataObject* ClipboardObject::getBitmapData()
{
    checkReadAccess();
    return m_clipboard->getBitmapData();
}

ArrayObject* ClipboardObject::getFileList()
{
    checkReadAccess();
    return m_clipboard->getFileList();
}

ByteArrayObject* ClipboardObject::getByteArray(String* format)
{
    checkReadAccess();
    checkNull(format, "format");
    return m_clipboard->getByteArray(format);
}

Atom ClipboardObject::getObjectReference(String* format)
{
    checkReadAccess();
    checkNull(format, "format");
    return m_clipboard->getObjectReference(format);
}

ArrayObject* ClipboardObject::nativeGetFilePromiseList()
{
    if (!m_clipboard->transient())
        return nullptr;
    checkReadAccess();
    return m_clipboard->getFilePromiseList();
}

} // namespace ovrik
