// The keyboard focus of a display list: the node scripts see as focused, the text field
// being edited, and the focus-rectangle target that keyboard navigation starts from.
// The focus moves by script, by user action (a click, Tab, the arrow keys, Enter) and at
// deactivation, and both script engines hear of it: the older engine through the
// handlers of its clips and the "Selection" broadcast, the newer one through focus
// events. Handlers may destroy any node, so a node is used after one only while its weak
// reference still reads it.
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/DisplayView.h"
#include "player/display/EditTextEngine.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"

#include "net/http/security/SecurityScopes.h"
#include "player/core/SCharacter.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"

#include "memory/GCWeakRef.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vello {

namespace {

// The first version with the newer engine's focus events.
constexpr int kFirstFocusEventVersion = 9;
// At these API levels an assignment keeps the node it was given as the focus target even
// when a handler asked for another focus meanwhile.
constexpr int32_t kLevelsKeepingTheNode[] = {661, 663, 664, 666};

SObject* alive(Gelmo::GCWeakRef* ref)
{
    return ref ? static_cast<SObject*>(ref->get()) : nullptr;
}

Gelmo::GCWeakRef* weakRefOf(SObject* node)
{
    return node ? node->weakRef() : nullptr;
}

bool hasType(const SObject* node, CharacterType type)
{
    return node->characterType == int32_t(type);
}

bool ofScript3Movie(const SObject* node)
{
    return node->character && node->character->movie && node->character->movie->actionScript3;
}

EditTextEngine* fieldOf(const SObject* node)
{
    return node ? node->attr().textEditor.value() : nullptr;
}

// Reasons that move the focus without asking the newer engine first.
bool quietReason(int32_t reason)
{
    return reason == DisplayList::kFocusRectCleared || reason == DisplayList::kFocusByScript
        || reason == DisplayList::kFocusByNavigation;
}

// The older engine's value of a node that takes part in its notices: the node's clip,
// else null.
ScriptAtom clipValue(SObject* node)
{
    ScriptAtom value;
    if (node)
        value.setMovieClip(node);
    else
        value.setNull();
    return value;
}

// Calls `name` on the node's older-engine object with one argument, in that object's
// security context; a handler that queued its body settles the pending actions.
void callFocusHandler(DisplayHost& owner, SObject* node, const char* name, const ScriptAtom& argument)
{
    ScriptObject* const object = node->getScriptObject();
    if (!object)
        return;
    const StrictModeManager strict = StrictModeManager::StrictModeManagerForObject(owner, object);
    owner.stack().push(argument);
    ScriptAtom key;
    owner.scriptNames().makeName(key, name);
    if (owner.callMethod(object, nullptr, key, 1))
        owner.abortPendingActions(1);
    ScriptAtom result = owner.stack().pop();
    result.release();
}

bool shiftHeld(const DisplayHost& owner)
{
    return owner.pointer().m_lastKey.isShifted;
}

} // namespace

render::SPOINT DisplayList::pointerOnDevice() const
{
    const render::SPOINT pointer = player->pointer().m_mousePosition;
    const int32_t level = stageSurface ? stageSurface->scaleLevel : 1;
    return {render::wrapTo32(int64_t(pointer.x) * level), render::wrapTo32(int64_t(pointer.y) * level)};
}

bool DisplayList::focusChangeCancelled(SObject* node, bool fromKeyboard, int32_t reason)
{
    if (quietReason(reason) || player->version().currentSwfVersion() < kFirstFocusEventVersion)
        return false;
    return player->dispatchFocusChange(this, node, fromKeyboard ? kFocusChangeKey : kFocusChangeMouse,
                                       fromKeyboard && shiftHeld(*player));
}

void DisplayList::clearFocusRect()
{
    focusObject(nullptr, false, kFocusRectCleared, true);
}

void DisplayList::navigateTo(SObject* node, const render::SRECT& rect)
{
    focusRectOwner = node;
    focusTargetRect = rect;
    assignFocus(node, kFocusByNavigation, true, nullptr);
}

// ---- The script-visible focus.

