// Calls into older-engine functions on behalf of the player: a method or function with
// its arguments on the value stack, and the broadcasts to listener objects. Native
// functions and the native table's dispatchers run here, with the call depth raised
// around them; a function body is handed to the action machinery instead.
#include "player/script2/ScriptCalls.h"

#include "player/script2/Script2Host.h"

#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "net/http/security/SecurityContext.h"
#include "player/movie/ScriptThread.h"
#include "player/core/StringRep16.h"
#include "player/script2/DeferredCalls.h"
#include "player/script2/ScriptFunctionBodies.h"
#include "player/script2/ScriptPaths.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"
#include "net/http/security/SecurityScopes.h"

#include "player/display/ActionContext.h"
#include "player/display/SObject.h"

#include "platform/Clock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vello {

namespace {

constexpr int kProblemCallDepth = 1;
// Super links followed at most: a chain longer than any prototype walk is broken.
constexpr int kMaxSuperChain = 257;

ScriptAtom objectWord(ScriptObject* object)
{
    return object ? ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject) : ScriptAtom();
}

void popAndDrop(ActionScriptStack& stack, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        stack.pop();
}

bool isEmptyName(const ScriptAtom& name)
{
    return (name.tag() != ScriptAtom::kName && name.tag() != ScriptAtom::kString) || !name.pointer()
           || name.stringRep()->isEmpty();
}

// The method `name` of `object`, read with security warnings off. A method not found on
// an object of a context anyone may reach is looked for again with no active context,
// and then counts only when it is no object or its own context is a copy (the
// built-ins' functions are found this way).
bool findQuietly(Script2Host& player, ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags)
{
    const ScopedSecurityWarnings quiet(player, false);
    if (player.scriptLookup().getMember(object, name, out, flags, nullptr))
        return true;
    const SecurityContext* const context = object->securityContext();
    if (!context || !context->isAccessibleByAll())
        return false;
    const ActiveScriptPlayerReset noActiveMovie(player);
    out.release();
    if (!player.scriptLookup().getMember(object, name, out, flags, nullptr))
        return false;
    if (out.kind() != ScriptAtom::kObject)
        return true;
    const SecurityContext* const own = static_cast<ScriptObject*>(out.untaggedPointer())->securityContext();
    if (own && own->isUiCopy())
        return true;
    out.release();
    return false;
}

// A method not found is read once more with warnings on, so that a refused access is
// reported; that read finds nothing for the call. Scripts aborted by the first reads
// (a looping prototype chain) are not walked again.
bool findMethod(Script2Host& player, ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags)
{
    if (findQuietly(player, object, name, out, flags))
        return true;
    out.release();
    if (player.scriptRun().m_recursionLimitHit)
        return false;
    const ScopedSecurityWarnings warn(player, true);
    ScriptAtom ignored;
    player.scriptLookup().getMember(object, name, ignored, flags, nullptr);
    ignored.release();
    return false;
}

} // namespace

