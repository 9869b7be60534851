// GPU textures on the GL test context: every source layout uploaded and read back, the
// blue-first palette texture through the swapping program, clamping to the driver's
// largest texture (forced smaller through the function table), the direct upload and the
// scratch textures.
#include "render/gpu/GPUTextureRep.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/PixelConverters.h"
#include "render/gpu/RenderPrograms.h"

#include "render/gpu/tests/RenderInterfaceFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace render {
namespace {

using Texel = std::array<uint8_t, 4>;

// Palette entries 0xAARRGGBB.
std::array<uint32_t, 256> testPalette()
{
    std::array<uint32_t, 256> palette{};
    palette[0] = 0x00000000;
    palette[1] = 0xFFFFFFFF;
    palette[3] = 0xFF0000FF;
    palette[0xA] = 0xFF112233;
    palette[0xB] = 0xFF445566;
    return palette;
}

uint8_t lo(uint16_t v) { return uint8_t(v & 0xFF); }
uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }

struct LayoutCase {
    int32_t layout;
    std::vector<uint8_t> row; // two pixels
    Texel first;
    Texel second;
};

const std::vector<LayoutCase>& layoutCases()
{
    static const std::vector<LayoutCase> cases = {
        {0, {0x80}, {255, 255, 255, 255}, {0, 0, 0, 0}},
        {1, {0xD0}, {0, 0, 255, 255}, {255, 255, 255, 255}},
        {2, {0xAB}, {0x11, 0x22, 0x33, 255}, {0x44, 0x55, 0x66, 255}},
        {3, {0x0A, 0x0B}, {0x11, 0x22, 0x33, 255}, {0x44, 0x55, 0x66, 255}},
        {4, {lo(0x1234), hi(0x1234), lo(0xF0F0), hi(0xF0F0)}, {17, 34, 51, 68}, {255, 0, 255, 0}},
        {5, {lo(0x8000), hi(0x8000), lo(0x7FFF), hi(0x7FFF)}, {0, 0, 0, 255}, {255, 255, 255, 0}},
        {6, {lo(0x8000), hi(0x8000), lo(0x7FFF), hi(0x7FFF)}, {0, 0, 0, 255}, {255, 255, 255, 0}},
        {7, {lo(0x8000), hi(0x8000), lo(0x7C00), hi(0x7C00)}, {0, 0, 0, 255}, {255, 0, 0, 255}},
        {8, {lo(0xF800), hi(0xF800), lo(0x07E0), hi(0x07E0)}, {255, 0, 0, 255}, {0, 255, 0, 255}},
        {9, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255}, {4, 5, 6, 255}},
        {10, {3, 2, 1, 9, 6, 5, 4, 9}, {1, 2, 3, 255}, {4, 5, 6, 255}},
        {11, {3, 2, 1, 7, 6, 5, 4, 8}, {1, 2, 3, 7}, {4, 5, 6, 8}},
        {12, {3, 2, 1, 7, 6, 5, 4, 8}, {1, 2, 3, 7}, {4, 5, 6, 8}},
        {13, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 255}, {4, 5, 6, 255}},
        {14, {9, 200}, {9, 9, 9, 9}, {200, 200, 200, 200}},
        {15, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
    };
    return cases;
}

// What the forced table answers for GL_MAX_TEXTURE_SIZE.
GLint s_forcedLargest = 0;
void (*s_getIntegerv)(GLenum, GLint*) = nullptr;

void forcedGetIntegerv(GLenum name, GLint* value)
{
    s_getIntegerv(name, value);
    if (name == GL_MAX_TEXTURE_SIZE && s_forcedLargest)
        *value = s_forcedLargest;
}

class GPUTextureRepTest : public test::RenderInterfaceFixture {
protected:
    void TearDown() override
    {
        s_forcedLargest = 0;
        RenderInterfaceFixture::TearDown();
    }

    // The wrapped table with the largest texture size forced.
    platform::GLFunctions forcedTable(GLint largest) const
    {
        platform::GLFunctions table = m_log->table();
        s_getIntegerv = table.GetIntegerv;
        s_forcedLargest = largest;
        table.GetIntegerv = forcedGetIntegerv;
        return table;
    }
};

