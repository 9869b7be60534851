// Device-font runs as cached text images: rasterised once per run and font on a scratch
// canvas, drawn as one quad each time, clipped runs kept with their offset, keys by bytes
// or UTF-16, the device's colour transform on the quad only, and everything gone when
// the render interface lets its resources go. The textures are real (the GL test
// context); the draws are recorded.
#include "player/textfields/TextImages.h"

#include "player/textfields/EDevice.h"

#include "render/gpu/Opengles2RenderInterface.h"
#include "render/software/tests/CanvasFixture.h"

#include "testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// The GL render interface of the test context, its text quads recorded instead of drawn.
class QuadRecorder final : public render::Opengles2RenderInterface {
public:
    using Opengles2RenderInterface::Opengles2RenderInterface;
    bool prepareTextQuads(const render::MATRIX&, render::IGPUTextureInterface* texture) override
    {
        textTextures.push_back(texture);
        return true;
    }
    bool drawTexturedTriangles(const float* positions, const float* texels, const uint32_t* colours,
                               int32_t vertexCount, const uint16_t* indices, int32_t indexCount) override
    {
        ++quadDraws;
        quadPositions.assign(positions, positions + 2 * vertexCount);
        quadTexels.assign(texels, texels + 2 * vertexCount);
        quadIndices.assign(indices, indices + indexCount);
        quadColour = colours[0];
        return true;
    }
    void registerTexture(render::IGPUTextureInterface* texture) override
    {
        ++registeredTextures;
        Opengles2RenderInterface::registerTexture(texture);
    }
    void unregisterTexture(render::IGPUTextureInterface* texture) override
    {
        --registeredTextures;
        Opengles2RenderInterface::unregisterTexture(texture);
    }
    render::TextImageCacheLink* caches() { return *getTextImageList(); }

    std::vector<render::IGPUTextureInterface*> textTextures;
    std::vector<float> quadPositions;
    std::vector<float> quadTexels;
    std::vector<uint16_t> quadIndices;
    uint32_t quadColour = 0;
    int quadDraws = 0;
    int registeredTextures = 0;
};

// A device whose font is 10 pixels a character, 12 above the baseline and 4 below; it
// paints each run as opaque bytes over its box and records the colours asked for.
class FakeDevice final : public EDevice {
public:
    FakeDevice()
        : EDevice(nullptr)
    {
        format.init("Face", 240, 0, render::SRGB{0xff000000}, 9);
    }
    int32_t measureDeviceText(const EChar*, int32_t count, int32_t, int32_t* heightOut) override
    {
        if (heightOut)
            *heightOut = 16;
        return 10 * count;
    }
    void getDeviceFontMetrics(int32_t* ascent, int32_t* descent, int32_t* unit) override
    {
        *ascent = 12;
        *descent = 4;
        *unit = 12;
    }
    void drawDeviceText(int32_t, int32_t, const EChar*, int32_t, render::SRGB color, int32_t) override
    {
        colours.push_back(color.argb);
    }
    const ECharFormat* currentDeviceFormat() const override { return &format; }

    CTECharFormat format;
    std::vector<uint32_t> colours;
};

std::vector<EChar> run(const std::u16string& text)
{
    std::vector<EChar> chars;
    for (char16_t c : text)
        chars.push_back(EChar{uint16_t(c), 0, 0});
    return chars;
}

constexpr render::SRECT kUnclipped{-100000, 100000, -100000, 100000};

class TextImagesTest : public testsupport::GLTestContext {
protected:
    void SetUp() override
    {
        GLTestContext::SetUp();
        if (HasFatalFailure())
            return;
        m_gpu = std::make_unique<QuadRecorder>(*m_owner);
        ASSERT_TRUE(m_gpu->init());
    }
    void TearDown() override
    {
        m_gpu.reset();
        GLTestContext::TearDown();
    }
    TextImageCache* cache() { return m_device.textImageCache(m_gpu.get()); }
    void draw(const std::u16string& text, int32_t x, int32_t y, int32_t swfVersion = 9,
              const render::SRECT& clip = kUnclipped, render::ColorTransform* transform = nullptr)
    {
        const std::vector<EChar> chars = run(text);
        cache()->drawText(&m_canvas, x, y, chars.data(), int32_t(chars.size()), render::SRGB{0xff336699}, swfVersion,
                          clip, 1, transform);
    }
    // The first corner of the last quad.
    std::pair<float, float> lastCorner() const { return {m_gpu->quadPositions[0], m_gpu->quadPositions[1]}; }

    std::unique_ptr<QuadRecorder> m_gpu;
    render::testing::MemoryCanvas m_canvas{128, 32, render::kFormat32};
    FakeDevice m_device;
};

