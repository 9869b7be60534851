// The records handed down with a GPU draw: the draw parameters of an object (its matrix,
// colour transform and own blend mode), the bitmap source of a polygon
// and the filter chain of `applyFilters`.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/Scale9Mapping.h"

#include <cstdint>
#include <memory>

namespace render {

class IGPUTextureInterface;

struct GPUDrawParameters {
    MATRIX matrix;
    // Present when its flags word is non-zero.
    ColorTransform colorTransform;
    bool hasBlendMode = false;
    uint8_t blendMode = 0;

    const ColorTransform* transform() const { return colorTransform.flags ? &colorTransform : nullptr; }
};

// How a polygon samples its bitmap: bitmap pixels to shape twips, smoothing, tiling.
struct GPUBitmapSource {
    MATRIX matrix;
    bool smooth = false;
    bool repeat = false;
};

// A rectangle in float pixels, {x0, y0, x1, y1}.
struct GPUFloatRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};

// One filter of a chain, drawing from `input` into the next filter texture or, as the
// last, into the current target.
class GPUGLE2SFilter {
public:
    virtual ~GPUGLE2SFilter() = default;
    virtual bool apply(IGPUTextureInterface* input, bool first, bool last, SRECT& sourceRect,
                       GPUFloatRect& destinationRect, const GPUDrawParameters* parameters, float scaleX,
                       float scaleY) = 0;
};

// A filter of the display list; its GPU filter is made on first use and kept with it.
struct GPUFilterRecord {
    const GPUFilterRecord* next = nullptr;
    mutable std::unique_ptr<GPUGLE2SFilter> gpuFilter;
};

class GPUFilterList {
public:
    const GPUFilterRecord* first = nullptr;
};

} // namespace render
