// Draw preparation and the draw operations on the GL test context: the uniforms that
// `prepareFill` sets, read back from the current program; the GL calls of the draw
// operations, seen through the wrapped table; and rectangles drawn into the offscreen
// target and read back.
#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPUStyles.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/RenderPrograms.h"
#include "render/gpu/VertexData.h"
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include "render/gpu/tests/RenderInterfaceFixture.h"
#include "render/software/tests/FillFixture.h"
#include "render/software/tests/RasterScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace render {
namespace {

constexpr int32_t kTwips = 20;
constexpr float kSide = float(16 * kTwips);

// A GL texture of RGBA bytes (premultiplied), rows from the top.
class TestTexture final : public IGPUTextureInterface {
public:
    TestTexture(const platform::GLFunctions& gl, int32_t width, int32_t height, const std::vector<uint32_t>& argb)
        : m_gl(gl), m_width(width), m_height(height)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t p : argb) {
            bytes.push_back(uint8_t(p >> 16));
            bytes.push_back(uint8_t(p >> 8));
            bytes.push_back(uint8_t(p));
            bytes.push_back(uint8_t(p >> 24));
        }
        gl.GenTextures(1, &m_texture);
        gl.BindTexture(GL_TEXTURE_2D, m_texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    ~TestTexture() override { m_gl.DeleteTextures(1, &m_texture); }
    bool bindTexture(IGPURenderInterface*, int32_t unit, int32_t level) override
    {
        levels.push_back(level);
        m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        m_gl.BindTexture(GL_TEXTURE_2D, m_texture);
        return true;
    }
    void unbindTexture(IGPURenderInterface*, int32_t) override {}
    void releaseTexture(IGPURenderInterface*, bool) override {}
    int32_t getTextureWidth() const override { return m_width; }
    int32_t getTextureHeight() const override { return m_height; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return flags; }

    uint32_t flags = 0;
    std::vector<int32_t> levels;

private:
    const platform::GLFunctions& m_gl;
    int32_t m_width;
    int32_t m_height;
    GLuint m_texture = 0;
};

class GPUDrawingTest : public test::RenderInterfaceFixture {
protected:
    void SetUp() override
    {
        RenderInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_owner->renderInterface = m_rendering.get();
        m_rendering->setCoordinateScale(kTwips);
        ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    }
    void TearDown() override
    {
        if (m_rendering && m_rendering->currentTarget())
            m_rendering->endRender();
        RenderInterfaceFixture::TearDown();
    }

