// What every menu dispatch shares: the event gate and the exception frame around it, the
// plain events of the menus, and the dispatch of a made event when somebody listens.
#pragma once

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"
#include "api/events/PropagationPath.h"
#include "player/script3/PlayerAvmCore.h"

#include "vm/core/ExceptionRecord.h"
#include "vm/core/RunCaught.h"

#include <utility>

namespace ovrik::menus {

// `body`'s answer past the gate; false at the gate or when an exception escaped `body`,
// which is reported as uncaught for `object`.
template <class Body>
bool runMenuDispatch(EventDispatcherObject* object, Body&& body)
{
    PlayerAvmCore* const core = object->playerCore();
    if (!isDispatchAllowed(core))
        return false;
    bool answer = false;
    if (ExceptionRecord* thrown = runCaught(core, [&] { answer = std::forward<Body>(body)(); })) {
        core->handleUncaughtExceptionFromDispatcher(thrown, object);
        return false;
    }
    return answer;
}

// A plain event of `type`, neither bubbling nor cancelable.
inline EventObject* makeMenuEvent(EventDispatcherObject* object, String* type)
{
    return object->createEvent(playerglobal::cid::Event, "Sbb", type, 0, 0);
}

// Dispatches `event` from `object` when somebody listens for its type; whether it was
// prevented.
inline bool dispatchWhenListened(EventDispatcherObject* object, EventObject* event)
{
    PropagationPath path(object->gc());
    if (!object->willTriggerAlongPath(event->typeString(), false, &path))
        return false;
    bool prevented = false;
    object->dispatchPrepared(event, &path, &prevented);
    return prevented;
}

inline bool propagationStopped(const EventObject* event)
{
    return event->m_stopPropagation || event->m_stopImmediatePropagation;
}

} // namespace ovrik::menus
