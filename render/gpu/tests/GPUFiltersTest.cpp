// The GPU filters on the GL test context: the pass frame (where a chain leaves its result,
// which passes swap, scissor and blend, growing textures), the blur's plan, weights and
// margins, the shadow family's margins and clears, and the colour matrix, convolution and
// displacement map, by their pass descriptions and by pixels drawn into an offscreen
// target and read back.
#include "render/gpu/GPUFilters.h"

#include "render/gpu/tests/RenderInterfaceFixture.h"
#include "render/gpu/shaders/ShaderBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace render {
namespace {

constexpr int32_t kSide = 32;

// A filter of copy passes, each with the flags and offsets it is given.
class CopyPassesFilter final : public GPUGLE2SFilter {
public:
    struct Pass {
        uint8_t flags = 0;
        float offsetX = 0;
        float offsetY = 0;
        int32_t grow = 0;
    };
    CopyPassesFilter(Opengles2RenderInterface& ri, std::vector<Pass> passes)
        : GPUGLE2SFilter(ri)
        , passes(std::move(passes))
    {
    }
    int32_t preparePasses(const SRECT&, const GPUFloatRect&) override { return int32_t(passes.size()); }
    void describePass(int32_t pass, const SRECT& p, SRECT, GPUFilterPass& out) override
    {
        const Pass& d = passes[size_t(pass)];
        out.flags = d.flags;
        out.programKey = 0x7F00;
        out.sourceRect = floatRect(p);
        out.destRect = {0, 0, float(p.xmax - p.xmin + d.grow), float(p.ymax - p.ymin + d.grow)};
        out.destPixels = roundRect(out.destRect);
        out.offsetX = d.offsetX;
        out.offsetY = d.offsetY;
        targets.push_back(d.flags & GPUFilterPass::kToScratch ? renderInterface.scratchTexture0()
                                                               : renderInterface.filterTextureB());
    }
    void appendPassShader(int32_t, shaders::IShaderBuilder&) override {}
    void setPassUniforms(int32_t, float, float, float, float, const GPUFilterPass&, shaders::ShaderGLSLES2&) override
    {
    }

    std::vector<Pass> passes;
    std::vector<Opengles2Texture*> targets;
};

// A map that only answers its size and its blue-first layout.
class BlueFirstMap final : public IGPUTextureInterface {
public:
    bool bindTexture(IGPURenderInterface*, int32_t, int32_t) override { return true; }
    void unbindTexture(IGPURenderInterface*, int32_t) override {}
    void releaseTexture(IGPURenderInterface*, bool) override {}
    int32_t getTextureWidth() const override { return 8; }
    int32_t getTextureHeight() const override { return 8; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return kBlueFirst; }
};

class GPUFiltersTest : public test::RenderInterfaceFixture {
protected:
    void SetUp() override
    {
        RenderInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_owner->renderInterface = m_rendering.get();
        m_big = std::make_unique<OpenGLES2CompositingCanvas>(*m_owner, nullptr, kSide, kSide, kOffscreenTargetFlags);
        ASSERT_TRUE(m_big->createGLObjects());
        m_source = std::make_unique<OpenGLES2Canvas>(*m_owner, nullptr, 8, 8, OpenGLES2Canvas::kGpuOnly);
        ASSERT_TRUE(m_source->createGLObjects());
    }
    void TearDown() override
    {
        if (m_rendering && m_rendering->currentTarget())
            m_rendering->endRender();
        m_source.reset();
        m_big.reset();
        RenderInterfaceFixture::TearDown();
    }

