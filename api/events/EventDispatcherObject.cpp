#include "api/events/EventDispatcherObject.h"

#include "api/events/EventObject.h"
#include "api/events/ListenerTables.h"
#include "api/events/WeakClosures.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/BroadcastRegistries.h"
#include "player/display/DisplayObjectLink.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Sampler.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/exec/FunctionObject.h"

#include "memory/GC.h"
#include "platform/Clock.h"

#include <optional>

namespace ovrik {

// ---- Construction

EventDispatcherObject::EventDispatcherObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
    , m_codeContext(core()->currentCodeContext())
    , m_playerCore(dynamic_cast<PlayerAvmCore*>(core()))
{
}

EventDispatcherObject::~EventDispatcherObject()
{
    m_dispatchDepth = 0;
    m_recursionReported = 0;
    m_creationStack.clear();
    m_allListeners.clear();
    m_listeners = nullptr;
    m_dispatchTarget.clear();
}

void EventDispatcherObject::recordCreationStack()
{
    if (core()->debugger())
        m_creationStack = core()->newStackTrace();
}

bool EventDispatcherObject::samplerKeepsListeners() const
{
    Sampler* sampler = core()->sampler();
    return sampler && sampler->isSampling();
}

ArrayObject* EventDispatcherObject::get_listeners()
{
    ListenerNodeList* all = m_allListeners.value();
    if (!all)
        return nullptr;
    ArrayObject* listeners = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
    // A collected weak listener leaves the list; the one moved into its place is looked at next.
    for (uint32_t i = 0; i < all->count();) {
        ScriptObject* listener = all->at(i)->getListener();
        if (!listener) {
            all->removeAt(i);
            continue;
        }
        listeners->setUintProperty(i, listener->atom());
        ++i;
    }
    return listeners;
}

void EventDispatcherObject::ctor(ScriptObject* target)
{
    if (target)
        m_dispatchTarget = target;
    m_targetKind = 0;
}


vello::SecurityContext* EventDispatcherObject::getSecurityContext() const
{
    // Every context of a player core is a PlayerCodeContext.
    if (!m_codeContext || !playerCore())
        return nullptr;
    return static_cast<PlayerCodeContext*>(m_codeContext)->securityContext();
}

vello::ScriptPlayer* EventDispatcherObject::getScriptPlayer() const
{
    if (!m_codeContext || !playerCore())
        return nullptr;
    auto* context = static_cast<PlayerCodeContext*>(m_codeContext);
    if (context->player())
        return context->player();
    return context->securityContext() ? context->securityContext()->getScriptPlayer() : nullptr;
}

bool EventDispatcherObject::targetIsPlayerClass(uint32_t cid)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    return toplevel && toplevel->isInstanceOfPlayerClass(target()->atom(), cid);
}

uint8_t EventDispatcherObject::findTargetKind()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    Traits* display = toplevel ? toplevel->getPlayerClassTraits(playerglobal::cid::DisplayObject) : nullptr;
    Traits* loaderInfo = toplevel ? toplevel->getPlayerClassTraits(playerglobal::cid::LoaderInfo) : nullptr;
    const Atom atom = target()->atom();
    uint8_t kind = 0;
    if (display && AvmCore::istype(atom, display))
        kind |= kTargetDisplayObject;
    if (loaderInfo && AvmCore::istype(atom, loaderInfo))
        kind |= kTargetLoaderInfo;
    // Without both classes the answer may still change once the missing one is made.
    if (display && loaderInfo)
        m_targetKind = kind | kTargetKindKnown;
    return kind;
}

bool EventDispatcherObject::findStageInstance()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    Traits* stage = toplevel ? toplevel->getPlayerClassTraits(playerglobal::cid::Stage) : nullptr;
    // Without the class the answer may still change once it is made.
    if (!stage)
        return false;
    const bool isStage = AvmCore::istype(atom(), stage);
    m_ownKind = kOwnKindKnown | (isStage ? kOwnStage : 0);
    return isStage;
}

bool EventDispatcherObject::isTargetOnStage()
{
    return targetIsDisplayObject() && vello::isDisplayObjectOnStage(target());
}

