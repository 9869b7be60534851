// The input members of the player's own events: mouse, touch, gesture, keyboard, focus,
// text, soft keyboard and the input-method request. Over the shared machinery (the gate,
// the listener check with its path, the try frame, construction by class id, early
// release) they add what input needs: the user's own input dates the last user input, the
// target and a related object must be interactive, a related object of a movie the target
// may not reach arrives as null and marked inaccessible, the stage point becomes the
// target's local point through whole twips, and a redraw asked for by updateAfterEvent
// happens once the dispatch is done. The modifier keys are the host's, as it holds them
// when the event is built.
#include "api/events/EventDispatcherObject.h"

#include "api/events/EventObject.h"
#include "api/events/PropagationPath.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/host/PlayerSupport.h"
#include "player/host/View.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/RuntimeClocks.h"
#include "render/software/Geometry.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/BindingOperations.h"

#include <cstddef>
#include <cstdint>
#include <utility>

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
// an exception is reported for the dispatcher's movie. The user's own input (`userInput`)
// dates the last user input before the listener check, and the redraw asked for during
// its dispatch runs through the dispatcher's display list.
template <class Body>
bool dispatchInput(EventDispatcherObject* dispatcher, String* type, bool userInput, Body&& body)
{
    PlayerAvmCore* core = dispatcher->playerCore();
    if (!core || !type || !isDispatchAllowed(core))
        return false;
    if (userInput)
        core->setLastUserInputTime(int32_t(Gelmo::currentTimeMillis() / 1000));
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
    if (done && userInput && player && player->pointer().m_updateAfterEvent) {
        vello::DisplayList* list = dispatcher->getDisplayList();
        if (list && list->view)
            list->view->updateDisplay();
        player->pointer().m_updateAfterEvent = false;
    }
    return prevented;
}

// The modifier keys as the host holds them while the event is built: `ctrl` stands for
// Control or Command, `control` and `command` for each alone.
struct Modifiers {
    bool ctrl = false, alt = false, shift = false, command = false, control = false;
};

Modifiers modifiersOf(PlayerAvmCore* core)
{
    auto* player = static_cast<vello::CorePlayer*>(core->player());
    Modifiers held;
    if (!player)
        return held;
    held.control = player->isKeyDown(vello::CorePlayer::kControlKeyCode);
    held.command = player->isKeyDown(vello::CorePlayer::kCommandKeyCode);
    held.alt = player->isKeyDown(vello::CorePlayer::kAltKeyCode);
    held.shift = player->isKeyDown(vello::CorePlayer::kShiftKeyCode);
    held.ctrl = held.control || held.command;
    return held;
}

void markInaccessible(EventObject* event, PlayerAvmCore* core)
{
    EventDispatcherObject::setBooleanIfDefined(event, core->playerString(kIsRelatedObjectInaccessibleString), true);
}

// A stage point (twips, each truncated to a whole twip) in the pixels of the dispatcher's
// target's node.
std::pair<double, double> localPointOf(EventDispatcherObject* dispatcher, double stageX, double stageY)
{
    auto* player = static_cast<vello::CorePlayer*>(dispatcher->playerCore()->player());
    render::SPOINT point{int32_t(stageX), int32_t(stageY)};
    auto* eventTarget = dynamic_cast<EventDispatcherObject*>(dispatcher->target());
    player->globalToLocal(eventTarget ? eventTarget->displayNode() : nullptr, &point, true);
    return {point.x / 20.0, point.y / 20.0};
}

// The phase of the next gesture event of `mask` (begin, update, end, then all, which ends
// the mask), its bit cleared; null for a mask without one.
String* takeGesturePhase(PlayerAvmCore* core, uint32_t* mask)
{
    static constexpr struct {
        uint32_t bit;
        size_t name;
    } kPhases[] = {{2, kBeginString}, {1, kUpdateString}, {4, kEndString}, {8, kAllString}};
    for (const auto& phase : kPhases) {
        if (*mask & phase.bit) {
            *mask = phase.bit == 8 ? 0 : *mask & ~phase.bit;
            return core->playerString(phase.name);
        }
    }
    return nullptr;
}

// Set while requestIMEClient's event is out: a listener that asks again gets nothing.
bool g_imeRequestActive = false;

// The request flags, the view's and the process's, for the length of a dispatch.
class ImeRequestScope {
public:
    explicit ImeRequestScope(vello::coreplayer::View* view)
        : m_view(view)
    {
        g_imeRequestActive = true;
        m_view->setImeRequestActive(true);
    }
    ~ImeRequestScope()
    {
        m_view->setImeRequestActive(false);
        g_imeRequestActive = false;
    }
    ImeRequestScope(const ImeRequestScope&) = delete;
    ImeRequestScope& operator=(const ImeRequestScope&) = delete;

private:
    vello::coreplayer::View* m_view;
};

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
        const Modifiers keys = modifiersOf(core);
        const bool buttonDown = player->viewState().m_buttonIsDown;
        const auto [localX, localY] = localPointOf(this, stageX, stageY);
        EventObject* event = createEvent(pcid::MouseEvent, "Sbbnnobbbbibbi", type, int(bubbles), int(cancelable),
                                         localX, localY, related, int(keys.ctrl), int(keys.alt), int(keys.shift),
                                         int(buttonDown), delta, int(keys.command), int(keys.control), clickCount);
        if (event && hidden)
            markInaccessible(event, core);
        dispatchPrepared(event, path, prevented);
        releaseIfUnreferenced(event);
        if (dispatched)
            *dispatched = true;
        return true;
    });
}

