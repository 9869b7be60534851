#include "render/gpu/GPUFilters.h"

#include "render/gpu/GradientRamp.h"
#include "render/gpu/GPUStyles.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/RenderPrograms.h"
#include "render/gpu/shaders/ShaderBuilder.h"
#include "render/software/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render {

namespace {

constexpr int32_t kFragment = 0;
constexpr int32_t kVertex = 1;

// The blur's transparent margin, added once on each side.
constexpr float kBlurMargin = 16;

// `format` with one or more integers, as the shader texts of arrays and taps need.
template <typename... Args>
void appendFormatted(shaders::IShaderBuilder& builder, int32_t stage, bool declaration, const char* format,
                     Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    if (declaration)
        builder.appendDeclarations(stage, text);
    else
        builder.appendBody(stage, text);
}

float width(const GPUFloatRect& r) { return r.x1 - r.x0; }
float height(const GPUFloatRect& r) { return r.y1 - r.y0; }
float width(const SRECT& r) { return float(r.xmax - r.xmin); }
float height(const SRECT& r) { return float(r.ymax - r.ymin); }

GPUFloatRect inset(GPUFloatRect r, float by)
{
    r.x0 += by;
    r.y0 += by;
    r.x1 -= by;
    r.y1 -= by;
    return r;
}

// The unit square onto `rect` in the texture coordinates of a texture of w × h.
void rectMatrix(const GPUFloatRect& rect, float w, float h, float m[16])
{
    std::fill(m, m + 16, 0.0f);
    m[0] = width(rect) / w;
    m[5] = height(rect) / h;
    m[10] = 1;
    m[15] = 1;
    m[12] = rect.x0 / w;
    m[13] = rect.y0 / h;
}

// The plain rectangles of a pass over P: the source whole, the destination at the origin.
void plainRects(const SRECT& p, GPUFilterPass& out)
{
    out.sourceRect = floatRect(p);
    out.destRect = {0, 0, width(p), height(p)};
    out.destPixels = roundRect(out.destRect);
}

// The blur margin on each side, the target cleared with `value` first.
void marginStep(GPUFilterPass& out, float value)
{
    out.destRect.x0 += kBlurMargin;
    out.destRect.y0 += kBlurMargin;
    out.destRect.x1 += kBlurMargin;
    out.destRect.y1 += kBlurMargin;
    out.destPixels.xmax += int32_t(2 * kBlurMargin);
    out.destPixels.ymax += int32_t(2 * kBlurMargin);
    out.flags |= GPUFilterPass::kClearTarget;
    std::fill(out.clearColor, out.clearColor + 4, value);
}

// The channels of ARGB as premultiplied floats.
void premultipliedFloats(uint32_t argb, float out[4])
{
    const float a = float(argb >> 24) / 255.0f;
    out[0] = float((argb >> 16) & 0xFF) / 255.0f * a;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f * a;
    out[2] = float(argb & 0xFF) / 255.0f * a;
    out[3] = a;
}

bool isScreen(const IGPUTextureInterface* texture)
{
    const auto* canvas = dynamic_cast<const OpenGLES2Canvas*>(texture);
    return canvas && (canvas->flags() & OpenGLES2Canvas::kScreenTarget);
}

} // namespace

SRECT roundRect(const GPUFloatRect& r)
{
    const auto round = [](float v) { return int32_t(std::floor(v + 0.5f)); };
    return SRECT{round(r.x0), round(r.x1), round(r.y0), round(r.y1)};
}

GPUFloatRect floatRect(const SRECT& r)
{
    return GPUFloatRect{float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
}

// ---- The frame --------------------------------------------------------------------------

bool GPUGLE2SFilter::apply(IGPUTextureInterface* source, bool, bool finalToTarget, SRECT& sourcePixels,
                           GPUFloatRect& bounds, const GPUDrawParameters* parameters, float drawScaleX,
                           float drawScaleY)
{
    scaleX = drawScaleX;
    scaleY = drawScaleY;
    Opengles2RenderInterface& ri = renderInterface;
    const platform::GLFunctions& gl = ri.glFunctions();
    const int32_t passes = preparePasses(sourcePixels, bounds);
    GPUFilterPass pass;
    for (int32_t i = 0; i < passes; ++i) {
        pass = GPUFilterPass{};
        describePass(i, sourcePixels, sourcePixels, pass);
        if (i == passes - 1 && finalToTarget) {
            shaders::ShaderGLSLES2* const program = getPassProgram(*this, i, true, pass, parameters);
            OpenGLES2CompositingCanvas* const target = ri.currentTarget();
            if (!target)
                return true;
            // The target's own pass goes on: its offscreen framebuffer is bound again.
            if (target->flags() & OpenGLES2Canvas::kGpuOnly)
                ri.clearCopyBackPending();
            ri.bindTarget(target);
            pass.destRect.x0 += bounds.x0 + pass.offsetX;
            pass.destRect.x1 += bounds.x0 + pass.offsetX;
            pass.destRect.y0 += bounds.y0 + pass.offsetY;
            pass.destRect.y1 += bounds.y0 + pass.offsetY;
            ri.setScissorTest(true);
            runPass(*this, program, ri.scratchTexture0(), source, target, i, true, pass, parameters);
            ri.forgetCurrentProgram();
            return true;
        }
        shaders::ShaderGLSLES2* const program = getPassProgram(*this, i, false, pass, parameters);
        ri.setScissorTest(false);
        Opengles2Texture* const target =
            (pass.flags & GPUFilterPass::kToScratch) ? ri.scratchTexture0() : ri.filterTextureB();
        if (pass.destPixels.xmax > target->width || pass.destPixels.ymax > target->height)
            target->ensureScratchSize(pass.destPixels.xmax, pass.destPixels.ymax);
        bindScratchFramebuffer(gl, ri.scratchFramebuffer(), true);
        if (!target->attachScratchTexture()) {
            target->deleteScratchTexture();
            return false;
        }
        runPass(*this, program, ri.scratchTexture0(), source, target, i, false, pass, parameters);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!(pass.flags & GPUFilterPass::kToScratch))
            ri.swapFilterTextures();
        sourcePixels = pass.destPixels;
        ri.forgetCurrentProgram();
        source = target;
    }
    bounds.x0 += pass.offsetX;
    bounds.y0 += pass.offsetY;
    bounds.x1 = bounds.x0 + width(pass.destRect);
    bounds.y1 = bounds.y0 + height(pass.destRect);
    return true;
}

