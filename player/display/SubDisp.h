// Drawing targets: the sub-display every target is. The stage's target belongs to a
// display list; each cached surface has its own. Targets are counted plain heap objects
// (`Counted`), not collected ones. The surface that derives from the sub-display,
// `coreplayer::Surface`, lives with the bitmap caches (player/bitmaps/Surface.h).
#pragma once

#include "player/core/Counted.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {
class Canvas;
struct RRaster;
} // namespace render

namespace vello {

class DisplayHost;
class DisplayList;

// The area of a rectangle as a 32-bit integer; an empty rectangle has none.
int32_t rectArea(const render::SRECT& rect);

// Merges the cheapest pair of `rects` (the union wasting least area over the two, the
// first pair on ties): with `force` any pair, without only a pair whose union is smaller
// than their summed areas. The later rectangles move down; false when nothing merged.
bool ratedRectMerge(bool force, int32_t* count, render::SRECT* rects, int32_t* areas);

// A drawing target: its bounds in stage coordinates and the changed areas collected
// since the last frame (at most four rectangles, three after any append).
class SubDisp : public Counted {
public:
    // The bounds without a canvas.
    static constexpr int32_t kDefaultExtent = 2000;
    static constexpr int32_t kNoCanvasPixelKind = 9;

    SubDisp(DisplayList* list, DisplayHost* owner);
    ~SubDisp() override;

    // The drawing targets' older name for `addRef`.
    void retain() const { addRef(); }

    // (0, width, 0, height) of the canvas, or (0, 2000, 0, 2000) without one, scaled to
    // the device by `scaleLevel`.
    void updateBounds();
    // A canvas owned elsewhere (null: none): the target starts collecting and is
    // changed as a whole.
    void setCanvas(render::Canvas* target);
    // Collects `rect` (widened by 2 x scaleLevel twips on every side with `widen`),
    // clipped to the bounds, while active and not drawing offscreen.
    void invalidateRect(const render::SRECT& rect, bool widen);
    // Forgets what was collected and collects the whole bounds.
    void invalidateWhole();
    // The rasteriser that paints into the target: made on first use over the player's
    // raster pools and worker pool (its own list's player for the stage target); null
    // without a player.
    render::RRaster* raster();

    DisplayList* displayList;
    DisplayHost* player;
    // The factor between stage and device coordinates of the target (1, 2 or 4).
    int32_t scaleLevel = 1;
    bool sharedCanvas = false;
    bool active = false;
    // The target canvas, owned unless `sharedCanvas`.
    render::Canvas* canvas = nullptr;
    int32_t pixelKind = kNoCanvasPixelKind;
    render::SRECT bounds;
    render::SRECT dirtyUnion;
    int32_t dirtyCount = 0;
    int32_t dirtyAreas[4] = {};
    render::SRECT dirtyRects[4];
    std::unique_ptr<render::RRaster> m_raster;
    uint8_t newFlag = 1;
    uint8_t offscreenDraw = 0;

    // ---- The stage rasteriser's settings that the stage matrix chooses: its flags (bit 0
    // above level 1 while the list's quality byte is 0, bit 2 smoothing) and its mode word
    // (1 at level 1, 2 above).
    uint32_t rasterFlags = 0;
    int32_t rasterMode = 0;
};

} // namespace vello
