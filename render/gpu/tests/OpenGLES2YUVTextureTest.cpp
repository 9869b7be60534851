// Video frames in two-plane textures fed with synthetic planes: even plane sizes whose
// extra row and column repeat the last ones, bands uploaded once at the next bind, rows
// past the frame ignored, alpha interleaved with luminance; and a compositing canvas's
// content moved through the texture wrapper and a bitmap fill.
#include "render/gpu/GPUStyles.h"
#include "render/gpu/OpenGLES2YUVTexture.h"
#include "render/gpu/tests/RenderInterfaceFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace render {
namespace {

constexpr int32_t kTwips = 20;

// Planes of a frame: luminance 10 × row + column, chroma 100 + … and 200 + …, alpha
// 50 + column, each row `stride` bytes apart.
struct SyntheticFrame {
    SyntheticFrame(int32_t width, int32_t height, int32_t padding = 3)
        : lumaStride(width + padding)
        , chromaStride(width / 2 + padding)
        , luma(size_t(lumaStride * height), 0xEE)
        , blue(size_t(chromaStride * (height / 2 + 1)), 0xEE)
        , red(blue.size(), 0xEE)
        , alpha(luma.size(), 0xEE)
    {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                luma[size_t(y * lumaStride + x)] = uint8_t(10 * y + x);
                alpha[size_t(y * lumaStride + x)] = uint8_t(50 + x);
            }
        }
        for (int32_t y = 0; y < height / 2; ++y) {
            for (int32_t x = 0; x < width / 2; ++x) {
                blue[size_t(y * chromaStride + x)] = uint8_t(100 + 10 * y + x);
                red[size_t(y * chromaStride + x)] = uint8_t(200 + 10 * y + x);
            }
        }
    }
    // The band from row `first` on.
    VideoRows rows(int32_t first, bool withAlpha) const
    {
        VideoRows band;
        band.planes[0] = luma.data() + first * lumaStride;
        band.planes[1] = blue.data() + first / 2 * chromaStride;
        band.planes[2] = red.data() + first / 2 * chromaStride;
        band.alpha = withAlpha ? alpha.data() + first * lumaStride : nullptr;
        return band;
    }

    int32_t lumaStride;
    int32_t chromaStride;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> blue;
    std::vector<uint8_t> red;
    std::vector<uint8_t> alpha;
};

class VideoTextureTest : public test::RenderInterfaceFixture {
protected:
    void SetUp() override
    {
        RenderInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_owner->renderInterface = m_rendering.get();
        m_rendering->setCoordinateScale(kTwips);
    }

    std::unique_ptr<OpenGLES2YUVTexture> frame(int32_t width, int32_t height, uint32_t flags = 0)
    {
        auto made = std::make_unique<OpenGLES2YUVTexture>(*m_owner, nullptr, width, height,
                                                          OpenGLES2Canvas::kVideo | flags);
        EXPECT_TRUE(made->setupPlanes());
        return made;
    }
    static uint8_t byte(const OpenGLES2YUVTexture& texture, int32_t plane, int32_t row, int32_t index)
    {
        const OpenGLES2YUVTexture::Plane& p = texture.plane(plane);
        return p.data[row * p.rowBytes + index];
    }
    // The target's pixels, each 0xAARRGGBB, from the texture's first row.
    std::vector<uint32_t> targetPixels() const
    {
        const std::vector<uint8_t> bytes = readTexture(m_target->texture(), kTargetWidth, kTargetHeight);
        std::vector<uint32_t> pixels(size_t(kTargetWidth * kTargetHeight));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t* p = &bytes[i * 4];
            pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        return pixels;
    }
};