TEST_F(GPUTextureRepTest, EverySourceLayoutReadsBackAsExpected)
{
    const std::array<uint32_t, 256> palette = testPalette();
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.layout);
        auto rep = m_rendering->createTextureRep();
        ASSERT_TRUE(rep->allocate(m_rendering.get(), 2, 1, 15));
        ASSERT_TRUE(rep->upload(m_rendering.get(), 0, 0, 2, 1, c.row.data(), int32_t(c.row.size()), c.layout,
                                palette.data()));
        const std::vector<uint8_t> texels = readTexture(rep->name(), 2, 1);
        EXPECT_EQ(Texel({texels[0], texels[1], texels[2], texels[3]}), c.first);
        EXPECT_EQ(Texel({texels[4], texels[5], texels[6], texels[7]}), c.second);
        rep->release(m_rendering.get(), false);
    }
}

TEST_F(GPUTextureRepTest, WritersPackAndDitherTheirLayouts)
{
    // Writers of the 16-bit layouts, read back through their own readers.
    const uint8_t in[8] = {255, 0, 128, 255, 8, 252, 0, 0};
    const struct {
        int32_t layout;
        uint16_t first;
        uint16_t second;
    } cases[] = {
        {5, 0xFC10, 0x07E0},
        {8, 0xF810, 0x0FE0},
        // Ordered dither: pixel (0, 0) adds 0, pixel (1, 0) adds 8.
        {4, 0xF08F, 0x1F00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        uint16_t out[2] = {};
        auto writer = makePixelConverter(c.layout, reinterpret_cast<uint8_t*>(out), 4, 2, 1, nullptr);
        writer->writePixels(0, 0, in, 2);
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[1], c.second);
    }
    EXPECT_EQ(makePixelConverter(16, nullptr, 0, 0, 0, nullptr), nullptr);
}

TEST_F(GPUTextureRepTest, PaletteTextureIsBlueFirstAndTheProgramSwapsItBack)
{
    const std::array<uint32_t, 256> palette = testPalette();
    const uint8_t indices[2] = {0x0A, 0x0B};
    auto rep = m_rendering->createTextureRep();
    ASSERT_TRUE(rep->allocate(m_rendering.get(), 2, 1, 3));
    EXPECT_EQ(rep->format(), 11);
    EXPECT_TRUE(m_rendering->formatSwapsRedBlue(3));
    ASSERT_TRUE(rep->upload(m_rendering.get(), 0, 0, 2, 1, indices, 2, 3, palette.data()));
    const std::vector<uint8_t> stored = readTexture(rep->name(), 2, 1);
    EXPECT_EQ(Texel({stored[0], stored[1], stored[2], stored[3]}), Texel({0x33, 0x22, 0x11, 255}));

    // Drawn over the whole target with the bitmap program that swaps red and blue.
    shaders::ShaderGLSLES2* program = m_rendering->fillProgram(kBitmapFillProgram, kSwapRedBlueFlag);
    ASSERT_TRUE(program && program->use());
    const float view[4] = {1, 1, 0, 0};
    const float model[4] = {1, 0, 0, 1};
    const float offset[4] = {0, 0, 0, 0};
    const float toTexture[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    program->setUniform4fv("u_viewTransform", view, 1);
    program->setUniform4fv("u_modelTransform", model, 1);
    program->setUniform4fv("u_modelOffset", offset, 1);
    program->setUniformMatrix4fv("u_textureMatrix", toTexture, 1);
    ASSERT_TRUE(rep->bind(m_rendering.get(), 0));
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint framebuffer = 0;
    gl().GenFramebuffers(1, &framebuffer);
    gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_target->colourTexture(), 0);
    ASSERT_EQ(gl().CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl().Viewport(0, 0, kTargetWidth, kTargetHeight);
    gl().VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    gl().EnableVertexAttribArray(0);
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl().DisableVertexAttribArray(0);
    std::vector<uint8_t> pixels(kTargetWidth * kTargetHeight * 4);
    gl().ReadPixels(0, 0, kTargetWidth, kTargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().DeleteFramebuffers(1, &framebuffer);
    const auto at = [&](int32_t x, int32_t y) {
        const size_t i = (size_t(y) * kTargetWidth + size_t(x)) * 4;
        return Texel({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]});
    };
    EXPECT_EQ(at(1, 8), Texel({0x11, 0x22, 0x33, 255}));
    EXPECT_EQ(at(14, 8), Texel({0x44, 0x55, 0x66, 255}));
    rep->release(m_rendering.get(), false);
}

TEST_F(GPUTextureRepTest, LargeTexturesAreClampedAndUploadsRescaled)
{
    const platform::GLFunctions table = forcedTable(2048);
    testsupport::TestCanvasOwner owner(*m_context, table);
    Opengles2RenderInterface rendering(owner);
    ASSERT_TRUE(rendering.init());
    auto rep = rendering.createTextureRep();
    ASSERT_TRUE(rep->allocate(&rendering, 3000, 10, 15));
    EXPECT_EQ(rep->width(), 2048);
    EXPECT_EQ(rep->height(), 10);
    EXPECT_EQ(rep->requestedWidth(), 3000);
    std::vector<uint8_t> pixels(1500 * 10 * 4, 0x7F);
    m_log->start();
    ASSERT_TRUE(rep->upload(&rendering, 1500, 0, 1500, 10, pixels.data(), 1500 * 4, 15, nullptr));
    m_log->stop();
    const std::vector<testsupport::GLCall> sent = m_log->named("TexSubImage2D");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args[2], 1024);
    EXPECT_EQ(sent[0].args[4], 1024);
    EXPECT_EQ(sent[0].args[5], 10);
    EXPECT_NE(sent[0].args[8], double(reinterpret_cast<uintptr_t>(pixels.data()))) << "a rescaled copy";

    EXPECT_EQ(nextTextureSize(table, 100), 128);
    s_forcedLargest = 64;
    EXPECT_EQ(nextTextureSize(table, 100), 64);
    EXPECT_EQ(nextTextureSize(table, 1), 1);
    rep->release(&rendering, false);
}