bool EventDispatcherObject::isTouchEventType(const String* type) const
{
    PlayerAvmCore* core = playerCore();
    for (size_t i = 0; core && i < kTouchStringCount; ++i) {
        if (type == core->playerString(kFirstTouchString + i))
            return true;
    }
    return false;
}

bool EventDispatcherObject::isGestureEventType(const String* type) const
{
    PlayerAvmCore* core = playerCore();
    for (size_t i = 0; core && i < kGestureStringCount; ++i) {
        if (type == core->playerString(kFirstGestureString + i))
            return true;
    }
    return false;
}

int32_t EventDispatcherObject::countTouchTypesListened()
{
    PlayerAvmCore* core = playerCore();
    int32_t count = 0;
    for (size_t i = 0; core && m_listeners.value() && i < kTouchStringCount; ++i)
        count += hasListenerFor(core->playerString(kFirstTouchString + i), true) ? 1 : 0;
    return count;
}

int32_t EventDispatcherObject::countGestureTypesListened()
{
    PlayerAvmCore* core = playerCore();
    int32_t count = 0;
    for (size_t i = 0; core && m_listeners.value() && i < kGestureStringCount; ++i)
        count += hasListenerFor(core->playerString(kFirstGestureString + i), true) ? 1 : 0;
    return count;
}

// ---- Lookups

ListenerNodeList* EventDispatcherObject::getNodeList(String* type, bool useCapture, int32_t priority, bool create,
                                                    bool forDispatch)
{
    ListenerTables* tables = m_listeners.value();
    if (!tables)
        return nullptr;
    if (useCapture && create && m_playerCore)
        m_playerCore->noteCaptureListenersMade();
    ListenerPriorityList* phase = tables->phaseList(useCapture, create);
    if (!phase)
        return nullptr;
    ListenerPriorityEntry* entry = phase->find(priority);
    if (!entry) {
        if (!create)
            return nullptr;
        entry = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ListenerPriorityEntry(priority);
        phase->insert(entry);
    }
    ListenerNodeList* list = nodeListFor(entry, type);
    if (!list) {
        if (!create)
            return nullptr;
        list = ListenerNodeList::create(gc());
        entry->setNodeList(type, list);
    }
    return forDispatch ? list->forDispatch() : list;
}

ListenerNodeList* EventDispatcherObject::findListener(String* type, bool useCapture, const ScriptObject* listener,
                                                     int32_t* outIndex, bool skipPriority, int32_t priority)
{
    ListenerTables* tables = m_listeners.value();
    ListenerPriorityList* phase = tables ? tables->phaseList(useCapture) : nullptr;
    for (uint32_t i = 0; phase && i < phase->count(); ++i) {
        ListenerPriorityEntry* entry = phase->at(i);
        if (skipPriority && entry->priority() == priority)
            continue;
        ListenerNodeList* list = nodeListFor(entry, type);
        const int32_t index = list ? list->indexOf(listener) : -1;
        if (index >= 0) {
            if (outIndex)
                *outIndex = index;
            return list;
        }
    }
    return nullptr;
}

// ---- Registration

bool EventDispatcherObject::addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                                        bool useWeakReference)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    TARMO_ASSERT(toplevel);
    toplevel->checkNull(type, "type");
    toplevel->checkNull(listener, "listener");
    type = core()->internString(type);
    if (!dynamic_cast<FunctionObject*>(listener))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kParameterWrongType,
                               core()->newStringLatin1("1"), core()->newStringLatin1("Function"));
    // A listener keeps the priority it was first registered at.
    if (findListener(type, useCapture, listener, nullptr, true, priority))
        return false;
    if (!m_listeners.value())
        m_listeners = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ListenerTables();
    ListenerNodeList* list = getNodeList(type, useCapture, priority, true, false);
    vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
    vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    ListenerNode* node = ListenerNode::create(gc(), toplevel, listener, movie, context, useWeakReference);
    if (list->contains(node, listener))
        return false;
    list->append(node);
    PlayerAvmCore* core = playerCore();
    if (core && type == core->playerString(kUncaughtErrorString))
        core->addUncaughtErrorListener();
    registerBroadcast(type);
    if (samplerKeepsListeners() && !m_allListeners.value())
        m_allListeners = ListenerNodeList::create(gc());
    if (ListenerNodeList* all = m_allListeners.value())
        all->append(node);
    listenersChanged(type);
    return true;
}