    // Fills the 8 x 8 source with premultiplied ARGB, rows from the top.
    void fillSource(const std::vector<uint32_t>& argb)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t p : argb)
            bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        gl().BindTexture(GL_TEXTURE_2D, m_source->texture());
        gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    }
    // An opaque 4 x 4 square of `colour` in the middle of a transparent source.
    void squareSource(uint32_t colour)
    {
        std::vector<uint32_t> pixels(64, 0);
        for (int32_t y = 2; y < 6; ++y) {
            for (int32_t x = 2; x < 6; ++x)
                pixels[size_t(y * 8 + x)] = colour;
        }
        fillSource(pixels);
    }

    // The chain drawn from the source into the cleared big target with the source's
    // origin at (12, 12); the target's pixels as ARGB, rows from the top.
    std::vector<uint32_t> drawChain(const GPUFilterRecord& record, const GPUDrawParameters* parameters = nullptr)
    {
        EXPECT_TRUE(m_rendering->beginRender(m_big.get(), 0, 0, kSide, kSide));
        m_rendering->clear(0, true, false, false);
        GPUFilterList list;
        list.first = &record;
        const float scale[2] = {1, 1};
        EXPECT_TRUE(m_rendering->applyFilters(m_source.get(), SRECT{0, 8, 0, 8}, SRECT{12, 20, 12, 20}, &list,
                                              parameters, scale));
        m_rendering->endRender();
        return readPixels(m_big->texture(), kSide, kSide);
    }
    std::vector<uint32_t> readPixels(GLuint texture, int32_t w, int32_t h)
    {
        const std::vector<uint8_t> bytes = readTexture(texture, w, h);
        std::vector<uint32_t> pixels(size_t(w * h));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t* p = &bytes[i * 4];
            pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        return pixels;
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, int32_t x, int32_t y)
    {
        return pixels[size_t(y * kSide + x)];
    }

    std::unique_ptr<OpenGLES2CompositingCanvas> m_big;
    std::unique_ptr<OpenGLES2Canvas> m_source;
};

void expectNear(uint32_t actual, uint32_t expected, int32_t tolerance, const std::string& what)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = int32_t((actual >> shift) & 0xFF);
        const int32_t e = int32_t((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), tolerance)
            << what << ": 0x" << std::hex << actual << " against 0x" << expected << " (bits " << std::dec << shift
            << ")";
    }
}

// ---- The frame --------------------------------------------------------------------------

TEST_F(GPUFiltersTest, TheFrameLeavesResultsWhereThePassesSayAndGrowsItsTextures)
{
    squareSource(0xFF00FF00);
    const GPUFloatRect start{10, 20, 18, 28};
    const auto run = [&](CopyPassesFilter& filter, GPUFloatRect& bounds) {
        SRECT pixels{0, 8, 0, 8};
        return filter.apply(m_source.get(), true, false, pixels, bounds, nullptr, 1, 1);
    };

    // Two passes: B then (after the swap) the old A, which is A again after the second swap.
    Opengles2Texture* const a = m_rendering->filterTextureA();
    Opengles2Texture* const b = m_rendering->filterTextureB();
    CopyPassesFilter two(*m_rendering, {{0, 0, 0, 0}, {0, -3, -2, 6}});
    GPUFloatRect bounds = start;
    ASSERT_TRUE(run(two, bounds));
    ASSERT_EQ(two.targets.size(), 2u);
    EXPECT_EQ(two.targets[0], b);
    EXPECT_EQ(two.targets[1], a);
    EXPECT_EQ(m_rendering->filterTextureA(), a) << "the result is in filterTextureA";
    EXPECT_FLOAT_EQ(bounds.x0, 7);
    EXPECT_FLOAT_EQ(bounds.y0, 18);
    EXPECT_FLOAT_EQ(bounds.x1, 7 + 14) << "moved by the last offsets, as wide as the last destination";
    EXPECT_FLOAT_EQ(bounds.y1, 18 + 14);
    const std::vector<uint8_t> copied = readTexture(a->name, a->width, a->height);
    EXPECT_EQ(copied[size_t((7 * a->width + 7) * 4 + 1)], 255) << "the square copied, stretched to 14 x 14";
    EXPECT_EQ(copied[size_t((1 * a->width + 1) * 4 + 3)], 0);

    // A pass into the scratch texture swaps nothing.
    CopyPassesFilter scratch(*m_rendering, {{GPUFilterPass::kToScratch, 0, 0, 0}});
    bounds = start;
    ASSERT_TRUE(run(scratch, bounds));
    EXPECT_EQ(scratch.targets[0], m_rendering->scratchTexture0());
    EXPECT_EQ(m_rendering->filterTextureA(), a);
    EXPECT_EQ(m_rendering->filterTextureB(), b);

    // A destination larger than the filter texture grows it.
    CopyPassesFilter large(*m_rendering, {{0, 0, 0, 120}});
    bounds = start;
    ASSERT_TRUE(run(large, bounds));
    EXPECT_GE(m_rendering->filterTextureA()->width, 128);
    EXPECT_GE(m_rendering->filterTextureA()->height, 128);

    // No pass: empty bounds at the origin.
    CopyPassesFilter none(*m_rendering, {});
    bounds = start;
    ASSERT_TRUE(run(none, bounds));
    EXPECT_FLOAT_EQ(bounds.x1, bounds.x0);
    EXPECT_FLOAT_EQ(bounds.y1, bounds.y0);
}

