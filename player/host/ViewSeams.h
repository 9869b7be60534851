// STAND-INS: the interfaces through which the view reaches subsystems that are not built
// yet, one per concept, each named after what it stands for. The player holds a seam of
// each (`PlayerSeams.h`), where tests install recording fakes; each interface's own
// implementation answers neutrally (nothing handled, nothing changed) unless the real
// operation exists:
//   MouseDispatch    the mouse dispatch (the frame tick's re-test too; real: the
//                    player's); the hand cursor (real: the node's property)
//   TouchDispatch    the touch dispatch (real: the player's)
//   Gestures         gestures (real: the player's)
//   ClipEvents       the older engine's clip events (real: the player's broadcast)
//   StageEvents      the newer engine's stage, keyboard, soft-keyboard and orientation
//                    events (real: the stage's render, mouseLeave, full-screen,
//                    keyboard, soft-keyboard and orientation events)
//   TextFields       classic text fields: links and the soft keyboard (real: the pointer
//                    capture, the fields' presses, drags and releases, the selection and
//                    its auto-scroll)
//   StagePan         the stage pan
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {

class CorePlayer;
class DisplayList;
class ScriptPlayer;
class SObject;
struct GestureRecord;

namespace coreplayer {
struct TouchEventData;
}

namespace viewseams {

class MouseDispatch {
public:
    virtual ~MouseDispatch() = default;
    // The newer engine's mouse event of `code` (1 move, 2 the re-test after a frame, 3
    // down, 4 up, 5 the pointer left) at a stage point with the click count; whether
    // anything handled it (real: CorePlayer::handleMouseEvent).
    virtual bool handleMouseEvent(CorePlayer& player, DisplayList& list, int32_t code, int32_t x, int32_t y,
                                  int32_t buttons);
    // The node's "useHandCursor" property (default true).
    virtual bool useHandCursor(CorePlayer& player, SObject* node);
};

class TouchDispatch {
public:
    virtual ~TouchDispatch() = default;
    virtual bool handleTouchEvent(CorePlayer& player, DisplayList& list, const coreplayer::TouchEventData& record);
};

class Gestures {
public:
    virtual ~Gestures() = default;
    virtual bool gestureEvent(CorePlayer& player, DisplayList& list, const GestureRecord& record);
};

class ClipEvents {
public:
    virtual ~ClipEvents() = default;
    // The older engine's clip events of `bit` for every clip, run at once
    // (real: CorePlayer::broadcastClipEvent).
    virtual void clipEvents(CorePlayer& player, int32_t bit);
};

class StageEvents {
public:
    virtual ~StageEvents() = default;
    // "mouseLeave", "fullScreen", "fullScreenInteractive", "normal" (full screen left) or
    // "render" on the list's stage. "render" answers the list's render requests and
    // empties them, with or without a stage to send it to.
    virtual void stageEvent(DisplayList& list, const char* type);
    // "keyDown" (cancelable) or "keyUp", bubbling, to the focused object or, when
    // nothing has the focus, the stage; whether a listener prevented its default.
    virtual bool keyboardEvent(DisplayList& list, const char* type, int32_t charCode, int32_t keyCode,
                               int32_t location);
    // The soft keyboard's event of `kind` (0 "softKeyboardDeactivate", 1
    // "softKeyboardActivate" with the keyboard's rectangle in pixels, 2 the cancelable
    // "softKeyboardActivating"), with the stage's keyboard rectangle: kind 0 to the
    // list's view's soft-keyboard requester while it still needs the keyboard (then
    // forgotten), else to the focused object. Whether a listener prevented it; true,
    // dispatching nothing, without a focused object or for kind 0 without a requester.
    virtual bool softKeyboardEvent(DisplayList& list, int32_t kind, const render::SRECT& rect);
    // The stage's "orientationChanging" with the names of the stage view's two
    // orientation codes; whether the change may go ahead (no listener prevented it).
    virtual bool orientationChanging(DisplayList& list, int32_t before, int32_t after);
    // The stage's "orientationChange" with both names.
    virtual void orientationChanged(DisplayList& list, int32_t before, int32_t after);
};

// The text fields' share of the pointer (real: the fields' mouse entry and selection);
// the field that took the last press holds the list's pointer capture and is the focused
// text field.
class TextFields {
public:
    virtual ~TextFields() = default;
    // A press on the edit-text `node` at a stage point: the node takes the pointer
    // capture and its field the press. Presses of one field within the double-click
    // time count up: a double click, then a triple one.
    virtual void textPress(DisplayList& list, SObject* node, int32_t x, int32_t y);
    // While its button is down, the text field holding the pointer capture takes the
    // point (extends its selection or scrolls, or ends the gesture with `release`);
    // whether it took it.
    virtual bool textCapture(DisplayList& list, int32_t x, int32_t y, bool release);
    virtual void updateLinkHover(DisplayList& list, int32_t x, int32_t y);
    // The focused text field has a selection.
    virtual bool hasTextSelection(DisplayList& list);
    // The object under a release, or the focused one, asks for the soft keyboard.
    virtual bool wantsSoftKeyboard(DisplayList& list, SObject* hit);
    // Once per frame: the focused field's drag selection scrolls toward a pointer held
    // outside its text.
    virtual void autoScrollSelection(DisplayList& list);
    // The movie of the text field holding the pointer capture, whose security context a
    // key then carries; null when no field holds it.
    virtual ScriptPlayer* captureMovie(DisplayList& list);

private:
    // The presses counted on the field holding the capture.
    int32_t m_clickCount = 0;
    bool m_autoScrolling = false;
};

class StagePan {
public:
    virtual ~StagePan() = default;
    // The rectangle the stage may be panned in (empty: no pan), and a pan by a pointer
    // offset.
    virtual render::SRECT panRect(DisplayList& list);
    virtual void panStage(DisplayList& list, int32_t dx, int32_t dy);
};

} // namespace viewseams
} // namespace vello
