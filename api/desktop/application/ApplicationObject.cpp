#include "api/desktop/application/ApplicationObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventObject.h"
#include "api/events/PropagationPath.h"
#include "net/http/security/SecurityContext.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlatformShell.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include "memory/RuntimeClocks.h"

#include <cmath>

namespace ovrik {

namespace {

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

// SecurityError 3205 unless the calling code is in the application sandbox.
void checkApplicationSandbox(ScriptObject* object)
{
    PlayerToplevel* const toplevel = toplevelOf(object);
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    if (!caller || caller->getSandboxType() != vello::kSandboxApplication)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kApplicationSandboxOnly);
}

vello::CorePlayer* playerOf(const EventDispatcherObject* object)
{
    PlayerAvmCore* const core = object->playerCore();
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

int32_t nowInSeconds()
{
    return int32_t(std::trunc(double(Gelmo::currentTimeMillis()) / 1000.0));
}

} // namespace

// --- The class ---

void ApplicationClass::_createSingleton()
{
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    Gelmo::GC::writeBarrierRC(gc(), this, &m_slots._instance, core->getApplicationRuntime());
}

String* ApplicationClass::initThisApplicationPath()
{
    return vello::applicationBundlePath(core());
}

// --- The object ---

ApplicationObject::ApplicationObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_constructed = true;
    // The code that asks for the object (the runtime's own movie): the core's frame
    // around the construction names no movie.
    m_codeContext = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    static_cast<PlayerAvmCore*>(core())->checkNativeConstruction(vtable->toplevel(), vtable->traits());
}

ApplicationObject::~ApplicationObject()
{
    Gelmo::GC::clearRC(&m_runtimeVersion);
    Gelmo::GC::clearRC(&m_applicationDescriptor);
    Gelmo::GC::clearRC(&m_applicationVersion);
    Gelmo::GC::clearRC(&m_initialContentTarget);
    Gelmo::GC::clearRC(&m_initialContent);
    Gelmo::GC::clearRC(&m_networkChangeClosure);
    Gelmo::GC::clearRC(&m_icon);
    Gelmo::GC::clearRC(&m_sandboxDomain);
    Gelmo::GC::clearRC(&m_storagePath);
    Gelmo::GC::clearRC(&m_appDomainName);
    Gelmo::GC::clearRC(&m_applicationDirectoryFile);
    Gelmo::GC::clearRC(&m_applicationDirectory);
}

String* ApplicationObject::get_applicationID()
{
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    String* const id = core->applicationId();
    if (!id || id->length() == 0) {
        String* args[PlayerAvmCore::kErrorArgumentCount] = {core->internConstantString("missing appId")};
        core->traceLine(core->fillErrorTemplate(core->getErrorMessage(errors::kUnhandledEvent), args));
    }
    return id;
}

String* ApplicationObject::get_publisherID()
{
    return static_cast<PlayerAvmCore*>(core())->publisherId();
}

String* ApplicationObject::get_systemIdleMode()
{
    checkApplicationSandbox(this);
    vello::CorePlayer* const player = playerOf(this);
    const bool keepAwake = player && player->systemIdleMode() == 1;
    return core()->internConstantString(keepAwake ? "keepAwake" : "normal");
}

void ApplicationObject::set_systemIdleMode(String* idleMode)
{
    checkApplicationSandbox(this);
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (!idleMode)
        toplevel->throwTypeError(errors::kNullArgument, core()->internConstantString("idleMode"));
    int32_t mode = 0;
    if (idleMode->equalsLatin1("keepAwake"))
        mode = 1;
    else if (!idleMode->equalsLatin1("normal"))
        toplevel->throwArgumentError(errors::kInvalidEnumValue, core()->internConstantString("systemIdleMode"));
    if (vello::CorePlayer* const player = playerOf(this))
        player->applySystemIdleMode(mode);
}

ScriptObject* ApplicationObject::get_openedWindows()
{
    return static_cast<ArrayClass*>(toplevelOf(this)->arrayClass())->newArray();
}

int32_t ApplicationObject::get_timeSinceLastUserInput()
{
    getShell();
    return -1;
}

bool ApplicationObject::performKeyEquivalent(ScriptObject* event)
{
    vello::Shell* const shell = getShell();
    if (!shell || !shell->performKeyEquivalent(event, this))
        return false;
    if (auto* const keyEvent = dynamic_cast<EventObject*>(event); keyEvent)
        keyEvent->preventDefault();
    return true;
}

void ApplicationObject::registerClosures(ScriptObject* networkChange)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_networkChangeClosure, networkChange);
}

int32_t ApplicationObject::_timeSinceLastMouseOrKeyboardEvent()
{
    return nowInSeconds() - static_cast<PlayerAvmCore*>(core())->lastUserInputTime();
}

