// STAND-INS: what the view reaches of subsystems that are not built yet, each named
// after the operation it stands for. Tests put recording fakes into `hooks()`; without
// a hook a seam calls the real operation where one exists and otherwise answers
// neutrally (nothing handled, nothing changed):
//   handleMouseEvent, trackButton, dragMove, touchDragMove   the mouse dispatch
//   handleTouchEvent                                         the touch dispatch
//   gestureEvent                                             gestures
//   clipEvents                                               the older engine's clip events
//   stageEvent, keyboardEvent, orientationChanging/Changed   the newer engine's events
//   hasFocus, deliverKey                                     keyboard focus and text input
//   textCapture, updateLinkHover, hasTextSelection,
//   wantsSoftKeyboard                                        classic text fields
//   panRect, panStage                                        the stage pan
//   updateScreen                                             the render pass
//   safeFullScreen                                           the per-domain settings
//   useHandCursor                                            (real: the node's property)
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>
#include <functional>

namespace vello {

class CorePlayer;
class DisplayList;
class SObject;
struct GestureRecord;

namespace coreplayer {
struct TouchEventData;
}

namespace viewseams {

struct Hooks {
    std::function<bool(DisplayList&, int32_t code, int32_t x, int32_t y, int32_t buttons)> handleMouseEvent;
    std::function<bool(DisplayList&, SObject* hit, int32_t buttonState)> trackButton;
    std::function<void(int32_t x, int32_t y)> dragMove;
    std::function<void(int32_t id, int32_t x, int32_t y)> touchDragMove;
    std::function<bool(DisplayList&, const coreplayer::TouchEventData&)> handleTouchEvent;
    std::function<bool(DisplayList&, const GestureRecord&)> gestureEvent;
    std::function<void(int32_t bit)> clipEvents;
    std::function<void(DisplayList&, const char* type)> stageEvent;
    std::function<bool(DisplayList&, const char* type, int32_t charCode, int32_t keyCode, int32_t location)>
        keyboardEvent;
    std::function<bool(DisplayList&, int32_t before, int32_t after)> orientationChanging;
    std::function<void(DisplayList&, int32_t before, int32_t after)> orientationChanged;
    std::function<bool(DisplayList&)> hasFocus;
    std::function<bool(DisplayList&, int32_t x, int32_t y, bool release)> textCapture;
    std::function<bool(DisplayList&, SObject* hit)> wantsSoftKeyboard;
    std::function<render::SRECT(DisplayList&)> panRect;
    std::function<void(DisplayList&, int32_t dx, int32_t dy)> panStage;
    std::function<void(DisplayList&)> updateScreen;
    std::function<bool(CorePlayer&)> safeFullScreen;
    std::function<bool(SObject* node)> useHandCursor;
};

// The hooks of the process (tests set and clear them on the main thread).
Hooks& hooks();

// The newer engine's mouse event of `code` (1 move, 3 down, 4 up) at a stage point.
bool handleMouseEvent(CorePlayer& player, DisplayList& list, int32_t code, int32_t x, int32_t y, int32_t buttons);
// The button state machine with the hit node (or none) and the button state.
bool trackButton(DisplayList& list, SObject* hit, int32_t buttonState);
void dragMove(CorePlayer& player, int32_t x, int32_t y);
void touchDragMove(CorePlayer& player, int32_t id, int32_t x, int32_t y);
bool handleTouchEvent(CorePlayer& player, DisplayList& list, const coreplayer::TouchEventData& record);
bool gestureEvent(CorePlayer& player, DisplayList& list, const GestureRecord& record);
// The older engine's clip events of `bit` for every clip.
void clipEvents(CorePlayer& player, int32_t bit);
// "mouseLeave", "fullScreen", "fullScreenInteractive" or "render" on the list's stage.
void stageEvent(DisplayList& list, const char* type);
// "keyDown" or "keyUp" to the focused object or the stage; whether a listener
// prevented its default.
bool keyboardEvent(DisplayList& list, const char* type, int32_t charCode, int32_t keyCode, int32_t location);
bool orientationChanging(DisplayList& list, int32_t before, int32_t after);
void orientationChanged(DisplayList& list, int32_t before, int32_t after);
// Whether an object has keyboard focus.
bool hasFocus(DisplayList& list);
// A text field holding the pointer capture takes the point (extends its selection, or
// ends it with `release`); whether it handled it.
bool textCapture(DisplayList& list, int32_t x, int32_t y, bool release);
void updateLinkHover(DisplayList& list, int32_t x, int32_t y);
bool hasTextSelection(DisplayList& list);
// The object under a release, or the focused one, asks for the soft keyboard.
bool wantsSoftKeyboard(DisplayList& list, SObject* hit);
// The rectangle the stage may be panned in (empty: no pan), and a pan by a pointer offset.
render::SRECT panRect(DisplayList& list);
void panStage(DisplayList& list, int32_t dx, int32_t dy);
// Renders the list's dirty area into its display context.
void updateScreen(DisplayList& list);
// The per-domain setting "safefullscreen".
bool safeFullScreen(CorePlayer& player);
// The node's "useHandCursor" property (default true).
bool useHandCursor(CorePlayer& player, SObject* node);

} // namespace viewseams
} // namespace vello
