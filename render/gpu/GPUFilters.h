// The bitmap filters on the GPU: each filter record of a chain becomes a GPU filter that
// runs a short chain of full-quad passes between the render interface's filter textures
// and, as the last of the chain, into the current target.
//
// The frame (`GPUGLE2SFilter`) is shared: a filter says how many passes it needs
// (`preparePasses`), what each reads and writes (`describePass`), the GLSL each adds
// between sampling `cur_color` and writing it (`appendPassShader`) and its uniforms
// (`setPassUniforms`). `apply` ping-pongs the passes between `filterTextureB` (swapped with
// `filterTextureA` after each pass) or `scratchTexture0`, and draws the last one into the
// target with the draw parameters' colour transform and blend mode when asked.
//
// Rectangles: "pixels" are `SRECT`s in texture pixels, float rectangles {x0, y0, x1, y1};
// float to integer rounds by floor(v + 0.5). Every texture here keeps the image's rows
// top-down from texture row 0, as the canvases upload them, so vertical offsets have the
// image's sign (down is positive); a screen target is drawn mirrored by its view
// transform. Colours are premultiplied throughout.
#pragma once

#include "render/gpu/GPUDrawTypes.h"

#include <cstdint>

namespace render {

class Opengles2RenderInterface;
class GLGPUGradientRamp;

namespace shaders {
class IShaderBuilder;
class ShaderGLSLES2;
} // namespace shaders

// One pass, filled by `describePass`; reset before each.
struct GPUFilterPass {
    // Clear the target with `clearColor` before drawing.
    static constexpr uint8_t kClearTarget = 0x01;
    // Sample the saved copy (`scratchTexture0`, unit 0, through `secondRect`) and the
    // current texture (unit 1).
    static constexpr uint8_t kTwoTextures = 0x08;
    // Render into `scratchTexture0` instead of a filter texture.
    static constexpr uint8_t kToScratch = 0x20;

    uint8_t flags = 0;
    // 0 nearest, 1 linear.
    int32_t filtering = 0;
    uint32_t programKey = 0;
    GPUFloatRect secondRect;
    GPUFloatRect sourceRect;
    GPUFloatRect destRect;
    // The destination as integers; the next pass's source pixels.
    SRECT destPixels{0, 0, 0, 0};
    // Where the output's origin lies relative to the filter input's origin.
    float offsetX = 0;
    float offsetY = 0;
    float clearColor[4] = {0, 0, 0, 0};
};

// floor(v + 0.5) of each value.
SRECT roundRect(const GPUFloatRect& rect);
GPUFloatRect floatRect(const SRECT& rect);

class GPUGLE2SFilter : public IGPUFilterInterface {
public:
    explicit GPUGLE2SFilter(Opengles2RenderInterface& renderInterface)
        : renderInterface(renderInterface)
    {
    }

    // Runs every pass; false only when a scratch texture cannot be attached.
    bool apply(IGPUTextureInterface* source, bool first, bool finalToTarget, SRECT& sourcePixels,
               GPUFloatRect& bounds, const GPUDrawParameters* parameters, float scaleX, float scaleY) override;

    virtual int32_t preparePasses(const SRECT& sourcePixels, const GPUFloatRect& bounds) = 0;
    virtual void describePass(int32_t pass, const SRECT& sourcePixels, SRECT sourceCopy, GPUFilterPass& out) = 0;
    virtual void appendPassShader(int32_t pass, shaders::IShaderBuilder& builder) = 0;
    virtual void setPassUniforms(int32_t pass, float auxTexelWidth, float auxTexelHeight, float texelWidth,
                                 float texelHeight, const GPUFilterPass& description,
                                 shaders::ShaderGLSLES2& program) = 0;
    virtual void finishPass(int32_t) {}

