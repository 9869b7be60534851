// The player's view of one display list on one platform surface. The host forwards
// pointer, touch, gesture and key input to it in stage pixels; the view turns them into
// the player's mouse, touch and keyboard work, keeps track of what lies under the
// pointer, chooses the cursor and raises the full-screen and orientation events. Every
// frame it turns the display list's dirty regions into drawing through a display
// context it keeps for the surface (made, resized or dropped as the surface changes).
//
// Every platform answer comes from the view's client; until the host installs one the
// view holds a `ViewClientEmpty`.
#pragma once

#include "player/display/DisplayView.h"
#include "player/host/CorePlayer.h"
#include "player/host/RootedRef.h"
#include "player/host/ViewClient.h"

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovrik {
class ScriptObject;
}

namespace render {
class Canvas;
}

namespace vello {

class DisplayContext;
class DisplayList;
class RichEdit;
class SObject;
struct GestureRecord;

namespace coreplayer {

class Window;

// One finger of touch input, in stage pixels.
struct TouchEventData {
    // The phase bits of `stage`; a finger that goes down is posted as begin and move.
    static constexpr uint8_t kBegin = 2;
    static constexpr uint8_t kMove = 1;
    static constexpr uint8_t kEnd = 4;

    float x = 0;
    float y = 0;
    float contactX = 1;
    float contactY = 1;
    float pressure = 1;
    int32_t id = 0;
    uint8_t stage = 0;
    bool primaryPoint = false;
};

class View : public DisplayView {
public:
    using Key = VelloKey;

    // The cursor kinds.
    static constexpr int32_t kCursorHidden = 0;
    static constexpr int32_t kCursorArrow = 1;
    static constexpr int32_t kCursorHand = 2;
    static constexpr int32_t kCursorBeam = 3;
    static constexpr int32_t kCursorSecondMode = 4;
    // The codes of the player's mouse dispatch.
    static constexpr int32_t kMouseMove = 1;
    static constexpr int32_t kMouseDown = 3;
    static constexpr int32_t kMouseUp = 4;
    static constexpr int32_t kMouseLeft = 5;
    // The clip-event bits of the older engine.
    static constexpr int32_t kClipMouseMove = 8;
    static constexpr int32_t kClipMouseDown = 16;
    static constexpr int32_t kClipMouseUp = 32;
    static constexpr int32_t kClipKeyDown = 64;
    static constexpr int32_t kClipKeyUp = 128;
    // The point a lifted finger moves the pointer to, so that no hover survives it.
    static constexpr int32_t kNowhere = 0x7ffffff;
    // A canvas request that the client may answer when there is no display context.
    static constexpr uint32_t kClientCanvas = 0x100;

    // A view of `list` for `player` (either may be null), with the empty client.
    explicit View(CorePlayer* player = nullptr, DisplayList* list = nullptr);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual bool keyUp(const Key& key);
    virtual bool keyDown(const Key& key, bool* defaultPrevented);

    // ---- Input entries: each runs under the player entry protocol and answers whether
    // anything was handled.
    bool mouseDown(int32_t x, int32_t y, int32_t buttons);
    bool mouseUp(int32_t x, int32_t y, int32_t buttons);
    bool mouseMove(int32_t x, int32_t y, bool force);
    // The pointer left the stage area (`left`) or came back.
    void mouseLeave(bool left);
    bool touch(const TouchEventData& record);
    bool gesture(const GestureRecord& record);
    void fullScreenChanged(bool fullScreen, bool interactive);
    // Whether the change may go ahead.
    bool orientationChanging(int32_t before, int32_t after);
    void orientationChanged(int32_t before, int32_t after);