TEST_F(VideoTextureTest, OddFramesGetEvenPlanesWhoseExtraRowAndColumnRepeatTheLastOnes)
{
    const struct {
        const char* what;
        int32_t width;
        int32_t height;
        uint32_t flags;
    } cases[] = {
        {"odd, opaque", 5, 3, 0},
        {"odd, with alpha", 5, 3, OpenGLES2YUVTexture::kWithAlpha},
        {"even, opaque", 4, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool alpha = c.flags & OpenGLES2YUVTexture::kWithAlpha;
        std::unique_ptr<OpenGLES2YUVTexture> texture = frame(c.width, c.height, c.flags);
        const int32_t evenWidth = (c.width + 1) & ~1;
        const int32_t evenHeight = (c.height + 1) & ~1;
        EXPECT_EQ(texture->getTextureWidth(), evenWidth);
        EXPECT_EQ(texture->getTextureHeight(), evenHeight);
        EXPECT_EQ(texture->getContentWidth(), evenWidth);
        EXPECT_EQ(texture->format(), alpha ? 8 : 7);
        EXPECT_EQ(texture->blendKind(), alpha ? 10 : 8);
        EXPECT_EQ(texture->getTextureFlags(nullptr), alpha ? IGPUTextureInterface::kTwoPlaneVideoWithAlpha
                                                           : IGPUTextureInterface::kTwoPlaneVideo);
        EXPECT_EQ(texture->plane(0).format, GLenum(alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE));
        EXPECT_EQ(texture->plane(1).width, evenWidth / 2);
        EXPECT_EQ(texture->plane(1).height, evenHeight / 2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(texture->plane(0).data) % 32, 0u);
        EXPECT_EQ(texture->byteSize(), size_t(c.width * c.height * 3 / 2));
        float texel[2];
        texture->texelSize(&texel[0], &texel[1]);
        EXPECT_FLOAT_EQ(texel[0], 1.0f / float(evenWidth));

        const SyntheticFrame source(c.width, c.height);
        ASSERT_TRUE(texture->writeRows(source.rows(0, alpha), 0, c.height, source.lumaStride, source.chromaStride,
                                       source.lumaStride));
        EXPECT_FALSE(texture->empty);
        const int32_t texel0 = alpha ? 2 : 1;
        for (int32_t y = 0; y < evenHeight; ++y) {
            const int32_t sy = std::min(y, c.height - 1);
            for (int32_t x = 0; x < evenWidth; ++x) {
                const int32_t sx = std::min(x, c.width - 1);
                EXPECT_EQ(byte(*texture, 0, y, x * texel0), 10 * sy + sx) << "luminance " << x << ", " << y;
                if (alpha) {
                    EXPECT_EQ(byte(*texture, 0, y, x * 2 + 1), 50 + sx) << "alpha " << x << ", " << y;
                }
            }
        }
        for (int32_t y = 0; y < evenHeight / 2; ++y) {
            const int32_t sy = std::min(y, c.height / 2 - 1);
            for (int32_t x = 0; x < evenWidth / 2; ++x) {
                const int32_t sx = std::min(x, c.width / 2 - 1);
                EXPECT_EQ(byte(*texture, 1, y, 2 * x), 100 + 10 * sy + sx) << "second plane " << x << ", " << y;
                EXPECT_EQ(byte(*texture, 1, y, 2 * x + 1), 200 + 10 * sy + sx) << "third plane " << x << ", " << y;
            }
        }
    }
}

TEST_F(VideoTextureTest, BandsUploadOnceAtTheNextBindAndRowsPastTheFrameAreIgnored)
{
    std::unique_ptr<OpenGLES2YUVTexture> texture = frame(8, 8);
    const SyntheticFrame source(8, 8);
    ASSERT_TRUE(texture->bindTexture(m_rendering.get(), 0, 0));
    EXPECT_FALSE(texture->uploadPending());

    m_log->start();
    ASSERT_TRUE(texture->writeRows(source.rows(0, false), 0, 4, source.lumaStride, source.chromaStride, 0));
    ASSERT_TRUE(texture->writeRows(source.rows(4, false), 4, 4, source.lumaStride, source.chromaStride, 0));
    EXPECT_TRUE(texture->uploadPending());
    EXPECT_EQ(m_log->count("TexSubImage2D"), 0u) << "written rows wait for the bind";
    ASSERT_TRUE(texture->bindTexture(m_rendering.get(), 2, 0));
    EXPECT_EQ(m_log->count("TexSubImage2D"), 2u) << "one upload per plane";
    EXPECT_TRUE(m_log->sent("ActiveTexture", {GL_TEXTURE3}));
    EXPECT_TRUE(m_log->sent("BindTexture", {GL_TEXTURE_2D, double(texture->plane(1).texture)}));
    ASSERT_TRUE(texture->bindTexture(m_rendering.get(), 2, 0));
    EXPECT_EQ(m_log->count("TexSubImage2D"), 2u) << "nothing new to upload";
    m_log->stop();
    EXPECT_EQ(byte(*texture, 0, 7, 7), 77);
    EXPECT_EQ(byte(*texture, 1, 3, 0), 130);

    // A band reaching past the frame writes its rows inside it; one starting past it
    // writes nothing.
    const SyntheticFrame other(8, 16);
    ASSERT_TRUE(texture->writeRows(other.rows(6, false), 6, 10, other.lumaStride, other.chromaStride, 0));
    EXPECT_EQ(byte(*texture, 0, 7, 7), 10 * 7 + 7);
    ASSERT_TRUE(texture->bindTexture(m_rendering.get(), 0, 0));
    EXPECT_TRUE(texture->writeRows(other.rows(8, false), 8, 4, other.lumaStride, other.chromaStride, 0));
    EXPECT_FALSE(texture->uploadPending());
    EXPECT_FALSE(texture->writeRows(other.rows(0, false), -2, 4, other.lumaStride, other.chromaStride, 0));
}

TEST_F(VideoTextureTest, LostTexturesComeBackWithTheNextRowsAndDestroyingFreesThePlanes)
{
    std::unique_ptr<OpenGLES2YUVTexture> texture = frame(6, 4);
    const SyntheticFrame source(6, 4);
    const GLuint luminance = texture->plane(0).texture;
    m_log->start();
    texture->releaseTexture(m_rendering.get(), true);
    EXPECT_EQ(m_log->count("DeleteTextures"), 0u) << "a kept name is only forgotten";
    EXPECT_FALSE(texture->hasPixels());
    EXPECT_FALSE(texture->texturesCreated());
    m_log->stop();
    gl().DeleteTextures(1, &luminance);

    ASSERT_TRUE(texture->writeRows(source.rows(0, false), 0, 4, source.lumaStride, source.chromaStride, 0));
    EXPECT_TRUE(texture->texturesCreated());
    EXPECT_TRUE(texture->hasPixels());
    m_log->start();
    texture->deletePlaneTextures(false);
    EXPECT_EQ(m_log->count("DeleteTextures"), 2u);
    m_log->stop();

    texture->destroyPlanes();
    EXPECT_EQ(texture->planeCount(), 0);
    EXPECT_TRUE(texture->empty);
    EXPECT_EQ(texture->plane(0).data, nullptr);
    EXPECT_FALSE(texture->writeRows(source.rows(0, false), 0, 4, source.lumaStride, source.chromaStride, 0));
}

TEST_F(VideoTextureTest, AnOddFrameDrawnEnlargedHasNoEdgeGarbage)
{
    // One grey: luminance, both chroma planes and alpha 0x80 … 0xFF.
    std::unique_ptr<OpenGLES2YUVTexture> texture = frame(5, 3);
    const std::vector<uint8_t> grey(64, 0x80);
    VideoRows rows;
    rows.planes[0] = rows.planes[1] = rows.planes[2] = grey.data();
    ASSERT_TRUE(texture->writeRows(rows, 0, 3, 0, 0, 0));

    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    m_rendering->clear(0xFF000000, true, false, false);
    GPUBitmapFillStyle fill;
    fill.bitmap = texture.get();
    fill.smooth = true;
    fill.setMatrixFloat(GPUMatrix{2 * kTwips, 0, 0, 2 * kTwips, 0, 0});
    ASSERT_TRUE(m_rendering->prepareFill(nullptr, nullptr, &fill, false, 0, 0, 0, nullptr, false));
    m_rendering->fillRect(0, 0, 10 * kTwips, 6 * kTwips);
    m_rendering->endRender();
    const std::vector<uint32_t> pixels = targetPixels();
    const uint32_t first = pixels[0];
    // (0x80 / 255 - 1/16) × 1.164383 of 255: the grey of the frame.
    EXPECT_NEAR(int32_t((first >> 16) & 0xFF), 130, 3);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const uint32_t pixel = pixels[size_t(y * kTargetWidth + x)];
            for (int shift = 0; shift < 32; shift += 8) {
                EXPECT_LE(std::abs(int32_t((pixel >> shift) & 0xFF) - int32_t((first >> shift) & 0xFF)), 1)
                    << "pixel " << x << ", " << y;
            }
        }
    }
}

