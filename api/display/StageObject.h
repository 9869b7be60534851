// The native half of vello.display.Stage: the root of one display list as scripts see it.
// The owner check that guards most members (the caller must reach the root movie's
// security context), the focus members, the render request of `invalidate`, the two
// child-permission checks the compiled child members call, the layout, size, quality and
// frame-rate members over the stage's display list and the player, the display state
// over the view of the stage's display list (full screen asked for only by trusted or
// user-invoked code), the full-screen size and source rectangle, and the orientation
// members over the view of the root movie's display list, whose client answers in
// orientation codes.
#pragma once

#include "api/display/ContainerObject.h"
#include "api/display-compiled/playerglobal_slots.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class DisplayList;
class SecurityContext;
namespace coreplayer {
class View;
} // namespace coreplayer
} // namespace vello

namespace ovrik {

class RectangleObject;

class StageClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The interface's orientation follows the device.
    bool get_supportsOrientationChange() { return true; }

    playerglobal::slots::Stage_class m_slots;
};

class StageObject : public ContainerObject {
public:
    using ContainerObject::ContainerObject;
    ~StageObject() override;

    // --- Made by the player ---

    // The construction checks, before the container's part: ArgumentError
    // CantInstantiate unless the player constructs the stage, and for a script class
    // derived from Stage.
    void checkConstruction();
    // After the container's part: the soft keyboard rectangle starts as (0, 0, 0, 0).
    void constructStage();
    // The display list the stage is the root of; set once, right after construction.
    void setDisplayList(vello::DisplayList* list);
    vello::DisplayList* displayList() const { return m_displayList.value(); }
    // The stage's native window object (counted); a window is told its stage.
    void setNativeWindow(ScriptObject* window);
    // The view replaces the soft keyboard rectangle when the keyboard moves (counted).
    void setSoftKeyboardRect(ScriptObject* rect);

    // --- The owner check and the focus ---

    // SecurityError NoSecurityContext without running code; SecurityError
    // SandboxStageDenied, with both URLs, when the caller may not reach the root movie.
    void requireOwnerPermissions();
    // The object of the display list's focused node, when the calling code may reach
    // it and it is not hidden from the focus (bit 8 of its flag word); else null.
    ScriptObject* get_focus();
    void set_focus(InteractiveObject* newFocus) { _assignFocus(newFocus, nullptr); }
    // The object's node takes the display list's focus, by script; a key being
    // dispatched then moves the focus no further.
    void _assignFocus(InteractiveObject* object, String* direction);
    // Whether the calling code may not reach the object of the display list's focused
    // node (a refusal is reported); false while nothing, or a node without an object,
    // has the focus. The mark that hides an object from `focus` plays no part.
    bool isFocusInaccessible();
    bool get_stageFocusRect();
    void set_stageFocusRect(bool on);
    bool get_showDefaultContextMenu();
    // A change is told to the host as "FSCommand:showmenu" with "true" or "false".
    void set_showDefaultContextMenu(bool value);
    // The running code asks for a "render" at the next display update.
    void invalidate();
    // RangeError IndexOutOfBounds outside the children; false for a child without an
    // object; true when the caller reaches the child; SecurityError
    // SandboxObjectAccessDenied otherwise.
    bool requirePermissionForRemoveChildAt(int32_t index);
    // The same for both children, the first refusal raising; a child without an object
    // ends the check.
    void requirePermissionForSwapChildrenAt(int32_t index1, int32_t index2);

    // --- Layout, size, quality and rate ---

