// The records handed down with a GPU draw: the draw parameters of an object (its matrix,
// colour transform and own blend mode), the bitmap source of a polygon
// and the filter chain of `applyFilters`.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/Scale9Mapping.h"

#include <cstdint>
#include <memory>
#include <vector>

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
// last, into the current target (GPUFilters.h).
class IGPUFilterInterface {
public:
    virtual ~IGPUFilterInterface() = default;
    virtual bool apply(IGPUTextureInterface* input, bool first, bool last, SRECT& sourceRect,
                       GPUFloatRect& destinationRect, const GPUDrawParameters* parameters, float scaleX,
                       float scaleY) = 0;
};

// A filter of the display list as the GPU filters read it: its kind and the settings of
// that kind, copied from the player's filter by the list that draws it. Its GPU filter is
// made on first use and kept with it.
struct GPUFilterRecord {
    // The type numbers of the movie's filter records.
    enum Type : int32_t {
        kDropShadow = 0,
        kBlur = 1,
        kGlow = 2,
        kBevel = 3,
        kGradientGlow = 4,
        kConvolution = 5,
        kColorMatrix = 6,
        kGradientBevel = 7,
        kDisplacementMap = 8,
    };
    static constexpr int32_t kMaxStops = 16;

    int32_t type = kBlur;
    // Blur and the shadow family: sizes in filter units, the number of box passes.
    double blurX = 0;
    double blurY = 0;
    int32_t quality = 1;
    // The shadow family. Colours are straight ARGB; strength is 8.8 fixed point; the
    // angle is in radians.
    uint32_t color = 0;
    uint32_t secondColor = 0;
    int32_t strength = 256;
    double angle = 0;
    double distance = 0;
    bool inner = false;
    bool knockout = false;
    bool compositeSource = true;
    bool bevel = false;
    bool full = false;
    // The gradient kinds' stops, straight ARGB.
    uint8_t colorCount = 0;
    uint8_t ratios[kMaxStops] = {};
    uint32_t colors[kMaxStops] = {};
    // The colour matrix: rows red, green, blue, alpha of five (four factors, an offset in
    // 0..255).
    float matrix[20] = {};
    // The convolution (`color` is its border colour): matrixX values a row.
    int32_t matrixX = 0;
    int32_t matrixY = 0;
    std::vector<float> values;
    float divisor = 1;
    float bias = 0;
    bool preserveAlpha = true;
    bool clamp = true;
    // The displacement map (`color` is its colour mode's colour). The map may be null;
    // its owner brings its pixels up to date and measures the largest displacements
    // (|channel - 128|) before the record is drawn.
    IGPUTextureInterface* map = nullptr;
    // The map's canvas has the 32-bit premultiplied format (8).
    bool mapOnGpuCanvas = false;
    int32_t mapPointX = 0;
    int32_t mapPointY = 0;
    // Channels: 1 red, 2 green, 4 blue, 8 alpha.
    int32_t componentX = 0;
    int32_t componentY = 0;
    float scaleX = 0;
    float scaleY = 0;
    // 0 wrap, 1 clamp, 2 ignore, 3 colour.
    int32_t mode = 0;
    int32_t largestDisplacementX = 0;
    int32_t largestDisplacementY = 0;

    const GPUFilterRecord* next = nullptr;
    mutable std::unique_ptr<IGPUFilterInterface> gpuFilter;
};

class GPUFilterList {
public:
    const GPUFilterRecord* first = nullptr;
};

} // namespace render
