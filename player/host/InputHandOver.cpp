#include "player/host/InputHandOver.h"

#include "player/host/CorePlayer.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerSupport.h"
#include "player/host/ShellUtilities.h"
#include "player/host/StageView.h"
#include "player/host/View.h"

#include "player/display/DisplayList.h"

namespace vello {

namespace {

constexpr uint8_t kTouchMode = 1;
constexpr uint8_t kGestureMode = 2;
constexpr int32_t kGestureBegin = 2;
constexpr int32_t kGestureAll = 8;
// The buttons the view's down and up are given, and the force of its moves.
constexpr int32_t kPlayerCountsClicks = -1;

// The view of the stage the player shows: this host's player is its own main player,
// whose stage has the view.
coreplayer::View* stageViewOf(CorePlayer& player)
{
    DisplayList* const stage = player.mainDisplayList();
    return stage ? dynamic_cast<coreplayer::View*>(stage->view) : nullptr;
}

// The stage view's content size in points, each side truncated; none without one.
platform::Size contentSizeOf(coreplayer::View& view)
{
    const auto* client = dynamic_cast<const LinuxViewClient*>(&view.client());
    if (!client)
        return {0, 0};
    const platform::Size size = client->stageView().contentSize();
    return {double(int32_t(size.width)), double(int32_t(size.height))};
}

} // namespace

void postMouseEvent(CorePlayer& player, int32_t kind, float x, float y)
{
    coreplayer::View* const view = stageViewOf(player);
    if (!view)
        return;
    runPlayerEntry(view->player(), [&] {
        const platform::Size size = contentSizeOf(*view);
        const double scale = CTUtilities::scale();
        if (!(x >= 0 && y >= 0 && x <= size.width * scale && y <= size.height * scale)) {
            view->mouseLeave(true);
            return;
        }
        const auto px = int32_t(x);
        const auto py = int32_t(y);
        switch (kind) {
        case kMouseEventDown:
            view->mouseDown(px, py, kPlayerCountsClicks);
            break;
        case kMouseEventUp:
            view->mouseUp(px, py, kPlayerCountsClicks);
            view->mouseMove(coreplayer::View::kNowhere, coreplayer::View::kNowhere, false);
            break;
        case kMouseEventMove:
            view->mouseMove(px, py, false);
            break;
        default:
            break;
        }
    });
}

void postTouchEvent(CorePlayer& player, const coreplayer::TouchEventData& record)
{
    coreplayer::View* const view = stageViewOf(player);
    if (!view || player.getInputMode() != kTouchMode)
        return;
    runPlayerEntry(view->player(), [&] { view->touch(record); });
}

void postGestureEvent(CorePlayer& player, GestureRecord& record)
{
    coreplayer::View* const view = stageViewOf(player);
    if (!view || player.getInputMode() != kGestureMode)
        return;
    record.inProgress = record.phase != kGestureBegin && record.phase != kGestureAll;
    runPlayerEntry(view->player(), [&] { view->gesture(record); });
}

} // namespace vello
