// What the player keeps for drawing: the bitmap store's cache, the text scratch canvas,
// the renderer's per-band allocators, and the marks and counters the drawing passes read.
#pragma once

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/TextScratch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {


// One of the renderer's per-band allocators: the blocks of one item size.
struct BandAllocator {
    static constexpr int32_t kBlocks = 1024;
    explicit BandAllocator(size_t size);
    ~BandAllocator();
    BandAllocator(const BandAllocator&) = delete;
    BandAllocator& operator=(const BandAllocator&) = delete;
    size_t itemSize;
    void** blocks;
};

struct RenderSupport {
    static constexpr int kRenderBands = 16;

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
    // The renderer's per-band allocators, made on first use. False for a band out of
    // range.
    bool getBandAllocators(int band, BandAllocator** run, BandAllocator** edge, BandAllocator** temporary);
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
    std::array<std::unique_ptr<BandAllocator>, kRenderBands> m_runAllocators;
    std::array<std::unique_ptr<BandAllocator>, kRenderBands> m_edgeAllocators;
    std::array<std::unique_ptr<BandAllocator>, kRenderBands> m_temporaryAllocators;
};

} // namespace vello
