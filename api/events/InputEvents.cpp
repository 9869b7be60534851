// The input members of the player's own events: mouse, keyboard, focus, text and soft
// keyboard. Over the shared machinery (the gate, the listener check with its path, the
// try frame, construction by class id, early release) they add what input needs: the
// target and a related object must be interactive, a related object of a movie the target
// may not reach arrives as null and marked inaccessible, the stage point becomes the
// target's local point through whole twips, and a redraw asked for by updateAfterEvent
// happens once the dispatch is done.
#include "api/events/EventDispatcherObject.h"

#include "api/events/EventObject.h"
#include "api/events/PropagationPath.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "render/software/Geometry.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

bool isInteractive(const ScriptObject* object)
{
    auto* toplevel = object ? dynamic_cast<PlayerToplevel*>(object->toplevel()) : nullptr;
    return toplevel && toplevel->isInstanceOfPlayerClass(object->atom(), pcid::InteractiveObject);
}

// The related object as the target may see it: null, and `hidden` set, when the two
// movies do not reach each other.
ScriptObject* visibleRelated(EventDispatcherObject* dispatcher, ScriptObject* related, bool* hidden)
{
    *hidden = false;
    auto* relatedDispatcher = dynamic_cast<EventDispatcherObject*>(related);
    if (!relatedDispatcher)
        return related;
    const vello::SecurityContext* own = dispatcher->getSecurityContext();
    const vello::SecurityContext* other = relatedDispatcher->getSecurityContext();
    if (own == other || (own && other && own->canAccessOld(other) && other->canAccessOld(own)))
        return related;
    *hidden = true;
    return nullptr;
}

// One input dispatch: the gate, the listener check, then `body` in the try frame;
// an exception is reported for the dispatcher's movie. The redraw asked for during the
// dispatch runs through the dispatcher's display list when `redraws`.
template <class Body>
bool dispatchInput(EventDispatcherObject* dispatcher, String* type, bool redraws, Body&& body)
{
    PlayerAvmCore* core = dispatcher->playerCore();
    if (!core || !type || !isDispatchAllowed(core))
        return false;
    PropagationPath path(dispatcher->gc());
    if (!dispatcher->willTriggerAlongPath(core->internString(type), false, &path))
        return false;
    bool prevented = false;
    bool done = false;
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::ReportsUncaught);
    try {
        done = body(&path, &prevented);
    } catch (const ScriptException&) {
        core->handleUncaughtExceptionFromDispatcher(frame.restoreForCatch(), dispatcher);
        return false;
    }
    frame.leave();
    auto* player = static_cast<vello::CorePlayer*>(core->player());
    if (done && redraws && player && player->pointer().m_updateAfterEvent) {
        vello::DisplayList* list = dispatcher->getDisplayList();
        if (list && list->view)
            list->view->updateDisplay();
        player->pointer().m_updateAfterEvent = false;
    }
    return prevented;
}

void markInaccessible(EventObject* event, PlayerAvmCore* core)
{
    EventDispatcherObject::setBooleanIfDefined(event, core->playerString(kIsRelatedObjectInaccessibleString), true);
}

} // namespace

bool EventDispatcherObject::dispatchMouseEvent(String* type, bool bubbles, bool cancelable, double stageX,
                                               double stageY, ScriptObject* relatedObject, int32_t delta,
                                               int32_t clickCount, bool* dispatched)
{
    return dispatchInput(this, type, true, [&](PropagationPath* path, bool* prevented) {
        if (!isInteractive(this) || (relatedObject && !isInteractive(relatedObject)))
            return false;
        bool hidden = false;
        ScriptObject* related = visibleRelated(this, relatedObject, &hidden);
        PlayerAvmCore* core = playerCore();
        auto* player = static_cast<vello::CorePlayer*>(core->player());
        // This platform's key query answers "up" for every modifier.
        const bool ctrl = false, alt = false, shift = false, command = false, control = false;
        const bool buttonDown = player->viewState().m_buttonIsDown;
        render::SPOINT point{int32_t(stageX), int32_t(stageY)};
        auto* eventTarget = dynamic_cast<EventDispatcherObject*>(target());
        player->globalToLocal(eventTarget ? eventTarget->displayNode() : nullptr, &point, true);
        EventObject* event = createEvent(pcid::MouseEvent, "Sbbnnobbbbibbi", type, int(bubbles), int(cancelable),
                                         point.x / 20.0, point.y / 20.0, related, int(ctrl || command), int(alt),
                                         int(shift), int(buttonDown), delta, int(command), int(control), clickCount);
        if (event && hidden)
            markInaccessible(event, core);
        dispatchPrepared(event, path, prevented);
        releaseIfUnreferenced(event);
        if (dispatched)
            *dispatched = true;
        return true;
    });
}

