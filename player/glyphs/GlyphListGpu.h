// The glyphs a text colour collected (`render::RDensityInfo`), drawn through the GPU
// render interface instead of the software raster: each glyph's coverage image goes into
// the render interface's glyph atlas, and a run draws as batches of textured quads, one
// batch until the atlas has to make room.
#pragma once

#include <cstdint>

namespace render {
class IGPURenderInterface;
class RDensityInfo;
}

namespace saffron {

// Glyph positions are pixels; `antiAliasFactor` scales them to the render interface's
// units. Nothing without a render interface or its glyph atlas.
void drawGlyphListGpu(render::RDensityInfo& list, render::IGPURenderInterface* renderInterface,
                      int32_t antiAliasFactor);

} // namespace saffron