TEST_F(TextImagesTest, TheSameRunTwiceRasterisesOnceAndDrawsTwoQuads)
{
    draw(u"abc", 10, 20);
    draw(u"abc", 50, 40);
    EXPECT_EQ(cache()->rasterisedRuns(), 1u);
    ASSERT_EQ(m_gpu->quadDraws, 2);
    EXPECT_EQ(m_gpu->quadIndices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
    // 30 wide plus a quarter of the 16-pixel line, the pen 12 below the top.
    EXPECT_EQ(lastCorner(), std::make_pair(50.0f, 28.0f));
    EXPECT_EQ(m_gpu->quadTexels, (std::vector<float>{0, 0, 34, 0, 34, 16, 0, 16}));
    ASSERT_EQ(m_gpu->textTextures.size(), 2u);
    EXPECT_EQ(m_gpu->textTextures[0], m_gpu->textTextures[1]);
    EXPECT_EQ(cache()->totalPixels(), 34u * 16u);
}

TEST_F(TextImagesTest, AnotherFontMakesASecondImage)
{
    draw(u"abc", 0, 20);
    m_device.format.m_styleFlags = ECharFormat::kBold;
    cache()->resetFontKey();
    draw(u"abc", 0, 20);
    EXPECT_EQ(cache()->rasterisedRuns(), 2u);
    ASSERT_NE(cache()->head(), cache()->tail());
    EXPECT_NE(cache()->head()->fontKey, cache()->tail()->fontKey);
    // Back in the first font the first image is still there.
    m_device.format.m_styleFlags = 0;
    cache()->resetFontKey();
    draw(u"abc", 0, 20);
    EXPECT_EQ(cache()->rasterisedRuns(), 2u);
}

TEST_F(TextImagesTest, AClippedRunIsKeptWithItsOffsetAndReplacedUnclipped)
{
    // 20 characters: 200 + 4 pixels, wider than the 128-pixel canvas.
    const std::u16string wide(20, u'w');
    draw(wide, 0, 20);
    ASSERT_NE(cache()->head(), nullptr);
    EXPECT_TRUE(cache()->head()->clipped);
    EXPECT_EQ(cache()->head()->width, 128);
    draw(wide, 0, 20);
    EXPECT_EQ(cache()->rasterisedRuns(), 1u);
    // Its visible part moves: the pen's offset in the image changes.
    draw(wide, -30, 20);
    EXPECT_EQ(cache()->rasterisedRuns(), 2u);
    EXPECT_EQ(cache()->head()->clipX, -30);

    // A run cut by the clip is kept only with its offset; the unclipped draw replaces it.
    const render::SRECT left{0, 15, -100, 100};
    draw(u"abc", 0, 20, 9, left);
    const uint32_t before = cache()->rasterisedRuns();
    EXPECT_TRUE(cache()->head()->clipped);
    EXPECT_EQ(cache()->head()->width, 15);
    draw(u"abc", 0, 20);
    EXPECT_EQ(cache()->rasterisedRuns(), before + 1);
    EXPECT_FALSE(cache()->head()->clipped);
    EXPECT_EQ(cache()->head()->width, 34);
    EXPECT_EQ(cache()->head()->next, cache()->tail());
}

TEST_F(TextImagesTest, KeysByBytesOrByUtf16)
{
    draw(u"abc", 0, 20, 6);
    EXPECT_FALSE(cache()->head()->wide);
    EXPECT_EQ(cache()->head()->textBytes, "abc");
    draw(u"ab\u00e9", 0, 20, 6);
    EXPECT_TRUE(cache()->head()->wide);
    EXPECT_EQ(cache()->head()->textWide, u"ab\u00e9");
    // Below SWF 6 every run is bytes.
    draw(u"ab\u00e9", 0, 20, 5);
    EXPECT_FALSE(cache()->head()->wide);
    EXPECT_EQ(cache()->head()->textBytes, "ab\xe9");
}

TEST_F(TextImagesTest, TheColourTransformGoesOnTheQuadOnly)
{
    render::ColorTransform transform;
    transform.flags = 1;
    transform.redMultiplier = 0;
    transform.redOffset = 255;
    const render::ColorTransform before = transform;
    draw(u"abc", 0, 20, 9, kUnclipped, &transform);
    ASSERT_EQ(m_device.colours.size(), 1u);
    EXPECT_EQ(m_device.colours[0], 0xffffffffu);
    EXPECT_EQ(m_gpu->quadColour, 0xffff6699u);
    EXPECT_EQ(transform.flags, before.flags);
    EXPECT_EQ(transform.redMultiplier, before.redMultiplier);
    EXPECT_EQ(transform.redOffset, before.redOffset);
}

TEST_F(TextImagesTest, ReleasingResourcesRemovesEveryImageAndCache)
{
    draw(u"abc", 0, 20);
    draw(u"def", 0, 20);
    EXPECT_EQ(m_gpu->registeredTextures, 2);
    ASSERT_NE(m_gpu->caches(), nullptr);
    m_gpu->releaseResources();
    EXPECT_EQ(m_gpu->caches(), nullptr);
    EXPECT_EQ(m_gpu->registeredTextures, 0);
    draw(u"abc", 0, 20);
    EXPECT_EQ(cache()->rasterisedRuns(), 1u);
    EXPECT_EQ(m_gpu->caches(), cache());
}

TEST_F(TextImagesTest, TheBudgetIsTheCanvasArea)
{
    // 34 × 16 pixels each: seven fit 128 × 32, the eighth evicts the oldest.
    for (char16_t c = u'a'; c < u'a' + 8; ++c)
        draw(std::u16string(3, c), 0, 20);
    EXPECT_LE(cache()->totalPixels(), 128u * 32u);
    EXPECT_EQ(cache()->tail()->textBytes, "bbb");
    // Nothing fits an empty box.
    const render::SRECT away{500, 600, 0, 10};
    const uint32_t runs = cache()->rasterisedRuns();
    draw(u"zzz", 0, 20, 9, away);
    EXPECT_EQ(cache()->rasterisedRuns(), runs);
}

} // namespace
} // namespace vello
