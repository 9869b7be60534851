// The glyphs a text colour collected (`render::RDensityInfo`), drawn through the GPU
// render interface instead of the software raster: each glyph's coverage image goes into
// the render interface's glyph atlas, and a run draws as batches of textured quads, one
// batch until the atlas has to make room.
#pragma once

#include "render/software/RColor.h"

#include <cstdint>

namespace render {
class IGPURenderInterface;
}

namespace saffron {

// Glyph positions are pixels; `antiAliasFactor` scales them to the render interface's
// units. Nothing without a render interface or its glyph atlas.
void drawGlyphListGpu(render::RDensityInfo& list, render::IGPURenderInterface* renderInterface,
                      int32_t antiAliasFactor);

// The glyphs one text drawing queues on the GPU path: drawn through the atlas and let go
// at `draw`, and at the latest when the drawing ends (a text cut short by damaged data
// still shows the glyphs queued before).
class GpuGlyphList {
public:
    GpuGlyphList(render::IGPURenderInterface* renderInterface, int32_t antiAliasFactor)
        : m_renderInterface(renderInterface)
        , m_antiAliasFactor(antiAliasFactor)
    {
    }
    ~GpuGlyphList() { draw(); }
    GpuGlyphList(const GpuGlyphList&) = delete;
    GpuGlyphList& operator=(const GpuGlyphList&) = delete;

    render::RDensityInfo* list() { return &m_list; }
    void draw()
    {
        drawGlyphListGpu(m_list, m_renderInterface, m_antiAliasFactor);
        m_list.reset();
    }

private:
    render::RDensityInfo m_list;
    render::IGPURenderInterface* m_renderInterface;
    int32_t m_antiAliasFactor;
};

} // namespace saffron
