#include "player/display/SubDisp.h"

#include "render/software/Canvas.h"

namespace vello {

SubDisp::SubDisp(DisplayList* list, CorePlayer* owner)
    : displayList(list)
    , player(owner)
{
    render::rectSetEmpty(&dirtyUnion);
    for (render::SRECT& rect : dirtyRects)
        render::rectSetEmpty(&rect);
    updateBounds();
}

SubDisp::~SubDisp()
{
    if (!sharedCanvas)
        delete canvas;
    canvas = nullptr;
    displayList = nullptr;
}

void SubDisp::updateBounds()
{
    // A canvas reports its own size once the renderer's canvases exist.
    render::rectSet(0, 0, kDefaultExtent, kDefaultExtent, &bounds);
    render::rectShiftByLevel(&bounds, scaleLevel, render::LevelShift::kMultiply);
}

} // namespace vello
