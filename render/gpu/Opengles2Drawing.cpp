// The render interface's draw preparation (programs, uniforms, textures and blend state
// of a draw) and its draw operations (vertices handed to GL through the attribute cache).
#include "render/gpu/Opengles2RenderInterface.h"

#include "render/gpu/GPUFilters.h"
#include "render/gpu/RenderPrograms.h"
#include "render/gpu/VertexData.h"
#include "render/software/Blend.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace render {

namespace {

// Uniform names: one text each, so one key each of a program's location cache.
constexpr char kModelTransform[] = "u_modelTransform";
constexpr char kModelOffset[] = "u_modelOffset";
constexpr char kTextureMatrix[] = "u_textureMatrix";
constexpr char kSolidColor[] = "u_solidColor";
constexpr char kAlphaScale[] = "u_alpha_scale";
constexpr char kCtScale[] = "u_ct_scale";
constexpr char kCtBias[] = "u_ct_bias";
constexpr char kNormalMatrix[] = "u_normalMatrix";
constexpr char kHalfStrokeWidth[] = "u_halfStrokeWidth";
constexpr char kFocal[] = "u_focal";
constexpr char kFocalDenom[] = "u_focalDenom";
constexpr char kScale9Inner[] = "s9_inner";
constexpr char kScale9Slice[] = "s9_slice";
constexpr char kScale9ToRoot[] = "s9_toRoot";
constexpr char kScale9Composite[] = "s9_composite";
constexpr char kScale9Mapping[] = "s9_mapping";

constexpr float kInverse255 = 0.003921569f;
// Radial gradients of no extent still get an invertible matrix.
constexpr float kDegenerateRadial = 0.000001f;

void toMatrix4(const GPUMatrix& m, float out[16])
{
    const float values[16] = {m.a, m.b, 0, 0, m.c, m.d, 0, 0, 0, 0, 1, 0, m.tx, m.ty, 0, 1};
    std::copy(std::begin(values), std::end(values), out);
}

// outer after inner.
GPUMatrix concat(const GPUMatrix& outer, const GPUMatrix& inner)
{
    return {outer.a * inner.a + outer.c * inner.b,
            outer.b * inner.a + outer.d * inner.b,
            outer.a * inner.c + outer.c * inner.d,
            outer.b * inner.c + outer.d * inner.d,
            outer.a * inner.tx + outer.c * inner.ty + outer.tx,
            outer.b * inner.tx + outer.d * inner.ty + outer.ty};
}

// A texture allocated larger than its content samples only the content.
void correctPadding(const IGPUTextureInterface& texture, uint32_t textureFlags, float m[16])
{
    if (!(textureFlags & IGPUTextureInterface::kLargerThanContent))
        return;
    const float sx = (float(texture.getContentWidth()) - 0.5f) / float(texture.getTextureWidth());
    const float sy = (float(texture.getContentHeight()) - 0.5f) / float(texture.getTextureHeight());
    for (int column = 0; column < 4; ++column) {
        m[column * 4] *= sx;
        m[column * 4 + 1] *= sy;
    }
}

void setFilter(const platform::GLFunctions& gl, GLint filter)
{
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

uint8_t transformChannel(uint32_t channel, int16_t multiplier, int16_t offset)
{
    const int16_t value = int16_t(offset + int16_t((multiplier * int32_t(channel)) >> 8));
    if (value < 0 || value > 255)
        return value > 0 ? 255 : 0;
    return uint8_t(value);
}

} // namespace

bool Opengles2RenderInterface::useProgram(shaders::ShaderGLSLES2* program)
{
    if (!program)
        return false;
    if (program != m_currentProgram) {
        program->use();
        m_currentProgram = program;
    }
    return true;
}

// ---- Preparation ------------------------------------------------------------------------

bool Opengles2RenderInterface::prepareFill(const GPUDrawParameters* parameters, const Scale9Mapping* grid,
                                           const GPUFillStyle* fill, bool isStroke, float strokeWidth,
                                           int32_t strokeScaleMode, int32_t blendMode, const MATRIX* scale9Mapping,
                                           bool hairline)
{
    if (!m_deferredHairlines.empty() && !m_flushingDeferred && !fillPassesDeferred(isStroke, grid))
        flushDeferred();
    if (m_drawingMask) {
        if (isStroke)
            return false;
        fill = &m_maskFill;
    }
    const ColorTransform* transform = parameters ? parameters->transform() : nullptr;
    bool translucent = fill->translucent;
    if (!translucent && transform)
        translucent = transform->alphaMultiplier <= 255 || transform->alphaOffset < 0;
    int32_t mode = parameters && parameters->hasBlendMode ? parameters->blendMode : blendMode;
    // A node's own blend mode takes what would draw normally; a mask has none.
    if (!m_drawingMask && mode <= 1 && m_nodeBlendMode > 2 && !(parameters && parameters->hasBlendMode))
        mode = m_nodeBlendMode;
    if (mode == 0)
        mode = translucent ? 1 : 0;

    const uint32_t kind = uint32_t(fill->kind + 1) << 16;
    uint32_t flags = 0;
    IGPUTextureInterface* texture = nullptr;
    if (fill->kind == GPUFillStyle::kBitmap) {
        const auto& bitmap = static_cast<const GPUBitmapFillStyle&>(*fill);
        texture = bitmap.bitmap;
        if (!texture)
            return false;
        if (bitmap.perVertexUV)
            flags |= kProjectiveFlag | kPerVertexUVFlag;
        if (bitmap.repeat)
            flags |= kRepeatFlag;
        const uint32_t textureFlags = texture->getTextureFlags(this);
        if (textureFlags & IGPUTextureInterface::kBlueFirst)
            flags |= kSwapRedBlueFlag;
        if (textureFlags & IGPUTextureInterface::kTwoPlaneVideo)
            flags |= kTwoPlaneOpaqueFlag;
        if (textureFlags & IGPUTextureInterface::kTwoPlaneVideoWithAlpha)
            flags |= kTwoPlaneAlphaFlag;
        if (transform)
            flags |= scalesAlphaOnly(*transform) ? kColorTransformFlag | kAlphaOnlyTransformFlag : kColorTransformFlag;
    } else if (fill->kind == GPUFillStyle::kGradient) {
        flags |= gradientTypeFlags(static_cast<const GPUGradientFillStyle&>(*fill).gradientType);
    }
    if (isStroke)
        flags |= hairline ? kStrokeFlag | kHairlineFlag : kStrokeFlag;
    if (grid)
        flags |= kScale9Flag;
    if (scale9Mapping)
        flags |= kScale9MappingFlag;
    flags |= blendModeFlags(mode);
    if (!useProgram(fillProgram(kind, flags)))
        return false;

    setDepthMasking(isStroke && translucent);
    setViewTransform(*m_currentProgram);
    const MATRIX identity;
    const MATRIX& matrix = parameters ? parameters->matrix : identity;
    setModelTransform(matrix, m_depthValue);
    const GPUMatrix model = GPUMatrix::fromMATRIX(matrix);
    if (grid)
        setScale9Uniforms(grid, scale9Mapping);
    if (isStroke)
        setStrokeUniforms(model, float(m_coordinateScale), strokeWidth, grid ? 6 : strokeScaleMode, hairline);
    const bool worldSpace = isStroke || grid;
    switch (fill->kind) {
    case GPUFillStyle::kBitmap:
        if (!setupBitmapFill(static_cast<const GPUBitmapFillStyle&>(*fill), transform, model, worldSpace))
            return false;
        break;
    case GPUFillStyle::kGradient:
        setupGradientFill(static_cast<const GPUGradientFillStyle&>(*fill), transform, model, worldSpace);
        break;
    case GPUFillStyle::kSolid:
        setSolidColorUniform(static_cast<const GPUSolidFillStyle&>(*fill).color, transform);
        break;
    }
    setBlendMode(mode);
    return true;
}

// ---- Hairlines drawn later -------------------------------------------------------------

bool Opengles2RenderInterface::deferHairline(const GPUDrawParameters& parameters, uint32_t argb, float width,
                                             int32_t scaleMode, const float* positions, int32_t vertexCount,
                                             const uint16_t* indices, int32_t indexCount)
{
    // Only a hairline that draws the same whenever it is drawn: opaque (no depth guard),
    // blended by no mode of its own, outside masks, into the target of the moment.
    const ColorTransform* transform = parameters.transform();
    const bool translucent =
        (argb >> 24) != 0xFF || (transform && (transform->alphaMultiplier <= 255 || transform->alphaOffset < 0));
    if (translucent || parameters.hasBlendMode || m_drawingMask || m_flushingDeferred || !m_currentTarget ||
        !positions || !indices || vertexCount <= 0 || indexCount <= 0 || m_coordinateScale <= 0)
        return false;
    uint16_t lowest = 0xFFFF;
    uint16_t highest = 0;
    for (int32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            return false;
        lowest = std::min(lowest, indices[i]);
        highest = std::max(highest, indices[i]);
    }
    const GPUMatrix m = GPUMatrix::fromMATRIX(parameters.matrix);
    GPUFloatRect bounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int32_t v = lowest; v <= highest; ++v) {
        const float x = positions[2 * v];
        const float y = positions[2 * v + 1];
        const float tx = m.a * x + m.c * y + m.tx;
        const float ty = m.b * x + m.d * y + m.ty;
        bounds = {std::min(bounds.x0, tx), std::min(bounds.y0, ty), std::max(bounds.x1, tx), std::max(bounds.y1, ty)};
    }
    if (!std::isfinite(bounds.x0) || !std::isfinite(bounds.y0) || !std::isfinite(bounds.x1) ||
        !std::isfinite(bounds.y1))
        return false;
    // The line's width in pixels is at most this (every scale mode's factor is bounded by
    // the larger of these); it reaches half of it past its points, and a pixel more.
    const float s = float(m_coordinateScale);
    const float across = std::max(std::fabs(m.a) + std::fabs(m.c), std::fabs(m.b) + std::fabs(m.d));
    const float factor = std::max({across * 1.5f, 0.05f * s});
    const float margin = (std::max(width * factor / s, 1.0f) * 0.5f + 2.0f) * s;
    bounds = {bounds.x0 - margin, bounds.y0 - margin, bounds.x1 + margin, bounds.y1 + margin};

