#include "api/display/StageObject.h"

#include "api/display/GeometryObject.h"
#include "api/display/WindowObject.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/DisplayView.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/FramePacing.h"
#include "player/host/PlayerChecks.h"
#include "player/host/StageOrientation.h"
#include "player/host/StageQuality.h"
#include "player/host/View.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ovrik {

namespace {

constexpr EnumEntry kScaleModes[] = {
    {"noBorder", int32_t(vello::DisplayList::kNoBorder)},
    {"exactFit", int32_t(vello::DisplayList::kExactFit)},
    {"noScale", int32_t(vello::DisplayList::kNoScale)},
    {"showAll", int32_t(vello::DisplayList::kShowAll)},
    {nullptr, 0},
};

// The display states, by the values the view's full-screen request is made of.
constexpr int32_t kNormal = 0;
constexpr int32_t kFullScreen = 1;
constexpr int32_t kFullScreenInteractive = 2;
constexpr EnumEntry kDisplayStates[] = {
    {"fullScreen", kFullScreen},
    {"fullScreenInteractive", kFullScreenInteractive},
    {"normal", kNormal},
    {nullptr, 0},
};

constexpr uint32_t kAlignMask = vello::DisplayList::kAlignLeft | vello::DisplayList::kAlignRight
                                | vello::DisplayList::kAlignTop | vello::DisplayList::kAlignBottom;

// The letters of `Stage.align`, in the order the getter writes them.
struct AlignLetter {
    char16_t letter;
    uint32_t flag;
};
constexpr AlignLetter kAlignLetters[] = {
    {u'T', vello::DisplayList::kAlignTop},
    {u'B', vello::DisplayList::kAlignBottom},
    {u'L', vello::DisplayList::kAlignLeft},
    {u'R', vello::DisplayList::kAlignRight},
};

// The frame rates a stage may be given, and the periods they run at (milliseconds).
constexpr double kLowestFrameRate = 0.01;
constexpr double kLongestFramePeriod = 100000;
constexpr double kHighestFrameRate = 1000;
constexpr double kShortestFramePeriod = 1;
constexpr double kMillisecondsPerSecond = 1000;

// A simulated full screen is a phone's portrait screen.
constexpr uint32_t kSimulatedScreenWidth = 320;
constexpr uint32_t kSimulatedScreenHeight = 480;

// Display quality levels as the player keeps them.
constexpr int32_t kQualityLow = 0;
constexpr int32_t kQualityMedium = 1;

// The redraw mode of a layout update that hands the dirty rectangles over.
constexpr int32_t kHandOverDirtyRects = 2;

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

const char* urlOf(const vello::SecurityContext* context)
{
    return context ? context->getUrl().m_url.c_str() : "";
}

vello::coreplayer::View* playerView(vello::DisplayList* list)
{
    return list ? dynamic_cast<vello::coreplayer::View*>(list->view) : nullptr;
}

// The text of a String, "" for null.
std::string textOf(String* value)
{
    const Utf8StringHolder text(value);
    return text.c_str() ? text.c_str() : "";
}

} // namespace

StageObject::~StageObject()
{
    Gelmo::GC::clearRC(&m_nativeWindow);
    Gelmo::GC::clearRC(&m_softKeyboardRect);
    Gelmo::GC::clearRC(&m_supportedOrientations);
    Gelmo::GC::clearRC(&m_stageVideos);
    Gelmo::GC::clearRC(&m_instanceSlots._stageVideos);
    m_displayList.set(gc(), this, nullptr);
}

// --- Made by the player ---

void StageObject::checkConstruction()
{
    PlayerToplevel* toplevel = toplevelOf(this);
    // A stage is only ever the player's: `new Stage()` in script always fails.
    if (PlayerAvmCore* core = playerCore())
        core->checkNativeConstruction(toplevel, toplevel->getPlayerClassTraits(playerglobal::cid::Stage));
    checkAbstractClass(playerglobal::cid::Stage);
}

void StageObject::constructStage()
{
    setSoftKeyboardRect(toplevelOf(this)->createRectangle(0, 0, 0, 0));
}

void StageObject::setDisplayList(vello::DisplayList* list)
{
    m_displayList.set(gc(), this, list);
}

void StageObject::setNativeWindow(ScriptObject* window)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_nativeWindow, window);
    if (auto* own = dynamic_cast<WindowObject*>(window))
        own->setStage(this);
}

void StageObject::setSoftKeyboardRect(ScriptObject* rect)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_softKeyboardRect, rect);
}

vello::CorePlayer* StageObject::player()
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
}