TEST_F(GPUTextureRepTest, MatchingLayoutUploadsTheCallersBytes)
{
    auto rep = m_rendering->createTextureRep();
    ASSERT_TRUE(rep->allocate(m_rendering.get(), 4, 2, 11));
    alignas(8) uint8_t pixels[4 * 2 * 4] = {};
    m_log->start();
    ASSERT_TRUE(rep->upload(m_rendering.get(), 0, 0, 4, 2, pixels, 16, 11, nullptr));
    m_log->stop();
    EXPECT_TRUE(m_log->sent("PixelStorei", {GL_UNPACK_ALIGNMENT, 8}));
    const std::vector<testsupport::GLCall> sent = m_log->named("TexSubImage2D");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args[8], double(reinterpret_cast<uintptr_t>(pixels)));

    // Bad arguments touch nothing.
    EXPECT_FALSE(rep->upload(m_rendering.get(), 2, 0, 4, 2, pixels, 16, 11, nullptr));
    EXPECT_FALSE(rep->upload(m_rendering.get(), 0, 0, 4, 2, pixels, 8, 11, nullptr));
    EXPECT_FALSE(rep->upload(m_rendering.get(), 0, 0, 4, 2, pixels, 16, 16, nullptr));
    EXPECT_FALSE(rep->allocate(m_rendering.get(), 0, 2, 11));
    EXPECT_FALSE(rep->hasTexture()) << "a refused allocation releases";
}

TEST_F(GPUTextureRepTest, ScratchTexturesGrowInPowersOfTwo)
{
    Opengles2Texture& texture = *m_rendering->filterTextureA();
    texture.ensureScratchSize(100, 10);
    EXPECT_EQ(texture.width, 128);
    EXPECT_EQ(texture.height, 16);
    EXPECT_TRUE(texture.dirty);
    const GLuint name = texture.scratchTextureName();
    EXPECT_NE(name, 0u);
    EXPECT_FALSE(texture.dirty);
    texture.ensureScratchSize(50, 16);
    EXPECT_FALSE(texture.dirty) << "sizes only grow";
    bindScratchFramebuffer(gl(), m_rendering->scratchFramebuffer(), true);
    EXPECT_TRUE(texture.attachScratchTexture());
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    texture.deleteScratchTexture();
    EXPECT_EQ(texture.name, 0u);
    EXPECT_EQ(texture.width, 0);
}

} // namespace
} // namespace render
