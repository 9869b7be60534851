// The Stage natives (id 666) of the native table.
#include "avm1/builtins/StageNatives.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/display/StageState.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerWindow.h"
#include "player/host/StageQuality.h"
#include "player/host/View.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptPaths.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace vello {

namespace {

constexpr uint32_t kStageFamily = 666;

enum StageMethod : uint32_t {
    kGetScaleMode = 1,
    kSetScaleMode = 2,
    kGetAlign = 3,
    kSetAlign = 4,
    kGetWidth = 5,
    kGetHeight = 7,
    kGetShowMenu = 9,
    kSetShowMenu = 10,
    kGetDisplayState = 11,
    kSetDisplayState = 12,
    kGetSourceRect = 100,
    kSetSourceRect = 101,
    kScreenSizeFirst = 102,
    kScreenSizeSecond = 104,
    kIsKeyWindow = 106,
};

constexpr int32_t kLayoutReason = 2;
constexpr uint32_t kAlignMask = DisplayList::kAlignLeft | DisplayList::kAlignRight | DisplayList::kAlignTop
    | DisplayList::kAlignBottom;
constexpr const char* kScaleModeNames[] = {"showAll", "noBorder", "exactFit", "noScale"};

void ownRelayout(DisplayList& list, int32_t reason)
{
    list.updateStageLayout(reason);
}

StageRelayout g_relayout = &ownRelayout;

// The stage a call acts on: the calling timeline's display list, else the root movie's.
DisplayList* stageOf(NativeCallInfo* call, CorePlayer& player)
{
    SObject* const node = call->m_thread ? timelineNode(call->m_thread) : nullptr;
    if (DisplayList* const list = node ? node->getDisplayList() : nullptr)
        return list;
    DisplayTimeline* const root = player.rootPlayer();
    return root ? root->display : nullptr;
}

coreplayer::View* viewOf(DisplayList& list)
{
    return dynamic_cast<coreplayer::View*>(list.view);
}

bool equalsIgnoringCase(const char* text, const char* wanted)
{
    for (; *text && *wanted; ++text, ++wanted) {
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*wanted)))
            return false;
    }
    return *text == *wanted;
}

void giveText(NativeCallInfo* call, CorePlayer& player, const char* text)
{
    call->m_result.setCString(player, text, player.version().currentSwfVersion());
}

void setScaleMode(NativeCallInfo* call, CorePlayer& player, DisplayList& list)
{
    const OwnedCString text(player.scriptConversions().toString(call->m_argv[0]));
    if (!text)
        return;
    uint32_t mode = DisplayList::kShowAll;
    for (uint32_t candidate = DisplayList::kNoBorder; candidate <= DisplayList::kNoScale; ++candidate) {
        if (equalsIgnoringCase(text.get(), kScaleModeNames[candidate]))
            mode = candidate;
    }
    if ((list.stageFlags & DisplayList::kScaleModeMask) == mode)
        return;
    list.stageFlags = (list.stageFlags & ~DisplayList::kScaleModeMask) | mode;
    g_relayout(list, kLayoutReason);
}

void getAlign(NativeCallInfo* call, CorePlayer& player, const DisplayList& list)
{
    std::string letters;
    if (list.stageFlags & DisplayList::kAlignLeft)
        letters += 'L';
    if (list.stageFlags & DisplayList::kAlignTop)
        letters += 'T';
    if (list.stageFlags & DisplayList::kAlignRight)
        letters += 'R';
    if (list.stageFlags & DisplayList::kAlignBottom)
        letters += 'B';
    giveText(call, player, letters.c_str());
}

void setAlign(NativeCallInfo* call, CorePlayer& player, DisplayList& list)
{
    const OwnedCString text(player.scriptConversions().toString(call->m_argv[0]));
    if (!text)
        return;
    uint32_t flags = 0;
    for (const char* c = text.get(); *c; ++c) {
        switch (std::toupper(static_cast<unsigned char>(*c))) {
        case 'L':
            flags |= DisplayList::kAlignLeft;
            break;
        case 'T':
            flags |= DisplayList::kAlignTop;
            break;
        case 'R':
            flags |= DisplayList::kAlignRight;
            break;
        case 'B':
            flags |= DisplayList::kAlignBottom;
            break;
        default:
            break;
        }
    }
    if ((list.stageFlags & kAlignMask) == flags)
        return;
    list.stageFlags = (list.stageFlags & ~kAlignMask) | flags;
    g_relayout(list, kLayoutReason);
}

void setShowMenu(NativeCallInfo* call, CorePlayer& player, DisplayList& list)
{
    const bool show = player.scriptConversions().toBoolean(call->m_argv[0]);
    if ((list.showDefaultMenu != 0) == show)
        return;
    list.showDefaultMenu = show ? 1 : 0;
    player.hostCommand("FSCommand:showmenu", show ? "true" : "false", false);
}