TEST_F(GPUFiltersTest, OnlyTheFinalPassScissorsAndBlendsWithTheDrawParametersMode)
{
    squareSource(0xFF0000FF);
    ASSERT_TRUE(m_rendering->beginRender(m_big.get(), 0, 0, kSide, kSide));
    m_rendering->clear(0xFFFF0000, true, false, false);
    CopyPassesFilter filter(*m_rendering, {{0, 0, 0, 0}, {0, 0, 0, 0}});
    GPUDrawParameters parameters;
    parameters.hasBlendMode = true;
    parameters.blendMode = 9; // subtract
    SRECT pixels{0, 8, 0, 8};
    GPUFloatRect bounds{12, 12, 20, 20};
    m_log->start();
    ASSERT_TRUE(filter.apply(m_source.get(), true, true, pixels, bounds, &parameters, 1, 1));
    m_log->stop();
    const std::vector<testsupport::GLCall>& calls = m_log->calls();
    size_t firstDraw = calls.size();
    size_t lastDraw = 0;
    size_t scissorOn = calls.size();
    size_t blendOn = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "DrawElements") {
            firstDraw = std::min(firstDraw, i);
            lastDraw = i;
        }
        if (calls[i].name == "Enable" && calls[i].args == std::vector<double>{GL_SCISSOR_TEST})
            scissorOn = i;
        if (calls[i].name == "Enable" && calls[i].args == std::vector<double>{GL_BLEND})
            blendOn = i;
    }
    EXPECT_EQ(m_log->count("DrawElements"), 2u);
    EXPECT_GT(scissorOn, firstDraw);
    EXPECT_LT(scissorOn, lastDraw);
    EXPECT_GT(blendOn, firstDraw) << "the first pass does not blend";
    EXPECT_LT(blendOn, lastDraw);
    m_rendering->endRender();
    const std::vector<uint32_t> shown = readPixels(m_big->texture(), kSide, kSide);
    expectNear(at(shown, 15, 15), 0xFFFF0000, 1, "blue subtracted from red leaves red");
    expectNear(at(shown, 1, 1), 0xFFFF0000, 0, "outside the filter");
}

// ---- Blur -------------------------------------------------------------------------------