    String* get_scaleMode();
    // TypeError NullArgument, ArgumentError InvalidEnumValue, both naming "scaleMode".
    void set_scaleMode(String* value);
    String* get_align();
    // TypeError NullArgument naming "align"; letters other than T, B, L and R (in either
    // case) are ignored.
    void set_align(String* value);
    int32_t get_stageWidth();
    int32_t get_stageHeight();
    void set_stageWidth(int32_t width);
    void set_stageHeight(int32_t height);
    // The host's window-resize request, then the size refresh.
    void requestStageSize(int32_t width, int32_t height, int32_t flag);
    String* get_quality();
    // TypeError NullArgument naming "quality"; an unknown name changes nothing.
    void set_quality(String* value);
    double get_frameRate();
    // Clamped to 0.01 … 1000 frames a second; the frame timer restarts at the new period.
    void set_frameRate(double rate);
    bool get_wmodeGPU();
    String* get_colorCorrection() { return nullptr; }
    void set_colorCorrection(String*) {}
    String* get_colorCorrectionSupport();
    ScriptObject* get_softKeyboardRect() { return m_softKeyboardRect; }
    ScriptObject* get__nativeWindow() { return nullptr; }
    String* get_simulatedDisplayState();
    void set_simulatedDisplayState(String* value);
    uint32_t get_simulatedFullScreenWidth();
    uint32_t get_simulatedFullScreenHeight();
    ScriptObject* get_simulatedFullScreenSourceRect();
    void set_simulatedFullScreenSourceRect(RectangleObject*) {}

    // --- Display state and full screen ---

    // "normal", "fullScreen" or "fullScreenInteractive", as the view is now.
    String* get_displayState();
    // TypeError NullArgument and ArgumentError InvalidEnumValue naming "displayState".
    // Full screen needs code the player trusts or a running mouse or key handler, and the
    // configuration's consent: SecurityError FullScreenNotAllowed otherwise (and
    // FullScreenSettingsVisible while the host shows its settings). "normal" needs only
    // the owner check.
    void set_displayState(String* value);
    // IllegalOperationError WindowClosed without an open native window, which a stage of
    // this platform never has.
    void desktop_set_displayState(String* value);
    // False when the configuration disables full screen.
    bool get_allowsFullScreen();
    // The screen in pixels, by the view's full-screen aspect (0 by 0 for an unknown one).
    uint32_t get_fullScreenWidth() { return fullScreenSize(true); }
    uint32_t get_fullScreenHeight() { return fullScreenSize(false); }
    // Null while the player's rectangle is empty.
    ScriptObject* get_fullScreenSourceRect();
    // In whole pixels, halves to even; null, or corners out of order, empty it. The
    // player cuts a side longer than 2879 pixels to 2880.
    void set_fullScreenSourceRect(RectangleObject* value);

    // --- Orientation: the view of the root movie's display list, whatever the stage ---

    // The stage view's orientation and the device's, by name ("unknown" without a view).
    String* get_orientation();
    String* get_deviceOrientation();
    // A name outside the table asks for orientation 0 (unknown).
    void set__orientation(String* value);
    // "landscape" asks for landscape right, anything else for portrait.
    void set__aspectRatio(String* value);
    bool get_autoOrients();
    void setAutoOrients(bool value);
    // The orientations the view supports, by name: one vector, made on the first read and
    // kept, so changes a script makes to it are seen by later reads. Null when the view
    // names none.
    ScriptObject* get_supportedOrientations();
    // The stage's videos: one empty vector of StageVideo, made on the first read and kept.
    ScriptObject* get_stageVideos();

    // The class's own slot (`_stageVideos`, counted), which nothing assigns.
    playerglobal::slots::Stage_instance m_instanceSlots{};

private:
    vello::CorePlayer* player();
    // The root movie's security context: the owner of every stage.
    vello::SecurityContext* ownerContext();
    // The child's object at `index` (RangeError outside the children), checked for the
    // caller under `member`; false when the child has none.
    bool checkChildAt(int32_t index, const char* member);
    // Stores the scale mode or alignment bits of the layout word and lays the stage out.
    void setLayoutBits(uint32_t mask, uint32_t bits);
    // The player's view of the stage's display list, and of the root movie's; null
    // without one.
    vello::coreplayer::View* view();
    vello::coreplayer::View* rootView();
    uint32_t fullScreenSize(bool width);

    // Counted.
    ScriptObject* m_nativeWindow = nullptr;
    ScriptObject* m_softKeyboardRect = nullptr;
    ScriptObject* m_supportedOrientations = nullptr;
    ScriptObject* m_stageVideos = nullptr;
    // Not counted: the display list outlives its stage's link to it.
    Gelmo::WriteBarrier<vello::DisplayList> m_displayList;
};

inline ScriptObject* StageClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) StageObject(ivtable, prototype);
}

} // namespace ovrik