bool EventDispatcherObject::removeListener(String* type, ScriptObject* listener, bool useCapture)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    TARMO_ASSERT(toplevel);
    toplevel->checkNull(type, "type");
    toplevel->checkNull(listener, "listener");
    type = core()->internString(type);
    int32_t index = -1;
    ListenerNodeList* list = findListener(type, useCapture, listener, &index, false, 0);
    if (!list)
        return false;
    PlayerAvmCore* core = playerCore();
    if (core && type == core->playerString(kUncaughtErrorString))
        core->removeUncaughtErrorListener();
    list->removeAt(uint32_t(index));
    unregisterBroadcast(type);
    listenersChanged(type);
    if (ListenerNodeList* all = m_allListeners.value()) {
        for (uint32_t i = 0; i < all->count(); ++i) {
            if (all->at(i)->matches(listener)) {
                all->removeAt(i);
                break;
            }
        }
    }
    return true;
}

vello::DisplayList* EventDispatcherObject::broadcastList(bool* own) const
{
    vello::DisplayList* list = getDisplayList();
    *own = list != nullptr;
    if (list)
        return list;
    PlayerAvmCore* core = playerCore();
    auto* player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    return player ? player->mainDisplayList() : nullptr;
}

void EventDispatcherObject::registerBroadcast(String* type)
{
    PlayerAvmCore* core = playerCore();
    if (!core)
        return;
    bool own = false;
    vello::DisplayList* list = broadcastList(&own);
    if (own && isTouchEventType(type))
        ++list->touchListenerCount;
    if (own && isGestureEventType(type))
        ++list->gestureListenerCount;
    ListenerTables* tables = m_listeners.value();
    const bool display = targetIsDisplayObject();
    if (display && type == core->playerString(kEnterFrameString)) {
        if (list && ++tables->m_enterFrameCount == 1)
            vello::DisplayList::addListenerRef(list->enterFrameListeners, this);
    } else if (display && type == core->playerString(kFrameConstructedString)) {
        if (list && ++tables->m_frameConstructedCount == 1)
            vello::DisplayList::addListenerRef(list->frameConstructedListeners, this);
    }
    const bool window = targetIsPlayerClass(playerglobal::cid::DisplayObject) &&
                        PlayerToplevel::of(this)->isInstanceOfPlayerClass(target()->atom(), "vello.display",
                                                                        "NativeWindow");
    if (display && type == core->playerString(kExitFrameString)) {
        if (list && ++tables->m_exitFrameCount == 1)
            vello::DisplayList::addListenerRef(list->exitFrameListeners, this);
    } else if (!window && type == core->playerString(kActivateString)) {
        if (++tables->m_activateCount == 1)
            vello::addWeakDispatcher(core->activateListeners(), this);
    } else if (!window && type == core->playerString(kDeactivateString)) {
        if (++tables->m_deactivateCount == 1)
            vello::addWeakDispatcher(core->deactivateListeners(), this);
    } else if (display && type == core->playerString(kRenderString)) {
        vello::SecurityContext* context = PlayerToplevel::of(this)->getCurrentSecurityContext();
        if (!own)
            tables->addPendingRender(context);
        else
            vello::addRenderListener(list, this, context);
    } else if (type == core->playerString(kAllCompleteString)) {
        const vello::SecurityContext* context = PlayerToplevel::of(this)->getCurrentSecurityContext();
        if (context && context->getSandboxType() == 3)
            core->addAllCompleteListener(this);
    }
}