bool EventDispatcherObject::dispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, int32_t charCode,
                                                  int32_t keyCode, int32_t keyLocation, bool* dispatched)
{
    return dispatchInput(this, type, true, [&](PropagationPath* path, bool* prevented) {
        if (!isInteractive(this))
            return false;
        const bool ctrl = false, alt = false, shift = false, command = false, control = false;
        createAndDispatchEvent(path, prevented, pcid::KeyboardEvent, "Sbbiiibbbbb", type, int(bubbles),
                               int(cancelable), charCode, keyCode, keyLocation, int(ctrl || command), int(alt),
                               int(shift), int(control), int(command));
        if (dispatched)
            *dispatched = true;
        return true;
    });
}

bool EventDispatcherObject::dispatchFocusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* relatedObject,
                                               int32_t keyCode, String* direction)
{
    return dispatchInput(this, type, false, [&](PropagationPath* path, bool* prevented) {
        if (!isInteractive(this) || (relatedObject && !isInteractive(relatedObject)))
            return false;
        bool hidden = false;
        ScriptObject* related = visibleRelated(this, relatedObject, &hidden);
        const bool shift = false;
        // Without a direction the constructor's default ("none") stays.
        EventObject* event = direction ? createEvent(pcid::FocusEvent, "SbbobiS", type, int(bubbles), int(cancelable),
                                                     related, int(shift), keyCode, direction)
                                       : createEvent(pcid::FocusEvent, "Sbbobi", type, int(bubbles), int(cancelable),
                                                     related, int(shift), keyCode);
        if (event && hidden)
            markInaccessible(event, playerCore());
        dispatchPrepared(event, path, prevented);
        releaseIfUnreferenced(event);
        return true;
    });
}

bool EventDispatcherObject::dispatchFocusEventInaccessible(String* type, bool bubbles, bool cancelable,
                                                           String* direction)
{
    return dispatchInput(this, type, false, [&](PropagationPath* path, bool* prevented) {
        EventObject* event = direction ? createEvent(pcid::FocusEvent, "SbbobiS", type, int(bubbles), int(cancelable),
                                                     nullptr, 0, 0, direction)
                                       : createEvent(pcid::FocusEvent, "Sbbobi", type, int(bubbles), int(cancelable),
                                                     nullptr, 0, 0);
        if (event)
            markInaccessible(event, playerCore());
        dispatchPrepared(event, path, prevented);
        releaseIfUnreferenced(event);
        return true;
    });
}

bool EventDispatcherObject::dispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text,
                                              const TextEventNativeData* nativeData)
{
    return dispatchInput(this, type, false, [&](PropagationPath* path, bool* prevented) {
        // The event holds its own copy of the source's record and stays to the collector.
        auto* event = dynamic_cast<TextEventObject*>(
            createEvent(pcid::TextEvent, "SbbS", type, int(bubbles), int(cancelable), text));
        if (event && nativeData)
            event->setNativeData(*nativeData);
        dispatchPrepared(event, path, prevented);
        return true;
    });
}

bool EventDispatcherObject::dispatchTextEventUTF8(String* type, bool bubbles, bool cancelable, const char* text)
{
    return dispatchTextEvent(type, bubbles, cancelable, text ? core()->newStringUTF8(text) : nullptr, nullptr);
}

bool EventDispatcherObject::dispatchSoftKeyboardEvent(String* type, bool bubbles, bool cancelable,
                                                      ScriptObject* relatedObject, String* triggerType)
{
    return dispatchInput(this, type, false, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::SoftKeyboardEvent, "SbboS", type, int(bubbles),
                               int(cancelable), relatedObject, triggerType);
        return true;
    });
}

} // namespace ovrik