void DisplayList::setFocus(SObject* node, ovrik::String* direction)
{
    DisplayHost* const owner = player;
    if (!owner) {
        scriptFocus = weakRefOf(node);
        return;
    }
    const ActiveScriptPlayerReset activeMovie(*owner);
    SObject* const old = scriptFocusNode();
    if (node == old)
        return;
    const bool requestWasPending = owner->m_pendingFocus.value() != nullptr;
    Gelmo::GCWeakRef* const oldRef = weakRefOf(old);
    Gelmo::GCWeakRef* const newRef = weakRefOf(node);
    DisplayList* const oldList = old ? old->getDisplayList() : nullptr;

    // The older engine: the old clip loses the focus before the new one gains it.
    const bool oldNotified = old && old->character && !ofScript3Movie(old);
    bool newNotified = node && node->character && node->getDisplayList() == this && !ofScript3Movie(node);
    const ScriptAtom oldValue = clipValue(oldNotified ? old : nullptr);
    ScriptAtom newValue = clipValue(newNotified ? node : nullptr);
    if (oldNotified)
        callFocusHandler(*owner, old, "onKillFocus", newValue);
    // A handler that destroyed the new node, or took back the request that named it,
    // leaves no focus.
    if (node && (!alive(newRef) || (requestWasPending && !owner->m_pendingFocus.value()))) {
        node = nullptr;
        newNotified = false;
        newValue = clipValue(nullptr);
    }
    if (old && view)
        view->requestTextInput(0);
    scriptFocus = weakRefOf(node);
    if (newNotified)
        callFocusHandler(*owner, node, "onSetFocus", oldValue);

    const ScriptAtom arguments[] = {oldValue, newValue};
    node = alive(newRef);
    DisplayList* const newList = node ? node->getDisplayList() : nullptr;
    owner->broadcastToGlobals("Selection", "onSetFocus", arguments, 2, false, oldList != nullptr, oldList);
    if (oldList && newList && oldList != newList)
        owner->broadcastToGlobals("Selection", "onSetFocus", arguments, 2, false, true, newList);

    // The newer engine.
    SObject* const oldNow = alive(oldRef);
    ovrik::ScriptObject* const oldObject = oldNow ? scriptObjectOfNode(oldNow) : nullptr;
    node = alive(newRef);
    ovrik::ScriptObject* newObject = node ? scriptObjectOfNode(node) : nullptr;
    if (oldObject)
        dispatchFocusEventTo(oldObject, FocusEventType::FocusOut, true, false, newObject, false, 0, nullptr);
    if (!node && view && view->textEditingActive())
        view->endTextEditing();
    node = alive(newRef);
    newObject = node ? scriptObjectOfNode(node) : nullptr;
    if (newObject)
        dispatchFocusEventTo(newObject, FocusEventType::FocusIn, true, false, oldObject, false, 0, direction);
}

bool DisplayList::setTextFocus(SObject* node, bool notify)
{
    SObject* const current = textFocusNode();
    if (node == current)
        return false;
    Gelmo::GCWeakRef* const ref = weakRefOf(node);
    if (view)
        view->setSoftKeyboardFlag(1);
    if (notify)
        setFocus(node);
    else if (current && view)
        view->requestTextInput(0);
    node = alive(ref);
    if (ref && !node)
        return false;

    if (EditTextEngine* const old = fieldOf(textFocusNode()))
        old->setFocus(false);
    textFocus = ref;
    focusRectOwner = node;
    EditTextEngine* const field = fieldOf(node);
    if (!field) {
        if (view)
            view->endTextEditing();
        render::rectSetEmpty(&focusTargetRect);
        return true;
    }
    field->setFocus(true);
    node->getHitAreaBounds(&focusTargetRect, SObject::kHitArea);
    if (view && field->isLockedForEdit())
        view->setSoftKeyboardFlag(0);
    return true;
}

// ---- Focus by user action and by script.