    // Hit tests the point, runs the button transitions and updates the mouse state.
    bool trackPointer(int32_t x, int32_t y, bool buttonDown, int32_t buttons, bool fromInput);
    // The cursor kind for the object under the pointer.
    int32_t computeCursor(SObject* under);
    // The cursor a script's choice shows: an arrow, a hand for a button or a hand, a beam.
    static int32_t cursorOfKind(CursorKind kind);
    // The cursor for the object under the pointer now, when the client shows one;
    // whether it does.
    bool refreshCursor();
    // The key code the newer engine's keyboard events carry.
    static int32_t keyCodeOf(const Key& key);
    // The frame label of a button transition of a clip acting as a button; null for none.
    static const char* buttonStateFrameName(int32_t code, bool trackAsMenu);
    static bool isPointerClipEvent(int32_t code) { return code <= 16 || code == 18; }

    // ---- Display.
    // The per-frame display service.
    void updateDisplay() override;

    // ---- What the keyboard focus asks of the platform's text input: this host's client
    // shows no soft keyboard for it, so the view only keeps the last requests (-1 before
    // any). A focus change while the input-method client updates its composition leaves
    // them alone.
    void requestTextInput(int32_t flag) override
    {
        if (!m_compositionUpdating)
            m_textInputRequest = flag;
    }
    void setSoftKeyboardFlag(int32_t flag) override
    {
        if (!m_compositionUpdating)
            m_softKeyboardFlag = flag;
    }
    int32_t textInputRequest() const { return m_textInputRequest; }
    // The text fields' focus, selection and bounds changes go to the client.
    void editTextFocusChanged(bool focused) override { m_client->editTextFocusChanged(focused); }
    void editTextSelectionChanged(bool ignore) override { m_client->editTextSelectionChanged(ignore); }
    void editTextBoundsChanged(SObject* node, const render::SRECT& bounds) override
    {
        m_client->editTextBoundsChanged(node, bounds);
    }

    // ---- Text input from the platform's text editing and the edit commands.
    // The platform's soft keyboard went (kind 0), came (1, `rect` its rectangle in
    // pixels) or is coming (2): the stage's keyboard rectangle and the event of that kind
    // to the requester that still needs the keyboard (kind 0) or the focused object.
    // Whether it was prevented, true when nothing was dispatched for a keyboard coming.
    // `softKeyboardKind` is the same with an empty rectangle.
    static constexpr int32_t kSoftKeyboardDeactivated = 0;
    static constexpr int32_t kSoftKeyboardActivated = 1;
    static constexpr int32_t kSoftKeyboardActivating = 2;
    bool softKeyboardChanged(int32_t kind, const render::SRECT& rect);
    bool softKeyboardKind(int32_t kind) { return softKeyboardChanged(kind, {}); }
    // Asks the client to raise the soft keyboard for `requester` (a display object),
    // which becomes the view's soft-keyboard requester when it does; the client's answer.
    bool raiseSoftKeyboard(ovrik::ScriptObject* requester);
    // Held counted; null when none asked or its keyboard went.
    ovrik::ScriptObject* softKeyboardRequester() const;
    void setSoftKeyboardRequester(ovrik::ScriptObject* requester);
    // The edit commands as special keys.
    static constexpr int32_t kSelectAllCommand = 12;
    static constexpr int32_t kClearCommand = 6;
    static constexpr int32_t kPasteCommand = 11;
    static constexpr int32_t kCutCommand = 9;
    static constexpr int32_t kCopyCommand = 10;
    // Gives a key to the buttons with a key condition, the edit-command events, the
    // keyboard focus and the focused text field, in that order, else (SWF 10 on) a typed
    // key's "textInput" to the focused object; `fromCommand` for the edit commands, which
    // a prevented key-down does not hold back. `changed` (may be null) is cleared.
    // Whether anything took the key. A host calls it after `keyDown`, whose events it
    // follows.
    bool deliverKey(const Key& key, bool fromCommand, int32_t* changed);
    // The edit-text field holding the pointer capture, while it lives.
    RichEdit* focusedTextField() const;
    // The input method's composition and its clauses, made empty on first use.
    std::u16string& imeComposition() { return m_imeComposition; }
    std::vector<std::u16string>& imeClauses() { return m_imeClauses; }
    // Hands the composition to the focused text field, else to the focused object's
    // confirm operation with `flag`, then empties it and its clauses.
    void imeCommit(bool flag);
    // Commits, unless input methods are off here or the client composes by itself.
    void imeFinish(bool flag);
    void setImeDisabled(bool disabled) { m_imeDisabled = disabled; }
    int32_t softKeyboardFlag() const { return m_softKeyboardFlag; }
    // A client showing a pointer tells the host of the cursor over the node under it.
    void focusUnderPointer() override;
    // Draws, then marks the rectangle (device twips) on the display context.
    void drawRect(const render::SRECT& rect);
    // Makes sure a display context of the right size exists and, with `render`, renders
    // the display list; answers the client's present answer.
    bool draw(bool render);
    // The first display context the client can make for the surface (none for an empty
    // one).
    DisplayContext* createDisplayContext(const render::SRECT& surface);
    // Releases the display context and marks the list dirty.
    void dropDisplayContext();
    // Each dirty rectangle of the display list to the client.
    void invalidateDirtyRegions() override;
    // The stage's scale level changed: what is drawn into is brought to size.
    void scaleLevelChanged() override;
    // A scratch canvas from the display context, else (with `kClientCanvas`) from the
    // client; the caller owns it.
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags);