void applyPassSampling(const Opengles2RenderInterface& renderInterface, const GPUFilterPass& description)
{
    const platform::GLFunctions& gl = renderInterface.glFunctions();
    if (description.filtering == 0 || description.filtering == 1) {
        const GLint filter = description.filtering ? GL_LINEAR : GL_NEAREST;
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

namespace {

// The colour transform and blend mode a pass draws with: the draw parameters' for the
// final pass (normal blending without a mode), none and mode 0 for the others.
const ColorTransform* passTransform(bool final, const GPUDrawParameters* parameters)
{
    return final && parameters ? parameters->transform() : nullptr;
}
int32_t passBlendMode(bool final, const GPUDrawParameters* parameters)
{
    if (!final)
        return 0;
    return parameters && parameters->hasBlendMode ? parameters->blendMode : 1;
}

} // namespace

bool runPass(GPUGLE2SFilter& filter, shaders::ShaderGLSLES2* program, IGPUTextureInterface* aux,
             IGPUTextureInterface* source, IGPUTextureInterface* target, int32_t pass, bool final,
             const GPUFilterPass& description, const GPUDrawParameters* parameters)
{
    Opengles2RenderInterface& ri = filter.renderInterface;
    const platform::GLFunctions& gl = ri.glFunctions();
    if (!ri.useFilterProgram(program))
        return true;
    const ColorTransform* const transform = passTransform(final, parameters);
    const int32_t mode = passBlendMode(final, parameters);
    const bool two = description.flags & GPUFilterPass::kTwoTextures;

    const float ws = float(source->getTextureWidth());
    const float hs = float(source->getTextureHeight());
    float matrix[16];
    rectMatrix(description.sourceRect, ws, hs, matrix);
    program->setUniformMatrix4fv("u_textureMatrix1", matrix, 1);
    if (two) {
        rectMatrix(description.secondRect, float(aux->getTextureWidth()), float(aux->getTextureHeight()), matrix);
        program->setUniformMatrix4fv("u_textureMatrix0", matrix, 1);
    }
    const float w = float(target->getContentWidth());
    const float h = float(target->getContentHeight());
    // A screen shows its rows top-down from the top of the framebuffer.
    const bool screen = isScreen(target);
    const float view[4] = {2 / w, screen ? -2 / h : 2 / h, -1, screen ? 1.0f : -1.0f};
    program->setUniform4fv(kViewTransformUniform, view, 1);
    rectMatrix({0, 0, 1, 1}, 1, 1, matrix);
    matrix[0] = width(description.destRect);
    matrix[5] = height(description.destRect);
    matrix[12] = description.destRect.x0;
    matrix[13] = description.destRect.y0;
    program->setUniformMatrix4fv("u_modelMatrix", matrix, 1);

    ri.setBlendMode(mode);
    ri.setDepthMasking(false);
    if (transform)
        ri.setColorTransform(*transform);
    filter.setPassUniforms(pass, two ? 1 / float(aux->getTextureWidth()) : 0,
                           two ? 1 / float(aux->getTextureHeight()) : 0, 1 / ws, 1 / hs, description, *program);
    if (description.flags & GPUFilterPass::kClearTarget) {
        const float* c = description.clearColor;
        gl.ClearColor(c[0], c[1], c[2], c[3]);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    if (two) {
        aux->bindTexture(&ri, 0, 0);
        applyPassSampling(ri, description);
        source->bindTexture(&ri, 1, 0);
        applyPassSampling(ri, description);
        ri.drawUnitQuad();
        source->unbindTexture(&ri, 1);
        aux->unbindTexture(&ri, 0);
    } else {
        source->bindTexture(&ri, 0, 0);
        applyPassSampling(ri, description);
        ri.drawUnitQuad();
        source->unbindTexture(&ri, 0);
    }
    filter.finishPass(pass);
    return true;
}

shaders::ShaderGLSLES2* getPassProgram(GPUGLE2SFilter& filter, int32_t pass, bool final,
                                       const GPUFilterPass& description, const GPUDrawParameters* parameters)
{
    Opengles2RenderInterface& ri = filter.renderInterface;
    const ColorTransform* const transform = passTransform(final, parameters);
    const int32_t mode = passBlendMode(final, parameters);
    uint32_t flags = uint32_t(description.flags) << 24;
    if (final)
        flags += (uint32_t(mode) & 0xFF) << 16 | (transform ? 2u : 0u);
    const shaders::ShaderCacheHelper::Key key{description.programKey, flags, &ri};
    if (shaders::ShaderGLSLES2* program = ri.lookupProgram(key))
        return program;

    shaders::ShaderBuilderGLSL builder(ri.glFunctions());
    builder.reset();
    builder.appendDeclarations(kVertex, "precision mediump float;\nattribute vec2 a_position;\nuniform vec4 "
                                        "u_viewTransform;\nuniform mat4 u_modelMatrix;\n");
    builder.bindAttribute(0, "a_position");
    const char* const worldPosition =
        "vec4 world_pos = u_modelMatrix * object_pos;\ngl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + "
        "u_viewTransform.zw,world_pos.z),1.0);\n";
    builder.appendDeclarations(kFragment, "precision mediump float;\n");
    if (description.flags & GPUFilterPass::kTwoTextures) {
        builder.appendDeclarations(kVertex, "varying vec2 v_texCoord0;\n");
        builder.appendDeclarations(kVertex, "varying vec2 v_texCoord1;\n");
        builder.appendDeclarations(kVertex, "uniform mat4 u_textureMatrix0;\n");
        builder.appendDeclarations(kVertex, "uniform mat4 u_textureMatrix1;\n");
        builder.appendBody(kVertex, "vec4 object_pos = vec4(a_position,0.0,1.0);\nv_texCoord0 = (u_textureMatrix0 * "
                                    "vec4(a_position,0.0,1.0) ).xy;\nv_texCoord1 = (u_textureMatrix1 * "
                                    "vec4(a_position,0.0,1.0) ).xy;\n");
        builder.appendBody(kVertex, worldPosition);
        builder.appendDeclarations(kFragment, "varying vec2 v_texCoord0;\n");
        builder.appendDeclarations(kFragment, "varying vec2 v_texCoord1;\n");
        builder.appendDeclarations(kFragment, "uniform sampler2D u_texture0;\n");
        builder.appendDeclarations(kFragment, "uniform sampler2D u_texture1;\n");
        builder.bindSampler(0, "u_texture0");
        builder.bindSampler(1, "u_texture1");
        builder.appendBody(kFragment, "vec4 cur_color = texture2D(u_texture0, v_texCoord0 );\n");
    } else {
        builder.appendDeclarations(kVertex, "varying vec2 v_texCoord;\n");
        builder.appendDeclarations(kVertex, "uniform mat4 u_textureMatrix1;\n");
        builder.appendBody(kVertex, "vec4 object_pos = vec4(a_position,0.0,1.0);\nv_texCoord = (u_textureMatrix1 * "
                                    "vec4(a_position,0.0,1.0) ).xy;\n");
        builder.appendBody(kVertex, worldPosition);
        builder.appendDeclarations(kFragment, "varying vec2 v_texCoord;\n");
        builder.appendDeclarations(kFragment, "uniform sampler2D u_texture;\n");
        builder.bindSampler(0, "u_texture");
        builder.appendBody(kFragment, "vec4 cur_color = texture2D(u_texture, v_texCoord );\n");
    }
    filter.appendPassShader(pass, builder);
    if (transform)
        programs::appendColorTransform(builder, true, scalesAlphaOnly(*transform), true);
    programs::appendBlendStage(builder, ri.hasFramebufferFetch(), mode);
    builder.appendBody(kFragment, "gl_FragColor = cur_color;\n");
    std::unique_ptr<shaders::ShaderGLSLES2> program = builder.build();
    // The build left its program in use.
    ri.forgetCurrentProgram();
    return ri.insertProgram(key, std::move(program));
}

// ---- Blur -------------------------------------------------------------------------------

BlurHalfExtent blurHalfExtent(int32_t quality, float factor, double blurX, double blurY, float scaleX, float scaleY)
{
    if (quality == 0)
        return {};
    const double gx = double(scaleX) * (blurX - 1) + 1;
    const double gy = double(scaleY) * (blurY - 1) + 1;
    BlurHalfExtent half;
    half.x = float(double(factor) * std::max(gx, 1.0) * 0.5);
    half.y = float(double(factor) * std::max(gy, 1.0) * 0.5);
    if (half.x <= 1)
        half.x = 0;
    if (half.y <= 1)
        half.y = 0;
    return half;
}

BlurDownsampling planDownsampling(float halfX, float halfY, float width, float height)
{
    BlurDownsampling plan;
    const auto axis = [](float half, float size, int32_t& steps, float& downscale) {
        float h = half;
        float w = size;
        while (h > 4) {
            const float m = std::ceil(w * 0.5f);
            downscale = downscale * w / m;
            ++steps;
            if (m < 1)
                break;
            h *= 0.5f;
            w = m;
        }
    };
    axis(halfX, width, plan.stepsX, plan.downscaleX);
    axis(halfY, height, plan.stepsY, plan.downscaleY);
    return plan;
}

int32_t blurTapCount(float radius)
{
    if (radius == 0)
        return 0;
    if (radius <= 2)
        return 3;
    if (radius <= 4)
        return 5;
    if (radius <= 6)
        return 7;
    return 9;
}

void blurWeights(int32_t taps, float halfExtent, float downscale, bool box, float weights[9])
{
    std::fill(weights, weights + 9, 0.0f);
    taps = std::min(taps, 9);
    weights[0] = 1;
    if (box) {
        const float r = std::max(halfExtent / downscale - 0.5f, 0.0f);
        for (int32_t i = 1; i < taps; ++i)
            weights[i] = r >= float(i) ? 1.0f : r <= float(i - 1) ? 0.0f : r - float(i - 1);
    } else {
        const float sigma = halfExtent * 0.33333334f;
        for (int32_t i = 1; i < taps; ++i) {
            const float d = downscale * float(i);
            weights[i] = std::exp(-(d * d) / (2 * sigma * sigma));
        }
    }
    float sum = 0;
    for (int32_t i = 1; i < taps; ++i)
        sum += weights[i];
    const float total = 1 + 2 * sum;
    for (int32_t i = 0; i < taps; ++i)
        weights[i] /= total;
}

void foldBlurWeights(int32_t taps, const float weights[9], float folded[5], float offsets[4])
{
    const int32_t p = std::min(taps, 9) / 2;
    folded[0] = weights[0];
    for (int32_t k = 1; k <= p; ++k) {
        const float s = weights[2 * k - 1] + weights[2 * k];
        folded[k] = s;
        offsets[k - 1] = s == 0 ? 0.0f : float(2 * k - 1) + weights[2 * k] / s;
    }
}

void appendBlurShader(int32_t taps, shaders::IShaderBuilder& builder)
{
    if (taps < 3)
        return;
    taps = std::min(taps, 9);
    const int32_t p = taps / 2;
    appendFormatted(builder, kFragment, true, "uniform float weight[%d];\n", p + 1);
    appendFormatted(builder, kVertex, true, "uniform vec2 offset[%d];\n", p);
    for (int32_t t = 0; t <= taps - 2; ++t) {
        appendFormatted(builder, kFragment, true, "varying vec2 v_tapCoord%d;\n", t);
        appendFormatted(builder, kVertex, true, "varying vec2 v_tapCoord%d;\n", t);
    }
    builder.appendBody(kFragment, "cur_color *= weight[0];\n");
    for (int32_t j = 0; j < p; ++j) {
        appendFormatted(builder, kFragment, false,
                        "  cur_color += (texture2D(u_texture, v_tapCoord%d)+\n\t\t\t\ttexture2D(u_texture, "
                        "v_tapCoord%d))*weight[%d];\n",
                        2 * j, 2 * j + 1, j + 1);
        appendFormatted(builder, kVertex, false,
                        "  v_tapCoord%d = v_texCoord + offset[%d];\n  v_tapCoord%d = v_texCoord - offset[%d];\n",
                        2 * j, j, 2 * j + 1, j);
    }
}

void setBlurWeights(shaders::ShaderGLSLES2& program, int32_t taps, float halfExtent, float downscale, float texel,
                    bool horizontal, bool box)
{
    if (taps < 3)
        return;
    taps = std::min(taps, 9);
    const int32_t p = taps / 2;
    float weights[9];
    blurWeights(taps, halfExtent, downscale, box, weights);
    float folded[5] = {};
    float offsets[4] = {};
    foldBlurWeights(taps, weights, folded, offsets);
    float vectors[8] = {};
    for (int32_t k = 0; k < p; ++k)
        vectors[2 * k + (horizontal ? 0 : 1)] = offsets[k] * texel;
    program.setUniform1fv("weight", folded, p + 1);
    program.setUniform2fv("offset", vectors, p);
}

void GPUGLESBaseFilterBlur::planBlur(const GPUFilterRecord& record, const SRECT& sourcePixels)
{
    const BlurHalfExtent half = blurHalfExtent(record.quality, passSpreadFactor(record.quality), record.blurX,
                                               record.blurY, scaleX, scaleY);
    halfExtentX = half.x;
    halfExtentY = half.y;
    const BlurDownsampling plan = planDownsampling(halfExtentX, halfExtentY, width(sourcePixels), height(sourcePixels));
    downsampleStepsX = plan.stepsX;
    downsampleStepsY = plan.stepsY;
    downscaleX = plan.downscaleX;
    downscaleY = plan.downscaleY;
    tapsX = blurTapCount(halfExtentX / downscaleX);
    tapsY = blurTapCount(halfExtentY / downscaleY);
}

void GPUGLESBaseFilterBlur::describeHalving(const SRECT& sourcePixels, GPUFilterPass& out, float clearValue)
{
    out.filtering = 1;
    plainRects(sourcePixels, out);
    if (downsampleStepsX > 0) {
        out.destRect.x1 = std::ceil(width(out.destRect) * 0.5f);
        --downsampleStepsX;
    }
    if (downsampleStepsY > 0) {
        out.destRect.y1 = std::ceil(height(out.destRect) * 0.5f);
        --downsampleStepsY;
    }
    out.destPixels = roundRect(out.destRect);
    if (downsampleStepsX == 0 && downsampleStepsY == 0)
        marginStep(out, clearValue);
}

int32_t GPUGLESFilterBlur::preparePasses(const SRECT& sourcePixels, const GPUFloatRect& bounds)
{
    if (record->quality == 0)
        return 1;
    boundsWidth = width(bounds);
    boundsHeight = height(bounds);
    planBlur(*record, sourcePixels);
    passCount = std::max(downsampleStepsX, downsampleStepsY) + 4;
    return passCount;
}

void GPUGLESFilterBlur::describePass(int32_t pass, const SRECT& sourcePixels, SRECT, GPUFilterPass& out)
{
    if (record->quality == 0) {
        plainRects(sourcePixels, out);
        out.programKey = 0x104;
        return;
    }
    const int32_t d = passCount - pass;
    if (pass == 0) {
        plainRects(sourcePixels, out);
        out.programKey = 0x105;
        if (downsampleStepsX == 0 && downsampleStepsY == 0)
            marginStep(out, 0);
        return;
    }
    if (d == 3 || d == 2) {
        out.filtering = 1;
        out.sourceRect = floatRect(sourcePixels);
        out.destRect = out.sourceRect;
        out.destPixels = roundRect(out.destRect);
        out.flags |= GPUFilterPass::kClearTarget;
        out.programKey = 0x107 + (uint32_t(d == 3 ? tapsX : tapsY) << 16);
        return;
    }
    if (d == 1) {
        out.filtering = 1;
        out.programKey = 0x108;
        const float ex = std::ceil(halfExtentX);
        const float ey = std::ceil(halfExtentY);
        GPUFloatRect from = inset(floatRect(sourcePixels), kBlurMargin);
        const float grow = ex / boundsWidth * width(from);
        const float rise = ey / boundsHeight * height(from);
        from.x0 -= grow;
        from.x1 += grow;
        from.y0 -= rise;
        from.y1 += rise;
        out.sourceRect = from;
        out.destRect = {0, 0, 2 * ex + boundsWidth, 2 * ey + boundsHeight};
        out.destPixels = roundRect(out.destRect);
        out.offsetX = -ex;
        out.offsetY = -ey;
        return;
    }
    out.programKey = 0x106;
    describeHalving(sourcePixels, out, 0);
}

void GPUGLESFilterBlur::appendPassShader(int32_t pass, shaders::IShaderBuilder& builder)
{
    if (record->quality == 0)
        return;
    const int32_t d = passCount - pass;
    if (d == 3)
        appendBlurShader(tapsX, builder);
    else if (d == 2)
        appendBlurShader(tapsY, builder);
}

void GPUGLESFilterBlur::setPassUniforms(int32_t pass, float, float, float texelWidth, float texelHeight,
                                        const GPUFilterPass&, shaders::ShaderGLSLES2& program)
{
    if (record->quality == 0)
        return;
    const int32_t d = passCount - pass;
    const bool box = record->quality == 1;
    if (d == 3)
        setBlurWeights(program, tapsX, halfExtentX, downscaleX, texelWidth, true, box);
    else if (d == 2)
        setBlurWeights(program, tapsY, halfExtentY, downscaleY, texelHeight, false, box);
}

// ---- The shadow family ------------------------------------------------------------------

namespace {

bool isGradientKind(int32_t type)
{
    return type == GPUFilterRecord::kGradientGlow || type == GPUFilterRecord::kGradientBevel;
}

} // namespace

uint32_t GPUGLESFilterDropShadow::keyBase() const
{
    const GPUFilterRecord& r = *record;
    const uint32_t bits = uint32_t(r.type) + 0x100u * r.compositeSource + 0x200u * r.knockout + 0x400u * r.inner +
        0x800u * r.bevel + 0x1000u * r.full;
    return bits << 16;
}

int32_t GPUGLESFilterDropShadow::preparePasses(const SRECT& sourcePixels, const GPUFloatRect& bounds)
{
    const GPUFilterRecord& r = *record;
    const double angle = double(float(r.angle));
    const double distance = double(float(r.distance));
    // Image rows run downwards here: a positive angle moves the shadow down.
    shadowOffsetX = float(std::floor(std::cos(angle) * double(scaleX) * distance + 0.5));
    shadowOffsetY = float(std::floor(std::sin(angle) * double(scaleY) * distance + 0.5));
    boundsWidth = width(bounds);
    boundsHeight = height(bounds);
    sourceWidth = width(sourcePixels);
    sourceHeight = height(sourcePixels);
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return 0;
    planBlur(r, sourcePixels);
    passCount = std::max(downsampleStepsX, downsampleStepsY) + 5;
    return passCount;
}

GPUGLESFilterDropShadow::Margins GPUGLESFilterDropShadow::compositeMargins() const
{
    const float ex = std::ceil(halfExtentX);
    const float ey = std::ceil(halfExtentY);
    const float ox = shadowOffsetX;
    const float oy = shadowOffsetY;
    Margins m;
    if (record->bevel) {
        m.left = m.right = std::abs(ox) + ex;
        m.top = m.bottom = std::abs(oy) + ey;
        return m;
    }
    m.left = ox - halfExtentX < 0 ? ex - ox : 0;
    m.top = oy - halfExtentY < 0 ? ey - oy : 0;
    m.right = ox + halfExtentX > 0 ? ox + ex : 0;
    m.bottom = oy + halfExtentY > 0 ? oy + ey : 0;
    return m;
}

void GPUGLESFilterDropShadow::describePass(int32_t pass, const SRECT& sourcePixels, SRECT, GPUFilterPass& out)
{
    const GPUFilterRecord& r = *record;
    const uint32_t key = keyBase();
    const float clearValue = r.inner && r.type != GPUFilterRecord::kGradientGlow ? 1.0f : 0.0f;
    const float w = width(sourcePixels);
    const float h = height(sourcePixels);
    const int32_t d = passCount - pass;
    if (pass == 0) {
        out.programKey = key + 0x10B;
        out.sourceRect = floatRect(sourcePixels);
        out.destRect = {1, 1, w + 1, h + 1};
        paddedSourcePixels = roundRect(out.destRect);
        out.destPixels = SRECT{0, int32_t(w) + 2, 0, int32_t(h) + 2};
        out.flags |= GPUFilterPass::kClearTarget | GPUFilterPass::kToScratch;
        return;
    }
    if (pass == 1) {
        out.programKey = key + 0x10C;
        out.sourceRect = inset(floatRect(sourcePixels), 1);
        out.destRect = {0, 0, w - 2, h - 2};
        out.destPixels = roundRect(out.destRect);
        if (downsampleStepsX == 0 && downsampleStepsY == 0)
            marginStep(out, clearValue);
        return;
    }
    if (d == 3 || d == 2) {
        out.programKey = key + 0x10E + (uint32_t(d == 3 ? tapsX : tapsY) << 28);
        out.filtering = 1;
        out.sourceRect = d == 3 ? inset(floatRect(sourcePixels), 8) : floatRect(sourcePixels);
        out.destRect = out.sourceRect;
        out.destPixels = roundRect(out.destRect);
        out.flags |= GPUFilterPass::kClearTarget;
        std::fill(out.clearColor, out.clearColor + 4, clearValue);
        return;
    }
    if (d == 1) {
        out.programKey = key + 0x10F;
        out.filtering = 1;
        out.flags |= GPUFilterPass::kTwoTextures;
        const Margins m = compositeMargins();
        const float w0 = width(paddedSourcePixels);
        const float h0 = height(paddedSourcePixels);
        out.destRect = {0, 0, w0 + m.left + m.right, h0 + m.top + m.bottom};
        out.destPixels = roundRect(out.destRect);
        const GPUFloatRect padded = floatRect(paddedSourcePixels);
        out.secondRect = {padded.x0 - m.left, padded.y0 - m.top, padded.x1 + m.right, padded.y1 + m.bottom};
        compositeSourceRect = floatRect(sourcePixels);
        GPUFloatRect blurred = inset(compositeSourceRect, 8);
        blurred.x0 -= m.left / downscaleX;
        blurred.x1 += m.right / downscaleX;
        blurred.y0 -= m.top / downscaleY;
        blurred.y1 += m.bottom / downscaleY;
        out.sourceRect = blurred;
        out.offsetX = -m.left;
        out.offsetY = -m.top;
        return;
    }
    out.programKey = key + 0x10D;
    describeHalving(sourcePixels, out, clearValue);
}

const char* GPUGLESFilterDropShadow::combinationText() const
{
    const GPUFilterRecord& r = *record;
    const bool g = r.type == GPUFilterRecord::kBevel || isGradientKind(r.type);
    if (r.knockout) {
        if (r.inner)
            return "cur_color = dropShadow * vec4(cur_color.a);\n";
        if (g && r.full)
            return "cur_color = dropShadow;\n";
        return "cur_color = dropShadow * vec4(1.0-cur_color.a);\n";
    }
    if (r.inner) {
        if (r.compositeSource)
            return "cur_color.rgb = cur_color.rgb * vec3(1.0/cur_color.a);\nif( cur_color.a == 0.0 ) cur_color.rgb = "
                   "vec3(0.0);\ncur_color.rgb = cur_color.rgb*vec3(1.0-dropShadow.a) + "
                   "dropShadow.rgb;\ncur_color.rgb *= vec3(cur_color.a);\n";
        return "cur_color = dropShadow * vec4(cur_color.a);\n";
    }
    if (!g)
        return r.compositeSource ? "cur_color = cur_color +dropShadow*vec4(1.0-cur_color.a);\n"
                                 : "cur_color = dropShadow;\n";
    if (r.full)
        return "cur_color = cur_color*vec4(1.0-dropShadow.a) + dropShadow;\n";
    return "cur_color = cur_color + dropShadow*vec4(1.0-cur_color.a);\n";
}

void GPUGLESFilterDropShadow::appendPassShader(int32_t pass, shaders::IShaderBuilder& builder)
{
    const GPUFilterRecord& r = *record;
    const int32_t d = passCount - pass;
    if (pass == 0)
        return;
    if (pass == 1) {
        builder.appendBody(kFragment, r.inner && r.type != GPUFilterRecord::kGradientGlow
                                          ? "cur_color.rgba = vec4(1.0-cur_color.a);\n"
                                          : "cur_color = vec4(cur_color.a);\n");
        return;
    }
    if (d == 3 || d == 2) {
        appendBlurShader(d == 3 ? tapsX : tapsY, builder);
        return;
    }
    if (d != 1)
        return;
    builder.appendDeclarations(kFragment, "uniform float strength;\n");
    builder.appendDeclarations(kFragment, "uniform vec2 dropShadowOffset;\n");
    builder.appendDeclarations(kFragment, "uniform vec2 minDropShadowBounds;\n");
    builder.appendDeclarations(kFragment, "uniform vec2 maxDropShadowBounds;\n");
    builder.appendBody(kFragment, "vec2 clampedPos =  v_texCoord1+dropShadowOffset;\n");
    builder.appendBody(kFragment, "clampedPos = clamp(clampedPos,minDropShadowBounds,maxDropShadowBounds);\n");
    if (r.bevel) {
        builder.appendBody(kFragment, "vec4 dropShadow = texture2D(u_texture1, clampedPos );\nclampedPos =  "
                                      "v_texCoord1-dropShadowOffset;\nclampedPos = "
                                      "clamp(clampedPos,minDropShadowBounds,maxDropShadowBounds);\ndropShadow -= "
                                      "texture2D(u_texture1, clampedPos );\ndropShadow *= vec4(strength);\n");
        if (r.type == GPUFilterRecord::kGradientBevel) {
            builder.appendDeclarations(kFragment, "uniform sampler2D u_ramp;\n");
            builder.bindSampler(2, "u_ramp");
            builder.appendBody(kFragment, r.inner ? "vec2 UV = vec2(( dropShadow.x)*0.5 + 0.5,0.5);\n"
                                                  : "vec2 UV = vec2((-dropShadow.x)*0.5 + 0.5,0.5);\n");
            builder.appendBody(kFragment, "UV.x = clamp(UV.x,0.0,1.0);\n");
            builder.appendBody(kFragment, "dropShadow = texture2D(u_ramp,UV);\n");
        } else {
            if (!r.inner)
                builder.appendBody(kFragment, "dropShadow = -dropShadow;\n");
            builder.appendDeclarations(kFragment, "uniform vec4 constColor0;\n");
            builder.appendDeclarations(kFragment, "uniform vec4 constColor1;\n");
            builder.appendBody(kFragment, "if( dropShadow.r > 0.0 )\n\tdropShadow = "
                                          "constColor0*min(1.0,dropShadow.r);\nelse\n\tdropShadow = "
                                          "constColor1*min(1.0,-dropShadow.r);\n");
        }
    } else {
        builder.appendBody(kFragment,
                           "vec4 dropShadow = vec4(min(1.0,texture2D(u_texture1, clampedPos ).r * strength));\n");
        if (r.type == GPUFilterRecord::kGradientGlow) {
            builder.appendDeclarations(kFragment, "uniform sampler2D u_ramp;\n");
            builder.bindSampler(2, "u_ramp");
            builder.appendBody(kFragment, "dropShadow = texture2D(u_ramp,vec2(dropShadow.x,0.5));\n");
        } else {
            builder.appendDeclarations(kFragment, "uniform vec4 constColor0;\n");
            builder.appendBody(kFragment, "dropShadow *= constColor0;\n");
        }
    }
    builder.appendBody(kFragment, combinationText());
}

void GPUGLESFilterDropShadow::setPassUniforms(int32_t pass, float, float, float texelWidth, float texelHeight,
                                              const GPUFilterPass&, shaders::ShaderGLSLES2& program)
{
    const GPUFilterRecord& r = *record;
    const int32_t d = passCount - pass;
    const bool box = r.quality == 1;
    if (pass >= 2 && d == 3 && tapsX > 0) {
        setBlurWeights(program, tapsX, halfExtentX, downscaleX, texelWidth, true, box);
        return;
    }
    if (pass >= 2 && d == 2 && tapsY > 0) {
        setBlurWeights(program, tapsY, halfExtentY, downscaleY, texelHeight, false, box);
        return;
    }
    if (d != 1 || pass < 2)
        return;
    program.setUniform2f("dropShadowOffset", texelWidth * -shadowOffsetX / downscaleX,
                         texelHeight * -shadowOffsetY / downscaleY);
    program.setUniform2f("minDropShadowBounds", texelWidth * compositeSourceRect.x0,
                         texelHeight * compositeSourceRect.y0);
    program.setUniform2f("maxDropShadowBounds", texelWidth * compositeSourceRect.x1,
                         texelHeight * compositeSourceRect.y1);
    if (isGradientKind(r.type)) {
        GPUGradientFillStyle gradient(0);
        static constexpr uint32_t kTransparent = 0;
        static constexpr uint8_t kLastRatio = 255;
        usesFallbackStop = r.colorCount == 0;
        if (usesFallbackStop)
            gradient.setStops(1, &kTransparent, &kLastRatio);
        else
            gradient.setStops(r.colorCount, r.colors, r.ratios);
        gradientRamp = renderInterface.getGradientRamp(gradient, nullptr);
        gradientRamp->bindTexture(&renderInterface, 2, 0);
        const platform::GLFunctions& gl = renderInterface.glFunctions();
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        float colour[4];
        premultipliedFloats(r.color, colour);
        program.setUniform4fv("constColor0", colour, 1);
        if (r.bevel) {
            premultipliedFloats(r.secondColor, colour);
            program.setUniform4fv("constColor1", colour, 1);
        }
    }
    program.setUniform1f("strength", float(r.strength) / 256.0f);
}

void GPUGLESFilterDropShadow::finishPass(int32_t pass)
{
    if (pass >= 2 && passCount - pass == 1 && isGradientKind(record->type) && gradientRamp)
        gradientRamp->unbindTexture(&renderInterface, 2);
}

// ---- Colour matrix ----------------------------------------------------------------------

void GPUGLESFilterColorMatrix::describePass(int32_t, const SRECT& sourcePixels, SRECT, GPUFilterPass& out)
{
    plainRects(sourcePixels, out);
    out.programKey = 0x101;
}

void GPUGLESFilterColorMatrix::appendPassShader(int32_t, shaders::IShaderBuilder& builder)
{
    builder.appendDeclarations(kFragment, "uniform mat4 u_colorFilterMatrix;\nuniform vec4 u_colorFilterBias;\n");
    builder.appendBody(kFragment, "cur_color.rgb *= (cur_color.a == 0.0) ? 0.0 : (1.0 / cur_color.a);\ncur_color = "
                                  "cur_color*u_colorFilterMatrix + u_colorFilterBias;\ncur_color.rgb = cur_color.rgb "
                                  "* cur_color.aaa;\n");
}

void GPUGLESFilterColorMatrix::setPassUniforms(int32_t, float, float, float, float, const GPUFilterPass&,
                                               shaders::ShaderGLSLES2& program)
{
    const float* m = record->matrix;
    float columns[16];
    for (int32_t j = 0; j < 4; ++j) {
        for (int32_t i = 0; i < 4; ++i)
            columns[4 * j + i] = m[5 * j + i];
    }
    // Offsets are 1/256 of a unit, as the software matrix takes them.
    const float bias[4] = {m[4] * 0.00390625f, m[9] * 0.00390625f, m[14] * 0.00390625f, m[19] * 0.00390625f};
    program.setUniformMatrix4fv("u_colorFilterMatrix", columns, 1);
    program.setUniform4fv("u_colorFilterBias", bias, 1);
}

// ---- Convolution ------------------------------------------------------------------------

int32_t GPUGLESFilterConvolution::preparePasses(const SRECT&, const GPUFloatRect&)
{
    if (valueCount() <= 0)
        return 1;
    kernelHalfX = float(std::ceil(double(float(record->matrixX - 1) * 0.5f)));
    kernelHalfY = float(std::ceil(double(float(record->matrixY - 1) * 0.5f)));
    return 2;
}

void GPUGLESFilterConvolution::describePass(int32_t pass, const SRECT& sourcePixels, SRECT, GPUFilterPass& out)
{
    const GPUFilterRecord& r = *record;
    const float hx = kernelHalfX;
    const float hy = kernelHalfY;
    plainRects(sourcePixels, out);
    if (valueCount() <= 0) {
        out.programKey = 0x102;
        return;
    }
    if (pass == 0) {
        out.programKey = 0x10102;
        if (!r.clamp) {
            // The unpremultiplied source inside a border of the record's straight colour.
            out.destRect.x0 += hx;
            out.destRect.x1 += hx;
            out.destRect.y0 += hy;
            out.destRect.y1 += hy;
            out.destPixels.xmax += int32_t(2 * hx);
            out.destPixels.ymax += int32_t(2 * hy);
            out.flags |= GPUFilterPass::kClearTarget;
            out.clearColor[0] = float((r.color >> 16) & 0xFF) / 255.0f;
            out.clearColor[1] = float((r.color >> 8) & 0xFF) / 255.0f;
            out.clearColor[2] = float(r.color & 0xFF) / 255.0f;
            out.clearColor[3] = float(r.color >> 24) / 255.0f;
        }
        return;
    }
    out.filtering = 1;
    // Without clamping the bordered image is convolved whole: the output is as wide as the
    // border makes it, its origin that far up and to the left.
    if (!r.clamp) {
        out.offsetX = -hx;
        out.offsetY = -hy;
    }
    uint32_t key = 0x103 + (r.bias != 0 ? 0x10000u : 0u);
    if (r.clamp)
        key |= 0x20000;
    if (r.preserveAlpha)
        key |= 0x40000;
    key |= uint32_t(valueCount()) << 19;
    out.programKey = key;
}

void GPUGLESFilterConvolution::appendPassShader(int32_t pass, shaders::IShaderBuilder& builder)
{
    const GPUFilterRecord& r = *record;
    const int32_t n = valueCount();
    if (n <= 0)
        return;
    if (pass == 0) {
        builder.appendBody(kFragment, "cur_color.rgb *= (cur_color.a == 0.0) ? 0.0 : (1.0 / cur_color.a);\n");
        return;
    }
    if (n <= kMaxValues) {
        appendFormatted(builder, kFragment, true, "uniform vec2 u_offsets[%d];\n", n);
        appendFormatted(builder, kFragment, true, "uniform float u_weights[%d];\n", n);
        if (r.bias != 0)
            builder.appendDeclarations(kFragment, "uniform float u_bias;\n");
        if (r.clamp) {
            builder.appendDeclarations(kFragment, "uniform vec2 u_texMinBound;\n");
            builder.appendDeclarations(kFragment, "uniform vec2 u_texMaxBound;\n");
        }
        if (r.preserveAlpha)
            builder.appendBody(kFragment, "float alpha = cur_color.a;\n");
        builder.appendBody(kFragment, "cur_color = vec4(0.0);\n");
        appendFormatted(builder, kFragment, false, "for( int i = 0; i<%d; ++i ){\n", n);
        builder.appendBody(kFragment, r.clamp ? "  vec2 texPos = clamp(v_texCoord + u_offsets[i],u_texMinBound,u_texMaxBound);"
                                              : "  vec2 texPos = v_texCoord + u_offsets[i];");
        builder.appendBody(kFragment, "  cur_color += vec4(u_weights[i]) * texture2D(u_texture,texPos);\n}\n");
        if (r.bias != 0)
            builder.appendBody(kFragment, "cur_color += vec4(u_bias);\n");
        if (r.preserveAlpha)
            builder.appendBody(kFragment, "cur_color.a = alpha;\n");
    }
    builder.appendBody(kFragment, "cur_color.rgb = cur_color.rgb * cur_color.aaa;\n");
}

void GPUGLESFilterConvolution::setPassUniforms(int32_t pass, float, float, float texelWidth, float texelHeight,
                                               const GPUFilterPass& description, shaders::ShaderGLSLES2& program)
{
    const GPUFilterRecord& r = *record;
    const int32_t n = valueCount();
    if (pass != 1 || n < 1 || n > kMaxValues)
        return;
    float offsets[2 * kMaxValues] = {};
    float weights[kMaxValues] = {};
    // Entries past matrixX × matrixY have no place in the kernel: they weigh nothing.
    const int32_t placed = std::min(n, std::max(r.matrixX, 0) * std::max(r.matrixY, 0));
    for (int32_t i = 0; i < placed; ++i) {
        const int32_t row = i / r.matrixX;
        const int32_t column = i % r.matrixX;
        offsets[2 * i] = texelWidth * (float(column) - kernelHalfX);
        offsets[2 * i + 1] = texelHeight * (float(row) - kernelHalfY);
        weights[i] = r.values[size_t(i)] * (r.divisor != 0 ? 1 / r.divisor : 1.0f);
    }
    program.setUniform2fv("u_offsets", offsets, n);
    program.setUniform1fv("u_weights", weights, n);
    if (r.bias != 0)
        program.setUniform1f("u_bias", r.bias * 0.003921569f);
    if (r.clamp) {
        // The centres of the edge texels, so that a clamped read never blends in a texel
        // outside the image.
        const GPUFloatRect& s = description.sourceRect;
        program.setUniform2f("u_texMinBound", texelWidth * (s.x0 + 0.5f), texelHeight * (s.y0 + 0.5f));
        program.setUniform2f("u_texMaxBound", texelWidth * (s.x1 - 0.5f), texelHeight * (s.y1 - 0.5f));
    }
}

// ---- Displacement map -------------------------------------------------------------------

char channelLetter(int32_t component, bool swap)
{
    switch (component) {
    case 1:
        return swap ? 'b' : 'r';
    case 2:
        return 'g';
    case 4:
        return swap ? 'r' : 'b';
    case 8:
        return 'a';
    default:
        return 0;
    }
}

int32_t GPUGLESFilterDisplacement::preparePasses(const SRECT&, const GPUFloatRect&)
{
    const uint32_t c = record->color;
    const uint32_t a = c >> 24;
    const auto scale = [a](uint32_t channel) { return (channel * a + 127) / 255; };
    premultipliedColor =
        0xFF000000u | scale((c >> 16) & 0xFF) << 16 | scale((c >> 8) & 0xFF) << 8 | scale(c & 0xFF);
    return 1;
}

void GPUGLESFilterDisplacement::describePass(int32_t, const SRECT& sourcePixels, SRECT, GPUFilterPass& out)
{
    const GPUFilterRecord& r = *record;
    uint32_t key = 0x110 | uint32_t(r.componentX) << 19 | uint32_t(r.componentY) << 22 | uint32_t(r.mode) << 25;
    swapRedBlue = r.map && (r.map->getTextureFlags(&renderInterface) & IGPUTextureInterface::kBlueFirst);
    if (swapRedBlue)
        key |= 0x40000000;
    out.programKey = key;
    plainRects(sourcePixels, out);
    if (!r.map || (!channelLetter(r.componentX, swapRedBlue) && !channelLetter(r.componentY, swapRedBlue))) {
        noMap = true;
        return;
    }
    noMap = false;
    extentX = extentY = 0;
    if (r.mode == 3) {
        extentX = std::abs(std::trunc(r.scaleX * scaleX * float(r.largestDisplacementX) * 0.00390625f));
        extentY = std::abs(std::trunc(r.scaleY * scaleY * float(r.largestDisplacementY) * 0.00390625f));
        out.sourceRect.x0 -= extentX;
        out.sourceRect.x1 += extentX;
        out.sourceRect.y0 -= extentY;
        out.sourceRect.y1 += extentY;
        out.destRect.x1 += 2 * extentX;
        out.destRect.y1 += 2 * extentY;
        out.offsetX = -extentX;
        out.offsetY = -extentY;
    }
    out.destPixels = roundRect(out.destRect);
    areaWidth = width(out.sourceRect);
    areaHeight = height(out.sourceRect);
    if (r.mapOnGpuCanvas)
        out.programKey |= 0x20000000;
    out.filtering = 1;
    const float mw = float(r.map->getTextureWidth()) * scaleX;
    const float mh = float(r.map->getTextureHeight()) * scaleY;
    mapScaleX = areaWidth / mw;
    mapScaleY = areaHeight / mh;
    mapOffsetX = -(extentX + float(r.mapPointX) * scaleX) / mw;
    mapOffsetY = -(extentY + float(r.mapPointY) * scaleY) / mh;
}

void GPUGLESFilterDisplacement::appendPassShader(int32_t, shaders::IShaderBuilder& builder)
{
    if (noMap)
        return;
    const GPUFilterRecord& r = *record;
    builder.appendDeclarations(kVertex, "varying vec2 v_texCoord2;\n");
    builder.appendDeclarations(kVertex, "uniform mat4 u_textureMatrix2;\n");
    builder.appendBody(kVertex, "v_texCoord2 = (u_textureMatrix2 * vec4(a_position,0.0,1.0) ).xy;\n");
    builder.appendDeclarations(kFragment, "varying vec2 v_texCoord2;\n");
    builder.appendDeclarations(kFragment, "uniform sampler2D u_displacement;\n");
    builder.appendDeclarations(kFragment, "uniform vec4 u_imageBounds;\n");
    builder.appendDeclarations(kFragment, "uniform vec4 u_boundsScale;\n");
    builder.bindSampler(2, "u_displacement");
    builder.appendDeclarations(kFragment, "uniform vec2 u_scale;\n");
    builder.appendBody(kFragment, "vec4 rawdisp = texture2D(u_displacement,v_texCoord2);\n");
    builder.appendBody(kFragment, "vec2 disp;\n");
    builder.appendBody(kFragment, "vec2 scale = u_scale;\n");
    builder.appendBody(kFragment, "if( v_texCoord2.x>=1.0 ||  v_texCoord2.x<=0.0 || v_texCoord2.y>=1.0 ||  "
                                  "v_texCoord2.y<=0.0) \n  scale=vec2(0.0,0.0);\n");
    if (const char x = channelLetter(r.componentX, swapRedBlue))
        appendFormatted(builder, kFragment, false, "disp.x = v_texCoord.x + ((rawdisp.%c-0.5) * scale.x);\n", x);
    else
        builder.appendBody(kFragment, "disp.x = v_texCoord.x;\n");
    if (const char y = channelLetter(r.componentY, swapRedBlue))
        appendFormatted(builder, kFragment, false, "disp.y = v_texCoord.y + ((rawdisp.%c-0.5) * scale.y);\n", y);
    else
        builder.appendBody(kFragment, "disp.y = v_texCoord.y;\n");
    constexpr char kOutside[] =
        "if( disp.x>=u_imageBounds.z ||  disp.x<u_imageBounds.x ||    disp.y>=u_imageBounds.w ||  "
        "disp.y<u_imageBounds.y) \n";
    switch (r.mode) {
    case 0:
        builder.appendBody(kFragment, "disp.xy = disp.xy-u_imageBounds.xy;\n");
        builder.appendBody(kFragment, "disp.xy *= u_boundsScale.xy;\n");
        builder.appendBody(kFragment, "disp.xy = disp.xy-floor(disp.xy);\n");
        builder.appendBody(kFragment, "disp.xy = disp.xy*u_boundsScale.zw ;\n");
        builder.appendBody(kFragment, "cur_color = texture2D(u_texture,disp.xy);\n");
        break;
    case 1:
        builder.appendBody(kFragment, "disp.xy = clamp(disp.xy,u_imageBounds.xy,u_imageBounds.zw);\n");
        builder.appendBody(kFragment, "cur_color = texture2D(u_texture,disp.xy);\n");
        break;
    case 2:
        builder.appendBody(kFragment, kOutside);
        builder.appendBody(kFragment, "  disp.xy=v_texCoord.xy;\n");
        builder.appendBody(kFragment, "cur_color = texture2D(u_texture,disp.xy);\n");
        break;
    case 3:
        builder.appendDeclarations(kFragment, "uniform vec4 u_constColor;\n");
        builder.appendBody(kFragment, "cur_color = texture2D(u_texture,disp.xy);\n");
        builder.appendBody(kFragment, kOutside);
        builder.appendBody(kFragment, "  cur_color=u_constColor;\n");
        break;
    default:
        break;
    }
}

void GPUGLESFilterDisplacement::setPassUniforms(int32_t, float, float, float texelWidth, float texelHeight,
                                                const GPUFilterPass& description, shaders::ShaderGLSLES2& program)
{
    if (noMap)
        return;
    const GPUFilterRecord& r = *record;
    r.map->bindTexture(&renderInterface, 2, 0);
    float matrix[16];
    rectMatrix({0, 0, 1, 1}, 1, 1, matrix);
    matrix[0] = mapScaleX;
    matrix[5] = mapScaleY;
    matrix[12] = mapOffsetX;
    matrix[13] = mapOffsetY;
    program.setUniformMatrix4fv("u_textureMatrix2", matrix, 1);
    program.setUniform2f("u_scale", texelWidth * r.scaleX * scaleX, texelHeight * r.scaleY * scaleY);
    if (r.mode == 3) {
        const uint32_t c = premultipliedColor;
        const float colour[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                 float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
        program.setUniform4fv("u_constColor", colour, 1);
    }
    const GPUFloatRect& s = description.sourceRect;
    const float bounds[4] = {texelWidth * (s.x0 + extentX), texelHeight * (s.y0 + extentY),
                             texelWidth * (s.x1 - extentX), texelHeight * (s.y1 - extentY)};
    program.setUniform4fv("u_imageBounds", bounds, 1);
    if (r.mode == 0) {
        const float bw = bounds[2] - bounds[0];
        const float bh = bounds[3] - bounds[1];
        const float scale[4] = {1 / bw, 1 / bh, bw, bh};
        program.setUniform4fv("u_boundsScale", scale, 1);
    }
}

void GPUGLESFilterDisplacement::finishPass(int32_t)
{
    if (!noMap && record->map)
        record->map->unbindTexture(&renderInterface, 2);
}

// ---- Creation ---------------------------------------------------------------------------

GPUGLE2SFilter* createGPUFilter(Opengles2RenderInterface& renderInterface, const GPUFilterRecord& record)
{
    switch (record.type) {
    case GPUFilterRecord::kDropShadow:
        return new GPUGLESFilterDropShadow(renderInterface, record);
    case GPUFilterRecord::kBlur:
        return new GPUGLESFilterBlur(renderInterface, record);
    case GPUFilterRecord::kGlow:
        return new GPUGLESFilterGlow(renderInterface, record);
    case GPUFilterRecord::kBevel:
        return new GPUGLESFilterBevel(renderInterface, record);
    case GPUFilterRecord::kGradientGlow:
    case GPUFilterRecord::kGradientBevel:
        return new GPUGLESFilterGradientGlowAndBevel(renderInterface, record);
    case GPUFilterRecord::kConvolution:
        return new GPUGLESFilterConvolution(renderInterface, record);
    case GPUFilterRecord::kColorMatrix:
        return new GPUGLESFilterColorMatrix(renderInterface, record);
    case GPUFilterRecord::kDisplacementMap:
        return new GPUGLESFilterDisplacement(renderInterface, record);
    default:
        return nullptr;
    }
}

} // namespace render