TEST_F(GPUFiltersTest, BlurPlansPassesTapsMarginsAndWeights)
{
    GPUFilterRecord record;
    record.type = GPUFilterRecord::kBlur;
    struct Case {
        double blur;
        int32_t quality;
        int32_t side;
        int32_t passes;
        int32_t taps;
        float half;
    };
    for (const Case& c : {Case{4, 0, 64, 1, 0, 0}, Case{2, 1, 64, 4, 0, 0}, Case{20, 1, 64, 6, 5, 10},
                          Case{6, 1, 16, 4, 5, 3}, Case{4, 1, 16, 4, 3, 2}}) {
        record.blurX = record.blurY = c.blur;
        record.quality = c.quality;
        GPUGLESFilterBlur blur(*m_rendering, record);
        const SRECT source{0, c.side, 0, c.side};
        const GPUFloatRect bounds{0, 0, float(c.side), float(c.side)};
        const std::string what = "blur " + std::to_string(c.blur) + " quality " + std::to_string(c.quality);
        ASSERT_EQ(blur.preparePasses(source, bounds), c.passes) << what;
        SRECT pixels = source;
        int32_t margins = 0;
        GPUFilterPass pass;
        for (int32_t i = 0; i < c.passes; ++i) {
            pass = GPUFilterPass{};
            blur.describePass(i, pixels, pixels, pass);
            if (c.quality == 0) {
                EXPECT_EQ(pass.programKey, 0x104u) << what;
                break;
            }
            if (pass.destRect.x0 == 16)
                ++margins;
            const int32_t d = c.passes - i;
            if (d == 3 || d == 2) {
                EXPECT_EQ(pass.programKey, 0x107u + (uint32_t(c.taps) << 16)) << what << " pass " << i;
            }
            pixels = pass.destPixels;
        }
        if (c.quality == 0)
            continue;
        EXPECT_EQ(blur.tapsX, c.taps) << what;
        EXPECT_FLOAT_EQ(blur.halfExtentX, c.half) << what;
        EXPECT_EQ(margins, 1) << what << ": the margin is added once";
        // The final pass widens by ceil(half extent) and says so by a negative offset.
        const float e = std::ceil(c.half);
        EXPECT_FLOAT_EQ(pass.offsetX, -e) << what;
        EXPECT_FLOAT_EQ(pass.destRect.x1, float(c.side) + 2 * e) << what;
    }

    // Twenty by twenty halves twice per axis.
    record.blurX = record.blurY = 20;
    record.quality = 1;
    GPUGLESFilterBlur twenty(*m_rendering, record);
    twenty.preparePasses(SRECT{0, 64, 0, 64}, GPUFloatRect{0, 0, 64, 64});
    EXPECT_EQ(twenty.downsampleStepsX, 2);
    EXPECT_FLOAT_EQ(twenty.downscaleX, 4);

    // Box weights of half extent 2: 1, 1, 0.5 normalised, folded into one pair.
    float weights[9];
    blurWeights(3, 2, 1, true, weights);
    EXPECT_FLOAT_EQ(weights[0], 0.25f);
    EXPECT_FLOAT_EQ(weights[1], 0.25f);
    EXPECT_FLOAT_EQ(weights[2], 0.125f);
    float folded[5];
    float offsets[4];
    foldBlurWeights(3, weights, folded, offsets);
    EXPECT_FLOAT_EQ(folded[0], 0.25f);
    EXPECT_FLOAT_EQ(folded[1], 0.375f);
    EXPECT_FLOAT_EQ(offsets[0], 4.0f / 3.0f);
}

TEST_F(GPUFiltersTest, AQualityZeroBlurCopiesAndABlurSpreadsEvenly)
{
    std::vector<uint32_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 3 ? 0xFF204080 : 0x80400000;
    fillSource(pixels);
    GPUFilterRecord record;
    record.type = GPUFilterRecord::kBlur;
    record.quality = 0;
    const std::vector<uint32_t> copy = drawChain(record);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x)
            expectNear(at(copy, 12 + x, 12 + y), pixels[size_t(y * 8 + x)], 0, "the copy");
    }
    expectNear(at(copy, 11, 11), 0, 0, "nothing beside the copy");

    // A blurred opaque square spreads symmetrically and keeps its middle.
    squareSource(0xFFFFFFFF);
    record.quality = 1;
    record.blurX = record.blurY = 4;
    const std::vector<uint32_t> blurred = drawChain(record);
    EXPECT_GT(at(blurred, 15, 15) >> 24, 0xC0u);
    EXPECT_GT(at(blurred, 13, 15) >> 24, 0x10u) << "spread to the left";
    EXPECT_NEAR(double(at(blurred, 13, 15) >> 24), double(at(blurred, 18, 15) >> 24), 2);
    EXPECT_NEAR(double(at(blurred, 15, 13) >> 24), double(at(blurred, 15, 18) >> 24), 2);
}

// ---- The shadow family ------------------------------------------------------------------

