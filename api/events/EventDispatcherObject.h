// The native half of vello.events.EventDispatcher, the base of every native object that
// sends events: its listener registrations (ListenerTables.h), the bookkeeping that
// tells the player which objects want its broadcast events (enterFrame,
// frameConstructed, exitFrame on a display object's list; activate and deactivate on
// the player's lists; render records; the touch and gesture counts of a display list),
// and the delivery of an event to the dispatcher's own listeners.
//
// The registration operations are virtual, so a dispatcher with a C++ type of its own
// answers the ActionScript methods through the same native row. A listener is any
// function, method closures included. "Target" below is the object given to the
// constructor when there is one, the dispatcher itself otherwise.
#pragma once

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/FunctionObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class DisplayList;
class SObject;
class ScriptPlayer;
class SecurityContext;
} // namespace vello

namespace ovrik {

class AvmCore;
class CodeContext;
class EventObject;
class ExceptionRecord;
class ListenerNodeList;
class ListenerPriorityEntry;
class ListenerTables;
class PlayerAvmCore;
class StackTrace;
class String;

class EventDispatcherClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class EventDispatcherObject : public ScriptObject {
public:
    EventDispatcherObject(VTable* vtable, ScriptObject* delegate);
    ~EventDispatcherObject() override;

    // --- Natives ---

    // The constructor's part: a non-null `target` becomes the target of the events
    // dispatched here.
    void ctor(ScriptObject* target);
    // TypeError NullArgument for a null type; any listener of the type, either phase.
    bool hasEventListener(String* type);
    // The live listeners of every registration, in registration order, kept only while
    // the core's sampler samples; null when none were kept.
    ArrayObject* get_listeners();

    // --- Registration (virtual, reached by the ActionScript methods) ---

    // TypeError NullArgument for a null type or listener, ArgumentError
    // ParameterWrongType for a listener that is no function. A listener registered for
    // the type and phase already, at any priority, is not registered again. True when a
    // registration was added.
    virtual bool addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                             bool useWeakReference);
    // True when a registration was removed.
    virtual bool removeListener(String* type, ScriptObject* listener, bool useCapture);
    // Whether a listener of `type` (interned) is registered in either phase. With the
    // check on, a LoaderInfo's target and bubble listeners count only when the running
    // code may reach the code that added them.
    virtual bool hasListenerFor(String* type, bool securityCheck);
    // Calls the listeners of the event's phase list (capture in phase 1, else target and
    // bubble) for its type, highest priority first, equal ones in registration order,
    // each in its own exception frame; a listener's exception is reported and the next
    // runs. Stops after a listener that stopped the event's immediate propagation.
    virtual void invokeListeners(EventObject* event, bool isStage);
    // A subclass starts or stops an event source of its own.
    virtual void listenersChanged(String* type) { (void)type; }
    // The display list of a display object's node; null for other dispatchers.
    virtual vello::DisplayList* getDisplayList() const { return nullptr; }

    // The end of a constructor of a dispatcher the player makes: with a debugger, the
    // script call stack is kept as the dispatcher's creation stack.
    void recordCreationStack();
    StackTrace* creationStack() const { return m_creationStack.value(); }
    // How many of the touch types, or the gesture types, have a listener (either phase).
    int32_t countTouchTypesListened();
    int32_t countGestureTypesListened();

    // --- Queries and services for other natives and the player ---

    ScriptObject* target() { return m_dispatchTarget.value() ? m_dispatchTarget.value() : this; }
    ListenerTables* listenerTables() const { return m_listeners.value(); }
    // The registrations of `type` in a phase list at `priority`; made on the way when
    // `create` asks; with `forDispatch`, the copy a dispatch walks (ListenerNodeList).
    ListenerNodeList* getNodeList(String* type, bool useCapture, int32_t priority, bool create, bool forDispatch);
    // The first node list of the phase holding a registration of `listener`, its
    // position in `outIndex`; with `skipPriority` the level of `priority` is passed over.
    ListenerNodeList* findListener(String* type, bool useCapture, const ScriptObject* listener, int32_t* outIndex,
                                   bool skipPriority, int32_t priority);
    // The level's list of `type`, purged of collected weak listeners once per sweep.
    ListenerNodeList* nodeListFor(ListenerPriorityEntry* entry, String* type);
    // The security context of the code that made the dispatcher; null when none ran.
    vello::SecurityContext* getSecurityContext() const;
    CodeContext* codeContext() const { return m_codeContext; }
    // Whether the target is a display object on a stage.
    bool isTargetOnStage();
    // The render registrations made while the dispatchers of `node`'s subtree were on
    // no display list go to the list they are on now, children first.
    static void flushPendingRenderListeners(vello::SObject* node);
    // Every registration `movie` added goes.
    void removeListenersOfPlayer(vello::ScriptPlayer* movie);
    // The render registrations made while the dispatcher was on no display list go to
    // its display list now, when it has one.
    void flushPendingRender();
    // The dispatcher leaves every broadcast list and forgets its registrations, the
    // sampler's list and its creation stack.
    void releaseListenerTables();
    uint64_t bytesUsed() const override;

    // The interned names a registration is compared with.
    bool isTouchEventType(const String* type) const;
    bool isGestureEventType(const String* type) const;

    // The player's sweep counter, which dates the purges.
    uint32_t sweepCount() const;
    // The core as a player's; null in a core of another kind.
    PlayerAvmCore* playerCore() const;

private:
    // The display list the broadcast registrations go to: the node's, else the player's
    // stage list; `own` tells which.
    vello::DisplayList* broadcastList(bool* own) const;
    bool targetIsDisplayObject();
    // Whether the core's sampler is there and sampling: only then is every registration
    // also kept in registration order.
    bool samplerKeepsListeners() const;
    bool targetIsPlayerClass(uint32_t cid);
    void registerBroadcast(String* type);
    void unregisterBroadcast(String* type);

    Gelmo::WriteBarrierRC<ScriptObject> m_dispatchTarget;
    Gelmo::WriteBarrier<ListenerTables> m_listeners;
    CodeContext* m_codeContext = nullptr;
    uint16_t m_dispatchDepth = 0;
    uint8_t m_recursionReported = 0;
    // Every node of every registration, while the sampler samples.
    Gelmo::WriteBarrierRC<ListenerNodeList> m_allListeners;
    Gelmo::WriteBarrierRC<StackTrace> m_creationStack;
};

// The event gate: false while the core is being destroyed or has no player, while the
// player shuts down or tears its display lists down, when the player's core is another
// one, and while the collector collects.
bool isDispatchAllowed(AvmCore* core);

// Hands a listener's exception to the report of uncaught errors for the dispatcher's movie.
void reportListenerException(EventDispatcherObject* dispatcher, ExceptionRecord* exception);

inline ScriptObject* EventDispatcherClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) EventDispatcherObject(ivtable, prototype);
}

} // namespace ovrik