bool EventDispatcherObject::dispatchTouchEvent(String* type, bool bubbles, bool cancelable,
                                               const vello::coreplayer::TouchEventData& touch,
                                               ScriptObject* relatedObject, bool* dispatched)
{
    return dispatchInput(this, type, true, [&](PropagationPath* path, bool* prevented) {
        if (!isInteractive(this) || (relatedObject && !isInteractive(relatedObject)))
            return false;
        bool hidden = false;
        ScriptObject* related = visibleRelated(this, relatedObject, &hidden);
        const Modifiers keys = modifiersOf(playerCore());
        const auto [localX, localY] = localPointOf(this, touch.x, touch.y);
        EventObject* event = createEvent(pcid::TouchEvent, "Sbbibnnnnnobbbbb", type, int(bubbles), int(cancelable),
                                         touch.id, int(touch.primaryPoint), localX, localY, double(touch.contactX),
                                         double(touch.contactY), double(touch.pressure), related, int(keys.ctrl),
                                         int(keys.alt), int(keys.shift), int(keys.command), int(keys.control));
        if (event && hidden)
            markInaccessible(event, playerCore());
        dispatchPrepared(event, path, prevented);
        releaseIfUnreferenced(event);
        if (dispatched)
            *dispatched = true;
        return true;
    });
}

bool EventDispatcherObject::dispatchGestureEvent(String* type, bool bubbles, bool cancelable,
                                                 const vello::GestureRecord& gesture, bool* dispatched)
{
    return dispatchInput(this, type, true, [&](PropagationPath* path, bool* prevented) {
        if (!isInteractive(this))
            return false;
        PlayerAvmCore* core = playerCore();
        const Modifiers keys = modifiersOf(core);
        const auto [localX, localY] = localPointOf(this, gesture.x, gesture.y);
        const bool pressAndTap = core->internString(type) == core->playerString(kGesturePressAndTapString);
        // Bits beyond the four phases name none.
        uint32_t mask = uint32_t(gesture.phase) & 15;
        do {
            String* phase = takeGesturePhase(core, &mask);
            if (pressAndTap) {
                // The tap point is local already.
                createAndDispatchEvent(path, prevented, pcid::PressAndTapGestureEvent, "SbbSnnnnbbbbb", type,
                                       int(bubbles), int(cancelable), phase, localX, localY, gesture.offsetX,
                                       gesture.offsetY, int(keys.ctrl), int(keys.alt), int(keys.shift),
                                       int(keys.command), int(keys.control));
            } else if (gesture.transform) {
                createAndDispatchEvent(path, prevented, pcid::TransformGestureEvent, "SbbSnnnnnnnbbbbb", type,
                                       int(bubbles), int(cancelable), phase, localX, localY, gesture.scaleX,
                                       gesture.scaleY, gesture.rotation, gesture.offsetX, gesture.offsetY,
                                       int(keys.ctrl), int(keys.alt), int(keys.shift), int(keys.command),
                                       int(keys.control));
            } else {
                createAndDispatchEvent(path, prevented, pcid::GestureEvent, "SbbSnnbbbbb", type, int(bubbles),
                                       int(cancelable), phase, localX, localY, int(keys.ctrl), int(keys.alt),
                                       int(keys.shift), int(keys.command), int(keys.control));
            }
        } while (mask != 0);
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
        const Modifiers keys = modifiersOf(playerCore());
        createAndDispatchEvent(path, prevented, pcid::KeyboardEvent, "Sbbiiibbbbb", type, int(bubbles),
                               int(cancelable), charCode, keyCode, keyLocation, int(keys.ctrl), int(keys.alt),
                               int(keys.shift), int(keys.control), int(keys.command));
        if (dispatched)
            *dispatched = true;
        return true;
    });
}

bool EventDispatcherObject::dispatchFocusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* relatedObject,
                                               bool shift, int32_t keyCode, String* direction)
{
    return dispatchInput(this, type, false, [&](PropagationPath* path, bool* prevented) {
        if (!isInteractive(this) || (relatedObject && !isInteractive(relatedObject)))
            return false;
        bool hidden = false;
        ScriptObject* related = visibleRelated(this, relatedObject, &hidden);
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

bool EventDispatcherObject::requestIMEClient()
{
    if (g_imeRequestActive)
        return false;
    PlayerAvmCore* core = playerCore();
    if (!core || !isDispatchAllowed(core))
        return false;
    auto* player = static_cast<vello::CorePlayer*>(core->player());
    vello::DisplayList* list = getDisplayList();
    if (!list)
        list = player->mainDisplayList();
    auto* view = list ? dynamic_cast<vello::coreplayer::View*>(list->view) : nullptr;
    if (!view)
        return false;
    String* type = core->playerString(kImeStartCompositionString);
    return dispatchInput(this, type, false, [&](PropagationPath* path, bool* prevented) {
        // The type alone: no text, no client.
        EventObject* event = createEvent(pcid::IMEEvent, "S", type);
        if (!event)
            return true;
        {
            ImeRequestScope request(view);
            dispatchPrepared(event, path, prevented);
        }
        const Atom client = getSlotAtom(event, playerglobal::slot::IMEEvent_m_imeClient - 1);
        view->setImeClient(isObject(client) ? atomPtr<ScriptObject>(client) : nullptr);
        return true;
    });
}

} // namespace ovrik