    // ---- Input-method composition.
    // Set while the player asks the scripts for the input-method client of an object that
    // takes text focus.
    bool imeRequestActive() const { return m_imeRequestActive; }
    void setImeRequestActive(bool active) { m_imeRequestActive = active; }
    // The client the last request got, held counted; null when no listener gave one.
    ovrik::ScriptObject* imeClient() const;
    void setImeClient(ovrik::ScriptObject* client);
    bool isTextInputBusy() const { return m_client->isTextInputBusy(); }
    // Raised while the client's composition update runs.
    bool compositionUpdating() const { return m_compositionUpdating; }
    void setCompositionUpdating(bool updating) { m_compositionUpdating = updating; }
    // A clause of the composition, relative to its start, as the platform side fills it.
    struct CompositionAttribute {
        int32_t relativeStart = 0;
        int32_t relativeEnd = 0;
        bool selected = false;
        bool converted = false;
    };
    std::vector<CompositionAttribute>& compositionAttributes() { return m_compositionAttributes; }

    // The view owns its client from here on; the old one is deleted.
    void setClient(ViewClient* client);
    ViewClient& client() const { return *m_client; }

    // ---- Accessors and the Stage's forwarders.
    CorePlayer* player() const { return m_player; }
    // The display list binds itself to the view's player.
    void setPlayer(DisplayHost* player) override { m_player = static_cast<CorePlayer*>(player); }
    DisplayList* displayList() const { return m_displayList; }
    // The native window whose display list the view shows; null for the stage.
    void setWindow(Window* window) { m_window = window; }
    Window* window() const { return m_window; }
    DisplayContext* displayContext() const { return m_displayContext.get(); }
    SObject* getRootObject() const;
    bool isFullScreen() const override { return m_client->isFullScreen(); }
    bool isFullScreenInteractive() const { return m_client->isFullScreenInteractive(); }
    bool drawsStageAtScreenSize() const override { return isFullScreen() && !m_client->scalesStageItself(); }
    void setFullScreen(bool fullScreen, bool interactive) { m_client->setFullScreen(fullScreen, interactive); }
    int32_t screenRotation() const { return m_screenRotation; }
    void setScreenRotation(int32_t rotation) { m_screenRotation = rotation; }
    int32_t cursor() const { return m_cursor; }
    int32_t keysDown() const { return m_keysDown; }
    int32_t keyLocation() const { return m_keyLocation; }
    bool allowsHardwareContext() const { return m_allowHardwareContext; }
    // The client's rectangles in pixels, empty when it answers none.
    render::SRECT stageRect() const override;
    render::SRECT unscaledStageRect() const override;
    int32_t getOrientation() const { return m_client->getOrientation(); }
    void setOrientation(int32_t orientation) { m_client->setOrientation(orientation); }
    int32_t getDeviceOrientation() const { return m_client->getDeviceOrientation(); }
    bool getSupportedOrientations(std::vector<int32_t>* out) const { return m_client->getSupportedOrientations(out); }
    bool getAutoOrients() const { return m_client->getAutoOrients(); }
    void setAutoOrients(bool autoOrients) { m_client->setAutoOrients(autoOrients); }
    void setAspectRatio(int32_t ratio) { m_client->setAspectRatio(ratio); }
    // How the full-screen size is reported: kAspectAsScreen as the screen is, or with its
    // longer side as the height (kAspectPortrait) or the width (kAspectLandscape).
    static constexpr int32_t kAspectAsScreen = 0;
    static constexpr int32_t kAspectPortrait = 1;
    static constexpr int32_t kAspectLandscape = 2;
    int32_t fullScreenAspect() const { return m_fullScreenAspect; }
    void setFullScreenAspect(int32_t aspect) { m_fullScreenAspect = aspect; }

private:
    // Whether the player takes pointer and key input at all.
    bool passesGate(bool blockedCounts) const;
    // Whether event work may run (the root movie ready, events not suspended).
    bool eventsReady() const;
    bool pointInStage(int32_t x, int32_t y) const;
    bool dispatchMouse(int32_t code, int32_t x, int32_t y, int32_t buttons);
    // What the view reaches of subsystems not built yet, through the player.
    PlayerSeams& seams() const { return m_player->seams(); }
    void setCursor(int32_t cursor) { m_cursor = cursor; }
    void updateCursor(SObject* under);
    void keyEvent(const Key& key, bool down);
    // Tab steps through the tab order, the arrow keys move to a neighbour, Enter and
    // Space activate the focus target; whether the focus took the key (it does after a
    // script moved the focus during the key's events, and then goes nowhere).
    bool tabFocusTakesKey(const Key& key);
    // A button whose key condition is the key's, or a clip with a key-press handler.
    bool buttonsTakeKey(const Key& key);
    // The edit command's event to the focused object (SWF 10 on); whether it was handled.
    bool editCommandEvent(const Key& key);
    // The key applied by the focused text field, with the older engine's variable
    // update and the "change" event.
    bool typeIntoField(RichEdit& field, const Key& key, int32_t* changed);
    // A typed key, Enter or Space without a focused text field: its character's
    // "textInput" to the focused object (SWF 10 on); whether there was one to send it to.
    bool typedKeyEvent(const Key& key);
    // The surface size the context is made for.
    PixelSize targetSize(const render::SRECT& surface) const;
    void attachContext();