vello::SecurityContext* StageObject::ownerContext()
{
    vello::CorePlayer* own = player();
    if (!own)
        return nullptr;
    if (vello::SecurityContext* root = own->security().getRootSecurityContext())
        return root;
    return own->m_rootMovie ? own->m_rootMovie->securityContext : nullptr;
}

// --- The owner check and the focus ---

void StageObject::requireOwnerPermissions()
{
    PlayerToplevel* toplevel = toplevelOf(this);
    vello::SecurityContext* caller = toplevel->getCurrentSecurityContext();
    vello::SecurityContext* owner = ownerContext();
    // The root movie's own code owns the stage, also in a player whose movies have no
    // security context yet.
    if (caller == owner || (caller && caller->canAccess(owner, true)))
        return;
    AvmCore* core = this->core();
    ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxStageDenied,
                           core->newStringUTF8OrEmpty(urlOf(caller)), core->newStringUTF8OrEmpty(urlOf(owner)));
}

// Bit 8 of a display object's flag word, the mark that ends an event path, also keeps
// the object from `Stage.focus`.
constexpr uint32_t kHiddenFromFocus = DisplayObject::kEventBoundary;

ScriptObject* StageObject::get_focus()
{
    vello::DisplayList* const list = displayList();
    vello::SObject* const focused = list ? list->scriptFocusNode() : nullptr;
    DisplayObject* const object = focused ? DisplayObject::ofNode(focused) : nullptr;
    if (!object || (object->m_displayFlags & kHiddenFromFocus))
        return nullptr;
    vello::SecurityContext* const caller = toplevelOf(this)->getCurrentSecurityContext();
    vello::SecurityContext* const owner = object->getSecurityContext();
    if (caller != owner && !(caller && caller->canAccess(owner, true)))
        return nullptr;
    return object;
}

bool StageObject::isFocusInaccessible()
{
    vello::DisplayList* const list = displayList();
    vello::SObject* const focused = list ? list->scriptFocusNode() : nullptr;
    DisplayObject* const object = focused ? DisplayObject::ofNode(focused) : nullptr;
    if (!object)
        return false;
    vello::SecurityContext* const caller = toplevelOf(this)->getCurrentSecurityContext();
    vello::SecurityContext* const owner = object->getSecurityContext();
    return caller != owner && !(caller && caller->canAccess(owner, true));
}

void StageObject::_assignFocus(InteractiveObject* object, String* direction)
{
    vello::DisplayList* list = displayList();
    vello::CorePlayer* own = player();
    if (!list || !own)
        return;
    list->assignFocus(object ? object->node() : nullptr, vello::DisplayList::kFocusByScript, false, direction);
    uint8_t& flags = own->pointer().m_keyFocusFlags;
    if (flags & vello::PointerState::kKeyDispatching)
        flags |= vello::PointerState::kFocusMovedByScript;
}

bool StageObject::get_stageFocusRect()
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    return list && list->focusRectEnabled != 0;
}

void StageObject::set_stageFocusRect(bool on)
{
    requireOwnerPermissions();
    if (vello::DisplayList* list = displayList())
        list->focusRectEnabled = on ? 1 : 0;
}

bool StageObject::get_showDefaultContextMenu()
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    return list && list->showDefaultMenu != 0;
}

void StageObject::set_showDefaultContextMenu(bool value)
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    if (!list || (list->showDefaultMenu != 0) == value)
        return;
    list->showDefaultMenu = value ? 1 : 0;
    if (vello::CorePlayer* own = player())
        own->hostCommand("FSCommand:showmenu", value ? "true" : "false", false);
}

void StageObject::invalidate()
{
    vello::SecurityContext* caller = toplevelOf(this)->getCurrentSecurityContext();
    if (vello::DisplayList* list = displayList())
        list->requestRender(caller);
}

bool StageObject::checkChildAt(int32_t index, const char* member)
{
    PlayerToplevel* toplevel = toplevelOf(this);
    auto* child = dynamic_cast<EventDispatcherObject*>(childAt(index));
    if (!child)
        return false;
    vello::SecurityContext* caller = toplevel->getCurrentSecurityContext();
    vello::SecurityContext* childContext = child->getSecurityContext();
    // A child no code made belongs to no security context, and nothing keeps it from
    // the caller.
    if (!childContext || (caller && caller->canAccess(childContext, true)))
        return true;
    AvmCore* core = this->core();
    ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxObjectAccessDenied,
                           core->newStringLatin1(member), core->newStringUTF8OrEmpty(urlOf(caller)),
                           core->newStringUTF8OrEmpty(urlOf(childContext)));
}