    DeferredHairline& hairline = m_deferredHairlines.emplace_back();
    hairline.parameters = parameters;
    hairline.argb = argb;
    hairline.width = width;
    hairline.scaleMode = scaleMode;
    hairline.nodeBlendMode = m_nodeBlendMode;
    hairline.depthValue = m_depthValue;
    hairline.bounds = bounds;
    hairline.firstPosition = m_deferredPositions.size();
    hairline.vertexCount = int32_t(highest - lowest) + 1;
    hairline.firstIndex = m_deferredIndices.size();
    hairline.indexCount = indexCount;
    m_deferredPositions.insert(m_deferredPositions.end(), positions + 2 * size_t(lowest),
                               positions + 2 * (size_t(highest) + 1));
    for (int32_t i = 0; i < indexCount; ++i)
        m_deferredIndices.push_back(uint16_t(indices[i] - lowest));
    return true;
}

void Opengles2RenderInterface::setFillBounds(const GPUFloatRect* bounds)
{
    m_hasFillBounds = bounds != nullptr;
    if (bounds)
        m_fillBounds = *bounds;
}

bool Opengles2RenderInterface::fillPassesDeferred(bool isStroke, const Scale9Mapping* grid) const
{
    if (isStroke || grid || !m_hasFillBounds || m_drawingMask)
        return false;
    // A pixel of slack for the fill's own edge pixels.
    const float slack = float(std::max(m_coordinateScale, 1));
    const GPUFloatRect& fill = m_fillBounds;
    for (const DeferredHairline& hairline : m_deferredHairlines) {
        const GPUFloatRect& line = hairline.bounds;
        if (fill.x0 - slack < line.x1 && line.x0 < fill.x1 + slack && fill.y0 - slack < line.y1 &&
            line.y0 < fill.y1 + slack)
            return false;
    }
    return true;
}