// The image moved by (dx, dy): what the move reaches from the source, the rest as it was.
std::vector<uint32_t> shifted(const std::vector<uint32_t>& before, int32_t side, int32_t dx, int32_t dy)
{
    std::vector<uint32_t> after = before;
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const int32_t sx = x - dx;
            const int32_t sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < side && sy < side)
                after[size_t(y * side + x)] = before[size_t(sy * side + sx)];
        }
    }
    return after;
}

TEST_F(VideoTextureTest, ShiftContentMovesACanvasByItsOffsets)
{
    // A framebuffer canvas moves a copy of itself from the scratch texture.
    const int32_t side = kTargetWidth;
    GLuint scratch = 0;
    gl().GenTextures(1, &scratch);
    gl().BindTexture(GL_TEXTURE_2D, scratch);
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_owner->scratchTexture = scratch;
    m_owner->scratchWidth = m_owner->scratchHeight = 32;
    OpenGLES2CompositingCanvas canvas(*m_owner, nullptr, side, side, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(canvas.createGLObjects());
    const auto read = [&canvas, side] {
        std::vector<uint32_t> pixels(size_t(side * side));
        EXPECT_TRUE(canvas.readPixels(reinterpret_cast<uint8_t*>(pixels.data()), side * 4, 0, 0, side, side));
        return pixels;
    };
    const struct {
        int32_t dx;
        int32_t dy;
    } moves[] = {{3, 2}, {-4, 5}, {0, -3}};
    for (const auto& move : moves) {
        SCOPED_TRACE(std::to_string(move.dx) + ", " + std::to_string(move.dy));
        canvas.fillRect(SRECT{0, side, 0, side}, 0xFF000000);
        canvas.fillRect(SRECT{2, 7, 3, 6}, 0xFFFF0000);
        canvas.fillRect(SRECT{9, 12, 1, 14}, 0xFF00FF00);
        canvas.fillRect(SRECT{0, 16, 15, 16}, 0x800000FF);
        const std::vector<uint32_t> before = read();
        ASSERT_NE(shifted(before, side, move.dx, move.dy), before);
        ASSERT_TRUE(canvas.shiftContent(move.dx, move.dy, side, side));
        EXPECT_EQ(read(), shifted(before, side, move.dx, move.dy));
    }

    // A GPU-only canvas samples its own texture.
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, side, side));
    m_rendering->clear(0xFF000000, true, false, false);
    GPUSolidFillStyle red;
    red.setColor(0xFFFF0000);
    ASSERT_TRUE(m_rendering->prepareFill(nullptr, nullptr, &red, false, 0, 0, 0, nullptr, false));
    m_rendering->fillRect(2 * kTwips, 3 * kTwips, 7 * kTwips, 6 * kTwips);
    m_rendering->endRender();
    const std::vector<uint32_t> before = targetPixels();
    ASSERT_TRUE(m_target->shiftContent(4, -1, side, side));
    EXPECT_EQ(targetPixels(), shifted(before, side, 4, -1));

    m_owner->renderInterface = nullptr;
    EXPECT_FALSE(canvas.shiftContent(1, 1, side, side)) << "no render interface";
    m_owner->renderInterface = m_rendering.get();
    gl().DeleteTextures(1, &scratch);
    m_owner->scratchTexture = 0;
}

} // namespace
} // namespace render
