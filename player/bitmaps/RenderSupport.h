// What the player keeps for drawing: the bitmap store's cache, the text scratch canvas,
// the renderer's per-band allocators, and the marks and counters the drawing passes read.
#pragma once

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/TextScratch.h"

#include "render/software/RasterPools.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {


struct RenderSupport {
    static constexpr int kRenderBands = render::RasterPools::kSlots;

    // Out of line, where the text scratch device is whole.
    RenderSupport();
    ~RenderSupport();
    RenderSupport(const RenderSupport&) = delete;
    RenderSupport& operator=(const RenderSupport&) = delete;

    // The bitmap store's rebuildable pixel memory (decoded bitmaps, levels, surfaces).
    BitmapCache& bitmapStoreCache() { return m_bitmapStoreCache; }
    // Once per frame advance: frees what was not used for the cache's glean count.
    void stepBitmapCache() { m_bitmapStoreCache.nextFrame(); }
    // Redraw everything at the next display update (a decode asked to be tried again).
    void markFontsChanged() { ++m_fontsChangedMarks; }
    int32_t fontsChangedMarks() const { return m_fontsChangedMarks; }
    // The text scratch canvas (the player's acquireTextScratch hands it out, its cache
    // item lives in the bitmap store's cache).
    void releaseTextScratch() { m_textScratchInUse = false; }
    TextScratchDevice* textScratch() const { return m_textScratch.get(); }
    bool textScratchInUse() const { return m_textScratchInUse; }
    // The pools every painting thread of the player draws its records from (slot 0 the
    // main contexts', slot i + 1 worker i's), made on first use.
    render::RasterPools& rasterPools();
    // A slot's run pool, active-edge pool and temporary arena, made on first request;
    // false for a slot out of range. `*run` already set leaves all three as they are.
    bool getBandAllocators(int band, render::RRunAllocator** run, render::RActiveEdgeAllocator** edge,
                           render::TempAlloc** temporary);
    // Frees every slot's pools; the next request makes them again.
    void clearAllocatorArrays();

    BitmapCache m_bitmapStoreCache;
    int32_t m_fontsChangedMarks = 0;
    std::unique_ptr<TextScratchDevice> m_textScratch;
    bool m_textScratchInUse = false;
    bool m_keepTextScratch = false;
    void* m_canvas = nullptr;
    bool m_hasCachedSurfaces = false;
    int32_t m_noGpuInterface = 0;
    void* m_display = nullptr;
    int32_t m_renderDepth = 0;
    // Drawings of display objects into bitmap data under way (they nest): while any is,
    // the canvases such a drawing may still read are not purged.
    int32_t m_bitmapDrawDepth = 0;
    // Set to 1 once a script of the older engine makes a bitmap of its own (constructor,
    // clone, library load); the display code reads it.
    uint8_t m_scriptBitmaps = 0;
    std::unique_ptr<render::RasterPools> m_rasterPools;
};

} // namespace vello