namespace {

// The colour a hairline draws in, after its colour transform.
uint32_t shownColour(uint32_t argb, const ColorTransform* transform)
{
    if (!transform)
        return argb;
    const uint32_t a = transformChannel(argb >> 24, transform->alphaMultiplier, transform->alphaOffset);
    const uint32_t r = transformChannel((argb >> 16) & 0xFF, transform->redMultiplier, transform->redOffset);
    const uint32_t g = transformChannel((argb >> 8) & 0xFF, transform->greenMultiplier, transform->greenOffset);
    const uint32_t b = transformChannel(argb & 0xFF, transform->blueMultiplier, transform->blueOffset);
    return a << 24 | r << 16 | g << 8 | b;
}

} // namespace

float Opengles2RenderInterface::hairlineWidth(const DeferredHairline& hairline) const
{
    const GPUMatrix m = GPUMatrix::fromMATRIX(hairline.parameters.matrix);
    float factor;
    switch (hairline.scaleMode) {
    case 4:
        factor = m.b + m.d;
        break;
    case 6:
        factor = 0.05f * float(m_coordinateScale);
        break;
    case 2:
        factor = m.a + m.c;
        break;
    default:
        factor = std::sqrt(2 * ((m.b + m.d) * (m.b + m.d) + (m.a + m.c) * (m.a + m.c))) * 0.5f;
        break;
    }
    return std::max(hairline.width * factor / float(m_coordinateScale), 1.0f);
}

void Opengles2RenderInterface::flushDeferred()
{
    if (m_deferredHairlines.empty() || m_flushingDeferred)
        return;
    m_flushingDeferred = true;
    // Each hairline is prepared as it would have been when it was taken. A run of them
    // that draws alike (one colour, line width, node blend mode and depth) goes to GL as
    // one draw: their points carried through their own matrices here, drawn under none.
    const int32_t nodeBlendMode = m_nodeBlendMode;
    const float depthValue = m_depthValue;
    GPUSolidFillStyle fill;
    const auto alike = [this](const DeferredHairline& one, const DeferredHairline& other) {
        return one.nodeBlendMode == other.nodeBlendMode && one.depthValue == other.depthValue &&
               shownColour(one.argb, one.parameters.transform()) ==
                   shownColour(other.argb, other.parameters.transform()) &&
               hairlineWidth(one) == hairlineWidth(other);
    };
    for (size_t first = 0; first < m_deferredHairlines.size();) {
        const DeferredHairline& hairline = m_deferredHairlines[first];
        size_t end = first + 1;
        size_t vertices = size_t(hairline.vertexCount);
        while (end < m_deferredHairlines.size() && alike(hairline, m_deferredHairlines[end]) &&
               vertices + size_t(m_deferredHairlines[end].vertexCount) <= 0xFFFF) {
            vertices += size_t(m_deferredHairlines[end].vertexCount);
            ++end;
        }
        m_nodeBlendMode = hairline.nodeBlendMode;
        m_depthValue = hairline.depthValue;
        fill.setColor(hairline.argb);
        if (prepareFill(&hairline.parameters, nullptr, &fill, true, hairline.width, hairline.scaleMode, 0, nullptr,
                        true)) {
            if (end == first + 1) {
                drawLines(m_deferredPositions.data() + hairline.firstPosition, hairline.vertexCount,
                          m_deferredIndices.data() + hairline.firstIndex, hairline.indexCount);
            } else {
                m_batchPositions.clear();
                m_batchIndices.clear();
                for (size_t i = first; i < end; ++i) {
                    const DeferredHairline& part = m_deferredHairlines[i];
                    const GPUMatrix m = GPUMatrix::fromMATRIX(part.parameters.matrix);
                    const auto base = uint16_t(m_batchPositions.size() / 2);
                    const float* points = m_deferredPositions.data() + part.firstPosition;
                    for (int32_t v = 0; v < part.vertexCount; ++v) {
                        const float x = points[2 * v];
                        const float y = points[2 * v + 1];
                        m_batchPositions.push_back(x * m.a + y * m.c + m.tx);
                        m_batchPositions.push_back(y * m.d + x * m.b + m.ty);
                    }
                    const uint16_t* indices = m_deferredIndices.data() + part.firstIndex;
                    for (int32_t k = 0; k < part.indexCount; ++k)
                        m_batchIndices.push_back(uint16_t(base + indices[k]));
                }
                // The line width and colour are the run's; its points are on the target.
                setModelTransform(MATRIX(), hairline.depthValue);
                drawLines(m_batchPositions.data(), int32_t(m_batchPositions.size() / 2), m_batchIndices.data(),
                          int32_t(m_batchIndices.size()));
            }
        }
        first = end;
    }
    m_nodeBlendMode = nodeBlendMode;
    m_depthValue = depthValue;
    m_deferredHairlines.clear();
    m_deferredPositions.clear();
    m_deferredIndices.clear();
    m_flushingDeferred = false;
}