    int32_t m_screenRotation = 0;
    int32_t m_fullScreenAspect = kAspectAsScreen;
    CorePlayer* m_player = nullptr;
    DisplayList* m_displayList = nullptr;
    Window* m_window = nullptr;
    std::unique_ptr<DisplayContext> m_displayContext;
    std::unique_ptr<ViewClient> m_client;
    bool m_keyDefaultPrevented = false;
    int32_t m_keysDown = 0;
    int32_t m_keyLocation = 0;
    int32_t m_cursor = kCursorArrow;
    bool m_allowHardwareContext = true;
    // The stage pan: in progress, and where the pointer was last.
    bool m_panning = false;
    int32_t m_panX = 0;
    int32_t m_panY = 0;
    // The hand-cursor answer for the object the player's cache names.
    bool m_handCursor = true;
    bool m_imeRequestActive = false;
    int32_t m_textInputRequest = -1;
    int32_t m_softKeyboardFlag = -1;
    std::u16string m_imeComposition;
    std::vector<std::u16string> m_imeClauses;
    bool m_imeDisabled = false;
    bool m_compositionUpdating = false;
    std::vector<CompositionAttribute> m_compositionAttributes;
    // The input-method client and the soft-keyboard requester.
    RootedRef<ovrik::ScriptObject> m_imeClient;
    RootedRef<ovrik::ScriptObject> m_softKeyboardRequester;
};

} // namespace coreplayer
} // namespace vello
