// STAND-INS: the interfaces through which the view reaches subsystems that are not built
// yet, one per concept, each named after what it stands for. The player holds a seam of
// each (`PlayerSeams.h`), where tests install recording fakes; each interface's own
// implementation answers neutrally (nothing handled, nothing changed) unless the real
// operation exists:
//   MouseDispatch    the mouse dispatch (the frame tick's re-test too; real: the
//                    player's); the hand cursor (real: the node's property)
//   TouchDispatch    the touch dispatch
//   Gestures         gestures
//   ClipEvents       the older engine's clip events
//   StageEvents      the newer engine's stage, keyboard and orientation events (real:
//                    the stage's render, mouseLeave and full-screen events)
//   KeyboardFocus    keyboard focus (the frame tick's focus changes too)
//   TextFields       classic text fields: pointer capture, links, selection, soft keyboard
//   StagePan         the stage pan
//   DomainSettings   the per-domain settings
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
    // The older engine's clip events of `bit` for every clip.
    virtual void clipEvents(CorePlayer& player, int32_t bit);
};

class StageEvents {
public:
    virtual ~StageEvents() = default;
    // "mouseLeave", "fullScreen", "fullScreenInteractive", "normal" (full screen left) or
    // "render" on the list's stage. "render" answers the list's render requests and
    // empties them, with or without a stage to send it to.
    virtual void stageEvent(DisplayList& list, const char* type);
    // "keyDown" or "keyUp" to the focused object or the stage; whether a listener
    // prevented its default.
    virtual bool keyboardEvent(DisplayList& list, const char* type, int32_t charCode, int32_t keyCode,
                               int32_t location);
    // Whether the change may go ahead (it may).
    virtual bool orientationChanging(DisplayList& list, int32_t before, int32_t after);
    virtual void orientationChanged(DisplayList& list, int32_t before, int32_t after);
};

class KeyboardFocus {
public:
    virtual ~KeyboardFocus() = default;
    // Gives `node` (null: nothing) the keyboard focus of `list`.
    virtual void assignFocus(DisplayList& list, SObject* node);
    // Whether an object has keyboard focus.
    virtual bool hasFocus(DisplayList& list);
};

class TextFields {
public:
    virtual ~TextFields() = default;
    // A text field holding the pointer capture takes the point (extends its selection, or
    // ends it with `release`); whether it handled it.
    virtual bool textCapture(DisplayList& list, int32_t x, int32_t y, bool release);
    virtual void updateLinkHover(DisplayList& list, int32_t x, int32_t y);
    virtual bool hasTextSelection(DisplayList& list);
    // The object under a release, or the focused one, asks for the soft keyboard.
    virtual bool wantsSoftKeyboard(DisplayList& list, SObject* hit);
    // The movie of the text field holding the pointer capture, whose security context a
    // key then carries; null when no field holds it.
    virtual ScriptPlayer* captureMovie(DisplayList& list);
};

class StagePan {
public:
    virtual ~StagePan() = default;
    // The rectangle the stage may be panned in (empty: no pan), and a pan by a pointer
    // offset.
    virtual render::SRECT panRect(DisplayList& list);
    virtual void panStage(DisplayList& list, int32_t dx, int32_t dy);
};

class DomainSettings {
public:
    virtual ~DomainSettings() = default;
    // The per-domain setting "safefullscreen".
    virtual bool safeFullScreen(CorePlayer& player);
};

} // namespace viewseams
} // namespace vello