bool Opengles2RenderInterface::prepareCanvasRegion(Canvas* source, const SRECT& sourceRect,
                                                   const SRECT& destinationRect, const GPUDrawParameters* parameters)
{
    flushDeferred();
    auto* texture = dynamic_cast<IGPUTextureInterface*>(source);
    if (!texture || !m_currentTarget)
        return false;
    const int32_t mode = parameters && parameters->hasBlendMode ? parameters->blendMode : 1;
    const ColorTransform* transform = parameters ? parameters->transform() : nullptr;
    uint32_t flags = blendModeFlags(mode);
    if (transform)
        flags |= scalesAlphaOnly(*transform) ? kColorTransformFlag | kAlphaOnlyTransformFlag : kColorTransformFlag;
    if (!useProgram(canvasRegionProgram(flags)))
        return false;
    shaders::ShaderGLSLES2& program = *m_currentProgram;

    const float width = float(source->width());
    const float height = float(source->height());
    const GPUMatrix region{float(sourceRect.xmax - sourceRect.xmin) / width, 0, 0,
                           float(sourceRect.ymax - sourceRect.ymin) / height, float(sourceRect.xmin) / width,
                           float(sourceRect.ymin) / height};
    float textureMatrix[16];
    toMatrix4(region, textureMatrix);
    correctPadding(*texture, texture->getTextureFlags(this), textureMatrix);
    setTextureMatrix(textureMatrix);

    // This program works in pixels of the target.
    const float w = float(m_targetWidth);
    const float h = float(m_targetHeight);
    const bool layer = m_currentTarget->flags() & OpenGLES2Canvas::kScreenTarget;
    const float view[4] = {2 / w, layer ? -2 / h : 2 / h, -1, layer ? 1.0f : -1.0f};
    program.setUniform4fv(kViewTransformUniform, view, 1);
    const float modelTransform[4] = {float(destinationRect.xmax - destinationRect.xmin), 0, 0,
                                     float(destinationRect.ymax - destinationRect.ymin)};
    const float modelOffset[4] = {float(destinationRect.xmin), float(destinationRect.ymin), 0, 1};
    program.setUniform4fv(kModelTransform, modelTransform, 1);
    program.setUniform4fv(kModelOffset, modelOffset, 1);

    setBlendMode(mode);
    setDepthMasking(false);
    if (transform)
        setColorTransform(*transform);
    if (!texture->bindTexture(this, 0, 0))
        return false;
    setFilter(gl(), GL_NEAREST);
    return true;
}

void Opengles2RenderInterface::fillSolidRect(const SRECT& pixels, uint32_t argb)
{
    if (!m_currentTarget || pixels.xmin >= pixels.xmax || pixels.ymin >= pixels.ymax
        || !useProgram(fillProgram(kSolidFillProgram, blendModeFlags(0))))
        return;
    setDepthMasking(false);
    setViewTransform(*m_currentProgram);
    setModelTransform(MATRIX{}, m_depthValue);
    setSolidColorUniform(argb, nullptr);
    setBlendMode(0);
    const float s = float(std::max(m_coordinateScale, 1));
    fillRect(float(pixels.xmin) * s, float(pixels.ymin) * s, float(pixels.xmax) * s, float(pixels.ymax) * s);
}

