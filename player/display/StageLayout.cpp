// The stage layout of a display list: the stage size scripts see, with the resize notices
// when it changes, and the stage matrix chosen from the view, the quality settings and the
// full-screen source rectangle.
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplaySeams.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/LayoutSeams.h"
#include "player/display/DisplayHost.h"

namespace vello {

using render::SRECT;

namespace {

// From this API level on a scaling stage keeps the movie's size.
constexpr int32_t kMovieSizedStageApi = 669;
constexpr int32_t kTwipsPerPixel = 20;

// The frame rectangle of the stage movie; empty without one.
SRECT frameOf(const DisplayTimeline* movie)
{
    const DisplayMovie* const header = movie ? movie->displayMovie() : nullptr;
    return header ? header->frameSize : SRECT{};
}

} // namespace

DisplayTimeline* DisplayList::stageMovie() const
{
    if (rootScriptPlayer)
        return rootScriptPlayer;
    return player ? player->rootPlayer() : nullptr;
}

void DisplayList::updateStageSize()
{
    if (!player)
        return;
    const SRECT frame = frameOf(stageMovie());
    if (player->version().apiVersion() >= kMovieSizedStageApi && (stageFlags & kScaleModeMask) != kNoScale) {
        stageWidth = (frame.xmax - frame.xmin) / kTwipsPerPixel;
        stageHeight = (frame.ymax - frame.ymin) / kTwipsPerPixel;
        updateFocusRect(nullptr);
        return;
    }
    SRECT shown;
    render::rectSetEmpty(&shown);
    if (view)
        shown = !view->isFullScreen() && contentScale != 1.0f ? view->unscaledStageRect() : view->stageRect();
    const int32_t width = shown.xmax - shown.xmin;
    const int32_t height = shown.ymax - shown.ymin;
    const bool changed = stageWidth == 0 || stageHeight == 0 || width != stageWidth || height != stageHeight;
    stageWidth = width;
    stageHeight = height;
    updateFocusRect(nullptr);
    if (!changed || player->stage().m_suppressResize)
        return;
    player->layoutSeams()->dispatchStageResize(this);
    player->broadcastToGlobals("Stage", "onResize", nullptr, 0, false, true, this);
}

void DisplayList::updateStageLayout(int32_t redrawMode)
{
    if (!player)
        return;
    updateStageSize();
    SRECT stage;
    render::rectSetEmpty(&stage);
    if (view)
        stage = view->stageRect();

    const DisplayTimeline* const movie = stageMovie();
    if (player->version().currentSwfVersion() >= 8) {
        smoothing = player->stage().m_bestQuality ? 1 : 0;
        quality = player->stage().m_quality == 0 ? 1 : 0;
    } else {
        smoothing = 0;
        quality = movie && movie->numFrames >= 2 && !player->stage().m_bestQuality ? 1 : 0;
    }

    SRECT movieRect = frameOf(movie);
    if (!render::rectIsEmpty(secondRect) && (stageFlags & kScaleModeMask) != kNoScale)
        movieRect = secondRect;
    uint32_t flags = stageFlags;
    if (view && view->isFullScreen() && !render::rectIsEmpty(player->stage().m_fullScreenSourceRect)) {
        player->clampFullScreenSourceRect();
        stage = player->stage().m_fullScreenSourceRect;
        flags = kNoScale | kStageNoAlign;
    }
    updateStageMatrix(movieRect, stage, player->stage().m_quality, flags);

    if (!view)
        return;
    if (redrawMode == 1)
        view->updateDisplay();
    else if (redrawMode == 2)
        view->invalidateDirtyRegions();
}

} // namespace vello