void EventDispatcherObject::unregisterBroadcast(String* type)
{
    PlayerAvmCore* core = playerCore();
    if (!core)
        return;
    bool own = false;
    vello::DisplayList* list = broadcastList(&own);
    if (own && isTouchEventType(type))
        --list->touchListenerCount;
    if (own && isGestureEventType(type))
        --list->gestureListenerCount;
    ListenerTables* tables = m_listeners.value();
    const bool display = targetIsDisplayObject();
    const bool window = display && PlayerToplevel::of(this)->isInstanceOfPlayerClass(target()->atom(), "vello.display",
                                                                                   "NativeWindow");
    const auto frameList = [&](uint32_t& count, Gelmo::List<void*> vello::DisplayList::*registry) {
        if (count != 0 && list && --count == 0)
            vello::DisplayList::removeListenerRef(list->*registry, this);
    };
    if (display && type == core->playerString(kEnterFrameString)) {
        frameList(tables->m_enterFrameCount, &vello::DisplayList::enterFrameListeners);
    } else if (display && type == core->playerString(kFrameConstructedString)) {
        frameList(tables->m_frameConstructedCount, &vello::DisplayList::frameConstructedListeners);
    } else if (display && type == core->playerString(kExitFrameString)) {
        frameList(tables->m_exitFrameCount, &vello::DisplayList::exitFrameListeners);
    } else if (!window && type == core->playerString(kActivateString)) {
        if (tables->m_activateCount != 0 && --tables->m_activateCount == 0)
            vello::removeWeakDispatcher(core->player(), core->activateListeners(), this);
    } else if (!window && type == core->playerString(kDeactivateString)) {
        if (tables->m_deactivateCount != 0 && --tables->m_deactivateCount == 0)
            vello::removeWeakDispatcher(core->player(), core->deactivateListeners(), this);
    } else if (display && type == core->playerString(kRenderString)) {
        vello::SecurityContext* context = PlayerToplevel::of(this)->getCurrentSecurityContext();
        if (!own)
            tables->removePendingRender(context);
        else
            vello::removeRenderListener(list, this, context);
    }
}

bool EventDispatcherObject::hasEventListener(String* type)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    TARMO_ASSERT(toplevel);
    toplevel->checkNull(type, "type");
    return hasListenerFor(core()->internString(type), true);
}

bool EventDispatcherObject::hasListenerFor(String* type, bool securityCheck)
{
    ListenerTables* tables = m_listeners.value();
    if (!tables)
        return false;
    if (ListenerPriorityList* capture = tables->phaseList(true)) {
        for (uint32_t i = 0; i < capture->count(); ++i) {
            ListenerNodeList* list = nodeListFor(capture->at(i), type);
            if (list && list->count() > 0)
                return true;
        }
    }
    ListenerPriorityList* bubble = tables->phaseList(false);
    for (uint32_t i = 0; bubble && i < bubble->count(); ++i) {
        ListenerNodeList* list = nodeListFor(bubble->at(i), type);
        if (!list || list->count() == 0)
            continue;
        if (!securityCheck || !(targetKind() & kTargetLoaderInfo))
            return true;
        // A LoaderInfo tells of its listeners only to code that may reach them.
        const vello::SecurityContext* current = PlayerToplevel::of(this)->getCurrentSecurityContext();
        for (uint32_t n = 0; n < list->count(); ++n) {
            if (current && current->canAccessOld(list->at(n)->securityContext()))
                return true;
        }
    }
    return false;
}

void reportListenerException(EventDispatcherObject* dispatcher, ExceptionRecord* exception)
{
    if (auto* core = dynamic_cast<PlayerAvmCore*>(dispatcher->core()))
        core->handleUncaughtExceptionFromDispatcher(exception, dispatcher);
}

bool isDispatchAllowed(AvmCore* avmCore)
{
    return isDispatchAllowed(dynamic_cast<PlayerAvmCore*>(avmCore));
}

bool isDispatchAllowed(PlayerAvmCore* core)
{
    if (!core || core->beingDestroyed())
        return false;
    auto* player = static_cast<vello::CorePlayer*>(core->player());
    if (!player)
        return false;
    const vello::LifeState& life = player->life();
    if (life.m_shutDown || life.m_tearingDown)
        return false;
    if (player->avmCore() != core)
        return false;
    return !core->gc()->isCollecting();
}

void PlayerAvmCore::dispatchEventAtTarget(ScriptObject* receiver, String* type, ScriptObject* target)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(receiver);
    if (!dispatcher || !type || !isDispatchAllowed(this))
        return;
    // Only the dispatcher's own lists are called: nothing is built when only an ancestor
    // listens.
    if (!dispatcher->hasListenerFor(type, false))
        return;
    auto* toplevel = dynamic_cast<PlayerToplevel*>(dispatcher->toplevel());
    if (!toplevel)
        return;
    ExceptionRecord* thrown = callInFrame(dispatcher->codeContext(), [&] {
        ScriptObject* made = toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Event), "Sbb",
                                                       type, 0, 0);
        auto* event = dynamic_cast<EventObject*>(made);
        if (!event)
            return;
        ScriptObject* eventTarget = target ? target : dispatcher->target();
        event->setTarget(eventTarget);
        event->m_eventPhase = EventObject::kAtTarget;
        event->setCurrentTarget(eventTarget);
        dispatcher->invokeListeners(event, false);
    });
    if (thrown)
        handleUncaughtExceptionFromDispatcher(thrown, dispatcher);
}