bool Opengles2RenderInterface::maskCanvasRegion(Canvas* mask, const SRECT& sourceRect, const SRECT& destinationRect)
{
    // The movie's alpha blend mode is this very operation: the target keeps its pixels
    // scaled by the alpha drawn over them.
    GPUDrawParameters parameters;
    parameters.hasBlendMode = true;
    parameters.blendMode = uint8_t(kBlendAlpha);
    if (!prepareCanvasRegion(mask, sourceRect, destinationRect, &parameters))
        return false;
    drawUnitQuad();
    return true;
}

bool Opengles2RenderInterface::prepareTextQuads(const MATRIX& matrix, IGPUTextureInterface* texture)
{
    flushDeferred();
    if (!useProgram(textQuadProgram()))
        return false;
    setDepthMasking(false);
    setViewTransform(*m_currentProgram);
    setModelTransform(matrix, m_depthValue);
    GPUBitmapFillStyle quads;
    quads.bitmap = texture;
    setupBitmapFill(quads, nullptr, GPUMatrix::fromMATRIX(matrix), false);
    setBlendMode(m_textBlendMode);
    return true;
}

void Opengles2RenderInterface::setModelTransform(const MATRIX& matrix, float z)
{
    const GPUMatrix m = GPUMatrix::fromMATRIX(matrix);
    const float transform[4] = {m.a, m.b, m.c, m.d};
    const float offset[4] = {m.tx, m.ty, z, 1.0f};
    m_currentProgram->setUniform4fv(kModelTransform, transform, 1);
    m_currentProgram->setUniform4fv(kModelOffset, offset, 1);
}

void Opengles2RenderInterface::setSolidColorUniform(uint32_t argb, const ColorTransform* transform)
{
    uint32_t a = argb >> 24;
    uint32_t r = (argb >> 16) & 0xFF;
    uint32_t g = (argb >> 8) & 0xFF;
    uint32_t b = argb & 0xFF;
    if (transform) {
        a = transformChannel(a, transform->alphaMultiplier, transform->alphaOffset);
        r = transformChannel(r, transform->redMultiplier, transform->redOffset);
        g = transformChannel(g, transform->greenMultiplier, transform->greenOffset);
        b = transformChannel(b, transform->blueMultiplier, transform->blueOffset);
    }
    const float alpha = float(a) * kInverse255;
    const float colour[4] = {float(r) * kInverse255 * alpha, float(g) * kInverse255 * alpha,
                             float(b) * kInverse255 * alpha, alpha};
    m_currentProgram->setUniform4fv(kSolidColor, colour, 1);
}

void Opengles2RenderInterface::setColorTransform(const ColorTransform& t)
{
    if (!m_currentProgram)
        return;
    if (scalesAlphaOnly(t)) {
        m_currentProgram->setUniform1f(kAlphaScale, float(uint16_t(t.alphaMultiplier)) / 256.0f);
        return;
    }
    float scale[4] = {1, 1, 1, 1};
    float bias[4] = {0, 0, 0, 0};
    if (t.flags) {
        const int16_t multipliers[4] = {t.redMultiplier, t.greenMultiplier, t.blueMultiplier, t.alphaMultiplier};
        const int16_t offsets[4] = {t.redOffset, t.greenOffset, t.blueOffset, t.alphaOffset};
        for (int i = 0; i < 4; ++i) {
            scale[i] = float(multipliers[i]) / 256.0f;
            bias[i] = float(offsets[i]) / 256.0f;
        }
    }
    m_currentProgram->setUniform4fv(kCtScale, scale, 1);
    m_currentProgram->setUniform4fv(kCtBias, bias, 1);
}

void Opengles2RenderInterface::setStrokeUniforms(const GPUMatrix& m, float scale, float width, int32_t mode,
                                                 bool hairline)
{
    float factor;
    switch (mode) {
    case 4:
        factor = m.b + m.d;
        break;
    case 6:
        factor = 0.05f * scale;
        break;
    case 2:
        factor = m.a + m.c;
        break;
    default:
        factor = std::sqrt(2 * ((m.b + m.d) * (m.b + m.d) + (m.a + m.c) * (m.a + m.c))) * 0.5f;
        break;
    }
    if (hairline) {
        gl().LineWidth(std::max(width * factor / scale, 1.0f));
        return;
    }
    const float k = 1 / (m.a * m.d - m.b * m.c);
    const float normal[4] = {m.d * k, -m.b * k, -m.c * k, m.a * k};
    m_currentProgram->setUniform4fv(kNormalMatrix, normal, 1);
    // Never thinner than one pixel.
    m_currentProgram->setUniform1f(kHalfStrokeWidth, std::max(factor * width * 0.5f, scale * 0.5f));
}

void Opengles2RenderInterface::setScale9Uniforms(const Scale9Mapping* grid, const MATRIX* mapping)
{
    if (!grid || !m_currentProgram)
        return;
    const float inner[4] = {float(grid->grid.xmin), float(grid->grid.ymin), float(grid->grid.xmax),
                            float(grid->grid.ymax)};
    m_currentProgram->setUniform4fv(kScale9Inner, inner, 1);
    float slices[9 * 16];
    for (int i = 0; i < 9; ++i)
        toMatrix4(GPUMatrix::fromMATRIX(grid->zoneMatrix[i]), slices + 16 * i);
    m_currentProgram->setUniformMatrix4fv(kScale9Slice, slices, 9);
    float matrix[16];
    toMatrix4(GPUMatrix::fromMATRIX(grid->outerMatrix), matrix);
    m_currentProgram->setUniformMatrix4fv(kScale9ToRoot, matrix, 1);
    toMatrix4(GPUMatrix::fromMATRIX(grid->innerMatrix), matrix);
    m_currentProgram->setUniformMatrix4fv(kScale9Composite, matrix, 1);
    if (mapping) {
        toMatrix4(GPUMatrix::fromMATRIX(*mapping), matrix);
        m_currentProgram->setUniformMatrix4fv(kScale9Mapping, matrix, 1);
    }
}

