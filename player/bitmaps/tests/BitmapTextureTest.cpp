// The bitmap store as a GPU texture, on the GL test context: its flags, the upload of its
// pixels on the first bind and again after a change, a palette bitmap through its colour
// table, and a level 1 bind sampling the half-size level.
#include "player/bitmaps/SBitmapCore.h"

#include "memory/GCHeap.h"
#include "render/gpu/GPUTextureRep.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vello {
namespace {

class BitmapTextureTest : public testsupport::GLTestContext {
protected:
    void SetUp() override
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        ASSERT_TRUE(Gelmo::GCHeap::create({}));
        GLTestContext::SetUp();
        if (HasFatalFailure())
            return;
        m_rendering = std::make_unique<render::Opengles2RenderInterface>(*m_owner);
        ASSERT_TRUE(m_rendering->init());
    }
    void TearDown() override
    {
        m_bitmap.reset();
        m_rendering.reset();
        GLTestContext::TearDown();
        Gelmo::GCHeap::destroy();
    }

    // A 32-bit bitmap of one premultiplied colour word.
    SBitmapCore& filled(int32_t width, int32_t height, uint32_t argb)
    {
        m_bitmap = std::make_unique<SBitmapCore>();
        EXPECT_TRUE(m_bitmap->allocPixels(SBitmapCore::kArgb32, width, height, nullptr, false, false));
        fill(*m_bitmap, argb);
        return *m_bitmap;
    }
    static void fill(SBitmapCore& bitmap, uint32_t argb)
    {
        for (int32_t y = 0; y < bitmap.m_height; ++y)
            for (int32_t x = 0; x < bitmap.m_width; ++x)
                std::memcpy(bitmap.m_pixels + y * bitmap.m_rowBytes + 4 * x, &argb, 4);
    }
    // The first texel of the bitmap's texture, as stored (blue first for 32-bit bitmaps).
    std::vector<uint8_t> firstTexel(const SBitmapCore& bitmap, int32_t width, int32_t height) const
    {
        const std::vector<uint8_t> texels = readTexture(bitmap.textureRep()->name(), width, height);
        return {texels.begin(), texels.begin() + 4};
    }

    std::unique_ptr<render::Opengles2RenderInterface> m_rendering;
    std::unique_ptr<SBitmapCore> m_bitmap;
};

TEST_F(BitmapTextureTest, FlagsFollowTheFormatTableAndEvenSides)
{
    const int32_t expected[] = {0, 1, 2, 3, 7, 11, 11};
    for (int32_t format = 0; format < 7; ++format)
        EXPECT_EQ(SBitmapCore::textureFormatOf(format), expected[format]) << format;
    SBitmapCore& even = filled(4, 2, 0xFF000000);
    EXPECT_EQ(even.getTextureFlags(m_rendering.get()), render::IGPUTextureInterface::kBlueFirst |
                                                           render::IGPUTextureInterface::kReducedCopies);
    EXPECT_EQ(even.getTextureWidth(), 4);
    SBitmapCore& odd = filled(3, 2, 0xFF000000);
    EXPECT_EQ(odd.getTextureFlags(m_rendering.get()), render::IGPUTextureInterface::kBlueFirst);
}

TEST_F(BitmapTextureTest, AChangeAfterTheFirstBindUploadsAgain)
{
    SBitmapCore& bitmap = filled(2, 2, 0xFF112233);
    m_log->start();
    ASSERT_TRUE(bitmap.bindTexture(m_rendering.get(), 0, 0));
    ASSERT_TRUE(bitmap.bindTexture(m_rendering.get(), 0, 0));
    m_log->stop();
    EXPECT_EQ(m_log->count("TexSubImage2D"), 1u) << "uploaded once while unchanged";
    EXPECT_TRUE(m_rendering->isTextureRegistered(&bitmap));
    EXPECT_EQ(firstTexel(bitmap, 2, 2), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF}));

    fill(bitmap, 0xFF445566);
    bitmap.notifyModified(0);
    m_log->start();
    ASSERT_TRUE(bitmap.bindTexture(m_rendering.get(), 0, 0));
    m_log->stop();
    EXPECT_EQ(m_log->count("TexSubImage2D"), 1u);
    EXPECT_EQ(firstTexel(bitmap, 2, 2), (std::vector<uint8_t>{0x66, 0x55, 0x44, 0xFF}));

    // Released with the render interface's resources, bound again from the pixels.
    m_rendering->releaseResources();
    EXPECT_FALSE(bitmap.textureRep()->hasTexture());
    ASSERT_TRUE(bitmap.bindTexture(m_rendering.get(), 0, 0));
    EXPECT_EQ(firstTexel(bitmap, 2, 2), (std::vector<uint8_t>{0x66, 0x55, 0x44, 0xFF}));
}

TEST_F(BitmapTextureTest, APaletteBitmapUploadsThroughItsColourTable)
{
    uint32_t table[SBitmapCore::kColorTableWords] = {2, 0xFF0000FF, 0xFFFF0000};
    m_bitmap = std::make_unique<SBitmapCore>();
    ASSERT_TRUE(m_bitmap->allocPixels(SBitmapCore::kIndexed4, 2, 1, table, false, false));
    m_bitmap->m_pixels[0] = 0x10; // pixels 1 then 0
    ASSERT_TRUE(m_bitmap->bindTexture(m_rendering.get(), 0, 0));
    EXPECT_EQ(m_bitmap->textureRep()->format(), 11);
    const std::vector<uint8_t> texels = readTexture(m_bitmap->textureRep()->name(), 2, 1);
    EXPECT_EQ(texels, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF}));
}

TEST_F(BitmapTextureTest, ALevelOneBindSamplesTheHalfSizeLevel)
{
    SBitmapCore& bitmap = filled(4, 4, 0xFF204060);
    ASSERT_TRUE(bitmap.bindTexture(m_rendering.get(), 0, 1));
    SBitmapCore* half = bitmap.getHalfSize(nullptr);
    ASSERT_NE(half, nullptr);
    ASSERT_NE(half->textureRep(), nullptr);
    EXPECT_EQ(half->textureRep()->width(), 2);
    EXPECT_EQ(firstTexel(*half, 2, 2), (std::vector<uint8_t>{0x60, 0x40, 0x20, 0xFF}));
    EXPECT_EQ(bitmap.textureRep(), nullptr) << "the full size was not needed";

    // An odd-sized bitmap has no level: its full size binds.
    SBitmapCore& odd = filled(3, 3, 0xFF204060);
    ASSERT_TRUE(odd.bindTexture(m_rendering.get(), 0, 1));
    EXPECT_EQ(odd.textureRep()->width(), 3);
}

} // namespace
} // namespace vello