void PlayerAvmCore::rootLoaderInfoProgress(ScriptObject* root)
{
    auto* object = dynamic_cast<EventDispatcherObject*>(root);
    if (EventDispatcherObject* info = object ? object->keptLoaderInfo() : nullptr)
        info->onMovieProgress();
}

void PlayerAvmCore::rootLoaderInfoIOError(ScriptObject* root, int32_t errorId)
{
    auto* object = dynamic_cast<EventDispatcherObject*>(root);
    if (EventDispatcherObject* info = object ? object->keptLoaderInfo() : nullptr)
        info->onMovieIOError(errorId);
}

void PlayerAvmCore::rootLoaderInfoInit(ScriptObject* root)
{
    auto* object = dynamic_cast<EventDispatcherObject*>(root);
    if (EventDispatcherObject* info = object ? object->movieLoaderInfo() : nullptr)
        info->onMovieInit();
}

// ---- Pending render registrations, unloads and release

void EventDispatcherObject::flushPendingRenderListeners(vello::SObject* node)
{
    if (!node)
        return;
    for (vello::SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        flushPendingRenderListeners(child);
    if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(vello::scriptObjectOfNode(node)))
        dispatcher->flushPendingRender();
}

void EventDispatcherObject::flushPendingRender()
{
    ListenerTables* tables = m_listeners.value();
    vello::DisplayList* list = tables ? getDisplayList() : nullptr;
    if (!list)
        return;
    for (uint32_t i = 0; i < tables->pendingRenderCount(); ++i)
        vello::addRenderListener(list, this, tables->pendingRenderAt(i));
    tables->clearPendingRender();
}

void EventDispatcherObject::removeListenersOfPlayer(vello::ScriptPlayer* movie)
{
    ListenerTables* tables = m_listeners.value();
    if (!tables)
        return;
    const uint32_t sweep = sweepCount();
    for (const bool capture : {true, false}) {
        ListenerPriorityList* phase = tables->phaseList(capture);
        for (uint32_t i = 0; phase && i < phase->count(); ++i) {
            // Every type of the level: the type table's pairs.
            phase->at(i)->forEachNodeList([&](ListenerNodeList* list) { list->removeNodesOfPlayer(movie, sweep); });
        }
    }
}

void EventDispatcherObject::releaseListenerTables()
{
    ListenerTables* tables = m_listeners.value();
    PlayerAvmCore* core = playerCore();
    if (tables && core) {
        bool own = false;
        vello::DisplayList* list = broadcastList(&own);
        if (list && tables->m_enterFrameCount)
            vello::DisplayList::removeListenerRef(list->enterFrameListeners, this);
        if (list && tables->m_frameConstructedCount)
            vello::DisplayList::removeListenerRef(list->frameConstructedListeners, this);
        if (list && tables->m_exitFrameCount)
            vello::DisplayList::removeListenerRef(list->exitFrameListeners, this);
        if (tables->m_activateCount)
            vello::removeWeakDispatcher(core->player(), core->activateListeners(), this);
        if (tables->m_deactivateCount)
            vello::removeWeakDispatcher(core->player(), core->deactivateListeners(), this);
        if (own)
            vello::removeRenderListener(list, this, PlayerToplevel::of(this)->getCurrentSecurityContext());
    }
    m_listeners = nullptr;
    m_allListeners.clear();
    m_creationStack.clear();
}

uint64_t EventDispatcherObject::bytesUsed() const
{
    uint64_t size = ScriptObject::bytesUsed();
    if (ListenerTables* tables = m_listeners.value()) {
        for (const bool capture : {true, false}) {
            if (ListenerPriorityList* phase = tables->phaseList(capture))
                size += phase->memorySize();
        }
    }
    return size;
}

} // namespace ovrik