void Opengles2RenderInterface::setTextureMatrix(const float matrix[16])
{
    m_currentProgram->setUniformMatrix4fv(kTextureMatrix, matrix, 1);
}

bool Opengles2RenderInterface::setupBitmapFill(const GPUBitmapFillStyle& fill, const ColorTransform* transform,
                                               const GPUMatrix& model, bool worldSpace)
{
    IGPUTextureInterface* texture = fill.bitmap;
    if (!texture)
        return false;
    if (transform)
        setColorTransform(*transform);
    const uint32_t textureFlags = texture->getTextureFlags(this);
    int32_t level = 0;
    if (fill.hasTextureMatrix || fill.perVertexUV) {
        float matrix[16];
        std::copy(std::begin(fill.textureMatrix), std::end(fill.textureMatrix), matrix);
        correctPadding(*texture, textureFlags, matrix);
        setTextureMatrix(matrix);
    } else {
        if (textureFlags & IGPUTextureInterface::kReducedCopies) {
            // The exponent and mantissa of q read as a piecewise-linear log2: the level is
            // floor(coordinateScaleLog2 - log2 of one texel's size on the screen).
            const GPUMatrix& f = fill.matrix;
            const float p1 = (f.a * model.a + f.c * model.b) * (f.a * model.a + f.c * model.b);
            const float p2 = (f.b * model.a + f.d * model.b) * (f.b * model.a + f.d * model.b);
            const float p3 = (f.a * model.c + f.c * model.d) * (f.a * model.c + f.c * model.d);
            const float p4 = (f.b * model.c + f.d * model.d) * (f.b * model.c + f.d * model.d);
            const float q = std::max(p1, p4) + std::max(p2, p3);
            const int32_t bits = int32_t(std::bit_cast<uint32_t>(q) & 0x7FFFFFFF);
            level = int32_t(uint32_t(m_coordinateScaleLog2) << 24) + 0x3F800000 - bits;
            level >>= 24;
        }
        if (worldSpace || !fill.textureMatrixCached) {
            GPUMatrix scaled = fill.matrix;
            const float width = float(texture->getContentWidth());
            const float height = float(texture->getContentHeight());
            scaled.a *= width;
            scaled.b *= width;
            scaled.c *= height;
            scaled.d *= height;
            GPUMatrix inverse = worldSpace ? concat(model, scaled) : scaled;
            inverse.invert();
            float matrix[16];
            toMatrix4(inverse, matrix);
            correctPadding(*texture, textureFlags, matrix);
            // Object space does not depend on the object: the fill keeps the result.
            if (!worldSpace)
                fill.cacheTextureMatrix(matrix);
            setTextureMatrix(matrix);
        } else {
            setTextureMatrix(fill.textureMatrix);
        }
    }
    if (!texture->bindTexture(this, 0, level))
        return false;
    setFilter(gl(), fill.smooth ? GL_LINEAR : GL_NEAREST);
    return true;
}

void Opengles2RenderInterface::setupGradientFill(const GPUGradientFillStyle& fill, const ColorTransform* transform,
                                                 const GPUMatrix& model, bool worldSpace)
{
    getGradientRamp(fill, transform)->bindTexture(this, 0, 0);
    if (fill.gradientType == 2) {
        const float f = fill.focalPoint;
        m_currentProgram->setUniform1f(kFocal, f);
        m_currentProgram->setUniform1f(kFocalDenom, 1 - f * f);
    }
    const GLint wrap = fill.spreadMode == 1 ? GL_REPEAT : fill.spreadMode == 2 ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE;
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    setGradientTextureMatrix(fill.matrix, model, worldSpace, fill.gradientType == 0, fill.gradientType == 1);
}

void Opengles2RenderInterface::setGradientTextureMatrix(const GPUMatrix& gradient, const GPUMatrix& model,
                                                        bool worldSpace, bool linear, bool radial)
{
    GPUMatrix t = worldSpace ? concat(model, gradient) : gradient;
    if (t.b == 0 || t.c == 0) {
        if (linear && t.d == 0)
            t.d = 1;
        if (radial) {
            if (t.a == 0)
                t.a = kDegenerateRadial;
            if (t.d == 0)
                t.d = kDegenerateRadial;
        }
    }
    t.invert();
    float matrix[16];
    toMatrix4(t, matrix);
    setTextureMatrix(matrix);
}

// ---- Drawing ----------------------------------------------------------------------------

