// The filter kinds over single pixels, matrices, maps and shaders: the colour matrix, the
// convolution, the displacement map and the shader. Their records (settings, SWF records
// and argument lists, clones, equality, bounds) live in FilterRecordKinds.cpp, their pixel
// kernels in ColorMatrixKernel.cpp, ConvolutionKernel.cpp, DisplacementMapKernel.cpp and
// ShaderKernel.cpp.
#pragma once

#include "player/bitmaps/SurfaceFilter.h"

#include "player/core/Counted.h"

#include "memory/SystemAlloc.h"

#include <vector>

namespace vello {

struct FilterArguments;
class SBitmapCore;
class ScriptObject;
class SParser;

class ColorMatrixFilter : public SurfaceFilter {
public:
    static constexpr int kEntries = 20;
    // The fixed-point path's unit: matrix entries times 2048.
    static constexpr int32_t kFixedOne = 2048;
    // A row whose positive or negative fixed-point terms sum beyond this takes the
    // floating-point path.
    static constexpr int32_t kFixedRowLimit = 32000;

    ColorMatrixFilter() = default;
    // From a SWF record (FilterID 6): 20 floats.
    explicit ColorMatrixFilter(SParser& parser);
    // From an argument list: the matrix (an array of 20 numbers, missing ones 0); the
    // identity without one.
    explicit ColorMatrixFilter(const FilterArguments& arguments);
    ~ColorMatrixFilter() override;

    int32_t getType() const override { return int32_t(FilterType::ColorMatrix); }
    // It never moves pixels.
    void computeBounds(const render::SRECT&, const render::SRECT& input, render::SRECT* output, int32_t,
                       const FilterScale&) const override
    {
        *output = input;
    }
    // The band split over both rectangles; false when a lock fails.
    bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect, render::Canvas* dest,
               const render::SRECT& destRect, const render::SRECT& clip, const FilterScale& scale) override;
    bool applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                   render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                   const FilterScale& scale, int32_t reserved, const render::SRECT* extra) override;
    SurfaceFilter* clone() const override;
    bool isEqual(const SurfaceFilter& other) const override;

    // Chooses the path for the current `m_matrix`: run whenever the matrix is set.
    void prepare();
    // The other's matrix, its path chosen.
    void assign(const ColorMatrixFilter& other);
    // The 20 elements of a script array as numbers (missing ones 0), its path chosen; a
    // null array keeps the values.
    void setScriptMatrix(BitmapHost* player, ScriptObject* entries);

    // Rows for red, green, blue and alpha, each the multipliers of red, green, blue and
    // alpha, then the offset in 0..255 units.
    float m_matrix[kEntries] = {};
    // The fixed-point path is ready in `m_fixedMatrix`.
    bool m_useFixedPoint = false;
    // The matrix only scales alpha (entry 18 in 0..1, the rest the identity).
    bool m_alphaOnly = false;
    // Every entry times kFixedOne, rounded to nearest.
    int32_t m_fixedMatrix[kEntries] = {};
};

class ConvolutionFilter : public SurfaceFilter {
public:
    // Script-made matrices are at most this many columns and rows.
    static constexpr int32_t kMaxScriptSize = 15;

    // The defaults: a 0 x 0 matrix, divisor 1, alpha preserved, clamped edges.
    ConvolutionFilter() = default;
    // From a SWF record (FilterID 5); matrices of up to 255 x 255 entries.
    explicit ConvolutionFilter(SParser& parser);
    // matrixX, matrixY, matrix, divisor, bias, preserveAlpha, clamp, color, alpha.
    explicit ConvolutionFilter(const FilterArguments& arguments);
    ~ConvolutionFilter() override;

    int32_t getType() const override { return int32_t(FilterType::Convolution); }
    // Half the matrix to each side, unscaled.
    void computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input, render::SRECT* output,
                       int32_t unit, const FilterScale& scale) const override;
    // Reads a scratch copy when source and destination are one canvas; a matrix without
    // entries copies.
    bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect, render::Canvas* dest,
               const render::SRECT& destRect, const render::SRECT& clip, const FilterScale& scale) override;
    // The source band starts half the matrix left of and above the destination band's
    // pixels; reads are limited to the clip's width and height from (0, 0).
    bool applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                   render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                   const FilterScale& scale, int32_t reserved, const render::SRECT* extra) override;
    SurfaceFilter* clone() const override;
    bool isEqual(const SurfaceFilter& other) const override;

    // Stores both sizes; a matrix of fewer than columns x rows floats grows to that many,
    // its floats kept in order and the rest 0. A smaller size keeps matrix and count.
    void setMatrixSize(int32_t columns, int32_t rows);
    // Sizes, count, divisor, bias, flags, colour and a copy of the other's matrix.
    void assign(const ConvolutionFilter& other);

    int32_t m_matrixX = 0;
    int32_t m_matrixY = 0;
    // Row by row, m_matrixCount floats.
    Gelmo::SystemBlock<float> m_matrix;
    int32_t m_matrixCount = 0;
    float m_divisor = 1.0f;
    float m_bias = 0.0f;
    bool m_preserveAlpha = true;
    bool m_clamp = true;
    // Straight ARGB: what reads outside the source give when not clamped.
    uint32_t m_color = 0;
};