bool ApplicationObject::_menuPerformKeyEquivalent(ScriptObject* menu, ScriptObject* event)
{
    if (!menu)
        return false;
    PlayerToplevel* const toplevel = toplevelOf(this);
    Atom answer = falseAtom;
    if (runCaught(core(), [&] {
            answer = toplevel->callPublicMethod(menu->atom(), core()->internConstantString("performKeyEquivalent"),
                                                "o", event);
        }))
        return false;
    return answer == trueAtom;
}

template <class Make>
bool ApplicationObject::dispatchMade(Make&& make)
{
    PlayerAvmCore* const core = playerCore();
    CodeContext* const context = m_codeContext ? m_codeContext : core->currentCodeContext();
    bool prevented = false;
    if (ExceptionRecord* thrown = core->callInFrame(context, [&] { prevented = std::forward<Make>(make)(); })) {
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
        return false;
    }
    return prevented;
}

bool ApplicationObject::dispatchInvokeEvent(const std::vector<std::string>& arguments)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    return dispatchMade([&] {
        ArrayObject* const list = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (size_t i = 0; i < arguments.size(); ++i)
            list->setUintProperty(uint32_t(i), stringAtom(core()->newStringUTF8(arguments[i].c_str())));
        ScriptObject* const folder =
            toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::File), "s", "/");
        ScriptObject* const event = toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::InvokeEvent),
                                                              "Sbboo", core()->internConstantString("invoke"), 0, 0,
                                                              folder, static_cast<ScriptObject*>(list));
        // The public method: the class's own dispatchEvent queues the event.
        toplevel->callPublicMethod(atom(), core()->internConstantString("dispatchEvent"), "o", event);
        auto* const made = dynamic_cast<EventObject*>(event);
        return made && made->isDefaultPrevented();
    });
}

bool ApplicationObject::dispatchExiting()
{
    return dispatchMade([&] {
        EventObject* const event = createEvent(playerglobal::cid::Event, "Sbb", core()->internConstantString("exiting"), 0, 1);
        return !dispatchEventFunction(event);
    });
}

bool ApplicationObject::dispatchPlainExiting()
{
    return dispatchMade([&] {
        EventObject* const event = createEvent(playerglobal::cid::Event, "Sbb", core()->internConstantString("exiting"), 0, 0);
        return !dispatchEventFunction(event);
    });
}

bool ApplicationObject::dispatchStatusEvent(const char* code, const char* level)
{
    return dispatchMade([&] {
        EventObject* const event =
            createEvent(playerglobal::cid::StatusEvent, "Sbbss", core()->internConstantString("status"), 0, 0, code, level);
        return !dispatchEventFunction(event);
    });
}

void ApplicationObject::notifyNetworkChange()
{
    ScriptObject* const closure = m_networkChangeClosure;
    if (!closure)
        return;
    PlayerAvmCore* const core = playerCore();
    // The closure is the library's, which has no security context of its own: it runs in
    // the object's.
    CodeContext* const context = m_codeContext ? m_codeContext : closure->getFunctionCodeContext();
    if (ExceptionRecord* thrown = core->callInFrame(context, [&] {
            Atom argv[] = {atom()};
            closure->call(0, argv);
        }))
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
}

bool ApplicationObject::doEditCommand(int32_t code)
{
    m_lastEditCommand = code;
    return false;
}

bool ApplicationObject::addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                                    bool useWeakReference)
{
    const bool added = EventDispatcherObject::addListener(type, listener, useCapture, priority, useWeakReference);
    listenerAdded(type);
    return added;
}

void ApplicationObject::listenerAdded(String* type)
{
    if (!type || !type->equalsLatin1("networkChange") || !hasListenerFor(type, false))
        return;
    if (vello::CorePlayer* const player = playerOf(this))
        player->services().networkDetector().start(
            this, [](void* target) { static_cast<ApplicationObject*>(target)->notifyNetworkChange(); });
}

void ApplicationObject::setShell(vello::Shell* shell)
{
    m_shell.set(gc(), this, shell);
}

vello::Shell* ApplicationObject::getShell()
{
    if (!m_shell.value()) {
        if (vello::CorePlayer* const player = playerOf(this))
            m_shell.set(gc(), this, vello::PlatformShell::create(player));
    }
    return m_shell.value();
}

void ApplicationObject::setApplicationDescriptor(ScriptObject* xml)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_applicationDescriptor, xml);
}

void ApplicationObject::setApplicationVersion(String* version)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_applicationVersion, version);
}

void ApplicationObject::setApplicationDirectoryFile(ScriptObject* file)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_applicationDirectoryFile, file);
}

void ApplicationObject::setApplicationDirectory(String* path)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_applicationDirectory, path);
}

void ApplicationObject::setStoragePath(String* path)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_storagePath, path);
}

void ApplicationObject::setAppDomainName(String* name)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_appDomainName, name);
}

void ApplicationObject::setInitialContent(ScriptObject* content)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_initialContent, content);
}

void ApplicationObject::setRuntime(String* version, uint32_t patchLevel, bool flag)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_runtimeVersion, version);
    m_runtimePatchLevel = patchLevel;
    m_runtimeFlag = flag;
}

} // namespace ovrik