void Opengles2RenderInterface::setVertexAttribute(int32_t location, const void* pointer, int32_t components,
                                                  int32_t stride, GLenum type, bool normalized)
{
    VertexAttribute& cached = m_vertexAttributes[location];
    if (cached.pointer != pointer || cached.components != components || cached.stride != stride ||
        cached.type != type || cached.normalized != normalized) {
        gl().VertexAttribPointer(GLuint(location), components, type, normalized ? GL_TRUE : GL_FALSE, stride,
                                 pointer);
        cached.pointer = pointer;
        cached.components = components;
        cached.stride = stride;
        cached.type = type;
        cached.normalized = normalized;
    }
    if (!cached.enabled) {
        gl().EnableVertexAttribArray(GLuint(location));
        cached.enabled = true;
    }
}

void Opengles2RenderInterface::disableExtraAttributes()
{
    for (int32_t location = 1; location < kVertexAttributeCount; ++location) {
        if (m_vertexAttributes[location].enabled) {
            gl().DisableVertexAttribArray(GLuint(location));
            m_vertexAttributes[location].enabled = false;
        }
    }
}

void Opengles2RenderInterface::drawUnitQuad()
{
    static constexpr float kCorners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 3, 0};
    drawTriangles(kCorners, nullptr, 4, kIndices, 6);
}

bool Opengles2RenderInterface::drawTriangles(const float* positions, const float* normals, int32_t,
                                             const uint16_t* indices, int32_t indexCount)
{
    setVertexAttribute(0, positions, 2, 0, GL_FLOAT, false);
    if (normals)
        setVertexAttribute(1, normals, 2, 0, GL_FLOAT, false);
    gl().DrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    disableExtraAttributes();
    return true;
}

bool Opengles2RenderInterface::drawVertexBuffers(IGPUVertexData* positions, IGPUVertexData* normals,
                                                 IGPUVertexData* indices)
{
    positions->bindBuffer();
    setVertexAttribute(0, nullptr, positions->getComponents(), 0, GL_FLOAT, false);
    if (normals) {
        normals->bindBuffer();
        setVertexAttribute(1, nullptr, normals->getComponents(), 0, GL_FLOAT, false);
    }
    indices->bindBuffer();
    gl().DrawElements(GL_TRIANGLES, indices->getCount(), GL_UNSIGNED_SHORT, nullptr);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    disableExtraAttributes();
    // The pointers were buffer offsets: no later client array may match them.
    const bool positionsEnabled = m_vertexAttributes[0].enabled;
    std::fill(std::begin(m_vertexAttributes), std::end(m_vertexAttributes), VertexAttribute{});
    if (positionsEnabled)
        gl().DisableVertexAttribArray(0);
    return true;
}

bool Opengles2RenderInterface::drawTexturedTriangles(const float* positions, const float* textureCoordinates,
                                                     const uint32_t* colours, int32_t, const uint16_t* indices,
                                                     int32_t indexCount)
{
    setVertexAttribute(0, positions, 2, 0, GL_FLOAT, false);
    setVertexAttribute(2, textureCoordinates, 2, 0, GL_FLOAT, false);
    if (colours)
        setVertexAttribute(3, colours, 4, 0, GL_UNSIGNED_BYTE, true);
    gl().DrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    disableExtraAttributes();
    return true;
}

void Opengles2RenderInterface::fillRect(float x0, float y0, float x1, float y1)
{
    const float corners[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    setVertexAttribute(0, corners, 2, 0, GL_FLOAT, false);
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    disableExtraAttributes();
}

void Opengles2RenderInterface::strokeRect(float x0, float y0, float x1, float y1, bool hairline)
{
    if (hairline) {
        const float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        setVertexAttribute(0, corners, 2, 0, GL_FLOAT, false);
        gl().DrawArrays(GL_LINE_LOOP, 0, 4);
        disableExtraAttributes();
            return;
    }
    // Each side's points carry the side's inward normal, each emitted with n and -n.
    const float points[9][4] = {{x0, y0, 0, 1},  {x1, y0, 0, 1},  {x1, y0, -1, 0}, {x1, y1, -1, 0}, {x1, y1, 0, -1},
                                {x0, y1, 0, -1}, {x0, y1, 1, 0},  {x0, y0, 1, 0},  {x0, y0, 0, 1}};
    float positions[36];
    float normals[36];
    for (int i = 0; i < 9; ++i) {
        for (int twice = 0; twice < 2; ++twice) {
            const int v = (2 * i + twice) * 2;
            positions[v] = points[i][0];
            positions[v + 1] = points[i][1];
            normals[v] = twice ? -points[i][2] : points[i][2];
            normals[v + 1] = twice ? -points[i][3] : points[i][3];
        }
    }
    setVertexAttribute(0, positions, 2, 0, GL_FLOAT, false);
    setVertexAttribute(1, normals, 2, 0, GL_FLOAT, false);
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 18);
    disableExtraAttributes();
}