    // The uniform of the current program, `count` floats.
    std::vector<float> uniform(const char* name, int32_t count)
    {
        const GLuint program = m_rendering->currentProgram()->program();
        const GLint location = gl().GetUniformLocation(program, name);
        EXPECT_GE(location, 0) << name;
        std::vector<float> values(16);
        if (location >= 0)
            gl().GetUniformfv(program, location, values.data());
        values.resize(size_t(count));
        return values;
    }
    bool prepare(const GPUFillStyle& fill, const GPUDrawParameters* parameters = nullptr, int32_t mode = 0,
                 bool stroke = false, float width = 0, bool hairline = false)
    {
        return m_rendering->prepareFill(parameters, nullptr, &fill, stroke, width, 0, mode, nullptr, hairline);
    }
    bool blending() const { return gl().IsEnabled(GL_BLEND); }
    // The target's pixels after the pass, each 0xAARRGGBB, from the texture's first row:
    // the canvas's top row, where twip y 0 lands.
    std::vector<uint32_t> finish()
    {
        m_rendering->endRender();
        const std::vector<uint8_t> bytes = readTexture(m_target->texture(), kTargetWidth, kTargetHeight);
        std::vector<uint32_t> pixels(size_t(kTargetWidth * kTargetHeight));
        for (int32_t y = 0; y < kTargetHeight; ++y) {
            for (int32_t x = 0; x < kTargetWidth; ++x) {
                const uint8_t* p = &bytes[size_t((y * kTargetWidth + x) * 4)];
                pixels[size_t(y * kTargetWidth + x)] =
                    uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        return pixels;
    }
};

void expectNear(uint32_t actual, uint32_t expected, int32_t tolerance, const char* what)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = int32_t((actual >> shift) & 0xFF);
        const int32_t e = int32_t((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), tolerance)
            << what << ": " << std::hex << actual << " against " << expected << " (channel at bit " << std::dec
            << shift << ")";
    }
}

ColorTransform multiply(int16_t alpha, int16_t red = 256)
{
    ColorTransform t;
    t.flags = ColorTransform::kHasMultiply;
    t.alphaMultiplier = alpha;
    t.redMultiplier = red;
    return t;
}

// ---- Uniforms ---------------------------------------------------------------------------

TEST_F(GPUDrawingTest, AnAlphaOnlyTransformScalesAlphaAndAnyOtherTakesTheFullForm)
{
    TestTexture texture(gl(), 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    GPUBitmapFillStyle fill;
    fill.bitmap = &texture;
    GPUDrawParameters parameters;
    parameters.colorTransform = multiply(128);
    ASSERT_TRUE(prepare(fill, &parameters));
    EXPECT_EQ(uniform("u_alpha_scale", 1), std::vector<float>{0.5f});
    EXPECT_TRUE(m_rendering->lookupProgram(
        {kBitmapFillProgram, kColorTransformFlag | kAlphaOnlyTransformFlag | blendModeFlags(1), m_rendering.get()}))
        << "alpha 128 is translucent: mode 0 becomes 1";

    parameters.colorTransform = multiply(257);
    ASSERT_TRUE(prepare(fill, &parameters));
    EXPECT_EQ(uniform("u_ct_scale", 4), (std::vector<float>{1, 1, 1, 257 / 256.0f}));
    EXPECT_EQ(uniform("u_ct_bias", 4), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(GPUDrawingTest, ModeZeroBlendsOnlyWhatIsTranslucent)
{
    GPUSolidFillStyle opaque;
    GPUSolidFillStyle translucent;
    translucent.setColor(0x80FF0000);
    ASSERT_TRUE(prepare(opaque));
    shaders::ShaderGLSLES2* opaqueProgram = m_rendering->currentProgram();
    EXPECT_FALSE(blending());
    ASSERT_TRUE(prepare(translucent));
    EXPECT_NE(m_rendering->currentProgram(), opaqueProgram) << "modes 0 and 1 are two programs";
    EXPECT_TRUE(blending());

    struct Case {
        int16_t alphaMultiplier;
        int16_t alphaOffset;
        bool blends;
    };
    const Case cases[] = {{256, -1, true}, {256, 0, false}, {256, 10, false}, {255, 0, true}};
    for (const Case& c : cases) {
        GPUDrawParameters parameters;
        parameters.colorTransform.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
        parameters.colorTransform.alphaMultiplier = c.alphaMultiplier;
        parameters.colorTransform.alphaOffset = c.alphaOffset;
        ASSERT_TRUE(prepare(opaque, &parameters));
        EXPECT_EQ(blending(), c.blends) << c.alphaMultiplier << " " << c.alphaOffset;
    }
}

TEST_F(GPUDrawingTest, SolidColourOffsetsClampAndTheColourIsPremultiplied)
{
    GPUSolidFillStyle fill;
    fill.setColor(0xFF808040);
    GPUDrawParameters parameters;
    parameters.colorTransform.flags = ColorTransform::kHasAdd;
    parameters.colorTransform.redOffset = 200;
    parameters.colorTransform.greenOffset = -200;
    ASSERT_TRUE(prepare(fill, &parameters));
    const std::vector<float> colour = uniform("u_solidColor", 4);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    EXPECT_NEAR(colour[2], 64 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);

    fill.setColor(0x80FF0000);
    ASSERT_TRUE(prepare(fill));
    EXPECT_NEAR(uniform("u_solidColor", 4)[0], 128 / 255.0f, 1e-6);
}

TEST_F(GPUDrawingTest, StrokesStayAtLeastAPixelWide)
{
    GPUSolidFillStyle fill;
    struct Case {
        float width;
        float half;
    };
    // Under the identity the factor is 1: half the width, never below half a pixel.
    for (const Case& c : {Case{1, kTwips * 0.5f}, Case{100, 50}}) {
        ASSERT_TRUE(prepare(fill, nullptr, 1, true, c.width));
        EXPECT_EQ(uniform("u_halfStrokeWidth", 1), std::vector<float>{c.half}) << c.width;
        EXPECT_EQ(uniform("u_normalMatrix", 4), (std::vector<float>{1, 0, 0, 1}));
    }
    m_log->start();
    ASSERT_TRUE(prepare(fill, nullptr, 1, true, 1, true));
    ASSERT_TRUE(prepare(fill, nullptr, 1, true, 60, true));
    m_log->stop();
    const std::vector<testsupport::GLCall> widths = m_log->named("LineWidth");
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0].args[0], 1.0);
    EXPECT_EQ(widths[1].args[0], 3.0);
}

TEST_F(GPUDrawingTest, AZeroRadialMatrixStillInverts)
{
    GPUGradientFillStyle fill(1);
    const uint32_t colours[2] = {0xFF000000, 0xFFFFFFFF};
    const uint8_t ratios[2] = {0, 255};
    fill.setStops(2, colours, ratios);
    fill.setGradientMatrix({0, 0, 0, 0, 100, 100});
    ASSERT_TRUE(prepare(fill));
    const std::vector<float> matrix = uniform("u_textureMatrix", 16);
    EXPECT_FLOAT_EQ(matrix[0], 1e6f);
    EXPECT_FLOAT_EQ(matrix[5], 1e6f);
    EXPECT_FLOAT_EQ(matrix[12], -1e8f);
}

TEST_F(GPUDrawingTest, WhileAMaskIsDrawnFillsAreOpaqueBlackAndStrokesAreRefused)
{
    TestTexture texture(gl(), 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    GPUBitmapFillStyle bitmap;
    bitmap.bitmap = &texture;
    GPUGradientFillStyle gradient(0);
    m_rendering->beginMask();
    for (const GPUFillStyle* fill : {static_cast<const GPUFillStyle*>(&bitmap), static_cast<const GPUFillStyle*>(&gradient)}) {
        ASSERT_TRUE(prepare(*fill));
        EXPECT_EQ(uniform("u_solidColor", 4), (std::vector<float>{0, 0, 0, 1}));
    }
    EXPECT_TRUE(texture.levels.empty());
    EXPECT_FALSE(prepare(bitmap, nullptr, 1, true, 20));
    m_rendering->endMask();
    ASSERT_TRUE(prepare(bitmap));
    EXPECT_EQ(texture.levels.size(), 1u);

    GPUBitmapFillStyle empty;
    EXPECT_FALSE(prepare(empty)) << "a bitmap fill without a texture";
}

TEST_F(GPUDrawingTest, BitmapLevelsFollowTheTexelSizeAndObjectSpaceMatricesAreCached)
{
    TestTexture texture(gl(), 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
    texture.flags = IGPUTextureInterface::kReducedCopies;
    GPUBitmapFillStyle fill;
    fill.bitmap = &texture;
    // A texel of 5 twips is a quarter pixel: one level down; one of 80 twips, 4 pixels,
    // asks for a level below 0.
    for (float texel : {5.0f, 80.0f}) {
        fill.setMatrixFloat({texel, 0, 0, texel, 0, 0});
        ASSERT_TRUE(prepare(fill));
        EXPECT_TRUE(fill.textureMatrixCached);
        EXPECT_FLOAT_EQ(uniform("u_textureMatrix", 16)[0], 1 / (4 * texel));
    }
    EXPECT_EQ(texture.levels, (std::vector<int32_t>{1, -3}));

    // A cached matrix is sent as it is; a stroke draws in world space and caches nothing.
    fill.textureMatrix[0] = 0.125f;
    ASSERT_TRUE(prepare(fill));
    EXPECT_EQ(uniform("u_textureMatrix", 1)[0], 0.125f);
    fill.setMatrixFloat({80, 0, 0, 80, 0, 0});
    GPUDrawParameters doubled;
    doubled.matrix._fixed.a = doubled.matrix._fixed.d = 0x20000;
    ASSERT_TRUE(m_rendering->prepareFill(&doubled, nullptr, &fill, true, 20, 0, 1, nullptr, false));
    EXPECT_FALSE(fill.textureMatrixCached);
    EXPECT_FLOAT_EQ(uniform("u_textureMatrix", 1)[0], 1 / (2 * 4 * 80.0f));
}

// ---- Operations -------------------------------------------------------------------------

TEST_F(GPUDrawingTest, APolygonNeedsThreeToSixteenPoints)
{
    TestTexture texture(gl(), 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    const std::vector<FloatPoint> points(17, FloatPoint{10, 10});
    const MATRIX identity;
    m_log->start();
    EXPECT_FALSE(m_rendering->drawBitmapPolygon(&texture, identity, 2, points.data(), nullptr));
    EXPECT_FALSE(m_rendering->drawBitmapPolygon(&texture, identity, 17, points.data(), nullptr));
    EXPECT_EQ(m_log->count("DrawArrays"), 0u);
    EXPECT_TRUE(m_rendering->drawBitmapPolygon(&texture, identity, 16, points.data(), nullptr));
    EXPECT_TRUE(m_log->sent("DrawArrays", {GL_TRIANGLE_FAN, 0, 16}));
    m_log->stop();
}

TEST_F(GPUDrawingTest, VertexBuffersLeaveNoBufferBoundAndTheAttributeCacheEmpty)
{
    GPUSolidFillStyle fill;
    ASSERT_TRUE(prepare(fill, nullptr, 1, true, 20));
    std::unique_ptr<Opengles2VertexData> positions = m_rendering->createVertexData();
    std::unique_ptr<Opengles2VertexData> normals = m_rendering->createVertexData();
    std::unique_ptr<Opengles2VertexData> indices = m_rendering->createVertexData();
    const float corners[6] = {0, 0, kSide, 0, 0, kSide};
    const float outward[6] = {0, 1, 1, 0, -1, 0};
    const uint16_t triangle[3] = {0, 1, 2};
    positions->setVertices(2, 3, corners);
    normals->setVertices(2, 3, outward);
    indices->setIndices(3, triangle);
    EXPECT_TRUE(m_rendering->drawVertexBuffers(positions.get(), normals.get(), indices.get()));
    GLint bound[2] = {-1, -1};
    gl().GetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound[0]);
    gl().GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound[1]);
    EXPECT_EQ(bound[0], 0);
    EXPECT_EQ(bound[1], 0);
    for (int32_t location = 0; location < Opengles2RenderInterface::kVertexAttributeCount; ++location) {
        const Opengles2RenderInterface::VertexAttribute& cached = m_rendering->vertexAttribute(location);
        EXPECT_FALSE(cached.enabled) << location;
        EXPECT_EQ(cached.components, 0) << location;
    }
    // A client array draw after it sends its pointer again.
    m_log->start();
    m_rendering->fillRect(0, 0, kSide, kSide);
    m_log->stop();
    EXPECT_EQ(m_log->count("VertexAttribPointer"), 1u);
    EXPECT_EQ(m_log->count("EnableVertexAttribArray"), 1u);
}

TEST_F(GPUDrawingTest, AttributesAreSentOnlyOnChangeAndOnlyPositionsStayEnabled)
{
    GPUSolidFillStyle fill;
    ASSERT_TRUE(prepare(fill, nullptr, 1, true, 20));
    const float positions[6] = {0, 0, kSide, 0, 0, kSide};
    const float normals[6] = {0, 1, 1, 0, -1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    m_log->start();
    m_rendering->drawTriangles(positions, normals, 3, indices, 3);
    m_rendering->drawTriangles(positions, nullptr, 3, indices, 3);
    m_log->stop();
    EXPECT_EQ(m_log->count("VertexAttribPointer"), 2u) << "the second draw's positions match the cache";
    EXPECT_EQ(m_log->count("EnableVertexAttribArray"), 2u);
    EXPECT_TRUE(m_log->sent("DisableVertexAttribArray", {1}));
    EXPECT_TRUE(m_rendering->vertexAttribute(0).enabled);
    EXPECT_FALSE(m_rendering->vertexAttribute(1).enabled);
}

TEST_F(GPUDrawingTest, TrianglesUVTCullByTheSignAndLeaveCullingOff)
{
    TestTexture texture(gl(), 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    GPUBitmapFillStyle fill;
    fill.bitmap = &texture;
    fill.perVertexUV = true;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    fill.setTextureMatrix(identity);
    fill.perVertexUV = true;
    ASSERT_TRUE(prepare(fill, nullptr, 1));
    const float vertices[15] = {0, 0, 0, 0, 1, kSide, 0, 1, 0, 1, 0, kSide, 0, 1, 1};
    struct Case {
        int32_t culling;
        double face;
    };
    for (const Case& c : {Case{1, GL_BACK}, Case{-1, GL_FRONT}, Case{0, 0}}) {
        m_log->start();
        EXPECT_TRUE(m_rendering->drawTrianglesUVT(vertices, 3, nullptr, 0, c.culling));
        m_log->stop();
        if (c.culling) {
            EXPECT_TRUE(m_log->sent("CullFace", {c.face})) << c.culling;
            EXPECT_TRUE(m_log->sent("Enable", {GL_CULL_FACE})) << c.culling;
        } else {
            EXPECT_EQ(m_log->count("CullFace"), 0u);
            EXPECT_EQ(m_log->count("Enable"), 0u);
        }
        EXPECT_TRUE(m_log->sent("DrawArrays", {GL_TRIANGLES, 0, 3}));
        EXPECT_FALSE(gl().IsEnabled(GL_CULL_FACE)) << c.culling;
    }
}

TEST_F(GPUDrawingTest, FiltersOverAnEmptyRectangleDrawNothing)
{
    OpenGLES2Canvas source(*m_owner, nullptr, 8, 8, OpenGLES2Canvas::kGpuOnly);
    ASSERT_TRUE(source.createGLObjects());
    GPUFilterRecord record;
    GPUFilterList filters;
    filters.first = &record;
    const float scale[2] = {1, 1};
    const SRECT full{0, 8, 0, 8};
    const SRECT empty{4, 4, 0, 8};
    m_log->start();
    EXPECT_TRUE(m_rendering->applyFilters(&source, empty, full, &filters, nullptr, scale));
    EXPECT_TRUE(m_rendering->applyFilters(&source, full, empty, &filters, nullptr, scale));
    EXPECT_TRUE(m_log->calls().empty());
    m_log->stop();
    Opengles2Texture* a = m_rendering->filterTextureA();
    record.type = 10;
    EXPECT_FALSE(m_rendering->applyFilters(&source, full, full, &filters, nullptr, scale))
        << "no GPU filter for that type";
    EXPECT_FALSE(m_rendering->applyFilters(&source, full, full, nullptr, nullptr, scale));
    EXPECT_EQ(m_rendering->filterTextureA(), a);
}

// ---- Pixels -----------------------------------------------------------------------------

TEST_F(GPUDrawingTest, ATranslucentFillOverWhiteBlendsPremultiplied)
{
    m_rendering->clear(0xFFFFFFFF, true, false, false);
    GPUSolidFillStyle fill;
    fill.setColor(0x80FF0000);
    ASSERT_TRUE(prepare(fill));
    m_rendering->fillRect(0, 0, kSide / 2, kSide);
    fill.setColor(0xFF0000FF);
    ASSERT_TRUE(prepare(fill));
    m_rendering->fillRect(kSide / 2, 0, kSide, kSide);
    const std::vector<uint32_t> pixels = finish();
    expectNear(pixels[size_t(5 * kTargetWidth + 3)], 0xFFFF7F7F, 2, "half red over white");
    expectNear(pixels[size_t(5 * kTargetWidth + 12)], 0xFF0000FF, 0, "opaque blue");
}

// A cached surface's mask: the masking operation scales every channel of the target by
// the mask's alpha (a fading mask leaves premultiplied pixels, alpha 0 transparent black),
// and a solid rectangle replaces what it covers, even with a transparent colour.
TEST_F(GPUDrawingTest, TheMaskingOperationScalesTheTargetByTheMasksAlphaAndSolidRectanglesReplaceIt)
{
    // An 8 x 8 mask in four columns of alpha 255, 128, 0 and 255 again, rows alike.
    OpenGLES2Canvas mask(*m_owner, nullptr, 8, 8, OpenGLES2Canvas::kGpuOnly);
    ASSERT_TRUE(mask.createGLObjects());
    const uint8_t alphas[4] = {255, 128, 0, 255};
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < 64; ++i) {
        const uint8_t a = alphas[(i % 8) / 2];
        bytes.insert(bytes.end(), {a, a, a, a});
    }
    gl().BindTexture(GL_TEXTURE_2D, mask.texture());
    gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    gl().BindTexture(GL_TEXTURE_2D, 0);

    m_rendering->clear(0xFFC06020, true, false, false);
    // The mask's eight columns over target columns 0 to 15, two a column; rows 0 to 7.
    ASSERT_TRUE(m_rendering->maskCanvasRegion(&mask, SRECT{0, 8, 0, 8}, SRECT{0, 16, 0, 8}));
    // A transparent strip over rows 12 and 13, and an opaque one over rows 14 and 15.
    m_rendering->fillSolidRect(SRECT{0, 16, 12, 14}, 0);
    m_rendering->fillSolidRect(SRECT{0, 16, 14, 16}, 0xFF0000FF);
    const std::vector<uint32_t> pixels = finish();
    const struct {
        int32_t x, y;
        uint32_t expected;
        const char* what;
    } cases[] = {
        {1, 3, 0xFFC06020, "under alpha 255"},
        {5, 3, 0x80603010, "under alpha 128"},
        {9, 3, 0x00000000, "under alpha 0"},
        {13, 3, 0xFFC06020, "under alpha 255 again"},
        {6, 10, 0xFFC06020, "below the mask"},
        {6, 12, 0x00000000, "the transparent rectangle"},
        {6, 15, 0xFF0000FF, "the opaque rectangle"},
    };
    for (const auto& c : cases)
        expectNear(pixels[size_t(c.y * kTargetWidth + c.x)], c.expected, 1, c.what);
}

// A pass into another target sets the open mask levels aside: drawing is not clipped by
// them, a mask of its own starts a first level again; taken up, they clip as before.
TEST_F(GPUDrawingTest, MaskLevelsSetAsideStopClippingAndClipAgainWhenTakenUp)
{
    m_rendering->clear(0xFF000000, true, false, false);
    GPUSolidFillStyle fill;
    // The level: the left half.
    m_rendering->beginMask();
    ASSERT_TRUE(prepare(fill));
    m_rendering->fillRect(0, 0, kSide / 2, kSide);
    m_rendering->endMask();
    ASSERT_EQ(m_rendering->getMaskDepth(), 1);

    m_rendering->setMasksAside();
    EXPECT_EQ(m_rendering->getMaskDepth(), 0);
    EXPECT_FALSE(gl().IsEnabled(GL_STENCIL_TEST));
    // Rows 0 to 3 red across the whole width.
    fill.setColor(0xFFFF0000);
    ASSERT_TRUE(prepare(fill));
    m_rendering->fillRect(0, 0, kSide, kSide / 4);
    m_rendering->takeMasksUp();
    EXPECT_EQ(m_rendering->getMaskDepth(), 1);
    EXPECT_EQ(m_rendering->stencilBit(), 0);
    // Rows 8 to 15 green, clipped to the left half again.
    fill.setColor(0xFF00FF00);
    ASSERT_TRUE(prepare(fill));
    m_rendering->fillRect(0, kSide / 2, kSide, kSide);
    m_rendering->popMask();
    EXPECT_EQ(m_rendering->getMaskDepth(), 0);
    const std::vector<uint32_t> pixels = finish();
    expectNear(pixels[size_t(2 * kTargetWidth + 3)], 0xFFFF0000, 0, "set aside, left");
    expectNear(pixels[size_t(2 * kTargetWidth + 12)], 0xFFFF0000, 0, "set aside, right");
    expectNear(pixels[size_t(12 * kTargetWidth + 3)], 0xFF00FF00, 0, "taken up, inside the level");
    expectNear(pixels[size_t(12 * kTargetWidth + 12)], 0xFF000000, 0, "taken up, outside the level");
}

TEST_F(GPUDrawingTest, TriangulatedShapesDrawFromBuffersAndClientArraysAlike)
{
    Triangulation::TriangulationShapeBuilder builder;
    const auto triangle = [&](bool clientArrays) {
        builder.beginShape(1, 1);
        builder.setFillStyle1(1, 0);
        builder.moveTo(0, 0);
        builder.lineTo(int32_t(kSide), 0);
        builder.lineTo(0, int32_t(kSide));
        builder.lineTo(0, 0);
        // A stroke three pixels wide across the middle.
        builder.setFillStyle1(0, 0);
        builder.setLineStyle(1);
        builder.moveTo(0, int32_t(kSide / 2));
        builder.lineTo(int32_t(kSide), int32_t(kSide / 2));
        std::unique_ptr<IGPUShape> shape = builder.endShape();
        auto fill = std::make_unique<GPUSolidFillStyle>();
        fill->setColor(0xFFFF0000);
        shape->setFillStyle(1, std::move(fill));
        auto line = std::make_unique<GPUStrokeStyle>();
        line->setWidth(3 * kTwips);
        auto paint = std::make_unique<GPUSolidFillStyle>();
        paint->setColor(0xFF0000FF);
        line->setFill(std::move(paint));
        shape->setLineStyle(1, std::move(line));
        if (clientArrays)
            shape->disableVertexBuffers();
        return shape;
    };
    for (bool clientArrays : {false, true}) {
        if (!m_rendering->currentTarget()) {
            ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
        }
        m_rendering->clear(0xFFFFFFFF, true, false, false);
        std::unique_ptr<IGPUShape> shape = triangle(clientArrays);
        ASSERT_TRUE(shape->draw(m_rendering.get(), MATRIX{}, nullptr));
        // The second draw reuses the tessellation and its buffers.
        ASSERT_TRUE(shape->draw(m_rendering.get(), MATRIX{}, nullptr));
        const std::vector<uint32_t> pixels = finish();
        expectNear(pixels[size_t(2 * kTargetWidth + 2)], 0xFFFF0000, 0, "inside the triangle");
        expectNear(pixels[size_t(13 * kTargetWidth + 13)], 0xFFFFFFFF, 0, "outside it");
        expectNear(pixels[size_t(8 * kTargetWidth + 12)], 0xFF0000FF, 0, "on the stroke");
        expectNear(pixels[size_t(5 * kTargetWidth + 12)], 0xFFFFFFFF, 0, "beside the stroke");
    }
}

TEST_F(GPUDrawingTest, AnOpaqueHairlineWaitsOnlyForTheFillsThatMissIt)
{
    Triangulation::TriangulationShapeBuilder builder;
    // A square of `side` pixels, filled with `fill` and, when `line` is not 0, outlined by
    // a hairline of that colour.
    const auto square = [&](int32_t side, uint32_t fill, uint32_t line) {
        builder.beginShape(1, 1);
        builder.setFillStyle1(1, 0);
        if (line)
            builder.setLineStyle(1);
        builder.moveTo(0, 0);
        for (const SPOINT& p : {SPOINT{side * kTwips, 0}, SPOINT{side * kTwips, side * kTwips},
                                SPOINT{0, side * kTwips}, SPOINT{0, 0}})
            builder.lineTo(p.x, p.y);
        std::unique_ptr<IGPUShape> shape = builder.endShape();
        auto paint = std::make_unique<GPUSolidFillStyle>();
        paint->setColor(fill);
        shape->setFillStyle(1, std::move(paint));
        if (line) {
            auto stroke = std::make_unique<GPUStrokeStyle>();
            stroke->setWidth(kTwips / 2);
            auto linePaint = std::make_unique<GPUSolidFillStyle>();
            linePaint->setColor(line);
            stroke->setFill(std::move(linePaint));
            shape->setLineStyle(1, std::move(stroke));
        }
        return shape;
    };
    const auto at = [](int32_t x, int32_t y) {
        MATRIX m;
        m.tx = x * kTwips;
        m.ty = y * kTwips;
        return m;
    };
    const auto count = [](const std::vector<uint32_t>& pixels, uint32_t colour) {
        return std::count(pixels.begin(), pixels.end(), colour);
    };
    const std::unique_ptr<IGPUShape> outlined = square(5, 0xFF00FF00, 0xFF0000FF);
    const struct {
        const char* what;
        int32_t x, y, side;
        bool waits;
    } cases[] = {
        // A red square away from the outline is drawn before it.
        {"apart", 10, 10, 5, true},
        // One over it draws the hairline first and hides it.
        {"over", 0, 0, 8, false},
    };
    for (const auto& c : cases) {
        if (!m_rendering->currentTarget()) {
            ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
        }
        m_rendering->clear(0xFFFFFFFF, true, false, false);
        ASSERT_TRUE(outlined->draw(m_rendering.get(), at(1, 1), nullptr));
        EXPECT_EQ(m_rendering->deferredHairlineCount(), 1u) << c.what;
        const std::unique_ptr<IGPUShape> red = square(c.side, 0xFFFF0000, 0);
        ASSERT_TRUE(red->draw(m_rendering.get(), at(c.x, c.y), nullptr));
        EXPECT_EQ(m_rendering->deferredHairlineCount(), c.waits ? 1u : 0u) << c.what;
        const std::vector<uint32_t> pixels = finish();
        EXPECT_EQ(m_rendering->deferredHairlineCount(), 0u) << c.what << ": the pass's end draws what waits";
        EXPECT_EQ(count(pixels, 0xFF0000FF) > 0, c.waits) << c.what << ": the outline shows";
        expectNear(pixels[size_t((c.y + 2) * kTargetWidth + c.x + 2)], 0xFFFF0000, 0, c.what);
    }
    // A translucent hairline is drawn at once: its depth guard counts its draws.
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    const std::unique_ptr<IGPUShape> faint = square(5, 0xFF00FF00, 0x800000FF);
    ASSERT_TRUE(faint->draw(m_rendering.get(), at(1, 1), nullptr));
    EXPECT_EQ(m_rendering->deferredHairlineCount(), 0u);
}

TEST_F(GPUDrawingTest, WaitingHairlinesThatDrawAlikeGoToGLAsOneDraw)
{
    // Three outlined squares apart from each other, drawn together and, as the reference,
    // each drawn out before the next (a clear of nothing draws what waits): the same
    // pixels either way, and one line draw for each run of alike outlines.
    Triangulation::TriangulationShapeBuilder builder;
    const auto square = [&](uint32_t line) {
        builder.beginShape(1, 1);
        builder.setFillStyle1(1, 0);
        builder.setLineStyle(1);
        builder.moveTo(0, 0);
        for (const SPOINT& p : {SPOINT{2 * kTwips, 0}, SPOINT{2 * kTwips, 2 * kTwips}, SPOINT{0, 2 * kTwips},
                                SPOINT{0, 0}})
            builder.lineTo(p.x, p.y);
        std::unique_ptr<IGPUShape> shape = builder.endShape();
        auto paint = std::make_unique<GPUSolidFillStyle>();
        paint->setColor(0xFF00FF00);
        shape->setFillStyle(1, std::move(paint));
        auto stroke = std::make_unique<GPUStrokeStyle>();
        stroke->setWidth(kTwips / 2);
        auto linePaint = std::make_unique<GPUSolidFillStyle>();
        linePaint->setColor(line);
        stroke->setFill(std::move(linePaint));
        shape->setLineStyle(1, std::move(stroke));
        return shape;
    };
    const auto at = [](int32_t x, int32_t y) {
        MATRIX m;
        m.tx = x * kTwips;
        m.ty = y * kTwips;
        return m;
    };
    const struct {
        const char* what;
        std::array<uint32_t, 3> lines;
        size_t draws;
    } cases[] = {
        {"one colour", {0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, 1},
        {"two runs", {0xFF0000FF, 0xFF0000FF, 0xFFFF0000}, 2},
        {"no two alike in turn", {0xFF0000FF, 0xFFFF0000, 0xFF0000FF}, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<IGPUShape>> shapes;
        for (uint32_t line : c.lines)
            shapes.push_back(square(line));
        std::vector<uint32_t> frames[2];
        for (const bool together : {true, false}) {
            ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
            m_rendering->clear(0xFFFFFFFF, true, false, false);
            m_log->start();
            for (size_t i = 0; i < shapes.size(); ++i) {
                ASSERT_TRUE(shapes[i]->draw(m_rendering.get(), at(int32_t(1 + 6 * i), 3 + int32_t(i)), nullptr));
                if (!together)
                    m_rendering->clear(0, false, false, false);
            }
            m_rendering->flushDeferred();
            m_log->stop();
            size_t lineDraws = 0;
            for (const testsupport::GLCall& call : m_log->named("DrawElements"))
                lineDraws += call.args[0] == GL_LINES;
            EXPECT_EQ(lineDraws, together ? c.draws : shapes.size()) << c.what;
            frames[together ? 0 : 1] = finish();
        }
        EXPECT_EQ(frames[0], frames[1]) << c.what << ": drawn together as drawn apart";
        EXPECT_GT(std::count(frames[0].begin(), frames[0].end(), 0xFF0000FFu), 0) << c.what << ": outlines show";
    }
}

TEST_F(GPUDrawingTest, TexturesAndCanvasRegionsLandWhereTheyAreDrawn)
{
    // Left column red, right column green: a 2 x 2 texture drawn 8 times larger.
    TestTexture texture(gl(), 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00});
    ASSERT_TRUE(m_rendering->drawTexture(&texture, nullptr, 8 * kTwips));
    const std::vector<uint32_t> pixels = finish();
    expectNear(pixels[size_t(8 * kTargetWidth + 1)], 0xFFFF0000, 2, "left");
    expectNear(pixels[size_t(8 * kTargetWidth + 14)], 0xFF00FF00, 2, "right");

    // The canvas region works in pixels: the source's left half lands on the right half.
    OpenGLES2Canvas source(*m_owner, nullptr, 8, 8, OpenGLES2Canvas::kGpuOnly);
    ASSERT_TRUE(source.createGLObjects());
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < 64; ++i) {
        const bool left = i % 8 < 4;
        bytes.insert(bytes.end(), {uint8_t(left ? 0 : 255), 0, uint8_t(left ? 255 : 0), 255});
    }
    gl().BindTexture(GL_TEXTURE_2D, source.texture());
    gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    m_rendering->clear(0xFF000000, true, false, false);
    ASSERT_TRUE(m_rendering->prepareCanvasRegion(&source, SRECT{0, 4, 0, 8}, SRECT{8, 16, 0, 16}, nullptr));
    m_rendering->drawUnitQuad();
    const std::vector<uint32_t> region = finish();
    expectNear(region[size_t(8 * kTargetWidth + 3)], 0xFF000000, 0, "outside the destination");
    expectNear(region[size_t(8 * kTargetWidth + 12)], 0xFF0000FF, 2, "the source's left half");
}

// The same 16 x 16 pixel rectangle from the software rasteriser and from `fillRect`,
// compared away from the edges: within 2 for solid fills and nearest sampling, within 8
// for smoothing and gradients, whose ramps round differently.
class GPUMatchesSoftwareTest : public GPUDrawingTest {
protected:
    static constexpr int32_t kAntiAlias = 4;

    void compare(RColor* softwareColour, testing::Scene& scene, const GPUFillStyle& fill,
                 const GPUDrawParameters* parameters, int32_t tolerance, const char* what)
    {
        scene.shape(scene.rect(softwareColour, 0, 0, 16 * kAntiAlias, 16 * kAntiAlias), softwareColour);
        scene.raster.paint();
        ASSERT_TRUE(prepare(fill, parameters, 1)) << what;
        m_rendering->fillRect(0, 0, kSide, kSide);
        const std::vector<uint32_t> pixels = finish();
        for (int32_t y = 2; y < 14; ++y) {
            for (int32_t x = 2; x < 14; ++x) {
                SCOPED_TRACE(::testing::Message() << what << " at " << x << ", " << y);
                expectNear(pixels[size_t(y * kTargetWidth + x)], scene.at(x, y), tolerance, what);
            }
        }
        for (auto& colour : scene.colours)
            colour->releaseCache();
        ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    }
    static RColor* add(testing::Scene& scene)
    {
        scene.colours.push_back(std::make_unique<RColor>(&scene.raster, false));
        return scene.colours.back().get();
    }
};

TEST_F(GPUMatchesSoftwareTest, SolidFills)
{
    for (uint32_t argb : {0xFF3366CCu, 0xFFFFFFFFu, 0xFF010203u}) {
        testing::Scene scene(kAntiAlias, 10, 0, nullptr, 16, 16);
        GPUSolidFillStyle fill;
        fill.setColor(argb);
        compare(scene.colour(argb), scene, fill, nullptr, 2, "solid");
    }
}

TEST_F(GPUMatchesSoftwareTest, ColourTransformedBitmaps)
{
    // 4 x 4 opaque pixels drawn four times larger.
    std::vector<uint32_t> words;
    for (int32_t i = 0; i < 16; ++i)
        words.push_back(0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 12) << 8 | uint32_t((i * 37) & 0xFF));
    testing::PlainBitmap bitmap(4, 4, words, false);
    TestTexture texture(gl(), 4, 4, words);
    ColorTransform transform;
    transform.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
    transform.redMultiplier = 128;
    transform.blueOffset = 40;
    GPUDrawParameters parameters;
    parameters.colorTransform = transform;
    for (bool smooth : {false, true}) {
        testing::Scene scene(kAntiAlias, 10, 0, nullptr, 16, 16);
        RColor* colour = add(scene);
        colour->setBitmap(transform, &bitmap, testing::bitmapInverse(0, 0, 4), true, smooth);
        GPUBitmapFillStyle fill;
        fill.bitmap = &texture;
        fill.smooth = smooth;
        fill.setMatrixFloat({4 * kTwips, 0, 0, 4 * kTwips, 0, 0});
        compare(colour, scene, fill, &parameters, smooth ? 8 : 2, smooth ? "smooth bitmap" : "nearest bitmap");
    }
}

TEST_F(GPUMatchesSoftwareTest, LinearAndRadialGradientsInEverySpread)
{
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    const uint8_t ratios[3] = {0, 128, 255};
    const GradientStops stops = testing::stopsOf({{0, colours[0]}, {128, colours[1]}, {255, colours[2]}});
    struct Case {
        int32_t type;
        int32_t spread;
        // The software rasteriser's code: 0 pad, 1 reflect, 2 repeat.
        uint8_t softwareSpread;
        const char* what;
    };
    // The software rasteriser samples a gradient at a pixel's top left corner, GL at its
    // centre: the software boxes sit half a pixel up and left.
    const Case cases[] = {{0, 0, 0, "linear pad"},   {0, 1, 2, "linear repeat"},  {0, 2, 1, "linear reflect"},
                          {1, 0, 0, "radial pad"},   {1, 1, 2, "radial repeat"},  {1, 2, 1, "radial reflect"}};
    for (const Case& c : cases) {
        testing::Scene scene(kAntiAlias, 10, 0, nullptr, 16, 16);
        testing::PlainRampCache ramps;
        scene.raster.m_rampSource = &ramps;
        RColor* colour = add(scene);
        GPUGradientFillStyle fill(c.type);
        fill.setStops(3, colours, ratios);
        fill.setSpreadMode(c.spread);
        if (c.type == 0) {
            // The gradient square over x 0 to 8 pixels (0 to 160 twips).
            colour->setGradient(ColorTransform{}, true, uint8_t(c.softwareSpread << 2), 0,
                                testing::gradientBox(3.5, 3.5, 4, 4), stops);
            fill.setGradientMatrix({320, 0, 0, 320, 80, 80});
        } else {
            // A circle of radius 5 pixels about the centre.
            colour->setGradient(ColorTransform{}, false, uint8_t(c.softwareSpread << 2), 0,
                                testing::gradientBox(7.5, 7.5, 5, 5), stops);
            fill.setGradientMatrix({400, 0, 0, 400, 160, 160});
        }
        compare(colour, scene, fill, nullptr, 8, c.what);
    }
}

} // namespace
} // namespace render