TEST_F(GPUFiltersTest, ShadowMarginsClearsAndEmptySources)
{
    GPUFilterRecord record;
    record.type = GPUFilterRecord::kDropShadow;
    record.blurX = record.blurY = 4;
    record.quality = 1;
    GPUGLESFilterDropShadow shadow(*m_rendering, record);
    const GPUFloatRect bounds{0, 0, 8, 8};
    EXPECT_EQ(shadow.preparePasses(SRECT{0, 0, 0, 8}, bounds), 0) << "an empty source has no pass";

    struct Case {
        const char* what;
        double distance;
        float left;
        float right;
    };
    for (const Case& c : {Case{"glow", 0, 2, 2}, Case{"drop shadow", 4, 0, 6}}) {
        record.distance = c.distance;
        record.angle = 0;
        ASSERT_EQ(shadow.preparePasses(SRECT{0, 8, 0, 8}, bounds), 5) << c.what;
        EXPECT_FLOAT_EQ(shadow.halfExtentX, 2) << c.what;
        const GPUGLESFilterDropShadow::Margins m = shadow.compositeMargins();
        EXPECT_FLOAT_EQ(m.left, c.left) << c.what;
        EXPECT_FLOAT_EQ(m.right, c.right) << c.what;
        EXPECT_FLOAT_EQ(m.top, 2) << c.what;
        EXPECT_FLOAT_EQ(m.bottom, 2) << c.what;
    }

    // Pass 0 into the scratch texture; an inner shadow clears its margins with 1.0.
    record.inner = true;
    shadow.preparePasses(SRECT{0, 8, 0, 8}, bounds);
    SRECT pixels{0, 8, 0, 8};
    GPUFilterPass pass;
    shadow.describePass(0, pixels, pixels, pass);
    EXPECT_EQ(pass.flags, GPUFilterPass::kClearTarget | GPUFilterPass::kToScratch);
    EXPECT_EQ(pass.destPixels.xmax, 10);
    pixels = pass.destPixels;
    pass = GPUFilterPass{};
    shadow.describePass(1, pixels, pixels, pass);
    EXPECT_TRUE(pass.flags & GPUFilterPass::kClearTarget);
    for (float v : pass.clearColor)
        EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST_F(GPUFiltersTest, ShadowsGlowsAndBevelsDrawAroundTheSource)
{
    squareSource(0xFF0000FF);
    GPUFilterRecord record;
    record.type = GPUFilterRecord::kDropShadow;
    record.blurX = record.blurY = 2;
    record.quality = 1;
    record.distance = 4;
    record.angle = 0;
    record.color = 0xFFFF0000;
    std::vector<uint32_t> shown = drawChain(record);
    expectNear(at(shown, 15, 15), 0xFF0000FF, 1, "the source on top");
    expectNear(at(shown, 20, 15), 0xFFFF0000, 8, "the shadow four pixels to the right");
    expectNear(at(shown, 12, 15), 0, 1, "nothing to the left");

    // A gradient glow without stops draws one transparent stop: only the source shows.
    record.type = GPUFilterRecord::kGradientGlow;
    record.distance = 0;
    record.blurX = record.blurY = 4;
    GPUFilterList list;
    shown = drawChain(record);
    expectNear(at(shown, 15, 15), 0xFF0000FF, 1, "the source");
    expectNear(at(shown, 13, 15), 0, 1, "a transparent glow");
    auto* glow = dynamic_cast<GPUGLESFilterDropShadow*>(record.gpuFilter.get());
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(glow->usesFallbackStop);

    // A bevel lights one side and shades the other.
    record.type = GPUFilterRecord::kBevel;
    record.bevel = true;
    record.inner = true;
    record.distance = 1;
    record.blurX = record.blurY = 2;
    record.color = 0xFFFFFFFF;
    record.secondColor = 0xFF000000;
    record.gpuFilter.reset();
    shown = drawChain(record);
    const uint32_t left = at(shown, 14, 15);
    const uint32_t right = at(shown, 17, 15);
    EXPECT_NE(left & 0xFFFFFF, right & 0xFFFFFF) << "the two edges differ";
    expectNear(at(shown, 11, 15), 0, 1, "an inner bevel stays inside");
}

// ---- Colour matrix, convolution, displacement map --------------------------------------

TEST_F(GPUFiltersTest, TheColourMatrixKeepsTheIdentityAndScalesOffsetsBy256)
{
    std::vector<uint32_t> pixels(64, 0);
    pixels[0] = 0xFF336699;
    pixels[1] = 0x80402010;
    pixels[2] = 0xFF000000;
    fillSource(pixels);
    GPUFilterRecord record;
    record.type = GPUFilterRecord::kColorMatrix;
    for (int32_t i = 0; i < 4; ++i)
        record.matrix[i * 6] = 1;
    std::vector<uint32_t> shown = drawChain(record);
    expectNear(at(shown, 12, 12), 0xFF336699, 1, "opaque kept");
    expectNear(at(shown, 13, 12), 0x80402010, 1, "translucent kept");
    expectNear(at(shown, 15, 12), 0, 0, "transparent stays transparent black");

    record.matrix[4] = 255;
    record.gpuFilter.reset();
    shown = drawChain(record);
    EXPECT_EQ((at(shown, 14, 12) >> 16) & 0xFF, 254u) << "255/256 of red on black";
}

TEST_F(GPUFiltersTest, ConvolutionPassesKeysAndPixels)
{
    GPUFilterRecord record;
    record.type = GPUFilterRecord::kConvolution;
    const SRECT source{0, 8, 0, 8};
    const GPUFloatRect bounds{0, 0, 8, 8};
    {
        GPUGLESFilterConvolution empty(*m_rendering, record);
        ASSERT_EQ(empty.preparePasses(source, bounds), 1);
        GPUFilterPass pass;
        empty.describePass(0, source, source, pass);
        EXPECT_EQ(pass.programKey, 0x102u) << "an empty kernel copies";
    }
    struct Size {
        int32_t side;
        float half;
    };
    for (const Size& s : {Size{3, 1}, Size{4, 2}}) {
        record.matrixX = record.matrixY = s.side;
        record.values.assign(size_t(s.side * s.side), 1);
        GPUGLESFilterConvolution kernel(*m_rendering, record);
        ASSERT_EQ(kernel.preparePasses(source, bounds), 2);
        EXPECT_FLOAT_EQ(kernel.kernelHalfX, s.half) << s.side;
        EXPECT_FLOAT_EQ(kernel.kernelHalfY, s.half) << s.side;
    }

    // Without clamping the first pass borders the image with the straight colour.
    record.matrixX = record.matrixY = 3;
    record.values.assign(9, 0);
    record.values[4] = 1;
    record.clamp = false;
    record.color = 0x80FF0000;
    record.bias = 0;
    GPUGLESFilterConvolution bordered(*m_rendering, record);
    bordered.preparePasses(source, bounds);
    GPUFilterPass pass;
    bordered.describePass(0, source, source, pass);
    EXPECT_EQ(pass.destPixels.xmax, 10);
    EXPECT_EQ(pass.destPixels.ymax, 10);
    EXPECT_FLOAT_EQ(pass.destRect.x0, 1);
    EXPECT_FLOAT_EQ(pass.clearColor[0], 1);
    EXPECT_FLOAT_EQ(pass.clearColor[3], 128.0f / 255.0f);
    pass = GPUFilterPass{};
    bordered.describePass(1, SRECT{0, 10, 0, 10}, SRECT{0, 10, 0, 10}, pass);
    EXPECT_EQ(pass.programKey & 0x10000u, 0u) << "no bias bit";
    EXPECT_EQ(pass.programKey, 0x103u | 0x40000u | (9u << 19));
    EXPECT_FLOAT_EQ(pass.offsetX, -1);
    shaders::ShaderBuilderGLSL builder(gl());
    bordered.appendPassShader(1, builder);
    const std::string text(builder.declarations(0).data(), builder.declarations(0).length());
    EXPECT_EQ(text.find("u_bias"), std::string::npos);

    // The bordered output is two pixels wider with the border's colour premultiplied.
    squareSource(0xFF00FF00);
    std::vector<uint32_t> shown = drawChain(record);
    expectNear(at(shown, 11, 11), 0x80800000, 1, "the border");
    expectNear(at(shown, 15, 15), 0xFF00FF00, 1, "the centre tap alone");

    // A single tap: the divisor 0 takes the value as it is, 2 halves it; preserveAlpha
    // keeps the centre's alpha.
    struct Tap {
        float value;
        float divisor;
        bool preserveAlpha;
        uint32_t expected;
    };
    record.matrixX = record.matrixY = 1;
    record.clamp = true;
    squareSource(0xFF8040C0);
    for (const Tap& t : {Tap{1, 0, false, 0xFF8040C0}, Tap{1, 2, false, 0x80201030}, Tap{0.5f, 1, true, 0xFF402060}}) {
        record.values.assign(1, t.value);
        record.divisor = t.divisor;
        record.preserveAlpha = t.preserveAlpha;
        record.gpuFilter.reset();
        shown = drawChain(record);
        expectNear(at(shown, 15, 15), t.expected, 2,
                   "value " + std::to_string(t.value) + " divisor " + std::to_string(t.divisor));
    }
}

TEST_F(GPUFiltersTest, DisplacementCopiesWithoutAMapAndMeasuresColourExtents)
{
    GPUFilterRecord record;
    record.type = GPUFilterRecord::kDisplacementMap;
    record.componentX = 1;
    record.componentY = 2;
    const SRECT source{0, 8, 0, 8};
    const GPUFloatRect bounds{0, 0, 8, 8};
    squareSource(0xFF00FF00);
    m_log->start();
    std::vector<uint32_t> shown = drawChain(record);
    m_log->stop();
    EXPECT_FALSE(m_log->sent("ActiveTexture", {GL_TEXTURE2})) << "nothing on unit 2";
    expectNear(at(shown, 15, 15), 0xFF00FF00, 0, "a copy");
    auto* copy = dynamic_cast<GPUGLESFilterDisplacement*>(record.gpuFilter.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->noMap);

    // A map whose components name no channel copies too; a blue-first map swaps red.
    OpenGLES2Canvas map(*m_owner, nullptr, 8, 8, OpenGLES2Canvas::kGpuOnly);
    ASSERT_TRUE(map.createGLObjects());
    record.map = &map;
    record.componentX = 3;
    record.componentY = 16;
    GPUGLESFilterDisplacement none(*m_rendering, record);
    none.preparePasses(source, bounds);
    GPUFilterPass pass;
    none.describePass(0, source, source, pass);
    EXPECT_TRUE(none.noMap);
    EXPECT_EQ(pass.filtering, 0);
    EXPECT_EQ(channelLetter(1, true), 'b');
    EXPECT_EQ(channelLetter(1, false), 'r');
    EXPECT_EQ(channelLetter(16, false), 0);

    // Colour mode: scale 10 and a largest displacement of 127 grow by 4 on each side.
    record.componentX = 1;
    record.componentY = 1;
    record.mode = 3;
    record.scaleX = 10;
    record.largestDisplacementX = 127;
    GPUGLESFilterDisplacement colour(*m_rendering, record);
    colour.preparePasses(source, bounds);
    pass = GPUFilterPass{};
    colour.describePass(0, source, source, pass);
    EXPECT_FALSE(colour.noMap);
    EXPECT_FLOAT_EQ(colour.extentX, 4);
    EXPECT_FLOAT_EQ(pass.offsetX, -4);
    EXPECT_FLOAT_EQ(pass.destRect.x1, 16);
    EXPECT_EQ(pass.programKey & 0x40000000u, 0u);

    // A blue-first map reads red from its blue byte and says so in the key.
    BlueFirstMap blueFirst;
    record.map = &blueFirst;
    GPUGLESFilterDisplacement swapped(*m_rendering, record);
    swapped.preparePasses(source, bounds);
    pass = GPUFilterPass{};
    swapped.describePass(0, source, source, pass);
    EXPECT_TRUE(swapped.swapRedBlue);
    EXPECT_NE(pass.programKey & 0x40000000u, 0u);
    shaders::ShaderBuilderGLSL builder(gl());
    swapped.appendPassShader(0, builder);
    const std::string body(builder.body(0).data(), builder.body(0).length());
    EXPECT_NE(body.find("rawdisp.b-0.5"), std::string::npos) << body;
}

TEST_F(GPUFiltersTest, CreateFilterMakesOneKindPerTypeNumber)
{
    GPUFilterRecord record;
    for (int32_t type = 0; type <= 10; ++type) {
        record.type = type;
        std::unique_ptr<IGPUFilterInterface> filter(m_rendering->createFilter(&record));
        EXPECT_EQ(filter != nullptr, type <= 8) << type;
    }
    EXPECT_EQ(m_rendering->createFilter(nullptr), nullptr);
}

} // namespace
} // namespace render