bool StageObject::requirePermissionForRemoveChildAt(int32_t index)
{
    return checkChildAt(index, "Stage.removeChildAt");
}

void StageObject::requirePermissionForSwapChildrenAt(int32_t index1, int32_t index2)
{
    if (checkChildAt(index1, "Stage.swapChildrenAt"))
        checkChildAt(index2, "Stage.swapChildrenAt");
}

// --- Layout, size, quality and rate ---

void StageObject::setLayoutBits(uint32_t mask, uint32_t bits)
{
    vello::DisplayList* list = displayList();
    if (!list || (list->stageFlags & mask) == bits)
        return;
    list->stageFlags = (list->stageFlags & ~mask) | bits;
    list->updateStageLayout(kHandOverDirtyRects);
}

String* StageObject::get_scaleMode()
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    const uint32_t mode = list ? list->stageFlags & vello::DisplayList::kScaleModeMask : vello::DisplayList::kShowAll;
    return toplevelOf(this)->enumStringFromValue(kScaleModes, "scaleMode", int32_t(mode));
}

void StageObject::set_scaleMode(String* value)
{
    requireOwnerPermissions();
    const int32_t mode = toplevelOf(this)->enumValueFromString(kScaleModes, "scaleMode", value);
    setLayoutBits(vello::DisplayList::kScaleModeMask, uint32_t(mode));
}

String* StageObject::get_align()
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    const uint32_t flags = list ? list->stageFlags : 0;
    char16_t text[4];
    int32_t length = 0;
    for (const AlignLetter& entry : kAlignLetters) {
        if (flags & entry.flag)
            text[length++] = entry.letter;
    }
    return core()->newStringUTF16(text, length);
}

void StageObject::set_align(String* value)
{
    requireOwnerPermissions();
    toplevelOf(this)->checkNull(value, "align");
    uint32_t flags = 0;
    for (int32_t i = 0; i < value->length(); ++i) {
        char16_t unit = value->charCodeAt(i);
        // Lower-case letters count as capitals.
        if (unit > 0x60)
            unit = char16_t(unit - 0x20);
        for (const AlignLetter& entry : kAlignLetters) {
            if (unit == entry.letter)
                flags |= entry.flag;
        }
    }
    setLayoutBits(kAlignMask, flags);
}

int32_t StageObject::get_stageWidth()
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    vello::CorePlayer* own = player();
    if (!list || !own)
        return 0;
    if (own->version().currentSwfVersion() >= 10 && list->stageWidth != 0)
        return list->stageWidth;
    if (!list->view)
        return 0;
    const render::SRECT shown = list->view->stageRect();
    return shown.xmax - shown.xmin;
}

int32_t StageObject::get_stageHeight()
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    vello::CorePlayer* own = player();
    if (!list || !own)
        return 0;
    if (own->version().currentSwfVersion() >= 10 && list->stageHeight != 0)
        return list->stageHeight;
    if (!list->view)
        return 0;
    const render::SRECT shown = list->view->stageRect();
    return shown.ymax - shown.ymin;
}

void StageObject::set_stageWidth(int32_t width)
{
    vello::DisplayList* list = displayList();
    if (width <= 0 || !list || (list->view && list->view->isFullScreen()))
        return;
    requestStageSize(width, get_stageHeight(), 0);
}

void StageObject::set_stageHeight(int32_t height)
{
    vello::DisplayList* list = displayList();
    if (height <= 0 || !list || (list->view && list->view->isFullScreen()))
        return;
    requestStageSize(get_stageWidth(), height, 1);
}

void StageObject::requestStageSize(int32_t width, int32_t height, int32_t flag)
{
    requireOwnerPermissions();
    vello::DisplayList* list = displayList();
    vello::CorePlayer* own = player();
    if (!list || !own)
        return;
    own->requestWindowSize(list->windowHandle, width, height, flag);
    list->updateStageSize();
}

String* StageObject::get_quality()
{
    requireOwnerPermissions();
    vello::CorePlayer* own = player();
    const vello::StageState* stage = own ? &own->stage() : nullptr;
    const char* name = "HIGH";
    if (!stage || stage->m_quality == kQualityMedium)
        name = "MEDIUM";
    else if (stage->m_quality == kQualityLow)
        name = "LOW";
    else if (stage->m_bestQuality)
        name = "BEST";
    return core()->newStringLatin1(name);
}

void StageObject::set_quality(String* value)
{
    requireOwnerPermissions();
    toplevelOf(this)->checkNull(value, "quality");
    const Utf8StringHolder text(value);
    if (vello::CorePlayer* own = player())
        own->stageQuality().setQualityByName(text.c_str());
}

