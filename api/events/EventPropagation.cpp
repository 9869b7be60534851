// Sending an event along the display path: the listener check that builds the path, the
// delivery to one object's listeners, and the propagation itself (capture from the root
// down, the target, bubble back up), for dispatchEvent and the player's own events alike.
#include "api/events/EventDispatcherObject.h"

#include "api/events/EventObject.h"
#include "api/events/ListenerTables.h"
#include "api/events/PropagationPath.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityScopes.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/HeldContextFrame.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "memory/RCObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/SwallowedErrors.h"

#include <cstring>
#include <optional>
#include <type_traits>

namespace ovrik {

// ---- The path

void PropagationPath::append(vello::SObject* node, EventDispatcherObject* object)
{
    TARMO_ASSERT(m_owner);
    if (m_count == m_capacity) [[unlikely]] {
        const uint32_t capacity = m_capacity * 2;
        const auto grow = [&](auto** from) {
            using Element = std::remove_pointer_t<decltype(from)>;
            auto** grown = static_cast<Element*>(m_owner->alloc(
                capacity * sizeof(Element), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
            std::memcpy(static_cast<void*>(grown), static_cast<const void*>(from), m_count * sizeof(Element));
            return grown;
        };
        Gelmo::GCWeakRef** elements = grow(m_elements);
        EventDispatcherObject** objects = grow(m_objects);
        if (m_elements != m_inline) {
            m_owner->free(m_elements);
            m_owner->free(m_objects);
        }
        m_elements = elements;
        m_objects = objects;
        m_capacity = capacity;
    }
    m_objects[m_count] = object;
    m_elements[m_count++] = node->weakRef();
}

PropagationPath::PropagationPath(Gelmo::GC* owner)
    : m_weakClears(owner->weakClearCount())
    , m_owner(owner)
{
}

EventDispatcherObject* PropagationPath::objectAt(uint32_t index) const
{
    TARMO_ASSERT(index < m_count);
    // While no weak reference lost its target since the path was made, every node is
    // still there; once one has, each element is asked.
    if (m_owner->weakClearCount() == m_weakClears) [[likely]]
        return m_objects[index];
    return at(index) ? m_objects[index] : nullptr;
}

vello::SObject* PropagationPath::at(uint32_t index) const
{
    TARMO_ASSERT(index < m_count);
    return static_cast<vello::SObject*>(m_elements[index]->get());
}

void PropagationPath::release()
{
    if (m_elements != m_inline) {
        m_owner->free(m_elements);
        m_owner->free(m_objects);
    }
    m_elements = m_inline;
    m_objects = m_inlineObjects;
    m_count = 0;
    m_capacity = kFirstCapacity;
    m_weakClears = m_owner->weakClearCount();
}

namespace {

// The display object of a node on a path, which is nearly always bound to its node.
inline EventDispatcherObject* dispatcherOfNode(const vello::SObject* node)
{
    constexpr uint32_t kHow = vello::kNodeWeakScriptObject | vello::kNodeBoundDisplayObject;
    if ((node->flags & kHow) == vello::kNodeBoundDisplayObject) [[likely]]
        return static_cast<EventDispatcherObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
    return EventDispatcherObject::ofDisplayNode(node);
}

// Two movies whose objects reach each other both ways: the same context, or each allowed
// the other's. An object no movie's code made (the stage the player makes for its root
// movie) belongs to no sandbox and stands on every path; the stage's listeners are
// filtered one by one when they run.
bool mutuallyAccessible(const vello::SecurityContext* object, const vello::SecurityContext* target)
{
    if (object == target || !object)
        return true;
    return target && object->canAccessOld(target) && target->canAccessOld(object);
}

bool isPlayerClass(const ScriptObject* object, uint32_t cid)
{
    PlayerToplevel* toplevel = object ? PlayerToplevel::of(object) : nullptr;
    return toplevel && toplevel->isInstanceOfPlayerClass(object->atom(), cid);
}

// A stage is the root of its display list and never has a parent: on a propagation path
// only the last object can be one.
bool isStage(EventDispatcherObject* object)
{
    // A stage is the root of its list: an object whose node has a parent is none.
    const vello::SObject* node = object->displayNode();
    if (node && node->parent.value())
        return false;
    return object->isStageInstance();
}

// Ends the dispatch's nesting on every way out.
class DispatchDepthScope {
public:
    DispatchDepthScope(uint16_t& depth, uint8_t& reported)
        : m_depth(depth)
        , m_reported(reported)
    {
        ++m_depth;
    }
    ~DispatchDepthScope()
    {
        --m_depth;
        m_reported = 0;
    }
    DispatchDepthScope(const DispatchDepthScope&) = delete;
    DispatchDepthScope& operator=(const DispatchDepthScope&) = delete;

private:
    uint16_t& m_depth;
    uint8_t& m_reported;
};

// The current target of an event during its propagation: written before listeners run,
// and for the objects passed over without listeners, once when the scope ends (on every
// way out), so that the event reads afterwards as if each had been visited. During the
// walk the field holds objects of the path, which the path keeps alive, so it is written
// uncounted; the scope drops the count of what it held before and counts what it holds
// at the end.
class CurrentTargetScope {
public:
    explicit CurrentTargetScope(EventObject* event)
        : m_event(event)
    {
        Gelmo::GC::clearRC(&m_event->m_currentTarget);
    }
    ~CurrentTargetScope()
    {
        ScriptObject* const last = m_passed ? m_passed : m_event->m_currentTarget;
        m_event->m_currentTarget = nullptr;
        Gelmo::GC::writeBarrierRCInit(&m_event->m_currentTarget, last);
    }
    CurrentTargetScope(const CurrentTargetScope&) = delete;
    CurrentTargetScope& operator=(const CurrentTargetScope&) = delete;

    void set(ScriptObject* object)
    {
        m_passed = nullptr;
        m_event->m_currentTarget = object;
    }
    void pass(ScriptObject* object) { m_passed = object; }

private:
    EventObject* m_event;
    ScriptObject* m_passed = nullptr;
};

} // namespace

// ---- The listener check

EventDispatcherObject* EventDispatcherObject::ofDisplayNode(const vello::SObject* node)
{
    if (!node || (node->flags & vello::kNodeWeakScriptObject))
        return nullptr;
    if (node->flags & vello::kNodeBoundDisplayObject)
        return static_cast<EventDispatcherObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
    return dynamic_cast<EventDispatcherObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
}

bool EventDispatcherObject::willTrigger(String* type)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    TARMO_ASSERT(toplevel);
    toplevel->checkNull(type, "type");
    return willTriggerAlongPath(core()->internString(type), true, nullptr);
}

bool EventDispatcherObject::willTriggerAlongPath(String* type, bool securityCheck, PropagationPath* path)
{
    auto* eventTarget = targetDispatcher();
    if (!targetIsDisplayObject() || !eventTarget)
        return hasListenerFor(type, securityCheck);
    if (!path) {
        PropagationPath local(gc());
        return willTriggerAlongPath(type, securityCheck, &local);
    }
    buildPropagationPath(path);
    PlayerAvmCore* core = playerCore();
    auto* application = core ? dynamic_cast<EventDispatcherObject*>(core->getApplicationRuntime()) : nullptr;
    if (application && application->hasListenerFor(type, securityCheck))
        return true;
    for (uint32_t i = 0; i < path->count(); ++i) {
        EventDispatcherObject* object = path->objectAt(i);
        if (object && object->hasListenerFor(type, securityCheck))
            return true;
    }
    return false;
}

void EventDispatcherObject::buildPropagationPath(PropagationPath* path)
{
    auto* eventTarget = targetDispatcher();
    vello::SObject* node = eventTarget ? eventTarget->displayNode() : nullptr;
    if (!node)
        return;
    PlayerAvmCore* core = playerCore();
    auto* player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    // The access checks warn of nothing; they run only for objects of another movie's
    // code, which is when the warnings are turned off.
    std::optional<vello::ScopedSecurityWarnings> quiet;
    const vello::SecurityContext* own = nullptr;
    const auto reachable = [&](const EventDispatcherObject* object) {
        if (!quiet && player)
            quiet.emplace(*player, false);
        if (!own)
            own = eventTarget->getSecurityContext();
        return mutuallyAccessible(object->getSecurityContext(), own);
    };

    // The climb ends at the root of the node's tree (the stage's root on a stage's list),
    // or at the first ancestor whose movie and the target's do not reach each other,
    // which is where a climb to the last one that does would end too.
    CodeContext* ownContext = eventTarget->codeContext();
    for (vello::SObject* at = node; at; at = at->parent.value()) {
        EventDispatcherObject* object = dispatcherOfNode(at);
        if (!object)
            return;
        // Objects made by the same code share its security context.
        if (object->codeContext() != ownContext && !reachable(object))
            return;
        path->append(at, object);
        if (object->isEventBoundary())
            return;
    }
}

// ---- Delivery
//
// The listener calls live beside the propagation, so that its walk calls an object's
// listeners without a call per object into another file.

uint32_t EventDispatcherObject::sweepCount() const
{
    PlayerAvmCore* playerCore = this->playerCore();
    auto* player = playerCore ? static_cast<vello::CorePlayer*>(playerCore->player()) : nullptr;
    return player ? player->collectorHooks().collectionCount() : 0;
}

ListenerNodeList* EventDispatcherObject::nodeListFor(ListenerPriorityEntry* entry, String* type)
{
    ListenerNodeList* list = entry->getNodeList(type);
    if (!list)
        return nullptr;
    if (const uint32_t sweep = sweepCount(); list->purgedAtSweep() != sweep)
        list->purgeDead(sweep);
    return list;
}

namespace {

// Whether a stage's listener registered by `node` may hear the event: on a stage that is
// not the target, only code that may reach the target does.
bool stageListenerHears(const ListenerNode* node, const EventObject* event)
{
    if (event->m_target == event->m_currentTarget)
        return true;
    const vello::SecurityContext* own = node->securityContext();
    auto* targetObject = dynamic_cast<EventDispatcherObject*>(event->m_target);
    return own && targetObject && own->canAccessOld(targetObject->getSecurityContext());
}

// What a registration calls for the event: null when a stage listener may not hear it,
// or a weak registration's referent was collected.
inline ScriptObject* listenerToCall(ListenerNode* node, EventObject* event, bool isStage)
{
    if (isStage && !stageListenerHears(node, event))
        return nullptr;
    return node->getListener();
}

// One registration called with the event, in its own try frame and method frame; a weak
// one whose referent was collected is passed over. True when the listener stopped the
// event's immediate propagation.
inline bool callListenerNode(EventDispatcherObject* dispatcher, PlayerAvmCore* core, ListenerNode* node,
                             EventObject* event, bool isStage, bool reportExceptions)
{
    ScriptObject* listener = listenerToCall(node, event, isStage);
    if (!listener)
        return false;
    // A weak wrapper answers with its referent's context.
    CodeContext* codeContext = listener->getFunctionCodeContext();
    Atom argv[2] = {undefinedAtom, event->atom()};
    ExceptionRecord* thrown = nullptr;
    if (core) {
        core->disarmScriptTimer();
        thrown = core->callInFrame(codeContext, [&] { listener->call(1, argv); });
    } else {
        listener->call(1, argv);
    }
    if (thrown && reportExceptions)
        reportListenerException(dispatcher, thrown);
    return event->m_stopImmediatePropagation != 0;
}

// What the listener calls of one propagation share: the core, the event, the player's
// sweep counter, and one try frame for the walk rather than one per call (a listener's
// throw still ends that listener alone), inside one method frame while consecutive
// listeners run in the same code context. Every other call of the walk runs after the
// held frame is left, as it would with none.
struct ListenerWalk {
    PlayerAvmCore* core;
    EventObject* event;
    const uint32_t* sweep;
    HeldContextFrame held;
};

// The counter that dates the purges of the core's player (a counter that stays 0 without
// one).
const uint32_t* sweepCounterOf(PlayerAvmCore* core)
{
    static const uint32_t kNoSweep = 0;
    auto* player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    return player ? &player->collectorHooks().m_gcCycles : &kNoSweep;
}

// callListenerNode for a call of the walk, each listener's exception reported.
[[gnu::always_inline]] inline void callInWalk(ListenerWalk& walk, EventDispatcherObject* dispatcher,
                                              ListenerNode* node, bool isStage)
{
    EventObject* event = walk.event;
    ScriptObject* listener = listenerToCall(node, event, isStage);
    if (!listener)
        return;
    CodeContext* codeContext = listener->getFunctionCodeContext();
    Atom argv[2] = {undefinedAtom, event->atom()};
    walk.core->disarmScriptTimer();
    const auto call = [&] { listener->call(1, argv); };
    if (ExceptionRecord* thrown = walk.held.call(codeContext, call)) [[unlikely]]
        reportListenerException(dispatcher, thrown);
}

// The walk's delivery to `object`, whose phase list `phase` for the event has `levels`
// levels (one or more): a lone registration is called in the walk's frame.
[[gnu::always_inline]] inline void callInWalkPhase(ListenerWalk& walk, EventDispatcherObject* object, String* type,
                                                   ListenerPriorityList* phase, uint32_t levels, bool isStage)
{
    if (levels > 1) {
        walk.held.leave();
        object->callLevels(walk.event, isStage, true, phase);
        return;
    }
    // A lone level is all the walk has to see; nothing has run yet, so it is the one the
    // tables hold now.
    ListenerNodeList* nodes = phase->at(0)->getNodeList(type);
    if (!nodes)
        return;
    if (const uint32_t sweep = *walk.sweep; nodes->purgedAtSweep() != sweep) [[unlikely]]
        nodes->purgeDead(sweep);
    // A lone registration is called in place, as the dispatch copy would be the list
    // itself.
    if (nodes->count() == 1) [[likely]] {
        callInWalk(walk, object, nodes->at(0), isStage);
    } else {
        walk.held.leave();
        object->callNodeList(nodes, walk.event, isStage, true);
    }
}

// callListeners' walk of the object's phase list `phase` (may be null) for `type`.
inline void callPhaseList(EventDispatcherObject* object, EventObject* event, String* type,
                          ListenerPriorityList* phase, bool isStage, bool reportExceptions)
{
    const uint32_t levelCount = phase ? phase->count() : 0;
    if (levelCount > 1) {
        object->callLevels(event, isStage, reportExceptions, phase);
        return;
    }
    // A lone level is all the walk has to see; nothing has run yet, so it is the one the
    // tables hold now.
    ListenerNodeList* nodes = levelCount ? object->nodeListFor(phase->at(0), type) : nullptr;
    if (nodes)
        object->callNodeList(nodes, event, isStage, reportExceptions);
}

} // namespace

void EventDispatcherObject::invokeListeners(EventObject* event, bool isStage)
{
    callListeners(event, isStage, true);
}

bool EventDispatcherObject::callNodeList(ListenerNodeList* nodes, EventObject* event, bool isStage,
                                         bool reportExceptions)
{
    PlayerAvmCore* core = playerCore();
    const uint32_t listed = nodes->count();
    // A lone registration is called in place, as the dispatch copy would be the list
    // itself.
    if (listed == 1)
        return callListenerNode(this, core, nodes->at(0), event, isStage, reportExceptions);
    // The registrations as they stand now, as the dispatch copy holds them: a few are
    // copied to the stack (which the collector scans), more to the copy itself.
    constexpr uint32_t kStackNodes = 8;
    ListenerNode* stackNodes[kStackNodes];
    const bool onStack = listed >= 2 && listed <= kStackNodes;
    if (onStack) {
        for (uint32_t i = 0; i < listed; ++i)
            stackNodes[i] = nodes->at(i);
    } else if (listed > kStackNodes) {
        nodes = nodes->forDispatch();
    }
    for (uint32_t i = 0; i < listed && (onStack || i < nodes->count()); ++i) {
        ListenerNode* node = onStack ? stackNodes[i] : nodes->at(i);
        if (callListenerNode(this, core, node, event, isStage, reportExceptions))
            return true;
    }
    return false;
}

void EventDispatcherObject::callListeners(EventObject* event, bool isStage, bool reportExceptions)
{
    String* type = event->typeString();
    ListenerTables* tables = m_listeners.value();
    if (!type || !tables)
        return;
    const bool capture = event->m_eventPhase == EventObject::kCapturingPhase;
    callPhaseList(this, event, type, tables->phaseList(capture), isStage, reportExceptions);
}

void EventDispatcherObject::callLevels(EventObject* event, bool isStage, bool reportExceptions,
                                       ListenerPriorityList* phase)
{
    String* type = event->typeString();
    ListenerTables* tables = m_listeners.value();
    const bool capture = event->m_eventPhase == EventObject::kCapturingPhase;
    // The levels as they stand now: a level made by a listener takes no part in this
    // dispatch, and none is skipped when one is made below the current one.
    // Most objects have a level or two: those stay on the stack (which the collector
    // scans), more go to a collected list of their own.
    constexpr uint32_t kStackLevels = 8;
    const uint32_t levelCount = phase->count();
    ListenerPriorityEntry* stackLevels[kStackLevels];
    std::optional<Gelmo::List<ListenerPriorityEntry*>> heapLevels;
    if (levelCount > kStackLevels)
        heapLevels.emplace(gc(), levelCount);
    for (uint32_t i = 0; i < levelCount; ++i) {
        if (heapLevels)
            heapLevels->add(phase->at(i));
        else
            stackLevels[i] = phase->at(i);
    }
    const auto levelAt = [&](uint32_t i) { return heapLevels ? heapLevels->get(i) : stackLevels[i]; };
    for (uint32_t level = levelCount; level-- > 0;) {
        // A level stays in its list once made, so while the tables and the phase list are
        // the ones the walk began with, the level kept is the one its priority finds.
        ListenerNodeList* nodes = nullptr;
        if (m_listeners.value() == tables && tables->phaseList(capture) == phase) {
            nodes = nodeListFor(levelAt(level), type);
        } else {
            // Already the dispatch copy: walked as it is.
            nodes = getNodeList(type, capture, levelAt(level)->priority(), false, true);
        }
        if (nodes && callNodeList(nodes, event, isStage, reportExceptions))
            return;
    }
}

// ---- The propagation

void EventDispatcherObject::propagateEvent(EventObject* event, PropagationPath* path)
{
    ScriptObject* eventTarget = target();
    event->setTarget(eventTarget);
    EventDispatcherObject* targetDispatcher = this->targetDispatcher();
    if (!targetIsDisplayObject() || !targetDispatcher) {
        event->m_eventPhase = EventObject::kAtTarget;
        event->setCurrentTarget(eventTarget);
        invokeListeners(event, false);
        return;
    }
    if (!path || path->empty())
        return;
    PlayerAvmCore* core = playerCore();
    auto* player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    const uint16_t limit = player ? player->m_maxDispatchDepth : 256;
    if (m_dispatchDepth >= limit) {
        if (m_recursionReported)
            return;
        m_recursionReported = 1;
        PlayerToplevel* toplevel = PlayerToplevel::of(this);
        core->throwPlayerError(toplevel->errorClass(), errors::kEventDispatchRecursion);
    }
    DispatchDepthScope depth(m_dispatchDepth, m_recursionReported);
    event->m_eventPhase = EventObject::kCapturingPhase;

    const auto stopped = [event] { return event->m_stopPropagation || event->m_stopImmediatePropagation; };
    const uint32_t last = path->count() - 1;
    EventDispatcherObject* rootMost = path->objectAt(last);
    // Keyboard events pass the application object first and last, when there is one.
    auto* application = core ? dynamic_cast<EventDispatcherObject*>(core->getApplicationRuntime()) : nullptr;
    const bool boundary = rootMost && rootMost->isEventBoundary();
    const bool toApplication =
        application && !boundary && isPlayerClass(event, playerglobal::cid::KeyboardEvent);
    // Most objects of a path have no listeners of the phase: they are passed over, and
    // the event's current target, which only their listeners could read, is written
    // once the next listeners run or the propagation ends.
    CurrentTargetScope current(event);
    // Whether the path's last object is a stage, asked when it first matters.
    int8_t rootIsStage = -1;
    const auto rootStage = [&] {
        if (rootIsStage < 0)
            rootIsStage = rootMost && isStage(rootMost) ? 1 : 0;
        return rootIsStage == 1;
    };
    // The event's type, fixed when it was made.
    String* const type = event->typeString();
    ListenerWalk walk{core, event, sweepCounterOf(core), HeldContextFrame(core)};
    // The walk's helpers are inlined where it calls them: out of line, each call would
    // save and reload the walk's state around the listener call it makes.
    // The listeners of `object`'s phase list `phase` of `levels` levels (one or more).
    const auto deliver = [&](EventDispatcherObject* object, ListenerPriorityList* phase, uint32_t levels,
                             bool isStage) __attribute__((always_inline)) {
        if (core) [[likely]]
            callInWalkPhase(walk, object, type, phase, levels, isStage);
        else
            callPhaseList(object, event, type, phase, isStage, true);
    };
    // The phase list (`capture`, or target and bubble) of `object` and its levels.
    const auto levelsOf = [](const EventDispatcherObject* object, bool capture, ListenerPriorityList*& phase) {
        const ListenerTables* tables = object->listenerTables();
        phase = tables ? tables->phaseList(capture) : nullptr;
        return phase ? phase->count() : 0;
    };
    // Delivers to an ancestor's listeners of the phase, or passes it over when it has
    // none; true when listeners ran. The phase is the loop's: only the propagation
    // changes it.
    const auto visit = [&](EventDispatcherObject* object, bool capture, bool isRoot) __attribute__((always_inline)) {
        ListenerPriorityList* phase;
        const uint32_t levels = levelsOf(object, capture, phase);
        if (levels == 0 || !type) {
            current.pass(object);
            return false;
        }
        current.set(object);
        deliver(object, phase, levels, isRoot && rootStage());
        return true;
    };

    if (toApplication) {
        current.set(application);
        application->invokeListeners(event, false);
        if (stopped())
            return;
    }
    // The stage as its own target: its capture listeners before its others.
    if (path->count() == 1 && rootMost == targetDispatcher && rootStage()) {
        current.set(rootMost);
        rootMost->invokeListeners(event, true);
        if (stopped())
            return;
    }
    // Only listeners stop an event, so the walk asks after those that ran; an event stopped
    // before its dispatch ends after the first object it visits. Where no capture listener
    // was ever made, the capture walk would pass over every object, which leaves nothing
    // the target's delivery does not write again.
    const bool stoppedBefore = stopped();
    if (!core || core->captureListenersMade() || stoppedBefore) {
        for (uint32_t i = last; i >= 1; --i) {
            EventDispatcherObject* object = path->objectAt(i);
            if (object && (visit(object, true, i == last) || stoppedBefore) && stopped())
                return;
        }
    }
    event->m_eventPhase = EventObject::kAtTarget;
    current.set(eventTarget);
    ListenerPriorityList* targetPhase;
    if (const uint32_t levels = levelsOf(targetDispatcher, false, targetPhase); levels && type) {
        // A target with ancestors on the path is no stage.
        const bool targetIsStage =
            last == 0 && (targetDispatcher == rootMost ? rootStage() : isStage(targetDispatcher));
        deliver(targetDispatcher, targetPhase, levels, targetIsStage);
    }
    if (stopped())
        return;
    if (event->m_bubbles) {
        event->m_eventPhase = EventObject::kBubblingPhase;
        for (uint32_t i = 1; i <= last; ++i) {
            EventDispatcherObject* object = path->objectAt(i);
            if (object && visit(object, false, i == last) && stopped())
                return;
        }
    }
    if (toApplication) {
        walk.held.leave();
        current.set(application);
        application->invokeListeners(event, false);
    }
}

// ---- The dispatch entry

bool EventDispatcherObject::dispatchEventFunction(EventObject* event)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    TARMO_ASSERT(toplevel);
    toplevel->checkNull(event, "event");
    if (event->m_target || !isDispatchAllowed(playerCore()))
        return true;
    if (String* type = event->typeString()) {
        PropagationPath path(gc());
        if (willTriggerAlongPath(core()->internString(type), true, &path)) {
            propagateEvent(event, &path);
            return event->m_defaultPrevented == 0;
        }
    }
    // Nobody listens: the report of an unhandled error event, whatever it throws.
    runSwallowingErrors(core(), [&] { reportUnhandledEvent(event); });
    return true;
}

} // namespace ovrik