void DisplayList::focusObject(SObject* node, bool fromKeyboard, int32_t reason, bool showRect)
{
    DisplayHost* const owner = player;
    if (!owner)
        return;
    Gelmo::GCWeakRef* const ref = weakRefOf(node);
    if (node && hasType(node, CharacterType::EditText) && node->getDisplayList() == this) {
        if (textFocusNode() == node)
            return;
        if (focusChangeCancelled(node, fromKeyboard, reason) || !alive(ref))
            return;
        setTextFocus(node, true);
        if (SObject* const focused = textFocusNode()) {
            EditTextEngine* const field = fieldOf(focused);
            // A field a script or the keyboard moves to gets back its own selection.
            const bool keepsSelection = (reason == kFocusByScript || reason == kFocusByNavigation)
                && (ofScript3Movie(focused) || focused->getScriptObject());
            if (keepsSelection)
                field->restoreSavedSelection();
            else
                field->selectAll();
            focused->setModified(1);
        }
        if (render::rectPointIn(focusTargetRect, pointerOnDevice()))
            focusKind = 2;
        return;
    }

    focusKind = 0;
    if (fromKeyboard) {
        // The keyboard takes the focus away from the text field being edited.
        if (SObject* const field = textFocusNode()) {
            if (focusChangeCancelled(field, true, reason))
                return;
            setTextFocus(nullptr, true);
        }
    }
    node = alive(ref);
    if (ref && !node)
        return;
    if (node && !hasType(node, CharacterType::Sprite) && !hasType(node, CharacterType::Reserved97)
        && !hasType(node, CharacterType::Button))
        return;
    const int32_t pointerState = fromKeyboard ? 1 : 0;
    SObject* const tracked = primaryButton.node ? static_cast<SObject*>(primaryButton.node->get()) : nullptr;
    Gelmo::GCWeakRef* const trackedRef = weakRefOf(tracked);
    if (!view || !trackButton(node, fromKeyboard, reason)) {
        owner->pointer().m_pointerState = pointerState;
        return;
    }

    // The old rectangle is redrawn; the node's own setting, else the list's, shows a new
    // one around what can be hit of it.
    updateFocusRect(alive(trackedRef));
    node = alive(ref);
    const int32_t setting = node ? node->focusRect() : -1;
    if (node && ((setting < 0 && focusRectEnabled) || setting > 0)) {
        node->getHitAreaBounds(&focusRect, SObject::kHitArea);
        updateFocusRect(node);
    } else {
        render::rectSetEmpty(&focusRect);
    }
    owner->abortPendingActions(0);
    if (showRect && view)
        view->updateDisplay();
    if (view && render::rectPointIn(focusRect, pointerOnDevice()))
        view->focusUnderPointer();
    owner->pointer().m_pointerState = pointerState;
}

void DisplayList::assignFocus(SObject* node, int32_t reason, bool showRect, ovrik::String* direction)
{
    DisplayHost* const owner = player;
    if (!owner)
        return;
    Gelmo::GCWeakRef* const ref = weakRefOf(node);
    focusObject(nullptr, false, reason, showRect);
    setTextFocus(nullptr, false);
    node = alive(ref);
    owner->m_pendingFocus = node;
    if (node)
        focusObject(node, false, reason, showRect);

    // A handler may have asked for another focus meanwhile: that request's node is the
    // target, unless the API level keeps the node given here.
    const int32_t level = owner->version().apiVersion();
    const bool keepsNode = std::find(std::begin(kLevelsKeepingTheNode), std::end(kLevelsKeepingTheNode), level)
        != std::end(kLevelsKeepingTheNode);
    node = alive(ref);
    SObject* const target = keepsNode ? node : owner->m_pendingFocus.value();
    focusRectOwner = target;
    if (!target || !node || hasType(target, CharacterType::TextLine))
        render::rectSetEmpty(&focusTargetRect);
    else
        node->getHitAreaBounds(&focusTargetRect, SObject::kHitArea);
    setFocus(target, direction);
    owner->pointer().m_pointerState = -1;
}

// ---- Keyboard navigation.