double StageObject::get_frameRate()
{
    vello::CorePlayer* own = player();
    return own && own->m_rootMovie ? own->m_rootMovie->frameRate : 0;
}

void StageObject::set_frameRate(double rate)
{
    requireOwnerPermissions();
    // A rate that is no number would leave the movie running as fast as the machine
    // allows while reading back NaN: it changes nothing.
    vello::CorePlayer* own = player();
    if (std::isnan(rate) || !own || !own->m_rootMovie)
        return;
    double period = 0;
    if (rate <= 0) {
        rate = kLowestFrameRate;
        period = kLongestFramePeriod;
    } else if (rate >= kHighestFrameRate) {
        rate = kHighestFrameRate;
        period = kShortestFramePeriod;
    } else {
        period = kMillisecondsPerSecond / rate;
    }
    own->framePacing().stopFrameTimer();
    own->m_rootMovie->frameRate = rate;
    own->m_rootMovie->framePeriod = period;
    own->framePacing().startFrameTimerAtMovieRate();
}

bool StageObject::get_wmodeGPU()
{
    vello::CorePlayer* own = player();
    return own && own->stage().renderMode() == vello::coreplayer::Surface::kGpuWindowMode;
}

String* StageObject::get_colorCorrectionSupport()
{
    return core()->newStringLatin1("notSupported");
}

String* StageObject::get_simulatedDisplayState()
{
    requireOwnerPermissions();
    return nullptr;
}

void StageObject::set_simulatedDisplayState(String*)
{
    requireOwnerPermissions();
}

uint32_t StageObject::get_simulatedFullScreenWidth()
{
    requireOwnerPermissions();
    return kSimulatedScreenWidth;
}

uint32_t StageObject::get_simulatedFullScreenHeight()
{
    requireOwnerPermissions();
    return kSimulatedScreenHeight;
}

ScriptObject* StageObject::get_simulatedFullScreenSourceRect()
{
    requireOwnerPermissions();
    return toplevelOf(this)->createRectangle(0, 0, int32_t(kSimulatedScreenWidth), int32_t(kSimulatedScreenHeight));
}

// --- Display state and full screen ---

vello::coreplayer::View* StageObject::view()
{
    return playerView(displayList());
}

vello::coreplayer::View* StageObject::rootView()
{
    vello::CorePlayer* own = player();
    return own ? playerView(own->mainDisplayList()) : nullptr;
}

String* StageObject::get_displayState()
{
    requireOwnerPermissions();
    vello::coreplayer::View* shown = view();
    int32_t state = kNormal;
    if (shown && shown->isFullScreen())
        state = shown->isFullScreenInteractive() ? kFullScreenInteractive : kFullScreen;
    return toplevelOf(this)->enumStringFromValue(kDisplayStates, "displayState", state);
}

void StageObject::set_displayState(String* value)
{
    requireOwnerPermissions();
    PlayerToplevel* toplevel = toplevelOf(this);
    const int32_t state = toplevel->enumValueFromString(kDisplayStates, "displayState", value);
    vello::CorePlayer* own = player();
    if (!own)
        return;
    if (state != kNormal) {
        if (own->isSettingsDialogVisible())
            ErrorClass::throwError(toplevel->securityErrorClass(), errors::kFullScreenSettingsVisible);
        const vello::SecurityContext* caller = toplevel->getCurrentSecurityContext();
        const vello::CoreGlobals* globals = own->globals();
        if ((globals && globals->isFullScreenDisabledFor(caller)) || !own->checks().isTrustedCaller(caller))
            ErrorClass::throwError(toplevel->securityErrorClass(), errors::kFullScreenNotAllowed);
    }
    if (vello::coreplayer::View* shown = view())
        shown->setFullScreen(state != kNormal, state == kFullScreenInteractive);
}

void StageObject::desktop_set_displayState(String* value)
{
    auto* window = dynamic_cast<WindowObject*>(m_nativeWindow);
    if (!window || window->isClosed()) {
        PlayerToplevel* toplevel = toplevelOf(this);
        playerCore()->throwPlayerError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                                       errors::kWindowClosed);
    }
    set_displayState(value);
}

bool StageObject::get_allowsFullScreen()
{
    // The player always supports full screen; only the configuration can take it away.
    vello::CorePlayer* own = player();
    const vello::CoreGlobals* globals = own ? own->globals() : nullptr;
    return !(globals && globals->isFullScreenDisabledFor(nullptr));
}

