// The view's input side: the gate every entry passes, the pointer, touch, gesture and
// key entries, pointer tracking and the cursor.
#include "player/host/View.h"

#include "player/core/CString.h"
#include "player/core/FlagScope.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/host/CoreGlobals.h"
#include "player/host/DisplayContext.h"
#include "player/host/FieldChange.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerSupport.h"
#include "player/host/PlayerWindow.h"
#include "player/host/TabOrder.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldLink.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"
#include "vm/core/ScriptObject.h"

#include <cstring>
#include <utility>

namespace vello::coreplayer {

namespace {

constexpr int32_t kButtonKind = 2;
constexpr int32_t kEditTextKind = 9;
// The key values of the SWF key-press codes.
constexpr int32_t kLeftKey = 1;
constexpr int32_t kRightKey = 2;
constexpr int32_t kEnterKey = 13;
constexpr int32_t kUpKey = 14;
constexpr int32_t kDownKey = 15;
constexpr int32_t kTabKey = 18;
constexpr int32_t kSpaceKey = 32;
constexpr int32_t kEscapeKey = 19;
// Special keys the keyboard focus never takes.
constexpr int32_t kNeverTakenKeys[] = {77, 81};
// Edit-command events and the text-input event of a key without a text field go to
// script objects from this version on.
constexpr int32_t kFirstEditCommandVersion = 10;
// From this version an unchanged field's Enter also sends its "change" event.
constexpr int32_t kFirstEnterChangeVersion = 9;
// The clip event of a key press on a clip with button handlers.
constexpr uint32_t kKeyPressClipEvent = 0x20000;
// The arrow keys and the direction each moves the focus.
constexpr std::pair<int32_t, int32_t> kArrowDirections[] = {{kLeftKey, DisplayList::kFocusLeft},
                                                            {kRightKey, DisplayList::kFocusRight},
                                                            {kUpKey, DisplayList::kFocusUp},
                                                            {kDownKey, DisplayList::kFocusDown}};
// The mouse state of a pointer outside the stage.
constexpr int32_t kPointerOutside = -1;

} // namespace

View::View(CorePlayer* player, DisplayList* list)
    : m_player(player)
    , m_displayList(list)
    , m_client(std::make_unique<ViewClientEmpty>())
{
    render::rectSetEmpty(&m_savedRect);
}

View::~View()
{
    dropDisplayContext();
    if (m_displayList && m_displayList->view == this)
        m_displayList->view = nullptr;
    m_player = nullptr;
    m_displayList = nullptr;
}

void View::setClient(ViewClient* client)
{
    TARMO_ASSERT(client);
    m_client.reset(client);
}

ovrik::ScriptObject* View::imeClient() const
{
    return m_imeClient.get();
}

void View::setImeClient(ovrik::ScriptObject* client)
{
    m_imeClient.set(client, client ? client->gc() : nullptr);
}

ovrik::ScriptObject* View::softKeyboardRequester() const
{
    return m_softKeyboardRequester.get();
}

void View::setSoftKeyboardRequester(ovrik::ScriptObject* requester)
{
    m_softKeyboardRequester.set(requester, requester ? requester->gc() : nullptr);
}

bool View::raiseSoftKeyboard(ovrik::ScriptObject* requester)
{
    if (!m_client->showSoftKeyboard(true))
        return false;
    setSoftKeyboardRequester(requester);
    return true;
}

SObject* View::getRootObject() const
{
    return m_displayList ? m_displayList->root.value() : nullptr;
}

render::SRECT View::stageRect() const
{
    render::SRECT rect;
    render::rectSetEmpty(&rect);
    m_client->getStageRect(&rect);
    return rect;
}

render::SRECT View::unscaledStageRect() const
{
    render::SRECT rect;
    render::rectSetEmpty(&rect);
    m_client->getUnscaledStageRect(&rect);
    return rect;
}

// ---- The gate.

bool View::passesGate(bool blockedCounts) const
{
    if (!m_player || !m_displayList || m_player->pacing().m_paused || (blockedCounts && m_player->viewState().m_inputBlocked))
        return false;
    return !m_player->playerTimers().checkQuit();
}

bool View::eventsReady() const
{
    return m_player->pacing().m_movieReady && !m_player->viewState().m_eventsSuspended;
}

bool View::pointInStage(int32_t x, int32_t y) const
{
    const render::SRECT stage = stageRect();
    return !render::rectIsEmpty(stage) && x >= 0 && y >= 0 && x <= stage.xmax - stage.xmin &&
           y <= stage.ymax - stage.ymin;
}

bool View::dispatchMouse(int32_t code, int32_t x, int32_t y, int32_t buttons)
{
    return seams().mouse->handleMouseEvent(*m_player, *m_displayList, code, x, y, buttons);
}

// ---- Pointer entries.

bool View::mouseMove(int32_t x, int32_t y, bool force)
{
    return runPlayerEntry(m_player, false, [&] {
        if (!passesGate(true))
            return false;
        CorePlayer& player = *m_player;
        if (!force && player.pointer().m_mousePosition.x == x && player.pointer().m_mousePosition.y == y)
            return false;
        player.pointer().m_mousePosition = {x, y};
        player.pointer().m_pointerDisplayList = m_displayList;
        if (!eventsReady())
            return false;
        DisplayList& list = *m_displayList;
        if (player.version().currentSwfVersion() >= 6 && player.pointer().m_pointerState >= 1)
            seams().clipEvents->clipEvents(player, kClipMouseMove);
        else if (pointInStage(x, y))
            seams().clipEvents->clipEvents(player, kClipMouseMove);
        player.scriptCalls().broadcastToGlobals("Mouse", "onMouseMove", nullptr, 0, false, false, nullptr);
        seams().textFields->updateLinkHover(list, x, y);
        if (player.drag().m_isDragging && pointInStage(x, y)) {
            render::SPOINT point{x, y};
            player.dragMove(&point);
        }
        if (seams().textFields->textCapture(list, x, y, false)) {
            dispatchMouse(kMouseMove, x, y, 0);
            return true;
        }
        bool changed = false;
        if (m_panning) {
            seams().stagePan->panStage(list, x - m_panX, y - m_panY);
            m_panX = x;
            m_panY = y;
            updateDisplay();
        } else {
            changed = trackPointer(x, y, player.viewState().m_buttonIsDown, 0, true);
        }
        return dispatchMouse(kMouseMove, x, y, 0) || changed;
    });
}

bool View::mouseDown(int32_t x, int32_t y, int32_t buttons)
{
    return runPlayerEntry(m_player, false, [&] {
        if (!m_player || !m_displayList || m_player->playerTimers().checkQuit() || m_player->pacing().m_paused)
            return false;
        CorePlayer& player = *m_player;
        DisplayList& list = *m_displayList;
        bool changed = false;
        if (!player.viewState().m_inputBlocked) {
            player.viewState().m_buttonWentDown = true;
            player.viewState().m_buttonIsDown = true;
        }
        if (!player.viewState().m_inputBlocked && eventsReady()) {
            seams().clipEvents->clipEvents(player, kClipMouseDown);
            player.scriptCalls().broadcastToGlobals("Mouse", "onMouseDown", nullptr, 0, false, false, nullptr);
            seams().textFields->updateLinkHover(list, x, y);
            // A finger lands where it presses: the button under it rolls over first, as
            // under a mouse that came there before pressing. A press alone finds a
            // button idle and leaves it so, and its press and release would never run.
            SObject* const pressed = list.hitTest(render::SPOINT{x, y}, 0);
            changed = list.trackButton(pressed, false, DisplayList::kPrimaryTracker);
            // A press on a text field starts its selection (or its link's click) and
            // holds the pointer for the field until the release.
            if (pressed && pressed->characterType == kEditTextKind) {
                m_client->pointerCaptured();
                seams().textFields->textPress(list, pressed, x, y);
            }
            changed = trackPointer(x, y, true, buttons, true) || changed;
            changed = dispatchMouse(kMouseDown, x, y, buttons) || changed;
            if (!list.scriptFocusNode() && !player.focusedTextIsEditable(list)
                && !render::rectIsEmpty(seams().stagePan->panRect(list))) {
                m_panX = x;
                m_panY = y;
                m_panning = true;
                m_client->pointerCaptured();
            }
        }
        if (CoreGlobals* globals = player.globals())
            globals->userActionInProgress = true;
        return changed;
    });
}

bool View::mouseUp(int32_t x, int32_t y, int32_t buttons)
{
    if (!m_player || !m_displayList || m_player->playerTimers().checkQuit())
        return false;
    return runPlayerEntry(m_player, false, [&] {
        m_client->pointerReleased();
        CorePlayer& player = *m_player;
        if (player.pacing().m_paused)
            return false;
        if (m_window && !m_window->takesInput)
            return false;
        CoreGlobals* const globals = player.globals();
        player.pointer().m_userEvent = true;
        struct ReleaseEnd {
            CorePlayer& player;
            CoreGlobals* globals;
            ~ReleaseEnd()
            {
                player.pointer().m_userEvent = false;
                if (globals)
                    globals->userActionInProgress = false;
            }
        } end{player, globals};
        if (!player.viewState().m_buttonWentDown)
            return false;
        player.viewState().m_buttonWentDown = false;
        player.viewState().m_buttonIsDown = false;
        if (!eventsReady())
            return false;
        DisplayList& list = *m_displayList;
        seams().clipEvents->clipEvents(player, kClipMouseUp);
        player.scriptCalls().broadcastToGlobals("Mouse", "onMouseUp", nullptr, 0, false, false, nullptr);
        seams().textFields->updateLinkHover(list, x, y);
        if (player.drag().m_isDragging) {
            render::SPOINT point{x, y};
            player.dragMove(&point);
        }
        SObject* const hit = list.hitTest(render::SPOINT{x, y}, 0);
        if (seams().textFields->textCapture(list, x, y, true))
            return dispatchMouse(kMouseUp, x, y, buttons);
        bool changed = false;
        if (m_panning)
            m_panning = false;
        else
            changed = trackPointer(x, y, false, buttons, true);
        if (m_client->hasSoftKeyboard()) {
            if (seams().textFields->wantsSoftKeyboard(list, hit)) {
                if (m_client->showSoftKeyboard(true))
                    player.focusedTextInputRect(list);
            } else
                m_client->hideSoftKeyboard();
        }
        return dispatchMouse(kMouseUp, x, y, buttons) || changed;
    });
}

void View::mouseLeave(bool left)
{
    if (!m_player || !m_displayList || m_player->pacing().m_paused)
        return;
    runPlayerEntry(m_player, [&] {
        CorePlayer& player = *m_player;
        m_panning = false;
        if (left) {
            player.pointer().m_pointerState = kPointerOutside;
            seams().stageEvents->stageEvent(*m_displayList, "mouseLeave");
            dispatchMouse(kMouseLeft, -1, -1, 0);
            if (trackPointer(kNowhere, kNowhere, false, 0, true)) {
                if (player.version().currentSwfVersion() < 9)
                    render::rectSetEmpty(&m_displayList->focusRect);
                player.abortPendingActions(0);
                updateDisplay();
            }
        } else {
            player.pointer().m_pointerState = 0;
        }
        if (m_displayList->view && m_client->showsCursor())
            player.viewState().m_cursor = computeCursor(player.viewState().m_underPointer ? static_cast<SObject*>(player.viewState().m_underPointer->get())
                                                                  : nullptr);
    });
}

// ---- Pointer tracking and the cursor.

bool View::trackPointer(int32_t x, int32_t y, bool buttonDown, int32_t, bool)
{
    CorePlayer& player = *m_player;
    if (player.pacing().m_paused)
        return false;
    DisplayList& list = *m_displayList;
    SObject* const hit = x == kNowhere ? nullptr : list.hitTest(render::SPOINT{x, y}, 0);
    player.viewState().m_underPointer = hit && player.gc() ? player.gc()->weakRefFor(hit) : nullptr;
    // A press on a text field went to the field (mouseDown); the release lets it go.
    if (hit && hit->characterType == kEditTextKind && !buttonDown)
        m_client->pointerReleased();
    const bool changed = list.trackButton(hit, buttonDown, DisplayList::kPrimaryTracker);
    if (changed) {
        if (player.version().currentSwfVersion() < 9)
            render::rectSetEmpty(&list.focusRect);
        if (m_client->showsCursor())
            updateCursor(hit);
        if (list.focusRectOwner.value() && buttonDown)
            m_client->pointerCaptured();
        else
            m_client->pointerReleased();
    }
    // Tracking with no point (the pointer left) leaves the mouse state to the caller.
    if (x == kNowhere)
        return changed;
    if (player.version().currentSwfVersion() < 6 && !pointInStage(x, y)) {
        player.pointer().m_pointerState = kPointerOutside;
    } else {
        player.pointer().m_pointerState = buttonDown ? 1 : 0;
        player.pointer().m_mousePosition = {x, y};
        player.pointer().m_pointerDisplayList = m_displayList;
    }
    return changed;
}

bool View::refreshCursor()
{
    if (!m_player || !m_client->showsCursor())
        return false;
    Gelmo::GCWeakRef* const under = m_player->viewState().m_underPointer;
    updateCursor(under ? static_cast<SObject*>(under->get()) : nullptr);
    return true;
}

void View::updateCursor(SObject* under)
{
    m_player->viewState().m_cursor = computeCursor(under);
    setCursor(m_player->viewState().m_cursor);
}

int32_t View::cursorOfKind(CursorKind kind)
{
    switch (kind) {
    case CursorKind::Button:
    case CursorKind::Hand:
        return kCursorHand;
    case CursorKind::IBeam:
        return kCursorBeam;
    default:
        return kCursorArrow;
    }
}

int32_t View::computeCursor(SObject* under)
{
    CorePlayer& player = *m_player;
    if (const CursorKind chosen = player.viewState().m_cursorKind; chosen != CursorKind::Auto)
        return player.viewState().m_cursorHidden ? kCursorHidden : cursorOfKind(chosen);
    if (player.viewState().m_cursorHidden)
        return kCursorHidden;
    int32_t cursor = kCursorArrow;
    if (!under) {
        cursor = seams().textFields->hasTextSelection(*m_displayList) ? kCursorBeam : kCursorArrow;
    } else if (under->characterType == kButtonKind || under->actsAsButton()) {
        // The property is read once for each object the pointer comes over.
        if (player.viewState().handCursorCache() != under) {
            m_handCursor = seams().mouse->useHandCursor(player, under);
            player.viewState().setHandCursorCache(under);
        }
        cursor = m_handCursor ? kCursorHand : kCursorArrow;
    }
    if (m_displayList->pointerMode == 1)
        cursor = kCursorHand;
    else if (m_displayList->pointerMode == 2)
        cursor = isFullScreen() && !isFullScreenInteractive() ? kCursorArrow : kCursorSecondMode;
    return cursor;
}

// ---- Touch, gestures, keys, full screen and orientation.

bool View::touch(const TouchEventData& record)
{
    if (!m_player || !m_displayList || m_displayList->touchListenerCount <= 0 ||
        !(record.stage & (TouchEventData::kBegin | TouchEventData::kMove | TouchEventData::kEnd)))
        return false;
    return runPlayerEntry(m_player, false, [&] {
        const bool beginAlone = record.stage == TouchEventData::kBegin;
        if (!passesGate(beginAlone) || !eventsReady())
            return false;
        CorePlayer& player = *m_player;
        const int32_t x = int32_t(record.x);
        const int32_t y = int32_t(record.y);
        if (player.drag().m_isDragging &&
            ((record.stage & TouchEventData::kEnd) || (beginAlone && pointInStage(x, y)))) {
            render::SPOINT point{x, y};
            player.touchDragMove(record.id, &point);
        }
        const bool handled = seams().touch->handleTouchEvent(player, *m_displayList, record);
        if (record.stage & (TouchEventData::kMove | TouchEventData::kEnd))
            m_client->pointerReleased();
        return handled;
    });
}

bool View::gesture(const GestureRecord& record)
{
    if (!m_player || !m_displayList || m_displayList->gestureListenerCount <= 0)
        return false;
    return runPlayerEntry(m_player, false, [&] {
        if (m_player->playerTimers().checkQuit() || m_player->pacing().m_paused || !eventsReady())
            return false;
        const bool handled = seams().gestures->gestureEvent(*m_player, *m_displayList, record);
        m_client->pointerReleased();
        return handled;
    });
}

int32_t View::keyCodeOf(const Key& key)
{
    if (!key.isSpecial)
        return key.keyValue;
    switch (key.keyValue) {
    case 6:
        return 127;
    case 8:
    case 13:
    case 32:
        return key.keyValue;
    case 18:
        return 9;
    case 19:
        return 27;
    default:
        return 0;
    }
}

void View::keyEvent(const Key& key, bool down)
{
    CorePlayer& player = *m_player;
    player.pointer().m_lastKey = key;
    player.pointer().m_lastKey.isDown = down;
    if (ScriptPlayer* const movie = seams().textFields->captureMovie(*m_displayList))
        player.pointer().m_lastKey.m_movie = movie->getHandle();
    if (down)
        m_keyLocation = key.keyLocation;
    const bool prevented = seams().stageEvents->keyboardEvent(*m_displayList, down ? "keyDown" : "keyUp",
                                                              key.isSpecial ? 0 : key.keyValue, keyCodeOf(key),
                                                              key.keyLocation);
    if (down)
        m_keyDefaultPrevented = prevented;
    seams().clipEvents->clipEvents(player, down ? kClipKeyDown : kClipKeyUp);
    player.scriptCalls().broadcastToGlobals("Key", down ? "onKeyDown" : "onKeyUp", nullptr, 0, false, false, nullptr);
}

bool View::keyDown(const Key& key, bool* defaultPrevented)
{
    if (defaultPrevented)
        *defaultPrevented = true;
    return runPlayerEntry(m_player, false, [&] {
        if (!m_player || !m_displayList)
            return false;
        CorePlayer& player = *m_player;
        m_keyDefaultPrevented = false;
        player.pointer().m_userEvent = true;
        // Only Enter keeps the flag while it is handled (a form's default button may
        // open a window).
        if (key.keyValue != kEnterKey)
            player.pointer().m_userEvent = false;
        ++m_keysDown;
        // A script that moves the focus while the key's events run asks for the focus
        // itself: the key's delivery then moves it no further.
        struct KeyEnd {
            CorePlayer& player;
            ~KeyEnd()
            {
                player.pointer().m_userEvent = false;
                player.pointer().m_keyFocusFlags &= PointerState::kFocusMovedByScript;
            }
        } end{player};
        player.pointer().m_keyFocusFlags = 0;
        if (!passesGate(true) || !eventsReady())
            return false;
        player.pointer().m_keyFocusFlags = PointerState::kKeyDispatching;
        keyEvent(key, true);
        if (defaultPrevented)
            *defaultPrevented = m_keyDefaultPrevented;
        return true;
    });
}

bool View::tabFocusTakesKey(const Key& key)
{
    DisplayList& list = *m_displayList;
    uint8_t& focusFlags = m_player->pointer().m_keyFocusFlags;
    if (focusFlags & PointerState::kFocusMovedByScript) {
        focusFlags = 0;
        return true;
    }
    if (key.isSpecial && key.keyValue == kTabKey) {
        list.tabFocus(key.isShifted, nullptr);
        return list.focusRectOwner.value() != nullptr;
    }
    // The other keys move a focus that is shown, and leave a text field's caret keys to
    // the field that holds the pointer.
    if (!list.focusRectOwner.value() || list.pointerCaptureNode() || render::rectIsEmpty(list.focusRect))
        return false;
    if (key.isSpecial && (key.keyValue == kNeverTakenKeys[0] || key.keyValue == kNeverTakenKeys[1]))
        return false;
    if (key.keyValue == kSpaceKey || (key.isSpecial && key.keyValue == kEnterKey)) {
        if (list.dispatchFocusMouseEvent())
            return true;
        return m_player->version().currentSwfVersion() < kFirstEditCommandVersion;
    }
    if (!key.isSpecial)
        return true;
    for (const auto& [arrow, direction] : kArrowDirections) {
        if (key.keyValue == arrow)
            list.arrowFocus(direction);
    }
    return list.focusRectOwner.value() != nullptr;
}

bool View::softKeyboardChanged(int32_t kind, const render::SRECT& rect)
{
    return runPlayerEntry(m_player, true, [&] {
        if (!m_player || !m_displayList)
            return true;
        return seams().stageEvents->softKeyboardEvent(*m_displayList, kind, rect);
    });
}

void View::focusUnderPointer()
{
    if (!m_player || !m_client->showsCursor())
        return;
    Gelmo::GCWeakRef* const under = m_player->viewState().m_underPointer;
    m_player->hostFocusHook(computeCursor(under ? static_cast<SObject*>(under->get()) : nullptr));
}

bool View::keyUp(const Key& key)
{
    return runPlayerEntry(m_player, false, [&] {
        if (!m_player || !m_displayList)
            return false;
        CorePlayer& player = *m_player;
        // From SWF 8 a release needs its press.
        if (player.version().currentSwfVersion() > 7 && m_keysDown <= 0)
            return false;
        FlagScope userEvent(player.pointer().m_userEvent);
        --m_keysDown;
        if (!passesGate(true) || !eventsReady())
            return false;
        keyEvent(key, false);
        return true;
    });
}

void View::fullScreenChanged(bool fullScreen, bool interactive)
{
    runPlayerEntry(m_player, [&] {
        if (!m_player || !getRootObject())
            return;
        const char* const type = fullScreen ? (interactive ? "fullScreenInteractive" : "fullScreen") : "normal";
        seams().stageEvents->stageEvent(*m_displayList, type);
        m_player->scriptCalls().broadcastToGlobals("Stage", "onFullScreen", nullptr, 0, false, false, nullptr);
    });
}

bool View::orientationChanging(int32_t before, int32_t after)
{
    return runPlayerEntry(m_player, true, [&] {
        if (!m_player || !getRootObject())
            return true;
        return seams().stageEvents->orientationChanging(*m_displayList, before, after);
    });
}

void View::orientationChanged(int32_t before, int32_t after)
{
    runPlayerEntry(m_player, [&] {
        if (m_player && getRootObject())
            seams().stageEvents->orientationChanged(*m_displayList, before, after);
    });
}

// ---- Text input.

RichEdit* View::focusedTextField() const
{
    SObject* const node = m_displayList ? m_displayList->pointerCaptureNode() : nullptr;
    return node ? dynamic_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
}

bool View::deliverKey(const Key& key, bool fromCommand, int32_t* changed)
{
    if (m_keyDefaultPrevented) {
        m_keyDefaultPrevented = false;
        if (!fromCommand)
            return false;
    }
    if (key.isSpecial && key.keyValue == kEscapeKey && isFullScreen()) {
        setFullScreen(false, false);
        return true;
    }
    if (changed)
        *changed = 0;
    return runPlayerEntry(m_player, false, [&] {
        if (!passesGate(true) || !eventsReady())
            return false;
        if (buttonsTakeKey(key) || editCommandEvent(key))
            return true;
        if (tabFocusTakesKey(key))
            return true;
        if (m_client->imeCompositionQuery() != 0)
            return true;
        if (RichEdit* const field = focusedTextField())
            return typeIntoField(*field, key, changed);
        return typedKeyEvent(key);
    });
}

bool View::typedKeyEvent(const Key& key)
{
    if (m_player->version().currentSwfVersion() < kFirstEditCommandVersion)
        return false;
    const bool typed = !key.isSpecial || key.keyValue == kEnterKey || key.keyValue == kSpaceKey;
    ovrik::ScriptObject* const target = typed ? scriptObjectOfNode(m_displayList->focusRectOwner.value()) : nullptr;
    if (!target)
        return false;
    const auto character = char32_t(key.keyValue == kTabKey ? 9 : key.keyValue);
    std::u16string text;
    if (character > 0xFFFF) {
        text.push_back(char16_t(0xD800 + ((character - 0x10000) >> 10)));
        text.push_back(char16_t(0xDC00 + ((character - 0x10000) & 0x3FF)));
    } else {
        text.push_back(char16_t(character));
    }
    dispatchTextInputTo(target, text);
    return true;
}

bool View::buttonsTakeKey(const Key& key)
{
    SObject* const root = getRootObject();
    if (!root)
        return false;
    std::vector<SObject*> candidates;
    candidates.reserve(128);
    bool explicitOrder = false;
    collectTabCandidates(root, &explicitOrder, false, candidates);
    for (SObject* const node : candidates) {
        bool ran = false;
        DisplayTimeline* const timeline = node->timeline.value();
        if (timeline && node->actsAsButton() && timeline->displayMovie() && !timeline->displayMovie()->actionScript3)
            ran = timeline->triggerClipEvent(kKeyPressClipEvent, key.keyValue);
        else
            ran = m_displayList->runButtonKey(node, key.keyValue);
        if (ran) {
            m_player->abortPendingActions(0);
            updateDisplay();
            return true;
        }
    }
    return false;
}

bool View::editCommandEvent(const Key& key)
{
    if (!key.isSpecial || m_player->version().currentSwfVersion() < kFirstEditCommandVersion)
        return false;
    size_t type = 0;
    switch (key.keyValue) {
    case 7: type = ovrik::kClearString; break;
    case kCutCommand: type = ovrik::kCutString; break;
    case kCopyCommand: type = ovrik::kCopyString; break;
    case kPasteCommand: type = ovrik::kPasteString; break;
    case kSelectAllCommand: type = ovrik::kSelectAllString; break;
    default: return false;
    }
    ovrik::ScriptObject* const target = scriptObjectOfNode(m_displayList->scriptFocusNode());
    auto* const core = target ? dynamic_cast<ovrik::PlayerAvmCore*>(target->core()) : nullptr;
    if (!core)
        return false;
    // The clipboard may be read only while the paste event runs.
    FlagScope paste(m_player->pointer().m_pasteEvent, key.keyValue == kPasteCommand);
    return core->dispatchSimpleEvent(target, core->playerString(type), true, true);
}

bool View::typeIntoField(RichEdit& field, const Key& key, int32_t* changedOut)
{
    const OwnedCString before(field.getHtmlText());
    field.handleKey(key);
    const OwnedCString after(field.getHtmlText());
    const bool changed = std::strcmp(before.get() ? before.get() : "", after.get() ? after.get() : "") != 0;
    if (changedOut)
        *changedOut = changed ? 1 : 0;
    if (changed)
        runFieldVariableChange(*m_player, field, after.get());
    const bool enter = key.isSpecial && key.keyValue == kEnterKey;
    if (changed || (enter && field.getSwfVersion() >= kFirstEnterChangeVersion))
        sendTextFieldChange(field.m_displayNode.value());
    if (SObject* const node = field.m_displayNode.value()) {
        node->setModified(1);
        m_displayList->updateFocusRect(node);
    }
    return true;
}

void View::imeCommit(bool flag)
{
    if (RichEdit* const field = focusedTextField()) {
        field->insertString(m_imeComposition, true);
        field->m_displayNode.value()->setModified(1);
    } else if (ovrik::ScriptObject* const focus = m_displayList ? scriptObjectOfNode(m_displayList->scriptFocusNode())
                                                                : nullptr) {
        confirmCompositionOf(focus, m_imeComposition, flag);
    }
    m_imeClauses.clear();
    m_imeComposition.clear();
}

void View::imeFinish(bool flag)
{
    if (m_imeDisabled || m_client->imeIsComposing(nullptr))
        return;
    if (!m_client->imeCommitsItself(flag) || imeClient())
        imeCommit(flag);
}

const char* View::buttonStateFrameName(int32_t code, bool trackAsMenu)
{
    switch (code) {
    case 10:
    case 15:
        return "_down";
    case 11:
    case 13:
        return "_over";
    case 12:
    case 14:
        return "_up";
    case 16:
        return trackAsMenu ? "_up" : "_over";
    default:
        return nullptr;
    }
}

} // namespace vello::coreplayer