void setDisplayState(NativeCallInfo* call, CorePlayer& player, coreplayer::View* view)
{
    const OwnedCString text(player.scriptConversions().toString(call->m_argv[0]));
    if (!text || !view)
        return;
    if (equalsIgnoringCase(text.get(), "fullScreen")) {
        const CoreGlobals* const globals = player.globals();
        const SecurityContext* const root = player.security().getRootSecurityContext();
        if (!player.stage().m_fullScreenAllowed || player.isSettingsDialogVisible()
            || (globals && globals->isFullScreenDisabledFor(root)))
            return;
        view->setFullScreen(true, false);
    } else if (equalsIgnoringCase(text.get(), "normal")) {
        view->setFullScreen(false, false);
    }
}

void getSourceRect(NativeCallInfo* call, CorePlayer& player)
{
    const render::SRECT& source = player.stage().m_fullScreenSourceRect;
    if (render::rectIsEmpty(source)) {
        call->m_result.setNull();
        return;
    }
    call->m_result.setNewObject(player);
    const ScriptAtom made = call->m_result.unboxed();
    ScriptObject* const object = made.kind() == ScriptAtom::kObject ? made.object() : nullptr;
    if (!object)
        return;
    object->setNumberMemberByName("xMin", source.xmin);
    object->setNumberMemberByName("xMax", source.xmax);
    object->setNumberMemberByName("yMin", source.ymin);
    object->setNumberMemberByName("yMax", source.ymax);
}

void setSourceRect(NativeCallInfo* call, CorePlayer& player, coreplayer::View* view)
{
    if (view && view->isFullScreen())
        return;
    render::SRECT source = StageState::kEmptyStageRect;
    if (!player.readRectObject(call->m_argv[0].unboxed(), &source))
        source = StageState::kEmptyStageRect;
    if (source.xmax < source.xmin || source.ymax < source.ymin)
        source = StageState::kEmptyStageRect;
    player.stageQuality().setFullScreenSourceRect(source.xmin, source.xmax, source.ymin, source.ymax);
}

void screenSize(NativeCallInfo* call, CorePlayer& player, coreplayer::View* view, bool first)
{
    int32_t width = 0;
    int32_t height = 0;
    player.getScreenPixelSize(&width, &height);
    const int32_t larger = std::max(width, height);
    const int32_t smaller = std::min(width, height);
    int32_t value;
    switch (view ? view->fullScreenAspect() : coreplayer::View::kAspectAsScreen) {
    case coreplayer::View::kAspectAsScreen:
        value = first ? height : width;
        break;
    case coreplayer::View::kAspectPortrait:
        value = first ? larger : smaller;
        break;
    case coreplayer::View::kAspectLandscape:
        value = first ? smaller : larger;
        break;
    default:
        return;
    }
    call->m_result.setInt(value, player);
}

} // namespace

void setStageRelayout(StageRelayout relayout)
{
    g_relayout = relayout ? relayout : &ownRelayout;
}

void stageNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    DisplayList* const list = stageOf(call, player);
    if (!list)
        return;
    coreplayer::View* const view = viewOf(*list);
    const bool argument = call->m_argc >= 1;
    switch (call->m_index) {
    case kGetScaleMode: {
        const uint32_t mode = list->stageFlags & DisplayList::kScaleModeMask;
        giveText(call, player, mode <= DisplayList::kNoScale ? kScaleModeNames[mode] : "");
        break;
    }
    case kSetScaleMode:
        if (argument)
            setScaleMode(call, player, *list);
        break;
    case kGetAlign:
        getAlign(call, player, *list);
        break;
    case kSetAlign:
        if (argument)
            setAlign(call, player, *list);
        break;
    case kGetWidth:
        call->m_result.setInt(list->stageWidth, player);
        break;
    case kGetHeight:
        call->m_result.setInt(list->stageHeight, player);
        break;
    case kGetShowMenu:
        call->m_result.setBoolean(list->showDefaultMenu != 0);
        break;
    case kSetShowMenu:
        if (argument)
            setShowMenu(call, player, *list);
        break;
    case kGetDisplayState:
        if (view)
            giveText(call, player, view->isFullScreen() ? "fullScreen" : "normal");
        break;
    case kSetDisplayState:
        if (argument)
            setDisplayState(call, player, view);
        break;
    case kGetSourceRect:
        getSourceRect(call, player);
        break;
    case kSetSourceRect:
        if (argument)
            setSourceRect(call, player, view);
        break;
    case kScreenSizeFirst:
    case kScreenSizeSecond:
        screenSize(call, player, view, call->m_index == kScreenSizeFirst);
        break;
    case kIsKeyWindow: {
        coreplayer::Window* const window = player.initialPlatformWindow();
        call->m_result.setBoolean(window && window->isActive());
        break;
    }
    default:
        break;
    }
}

void installStageNatives()
{
    NativeDispatchTable::install(kStageFamily, &stageNatives);
}

} // namespace vello