bool ScriptCalls::callMethod(ScriptObject* object, SObject* target, const ScriptAtom& name, int32_t argc, bool construct,
                            ScriptObject* function, int flags, bool init)
{
    if (m_player.scriptRun().m_recursionLimitHit)
        return false;
    argc = std::clamp<int32_t>(argc, 0, int32_t(m_player.stack().count()));
    ScriptServices& services = m_player.scriptGlobals().scriptServices();

    // A host whose actions manager defers calls gets them recorded for later.
    if (services.settingsPanelWord == 0 && services.deferCalls) {
        if (m_player.timers().m_doLaterNodes.size() >= TimerState::kMaxDeferredCalls) {
            popAndDrop(m_player.stack(), argc);
        } else {
            auto node = std::make_unique<DoCallFunctionNode>(m_player.gc());
            node->thisObject = objectWord(object);
            node->caller = objectWord(target ? target->getScriptObject() : nullptr);
            node->name = name;
            node->construct = construct;
            node->function = objectWord(function);
            node->lookupFlags = flags;
            if (argc > 0) {
                // A collected array, scanned while the node waits.
                node->args = static_cast<ScriptAtom*>(
                    m_player.gc()->alloc(size_t(argc) * sizeof(ScriptAtom),
                                Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero));
                for (int32_t i = 0; i < argc; ++i)
                    node->args[i].copy(m_player.stack().pop());
            }
            node->argc = argc;
            // The list takes the node only when it has room.
            if (m_player.addDeferredCall(node.get()))
                (void)node.release();
        }
        m_player.stack().push(ScriptAtom());
        return false;
    }

    // Which function, and on what.
    ScriptAtom functionAtom;
    ScriptAtom thisAtom;
    bool found = false;
    if (function) {
        functionAtom = objectWord(function);
        thisAtom = objectWord(object);
        found = true;
    } else if (isEmptyName(name)) {
        functionAtom = objectWord(object);
        found = object != nullptr;
    } else if (!object) {
        ScriptThread* const timeline = target ? static_cast<ScriptThread*>(target->timeline.value()) : nullptr;
        found = m_player.scriptLookup().getVariable(timeline, name, functionAtom, &thisAtom, flags);
    } else {
        thisAtom = objectWord(object);
        found = findMethod(m_player, object, name, functionAtom, flags);
    }

    if (m_player.scriptRun().m_maxActionDepth <= m_player.scriptRun().actionContextDepth || m_player.scriptRun().m_maxActionDepth <= m_player.scriptRun().m_actionDepth)
        m_player.noteScriptProblem(kProblemCallDepth);
    // Nothing (more) to call: the arguments go, undefined comes back.
    const auto giveUp = [&] {
        popAndDrop(m_player.stack(), argc);
        m_player.stack().push(ScriptAtom());
        functionAtom.release();
        thisAtom.release();
        return false;
    };
    ScriptObject* callee = functionAtom.kind() == ScriptAtom::kObject ? static_cast<ScriptObject*>(functionAtom.untaggedPointer()) : nullptr;
    if (!found || m_player.scriptRun().m_recursionLimitHit || !callee)
        return giveUp();

    // The function runs under its own movie's rules.
    const StrictModeManager strictMode(m_player, callee->securityContext());

    // A super wrapper called as a function calls the constructor of what it stands for
    // ("super()" in a constructor), on the wrapper.
    bool superConstruct = false;
    if (ScriptObject* const designated = callee->getSuperTarget()) {
        ScriptObject* const holder = designated->getSuperTarget() ? designated : designated->getPrototype();
        ScriptAtom constructor;
        if (holder && m_player.scriptLookup().getProperty(holder, m_player.scriptNames().names().m_nameConstructorSlot, constructor, 0, nullptr)
            && constructor.kind() == ScriptAtom::kObject) {
            thisAtom = functionAtom;
            functionAtom = constructor;
            callee = static_cast<ScriptObject*>(functionAtom.untaggedPointer());
            superConstruct = true;
        }
        constructor.release();
    }
    const ScriptObjectNativeRecord* const native = callee->nativeRecord();
    const bool nativeEntry = native && (native->m_function || native->m_dispatcher);
    auto* const body = dynamic_cast<ScriptBodyFunction*>(callee);
    if (!body && !nativeEntry)
        return giveUp();

    if (construct) {
        if (!function)
            thisAtom.assignNewObject(m_player);
        if (ScriptObject* made = m_player.scriptConversions().toObject(thisAtom)) {
            if (ScriptProperty* prototype = callee->findMember(m_player.scriptNames().names().m_namePrototype))
                made->setMember(m_player.scriptNames().names().m_nameProto, prototype->m_value);
            if (!m_player.scriptConversions().swf7Rules())
                made->setMember(m_player.scriptNames().names().m_nameConstructor, functionAtom, 0x101);
            made->setMember(m_player.scriptNames().names().m_nameConstructorSlot, functionAtom, 0x81);
        }
        // A clip being constructed runs its construct-time actions first; a clip they
        // destroy is constructed no further. Then it takes its initialisation object.
        ScriptThread* const clip = target ? static_cast<ScriptThread*>(target->timeline.value()) : nullptr;
        if (clip && init) {
            const CountedPtr<ScriptThreadLifeHandle> life = ScriptThreadLifeHandle::of(clip);
            clip->queueConstructEvent();
            const bool alive = life->timeline != nullptr;
            if (!alive)
                return giveUp();
        }
        if (clip)
            clip->applyInitObject();
    }

    if (body && !nativeEntry) {
        // The body is queued in a new current context, for the older engine to run.
        if (queueFunctionBody(m_player, body, thisAtom, target, argc)) {
            m_player.scriptRun().actionContext()->callState = construct ? ActionContext::kConstructed : ActionContext::kCalled;
            // The stack takes "this" over for a construct.
            if (construct)
                m_player.stack().push(thisAtom);
            else
                thisAtom.release();
            functionAtom.release();
            return true;
        }
        // A header that does not fit its record: not callable.
        return giveUp();
    }

    std::vector<ScriptAtom> arguments(static_cast<size_t>(argc));
    for (ScriptAtom& argument : arguments)
        argument = m_player.stack().pop();
    // A native function sees the object at the end of a super chain.
    ScriptObject* const receiver = m_player.scriptConversions().toObject(thisAtom);
    ScriptObject* self = receiver;
    for (int step = 0; self && self->getSuperTarget() && step < kMaxSuperChain; ++step)
        self = self->getSuperTarget();
    NativeCallInfo call;
    call.m_player = &m_player;
    call.m_thread = target ? static_cast<ScriptThread*>(target->timeline.value()) : nullptr;
    call.m_argc = argc;
    call.m_argv = arguments.data();
    call.m_construct = construct || superConstruct;
    call.m_this = self == receiver ? thisAtom : objectWord(self);
    call.m_index = uint32_t(native->m_nativeData);
    NativeCallInfo* const outer = std::exchange(m_nativeCall, &call);
    const uint32_t depth = m_player.scriptRun().m_actionDepth;
    // A call that would reach the depth limit aborts the script instead of running.
    if (m_player.setCallDepth(depth + 1)) {
        if (native->m_dispatcher)
            native->m_dispatcher(&call);
        else
            native->m_function(m_player, self, native->m_nativeData);
        m_player.setCallDepth(depth);
    }
    m_nativeCall = outer;
    // A new-expression yields the object the call made, whatever the result says; the
    // stack takes over the reference of the value it is given, the others end here.
    if (construct) {
        m_player.stack().push(call.m_this);
        call.m_result.release();
    } else {
        m_player.stack().push(call.m_result);
        call.m_this.release();
    }
    thisAtom.release();
    for (ScriptAtom& argument : arguments)
        argument.release();
    functionAtom.release();
    return false;
}