uint32_t StageObject::fullScreenSize(bool width)
{
    requireOwnerPermissions();
    vello::CorePlayer* own = player();
    vello::coreplayer::View* shown = view();
    if (!own || !shown)
        return 0;
    int32_t w = 0;
    int32_t h = 0;
    own->getScreenPixelSize(&w, &h);
    const int32_t shorter = std::min(w, h);
    const int32_t longer = std::max(w, h);
    switch (shown->fullScreenAspect()) {
    case vello::coreplayer::View::kAspectAsScreen:
        break;
    case vello::coreplayer::View::kAspectPortrait:
        w = shorter;
        h = longer;
        break;
    case vello::coreplayer::View::kAspectLandscape:
        w = longer;
        h = shorter;
        break;
    default:
        return 0;
    }
    return uint32_t(width ? w : h);
}

ScriptObject* StageObject::get_fullScreenSourceRect()
{
    requireOwnerPermissions();
    vello::CorePlayer* own = player();
    if (!own)
        return nullptr;
    const render::SRECT& source = own->stage().m_fullScreenSourceRect;
    if (render::rectIsEmpty(source))
        return nullptr;
    return toplevelOf(this)->createRectangle(source.xmin, source.ymin, source.xmax - source.xmin,
                                             source.ymax - source.ymin);
}

void StageObject::set_fullScreenSourceRect(RectangleObject* value)
{
    requireOwnerPermissions();
    render::SRECT source = vello::StageState::kEmptyStageRect;
    if (value) {
        rectFromRectangleObject(source, value);
        if (source.xmin > source.xmax || source.ymin > source.ymax)
            source = vello::StageState::kEmptyStageRect;
    }
    if (vello::CorePlayer* own = player())
        own->stageQuality().setFullScreenSourceRect(source.xmin, source.xmax, source.ymin, source.ymax);
}

// --- Orientation ---

String* StageObject::get_orientation()
{
    vello::coreplayer::View* shown = rootView();
    return core()->internConstantString(vello::interfaceOrientationName(shown ? shown->getOrientation() : 0));
}

String* StageObject::get_deviceOrientation()
{
    vello::coreplayer::View* shown = rootView();
    return core()->internConstantString(vello::deviceOrientationName(shown ? shown->getDeviceOrientation() : 0));
}

void StageObject::set__orientation(String* value)
{
    if (vello::coreplayer::View* shown = rootView())
        shown->setOrientation(vello::interfaceOrientationFromName(textOf(value)));
}

void StageObject::set__aspectRatio(String* value)
{
    if (vello::coreplayer::View* shown = rootView())
        shown->setAspectRatio(vello::aspectRatioOrientation(textOf(value)));
}

bool StageObject::get_autoOrients()
{
    vello::coreplayer::View* shown = rootView();
    return shown && shown->getAutoOrients();
}

void StageObject::setAutoOrients(bool value)
{
    if (vello::coreplayer::View* shown = rootView())
        shown->setAutoOrients(value);
}

ScriptObject* StageObject::get_stageVideos()
{
    if (m_stageVideos)
        return m_stageVideos;
    auto* const toplevel = PlayerToplevel::of(this);
    ObjectVectorObject* made =
        VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(playerglobal::cid::StageVideo), 0);
    Gelmo::GC::writeBarrierRC(gc(), this, &m_stageVideos, made);
    return made;
}

ScriptObject* StageObject::get_supportedOrientations()
{
    if (m_supportedOrientations)
        return m_supportedOrientations;
    vello::coreplayer::View* shown = rootView();
    std::vector<int32_t> codes;
    if (!shown || !shown->getSupportedOrientations(&codes))
        return nullptr;
    Toplevel* toplevel = toplevelOf(this);
    ObjectVectorObject* names = VectorClass::of(toplevel)->newVector(toplevel->stringClass(), uint32_t(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i) {
        String* name = core()->internConstantString(vello::interfaceOrientationName(codes[i]));
        names->setUintProperty(uint32_t(i), stringAtom(name));
    }
    Gelmo::GC::writeBarrierRC(gc(), this, &m_supportedOrientations, names);
    return names;
}

} // namespace ovrik

namespace vello {

void attachStageToDisplayList(ovrik::ScriptObject* stage, DisplayList* list)
{
    if (auto* own = dynamic_cast<ovrik::StageObject*>(stage))
        own->setDisplayList(list);
}

void setStageSoftKeyboardRect(DisplayList& list, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto* const stage = dynamic_cast<ovrik::StageObject*>(scriptObjectOfNode(list.root.value()));
    if (stage)
        stage->setSoftKeyboardRect(ovrik::toplevelOf(stage)->createRectangle(x, y, width, height));
}

} // namespace vello