void Opengles2RenderInterface::drawLine(const FloatPoint& from, const FloatPoint& to, bool hairline)
{
    if (hairline) {
        const float points[4] = {from.x, from.y, to.x, to.y};
        setVertexAttribute(0, points, 2, 0, GL_FLOAT, false);
        gl().DrawArrays(GL_LINES, 0, 2);
        disableExtraAttributes();
            return;
    }
    const float nx = to.y - from.y;
    const float ny = -(to.x - from.x);
    const float positions[8] = {from.x, from.y, from.x, from.y, to.x, to.y, to.x, to.y};
    const float normals[8] = {nx, ny, -nx, -ny, nx, ny, -nx, -ny};
    setVertexAttribute(0, positions, 2, 0, GL_FLOAT, false);
    setVertexAttribute(1, normals, 2, 0, GL_FLOAT, false);
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    disableExtraAttributes();
}

bool Opengles2RenderInterface::drawLines(const float* positions, int32_t, const uint16_t* indices, int32_t indexCount)
{
    setVertexAttribute(0, positions, 2, 0, GL_FLOAT, false);
    gl().DrawElements(GL_LINES, indexCount, GL_UNSIGNED_SHORT, indices);
    disableExtraAttributes();
    return true;
}

bool Opengles2RenderInterface::drawTrianglesUVT(const float* vertices, int32_t vertexCount, const uint16_t* indices,
                                                int32_t indexCount, int32_t culling)
{
    constexpr int32_t kStride = 5 * sizeof(float);
    setVertexAttribute(0, vertices, 2, kStride, GL_FLOAT, false);
    setVertexAttribute(2, vertices + 2, 3, kStride, GL_FLOAT, false);
    if (culling) {
        gl().Enable(GL_CULL_FACE);
        gl().CullFace(culling > 0 ? GL_BACK : GL_FRONT);
    }
    if (indices)
        gl().DrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    else
        gl().DrawArrays(GL_TRIANGLES, 0, vertexCount);
    if (culling)
        gl().Disable(GL_CULL_FACE);
    disableExtraAttributes();
    return true;
}

bool Opengles2RenderInterface::drawTexture(IGPUTextureInterface* texture, const GPUDrawParameters* parameters,
                                           float scale)
{
    GPUBitmapFillStyle fill;
    fill.bitmap = texture;
    fill.smooth = true;
    fill.setMatrixFloat({scale, 0, 0, scale, 0, 0});
    if (!prepareFill(parameters, nullptr, &fill, false, 0, 0, 1, nullptr, false))
        return false;
    fillRect(0, 0, scale * float(texture->getContentWidth()), scale * float(texture->getContentHeight()));
    return true;
}

bool Opengles2RenderInterface::drawBitmapPolygon(IGPUTextureInterface* texture, const MATRIX& matrix,
                                                 int32_t pointCount, const FloatPoint* points,
                                                 const GPUBitmapSource* source)
{
    if (pointCount < 3 || pointCount > 16)
        return false;
    GPUBitmapFillStyle fill;
    fill.bitmap = texture;
    if (source) {
        fill.smooth = source->smooth;
        fill.repeat = source->repeat;
        fill.setMatrixFloat(GPUMatrix::fromMATRIX(source->matrix));
    }
    GPUDrawParameters parameters;
    parameters.matrix = matrix;
    if (!prepareFill(&parameters, nullptr, &fill, false, 0, 0, 1, nullptr, false))
        return false;
    setVertexAttribute(0, points, 2, 0, GL_FLOAT, false);
    gl().DrawArrays(GL_TRIANGLE_FAN, 0, pointCount);
    disableExtraAttributes();
    return true;
}

bool Opengles2RenderInterface::applyFilters(Canvas* source, const SRECT& sourceRect, const SRECT& destinationRect,
                                            const GPUFilterList* filters, const GPUDrawParameters* parameters,
                                            const float scale[2])
{
    flushDeferred();
    auto* texture = dynamic_cast<IGPUTextureInterface*>(source);
    const GPUFilterRecord* record = filters ? filters->first : nullptr;
    if (!texture || !record)
        return false;
    const auto empty = [](const SRECT& r) { return r.xmin >= r.xmax || r.ymin >= r.ymax; };
    if (empty(sourceRect) || empty(destinationRect))
        return true;
    // Canvases and the filter textures keep their rows top-down from texture row 0, and a
    // screen target is mirrored by the passes' view transform: neither rectangle is
    // mirrored here.
    SRECT from = sourceRect;
    GPUFloatRect to{float(destinationRect.xmin), float(destinationRect.ymin), float(destinationRect.xmax),
                    float(destinationRect.ymax)};
    IGPUTextureInterface* input = texture;
    for (bool first = true; record; record = record->next, first = false) {
        if (!record->gpuFilter)
            record->gpuFilter.reset(createFilter(record));
        if (!record->gpuFilter)
            return false;
        if (!record->gpuFilter->apply(input, first, !record->next, from, to, parameters, scale[0], scale[1]))
            return false;
        input = m_filterTextureA;
    }
    swapFilterTextures();
    return true;
}

IGPUFilterInterface* Opengles2RenderInterface::createFilter(const GPUFilterRecord* filter)
{
    return filter ? createGPUFilter(*this, *filter) : nullptr;
}

void Opengles2RenderInterface::setScissorTest(bool on)
{
    flushDeferred();
    enableCached(GL_SCISSOR_TEST, m_scissorOn, on);
}

} // namespace render