void ScriptCalls::callFunction(ScriptObject* object, SObject* target, const ScriptAtom& name, int32_t argc, bool construct,
                              ScriptObject* function, int flags, bool init)
{
    if (callMethod(object, target, name, argc, construct, function, flags, init))
        m_player.abortPendingActions(1);
}

bool ScriptCalls::callMethodByName(ScriptObject* object, SObject* target, const char* name, int32_t argc, bool construct,
                                  ScriptObject* function, int flags, bool init)
{
    ScriptAtom key;
    m_player.scriptNames().makeName(key, name);
    return callMethod(object, target, key, argc, construct, function, flags, init);
}

bool ScriptCalls::broadcastMessage(ScriptObject* object, const ScriptAtom& event, const ScriptAtom* args, int32_t argc,
                                  bool panelCheck)
{
    if (!object)
        return false;
    if (panelCheck && m_player.scriptGlobals().scriptServices().settingsPanelWord != 0) {
        const SecurityContext* const context = object->securityContext();
        if (!context || !context->isInPlayerUiDomain())
            return false;
    }
    for (int32_t i = argc; i-- > 0;)
        m_player.stack().push(args[i]);
    m_player.stack().push(event);
    if (callMethodByName(object, nullptr, "broadcastMessage", argc + 1, false, nullptr, 0, false))
        m_player.abortPendingActions(1);
    const ScriptAtom result = m_player.stack().pop();
    return result.word() == ScriptAtom::kTrue;
}

bool ScriptCalls::broadcastByName(ScriptObject* object, const char* event, const ScriptAtom* args, int32_t argc, bool panelCheck)
{
    ScriptAtom key;
    m_player.scriptNames().makeName(key, event);
    return broadcastMessage(object, key, args, argc, panelCheck);
}

bool ScriptCalls::broadcastToGlobals(const char* path, const char* event, const ScriptAtom* args, int32_t argc,
                                    bool panelCheck, bool sameDomain, const void* filter)
{
    if (m_player.scriptRun().m_actionDepth == 0)
        m_player.scriptRun().m_scriptStartTime = int32_t(platform::monotonicMicroseconds() / 1000);
    // One security domain per player: its global object, the only one there is. The
    // broadcast enters its context whatever context is in force: the player's own
    // notices (a focus change) run with none.
    ScriptObject* object = m_player.scriptGlobals().globalObject();
    if (!object)
        return false;
    const StrictModeManager strictMode(m_player, object->securityContext());
    if (sameDomain && m_player.security().currentContext() && m_player.security().currentContext()->getSecurityDomain(SecurityContext::kDomainOfRule) && filter != m_player.mainDisplayList())
        return false;
    const std::string steps = path ? path : "";
    size_t start = 0;
    while (object && start <= steps.size()) {
        const size_t dot = steps.find('.', start);
        const std::string step = steps.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        ScriptAtom value;
        ScriptAtom key;
        m_player.scriptNames().makeName(key, step.c_str());
        const bool found = m_player.scriptLookup().getMember(object, key, value, 0, nullptr);
        const uintptr_t kind = value.kind();
        object = found && (kind == ScriptAtom::kObject || kind == ScriptAtom::kMovieClip) ? m_player.scriptConversions().toObject(value) : nullptr;
        value.release();
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return object && broadcastByName(object, event, args, argc, panelCheck);
}

} // namespace vello