class DisplacementMapFilter : public SurfaceFilter {
public:
    // The edge modes.
    static constexpr int32_t kModeWrap = 0;
    static constexpr int32_t kModeClamp = 1;
    static constexpr int32_t kModeIgnore = 2;
    static constexpr int32_t kModeColor = 3;

    DisplacementMapFilter() = default;
    // mapBitmap, mapPoint, componentX, componentY, scaleX, scaleY, mode, color, alpha.
    explicit DisplacementMapFilter(const FilterArguments& arguments);
    // Lets the map bitmap go.
    ~DisplacementMapFilter() override;

    int32_t getType() const override { return int32_t(FilterType::DisplacementMap); }
    // The input, grown by the map's largest displacements only in colour mode (other
    // modes stay within the source bounds).
    void computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input, render::SRECT* output,
                       int32_t unit, const FilterScale& scale) const override;
    // Always asks the pool for workers; the map is read at display scale.
    bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect, render::Canvas* dest,
               const render::SRECT& destRect, const render::SRECT& clip, const FilterScale& scale) override;
    // `extra` is the map pixels beside the source band, row for row, in the locked
    // `m_bandMap`; a pixel beside no map pixel is not displaced.
    bool applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                   render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                   const FilterScale& scale, int32_t reserved, const render::SRECT* extra) override;
    SurfaceFilter* clone() const override;
    bool isEqual(const SurfaceFilter& other) const override;

    // Holds `bitmap` (null for none) as a user, letting the previous map go.
    void setMapBitmap(SBitmapCore* bitmap);
    // Every setting of the other, its map held anew.
    void assign(const DisplacementMapFilter& other);
    // "wrap" 0, "clamp" 1, "ignore" 2, "color" 3, ignoring case; any other text 0.
    static int32_t modeOfName(const char* name);
    // The largest |channel - 128| of each axis's channel over the map.
    void prepare() const;

    SBitmapCore* m_mapBitmap = nullptr;
    int32_t m_mapPointX = 0;
    int32_t m_mapPointY = 0;
    // Channel codes: 1 red, 2 green, 4 blue, 8 alpha; others drive nothing.
    uint32_t m_componentX = 0;
    uint32_t m_componentY = 0;
    float m_scaleX = 0.0f;
    float m_scaleY = 0.0f;
    int32_t m_mode = kModeWrap;
    uint32_t m_color = 0;
    // `m_color` premultiplied by its own alpha, refreshed by every `apply`.
    uint32_t m_premultipliedColor = 0;
    // The largest displacements of the map, valid while `m_prepared` is set (the map's
    // pixels are read when the bounds first need them).
    mutable int32_t m_maxOffsetX = 0;
    mutable int32_t m_maxOffsetY = 0;
    mutable bool m_prepared = false;
    // The map canvas of the bands of the run in progress.
    render::Canvas* m_bandMap = nullptr;
};

// STAND-IN for the compiled data of a shader (its program and register count) until the
// shader work comes: the counted record a shader filter holds.
class ShaderProgramData : public Counted {
public:
    std::vector<uint8_t> program;
    int32_t registerCount = 0;
};

class ShaderFilter : public SurfaceFilter {
public:
    // `context` is handed to the interpreter factory.
    explicit ShaderFilter(void* context = nullptr)
        : m_context(context)
    {
    }
    ~ShaderFilter() override;

    int32_t getType() const override { return int32_t(FilterType::Shader); }
    // By the four extensions, unscaled.
    void computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input, render::SRECT* output,
                       int32_t unit, const FilterScale& scale) const override;
    // Runs the shader over a copy of the source padded by a transparent pixel on every
    // side; a shader without a program writes nothing.
    bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect, render::Canvas* dest,
               const render::SRECT& destRect, const render::SRECT& clip, const FilterScale& scale) override;
    // `source` is the padded copy: source pixel (x, y) is its pixel (x + 1, y + 1).
    bool applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                   render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                   const FilterScale& scale, int32_t reserved, const render::SRECT* extra) override;
    SurfaceFilter* clone() const override;
    // The same shader object.
    bool isEqual(const SurfaceFilter& other) const override;

    void setShader(const void* shader, ShaderProgramData* data);
    // The shader and the extensions; no data.
    void assign(const ShaderFilter& other);

    // The script shader object the filter was made from, compared by identity.
    const void* m_shader = nullptr;
    int32_t m_leftExtension = 0;
    int32_t m_rightExtension = 0;
    int32_t m_topExtension = 0;
    int32_t m_bottomExtension = 0;
    CountedPtr<ShaderProgramData> m_shaderData;
    void* m_context = nullptr;
};

} // namespace vello