void DisplayList::tabFocus(bool backward, int32_t* wrap)
{
    DisplayHost* const owner = player;
    if (!owner)
        return;
    int32_t wrapped = 0;
    if (wrap)
        *wrap = 0;
    const bool withEvents = owner->version().currentSwfVersion() >= kFirstFocusEventVersion;
    if (SObject* const field = textFocusNode()) {
        focusRectOwner = field;
        field->getHitAreaBounds(&focusTargetRect, SObject::kHitArea);
    }

    // Where the step starts: before everything, or at the target.
    int32_t startKey = -1;
    if (withEvents) {
        const int32_t k = stageRaster ? stageRaster->m_antiAlias : 1;
        startKey = owner->tabKeyOfPoint(render::SRECT{-10 * k, -10 * k, -10 * k, -10 * k});
    }
    Gelmo::GCWeakRef* const targetRef = weakRefOf(focusRectOwner.value());
    if (SObject* const target = alive(targetRef)) {
        const int32_t index = target->attr().tabIndex;
        startKey = index >= 0 ? index : owner->tabKeyOfPoint(focusTargetRect);
    }
    if (!withEvents)
        clearFocusRect();
    SObject* const target = alive(targetRef);

    const std::vector<TabOrderEntry> order = owner->tabOrder(this);
    const int32_t count = order.empty() ? 0 : int32_t(order.size()) - 1;
    // A target in the order starts from its own entry: in an explicit order the keys are
    // positions, which its tab index is not.
    for (int32_t i = 0; target && i < count; ++i) {
        if (order[size_t(i)].node == target)
            startKey = order[size_t(i)].key;
    }
    if (count == 0) {
        focusRectOwner = nullptr;
        if (wrap)
            *wrap = backward ? -1 : 1;
        if (withEvents && !owner->dispatchFocusChange(this, nullptr, kFocusChangeKey, shiftHeld(*owner)))
            clearFocusRect();
        return;
    }

    // With a wrap out-value the focus leaves the content past either end; without one
    // the order wraps around.
    const auto pastTheEnd = [&]() -> int32_t {
        if (wrap) {
            wrapped = backward ? -1 : 1;
            return -1;
        }
        return backward ? count - 1 : 0;
    };
    int32_t chosen = -1;
    if (!backward) {
        int32_t i = 0;
        while (i < count && order[size_t(i)].key <= startKey)
            ++i;
        chosen = i < count ? i : pastTheEnd();
        if (chosen >= 0 && order[size_t(chosen)].node == target)
            chosen = chosen + 1 < count ? chosen + 1 : pastTheEnd();
    } else {
        int32_t i = count - 1;
        if (startKey != -1) {
            while (i >= 0 && order[size_t(i)].key >= startKey)
                --i;
        }
        chosen = i >= 0 ? i : pastTheEnd();
        if (chosen >= 0 && order[size_t(chosen)].node == target)
            chosen = chosen > 0 ? chosen - 1 : pastTheEnd();
    }
    SObject* const node = chosen >= 0 ? order[size_t(chosen)].node : nullptr;
    const render::SRECT rect = chosen >= 0 ? order[size_t(chosen)].bounds : render::SRECT{};
    Gelmo::GCWeakRef* const ref = weakRefOf(node);
    if (withEvents) {
        if (owner->dispatchFocusChange(this, node, kFocusChangeKey, shiftHeld(*owner)))
            return;
        clearFocusRect();
    }
    if (wrap)
        *wrap = wrapped;
    if (wrapped == 0 && alive(ref))
        navigateTo(alive(ref), rect);
}

void DisplayList::arrowFocus(int32_t direction)
{
    DisplayHost* const owner = player;
    if (!owner || direction < 0 || direction >= kFocusDirections)
        return;
    const bool withEvents = owner->version().currentSwfVersion() >= kFirstFocusEventVersion;
    Gelmo::GCWeakRef* const targetRef = weakRefOf(focusRectOwner.value());
    const render::SRECT targetRect = focusTargetRect;
    if (!withEvents)
        clearFocusRect();
    for (int32_t d = 0; d < kFocusDirections; ++d) {
        focusCandidates[d] = nullptr;
        render::rectSetEmpty(&focusCandidateRects[d]);
    }
    owner->findDirectionalCandidates(this, alive(targetRef), targetRect, focusCandidates, focusCandidateRects);

    if (SObject* const candidate = focusCandidates[direction]) {
        const render::SRECT rect = focusCandidateRects[direction];
        Gelmo::GCWeakRef* const ref = candidate->weakRef();
        if (withEvents) {
            if (owner->dispatchFocusChange(this, candidate, kFocusChangeKey, shiftHeld(*owner)))
                return;
            clearFocusRect();
        }
        if (SObject* const node = alive(ref))
            navigateTo(node, rect);
        return;
    }
    if (!targetRef)
        return;
    // Nothing that way: the target stays where navigation starts.
    SObject* const target = alive(targetRef);
    focusRectOwner = target;
    focusTargetRect = targetRect;
    if (!withEvents && target)
        assignFocus(target, kFocusByNavigation, true, nullptr);
}

bool DisplayList::dispatchFocusMouseEvent()
{
    DisplayHost* const owner = player;
    if (!owner)
        return false;
    struct PointerStateReset {
        DisplayHost& owner;
        ~PointerStateReset() { owner.pointer().m_pointerState = -1; }
    } reset{*owner};
    SObject* const target = focusRectOwner.value();
    if (!target || !target->character)
        return false;
    if (!hasType(target, CharacterType::Button) && !target->actsAsButton())
        return false;
    // Pressed and released as the pointer does a button.
    focusObject(target, true, kFocusActivated, true);
    focusObject(focusRectOwner.value(), false, kFocusActivated, true);
    if (SObject* const pressed = focusRectOwner.value()) {
        if (ovrik::ScriptObject* const object = scriptObjectOfNode(pressed)) {
            const render::SPOINT at = owner->pointer().m_mousePosition;
            dispatchKeyboardClickTo(object, double(at.x), double(at.y));
        }
    }
    return true;
}

} // namespace vello