    Opengles2RenderInterface& renderInterface;
    // The drawing scale of the current `apply`.
    float scaleX = 1;
    float scaleY = 1;
};

// The program of a pass from the render interface's cache, built on first use.
shaders::ShaderGLSLES2* getPassProgram(GPUGLE2SFilter& filter, int32_t pass, bool final,
                                       const GPUFilterPass& description, const GPUDrawParameters* parameters);
// Draws one pass from `source` (and `aux` for two textures) into the bound target.
bool runPass(GPUGLE2SFilter& filter, shaders::ShaderGLSLES2* program, IGPUTextureInterface* aux,
             IGPUTextureInterface* source, IGPUTextureInterface* target, int32_t pass, bool final,
             const GPUFilterPass& description, const GPUDrawParameters* parameters);
// The bound texture's filtering by the pass (0 nearest, 1 linear, others left) and its
// wrap clamped to the edge.
void applyPassSampling(const Opengles2RenderInterface& renderInterface, const GPUFilterPass& description);

// ---- Blur ------------------------------------------------------------------------------

struct BlurHalfExtent {
    float x = 0;
    float y = 0;
};
struct BlurDownsampling {
    int32_t stepsX = 0;
    int32_t stepsY = 0;
    float downscaleX = 1;
    float downscaleY = 1;
};

// The blur half extent of a record at a drawing scale; at most 1 counts as none.
BlurHalfExtent blurHalfExtent(int32_t quality, float factor, double blurX, double blurY, float scaleX, float scaleY);
// Halvings while the half extent is above 4 pixels.
BlurDownsampling planDownsampling(float halfX, float halfY, float width, float height);
// 0, 3, 5, 7 or 9 taps for a radius in downsampled pixels.
int32_t blurTapCount(float radius);
// The separable blur's weights for `taps` taps (w[0] the centre): a box for quality 1,
// a Gaussian otherwise; normalised to sum 1 over both sides.
void blurWeights(int32_t taps, float halfExtent, float downscale, bool box, float weights[9]);
// The linearly interpolated tap pairs of those weights: p + 1 weights and p offsets in
// texels, p = taps / 2.
void foldBlurWeights(int32_t taps, const float weights[9], float folded[5], float offsets[4]);
void appendBlurShader(int32_t taps, shaders::IShaderBuilder& builder);
void setBlurWeights(shaders::ShaderGLSLES2& program, int32_t taps, float halfExtent, float downscale, float texel,
                    bool horizontal, bool box);

class GPUGLESBaseFilterBlur : public GPUGLE2SFilter {
public:
    using GPUGLE2SFilter::GPUGLE2SFilter;

    float boundsWidth = 0;
    float boundsHeight = 0;
    int32_t downsampleStepsX = 0;
    int32_t downsampleStepsY = 0;
    float halfExtentX = 0;
    float halfExtentY = 0;
    float downscaleX = 1;
    float downscaleY = 1;
    int32_t tapsX = 0;
    int32_t tapsY = 0;
    int32_t passCount = 0;

protected:
    // Half extents, halvings and taps of a record at the current scale over P.
    void planBlur(const GPUFilterRecord& record, const SRECT& sourcePixels);
    // A halving pass: half the width and height that still halve, the margin after the
    // last one, cleared with `clearValue`.
    void describeHalving(const SRECT& sourcePixels, GPUFilterPass& out, float clearValue);
};

class GPUGLESFilterBlur final : public GPUGLESBaseFilterBlur {
public:
    GPUGLESFilterBlur(Opengles2RenderInterface& renderInterface, const GPUFilterRecord& record)
        : GPUGLESBaseFilterBlur(renderInterface)
        , record(&record)
    {
    }
    int32_t preparePasses(const SRECT& sourcePixels, const GPUFloatRect& bounds) override;
    void describePass(int32_t pass, const SRECT& sourcePixels, SRECT sourceCopy, GPUFilterPass& out) override;
    void appendPassShader(int32_t pass, shaders::IShaderBuilder& builder) override;
    void setPassUniforms(int32_t pass, float auxTexelWidth, float auxTexelHeight, float texelWidth,
                         float texelHeight, const GPUFilterPass& description,
                         shaders::ShaderGLSLES2& program) override;

    const GPUFilterRecord* record;
};

// ---- Drop shadow, glow, bevel, gradient glow and bevel ----------------------------------

class GPUGLESFilterDropShadow : public GPUGLESBaseFilterBlur {
public:
    GPUGLESFilterDropShadow(Opengles2RenderInterface& renderInterface, const GPUFilterRecord& record)
        : GPUGLESBaseFilterBlur(renderInterface)
        , record(&record)
    {
    }
    int32_t preparePasses(const SRECT& sourcePixels, const GPUFloatRect& bounds) override;
    void describePass(int32_t pass, const SRECT& sourcePixels, SRECT sourceCopy, GPUFilterPass& out) override;
    void appendPassShader(int32_t pass, shaders::IShaderBuilder& builder) override;
    void setPassUniforms(int32_t pass, float auxTexelWidth, float auxTexelHeight, float texelWidth,
                         float texelHeight, const GPUFilterPass& description,
                         shaders::ShaderGLSLES2& program) override;
    void finishPass(int32_t pass) override;

    // The key bits of the record's kind and flags.
    uint32_t keyBase() const;
    // The composite text of the source and the shadow, by knockout, inner, kind, full and
    // composite-source.
    const char* combinationText() const;
    // The composite pass's margins around the padded source.
    struct Margins {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };
    Margins compositeMargins() const;

