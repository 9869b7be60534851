// The link between a node and its script-3 display object, as the display list and the
// player use it: what a node's display object is and answers (its kind, the stage, its
// on-stage bookkeeping, its listeners and interaction bits), and a display object's node,
// list and flags. The display objects answer (api/display/DisplayObjectLink.cpp, and
// api/display/MovieClipObject.cpp for frame scripts): the player and the API libraries
// link as one group, so these are plain calls. Without a display object every question
// answers null, false or 0 and every notice does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Gelmo {
template <class T>
class WeakRefList;
}

namespace ovrik {
class ScriptObject;
class String;
class TryFrame;
}

namespace vello {

class DisplayList;
class SObject;

struct GestureRecord;

namespace coreplayer {
struct TouchEventData;
}

// --- A node's display object ---

// The script object bound to the node when it is a newer-engine object, else null.
ovrik::ScriptObject* scriptObjectOfNode(const SObject* node);
bool hasDisplayObject(const SObject* node);
// Whether it is a Shape, which takes its parent's timeline when added.
bool isShapeNode(const SObject* node);
// Whether it lies on a stage.
bool isNodeOnStage(const SObject* node);
// Its on-stage bookkeeping before "addedToStage".
void enterStage(SObject* node);
// The stage was rebuilt.
void stageInvalidated(SObject* node);
// The interaction bits the hit test reads (1 mouseEnabled, 2 mouseChildren, 4 button
// mode): a display object's own, all of them for an older movie's object; false when
// the node has no script object.
bool interactionFlagsOf(const SObject* node, uint32_t* bits);
// Adds the touch and gesture types listened to by the display objects of the subtree.
void countSubtreeListeners(const SObject* node, int32_t* touch, int32_t* gesture);
// The node is going: a display object still pointing at it lets go (its caller has
// checked that the bound object still lives).
void forgetNodeOfDisplayObject(SObject* node);
// A script-3 button node shows the state object of `state` (1 up, 2 over, 3 down, 4
// over while held outside; others up) as its one child; nothing for another node.
void showButtonStateObject(SObject* button, int32_t state);
// The node of a script-3 button's state object (0 hit test, 1 up, 2 over, 3 down), or
// null.
SObject* buttonStateNodeOf(const SObject* button, int32_t state);

// The node of a sprite's hit area, or null.
SObject* hitAreaNodeOf(const SObject* node);
// Whether any sprite holds a hit area now.
bool anyHitAreaSet();
// The named flags an interactive display object keeps in place of the older engine's
// members of those names, numbered as the display objects number them.
enum class InteractiveFlag : int32_t { UseHandCursor = 0, Enabled = 1, TrackAsMenu = 2, TabEnabled = 3 };
// The flag of the node's interactive display object, `fallback` until script sets it;
// false (and `value` untouched) when the node has none.
bool interactiveFlagOf(const SObject* node, InteractiveFlag flag, bool fallback, bool* value);
// Whether the node's display object is a Sprite, and then its button mode.
bool spriteButtonModeOf(const SObject* node, bool* buttonMode);

// --- A display object's node ---

// The bits of a display object's flag word the player reads.
inline constexpr uint32_t kDisplayQueuesChildrenAtOnce = 0x8;
inline constexpr uint32_t kDisplayMovieClip = 0x10;

// The node a display object stands for; null for another object.
SObject* nodeOfDisplayObject(const ovrik::ScriptObject* object);
// The display list of that node (a stage object's is its window).
DisplayList* displayListOfDisplayObject(const ovrik::ScriptObject* object);
bool isDisplayObjectOnStage(ovrik::ScriptObject* object);
// Its flag word; 0 for another object.
uint32_t displayFlagsOf(const ovrik::ScriptObject* object);
inline constexpr uint32_t kDisplayDoubleClickEnabled = 0x40;
inline constexpr uint32_t kDisplayNeedsSoftKeyboard = 0x80;

// --- Frame scripts (a clip's object answers; any other answers false and does nothing) ---

// Whether the node's display object has a frame script for its timeline's current frame.
bool hasFrameScriptForCurrentFrame(const SObject* node);
// Runs the script of the 0-based `frame`: an exception it throws is the clip's to
// report, so none leaves here. Answers whether the object has a goto waiting. A run of
// scripts shares `attempt`, the try frame they run in: entered when it is not the
// innermost frame (before the first script, and after one that threw), and left by the
// caller, inside the method frame it was entered in, after the last.
bool runFrameScript(SObject* node, int32_t frame, ovrik::TryFrame& attempt);
// Whether the object's frame script asked for a goto, and performing it.
bool hasPendingGoto(const SObject* node);
void runPendingGoto(SObject* node);

// --- Mouse input ---

// Appends the nodes of a display object's event path to `chain`: its own node first,
// then each parent out to the stage (or to where its events stop). Nothing for null or
// another object.
void appendEventPath(ovrik::ScriptObject* object, Gelmo::WeakRefList<SObject>* chain);
// A mouse event whose type is the player's name `typeIndex` (player/script3/PlayerTables.h),
// at the stage point in twips, not cancelable, dispatched to a display object;
// `dispatched` is set when a listener for the type was on its path. Whether a listener
// prevented its default; false for null or another object.
bool dispatchMouseEventTo(ovrik::ScriptObject* target, size_t typeIndex, bool bubbles, double stageX, double stageY,
                          ovrik::ScriptObject* related, int32_t clickCount, bool* dispatched);
// The same for a touch event of the finger `touch` (its stage point in twips).
bool dispatchTouchEventTo(ovrik::ScriptObject* target, size_t typeIndex, bool bubbles,
                          const coreplayer::TouchEventData& touch, ovrik::ScriptObject* related, bool* dispatched);

// --- Keyboard focus ---

// The focus events the player sends.
enum class FocusEventType { FocusIn, FocusOut, MouseFocusChange, KeyFocusChange };
// A FocusEvent of `type` dispatched to a display object, with its related object, shift
// state, key code and direction (null: the event's default); whether a listener
// prevented its default. False for null or another object.
bool dispatchFocusEventTo(ovrik::ScriptObject* target, FocusEventType type, bool bubbles, bool cancelable,
                          ovrik::ScriptObject* related, bool shift, int32_t keyCode, ovrik::String* direction);
// The "click" of a focused object activated from the keyboard, at the stage point in
// twips: bubbling, no related object, click count 0.
void dispatchKeyboardClickTo(ovrik::ScriptObject* target, double stageX, double stageY);
// The named flags the tab order reads of an interactive display object: "tabEnabled" (as
// set, else `fallback`) and "tabChildren" (true unless cleared). False when the node
// has no such object.
bool tabEnabledOf(const SObject* node, bool fallback, bool* value);
bool tabChildrenOf(const SObject* node, bool* value);

// The gesture event the record names (its kind one of the six gesture names of the
// player's table), bubbling, not cancelable, at its stage point in twips, to a display
// object; whether a listener prevented its default. `dispatched` (may be null) is set
// when an event went out. False for null, another object or another kind.
bool dispatchGestureEventTo(ovrik::ScriptObject* target, const GestureRecord& gesture, bool* dispatched);
// The stage's orientation event: the cancelable "orientationChanging" (`changing`) or
// "orientationChange", not bubbling, with the names of both orientations; whether a
// listener prevented its default. False for null or another object.
bool dispatchStageOrientationEventTo(ovrik::ScriptObject* stage, bool changing, const char* before,
                                     const char* after);

// --- Keys, text input and the soft keyboard ---

// The keyboard event "keyDown" (`down`, cancelable) or "keyUp" (not cancelable), bubbling,
// of a key's character code, key code and location, dispatched to a display object;
// whether a listener prevented its default. False for null or another object.
bool dispatchKeyboardEventTo(ovrik::ScriptObject* target, bool down, int32_t charCode, int32_t keyCode,
                             int32_t location);

// The "textInput" text event of `text` (bubbling, cancelable) dispatched to a display
// object; whether a listener prevented its default. False for null or another object.
bool dispatchTextInputTo(ovrik::ScriptObject* target, const std::u16string& text);
// The composition given to an interactive display object's own confirm operation
// (`preserveSelection` as the input method asks); nothing for another object.
void confirmCompositionOf(ovrik::ScriptObject* target, const std::u16string& text, bool preserveSelection);
// The soft keyboard's event of `kind` (0 "softKeyboardDeactivate", 1
// "softKeyboardActivate", 2 the cancelable "softKeyboardActivating"), bubbling, with its
// related object and the trigger "contentTriggered", dispatched to a display object;
// whether a listener prevented it. False for null or another object.
bool dispatchSoftKeyboardEventTo(ovrik::ScriptObject* target, int32_t kind, ovrik::ScriptObject* related);
// The stage of `list` takes the soft keyboard's rectangle in pixels as its
// softKeyboardRect; nothing without a stage object.
void setStageSoftKeyboardRect(DisplayList& list, int32_t x, int32_t y, int32_t width, int32_t height);

// A stage object the player made for `list` learns its display list (api/display's
// StageObject); another object ignores it.
void attachStageToDisplayList(ovrik::ScriptObject* stage, DisplayList* list);

} // namespace vello