    const GPUFilterRecord* record;
    SRECT paddedSourcePixels{0, 0, 0, 0};
    float sourceWidth = 0;
    float sourceHeight = 0;
    float shadowOffsetX = 0;
    float shadowOffsetY = 0;
    GPUFloatRect compositeSourceRect;
    GLGPUGradientRamp* gradientRamp = nullptr;
    // A gradient record without stops draws this one transparent stop at ratio 255.
    bool usesFallbackStop = false;
};

class GPUGLESFilterGlow final : public GPUGLESFilterDropShadow {
public:
    using GPUGLESFilterDropShadow::GPUGLESFilterDropShadow;
};
class GPUGLESFilterBevel final : public GPUGLESFilterDropShadow {
public:
    using GPUGLESFilterDropShadow::GPUGLESFilterDropShadow;
};
class GPUGLESFilterGradientGlowAndBevel final : public GPUGLESFilterDropShadow {
public:
    using GPUGLESFilterDropShadow::GPUGLESFilterDropShadow;
};

// ---- Colour matrix, convolution, displacement map --------------------------------------

class GPUGLESFilterColorMatrix final : public GPUGLE2SFilter {
public:
    GPUGLESFilterColorMatrix(Opengles2RenderInterface& renderInterface, const GPUFilterRecord& record)
        : GPUGLE2SFilter(renderInterface)
        , record(&record)
    {
    }
    int32_t preparePasses(const SRECT&, const GPUFloatRect&) override { return 1; }
    void describePass(int32_t pass, const SRECT& sourcePixels, SRECT sourceCopy, GPUFilterPass& out) override;
    void appendPassShader(int32_t pass, shaders::IShaderBuilder& builder) override;
    void setPassUniforms(int32_t pass, float auxTexelWidth, float auxTexelHeight, float texelWidth,
                         float texelHeight, const GPUFilterPass& description,
                         shaders::ShaderGLSLES2& program) override;

    const GPUFilterRecord* record;
};

class GPUGLESFilterConvolution final : public GPUGLE2SFilter {
public:
    // Larger kernels pass the image through.
    static constexpr int32_t kMaxValues = 35;

    GPUGLESFilterConvolution(Opengles2RenderInterface& renderInterface, const GPUFilterRecord& record)
        : GPUGLE2SFilter(renderInterface)
        , record(&record)
    {
    }
    int32_t preparePasses(const SRECT& sourcePixels, const GPUFloatRect& bounds) override;
    void describePass(int32_t pass, const SRECT& sourcePixels, SRECT sourceCopy, GPUFilterPass& out) override;
    void appendPassShader(int32_t pass, shaders::IShaderBuilder& builder) override;
    void setPassUniforms(int32_t pass, float auxTexelWidth, float auxTexelHeight, float texelWidth,
                         float texelHeight, const GPUFilterPass& description,
                         shaders::ShaderGLSLES2& program) override;

    int32_t valueCount() const { return int32_t(record->values.size()); }

    const GPUFilterRecord* record;
    float kernelHalfX = 0;
    float kernelHalfY = 0;
};

class GPUGLESFilterDisplacement final : public GPUGLE2SFilter {
public:
    GPUGLESFilterDisplacement(Opengles2RenderInterface& renderInterface, const GPUFilterRecord& record)
        : GPUGLE2SFilter(renderInterface)
        , record(&record)
    {
    }
    int32_t preparePasses(const SRECT& sourcePixels, const GPUFloatRect& bounds) override;
    void describePass(int32_t pass, const SRECT& sourcePixels, SRECT sourceCopy, GPUFilterPass& out) override;
    void appendPassShader(int32_t pass, shaders::IShaderBuilder& builder) override;
    void setPassUniforms(int32_t pass, float auxTexelWidth, float auxTexelHeight, float texelWidth,
                         float texelHeight, const GPUFilterPass& description,
                         shaders::ShaderGLSLES2& program) override;
    void finishPass(int32_t pass) override;

    const GPUFilterRecord* record;
    bool swapRedBlue = false;
    // The pass is a plain copy.
    bool noMap = true;
    float extentX = 0;
    float extentY = 0;
    float areaWidth = 0;
    float areaHeight = 0;
    float mapScaleX = 0;
    float mapScaleY = 0;
    float mapOffsetX = 0;
    float mapOffsetY = 0;
    // The record's colour premultiplied, at `preparePasses`.
    uint32_t premultipliedColor = 0;
};

// The GLSL component of a channel selector (1 r, 2 g, 4 b, 8 a; red and blue swapped for
// a blue-first map), 0 for none.
char channelLetter(int32_t component, bool swap);

// The GPU filter of a record, null for a type without one.
GPUGLE2SFilter* createGPUFilter(Opengles2RenderInterface& renderInterface, const GPUFilterRecord& record);

} // namespace render
