// Every shape and morph character of the GPU shapes movie drawn through the GPU path on
// Mesa's software driver and through the software path, and the two frames compared:
// within 8 per channel on 99.5 percent of the pixels. The two paths anti-alias
// differently (the GPU geometry has none of its own, the software path averages four
// sub-rows), and a 64 x 64 frame of one character is edges for a twentieth of its
// pixels; so both frames are drawn larger and averaged down, the software one from
// sixteen times and the GPU one from eight times the size, which leaves both near the
// true coverage and the comparison to what the paths draw. Morphs are drawn at ratios
// where both paths' interpolations land on whole twips (the GPU path's truncates
// towards zero).
#include "player/movie/tests/GPUShapeReadSupport.h"
#include "player/movie/tests/PixelComparison.h"

#include "player/movie/ShapeParser.h"
#include "render/gpu/OpenGLES2Canvas.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/RColor.h"
#include "render/software/ShapeDrawer.h"
#include "render/software/tests/RasterScene.h"
#include "testsupport/BuiltRamps.h"
#include "testsupport/GLTestContext.h"
#include "testsupport/MovieFile.h"

#include "memory/GCHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vello {
namespace {

using test::Image;

// The frame: the movie's 64 x 64 pixels.
constexpr int32_t kSize = 64;
constexpr int32_t kTwipsPerPixel = 20;
// The software path's anti-aliasing level; its frame's scale before averaging; the GPU
// frame's.
constexpr int32_t kSamples = 4;
constexpr int32_t kSoftwareScale = 16;
constexpr int32_t kGpuScale = 8;
constexpr int32_t kTolerance = 8;
// Pixels of the frame allowed past the tolerance: 0.5 percent.
constexpr int32_t kAllowedOff = kSize * kSize / 200;

class GPUShapeImageTest : public testsupport::GLTestContext {
protected:
    void SetUp() override
    {
        GLTestContext::SetUp();
        if (HasFatalFailure())
            return;
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        ASSERT_TRUE(Gelmo::GCHeap::create({}));
        m_rendering = std::make_unique<render::Opengles2RenderInterface>(*m_owner);
        ASSERT_TRUE(m_rendering->init());
        m_owner->renderInterface = m_rendering.get();
        m_rendering->setCoordinateScale(kTwipsPerPixel);
        m_frame = std::make_unique<render::OpenGLES2CompositingCanvas>(*m_owner, nullptr, kSize * kGpuScale,
                                                                       kSize * kGpuScale, kOffscreenTargetFlags);
        ASSERT_TRUE(m_frame->createGLObjects());
        m_movie = std::make_unique<test::LoadedShapeMovie>(swftest::readFile(TARMO_GPU_SHAPES_MOVIE), 10);
    }
    void TearDown() override
    {
        m_movie.reset();
        m_frame.reset();
        m_rendering.reset();
        Gelmo::GCHeap::destroy();
        GLTestContext::TearDown();
    }

    // The software path's frame of `character` on white; `ratio` 0 to 65535 for morphs.
    Image drawSoftware(SCharacter* character, int32_t ratio)
    {
        constexpr int32_t kWide = kSize * kSoftwareScale;
        render::testing::Scene scene(kSamples, 10, 0xFFFFFFFF, nullptr, kWide, kWide);
        test::BuiltRamps ramps;
        scene.raster.m_rampSource = &ramps;
        MATRIX toGrid;
        constexpr int32_t kGridScale = 0x10000 * kSamples * kSoftwareScale / kTwipsPerPixel;
        render::matrixSetScaleFixed(kGridScale, kGridScale, &toGrid);
        ShapeTarget target;
        target.antiAliasScale = kSamples;
        render::RColor* colours = nullptr;
        render::REdge* edges = nullptr;
        render::EdgePool pool;
        render::EdgeTargetSettings settings;
        settings.sampleFactor = kSamples;
        {
            ShapeParser parser(&m_movie->player, &target, character->data, 0, character->length,
                               size_t(character->length), toGrid);
            parser.setTagCode(character->tagCode);
            parser.raster = &scene.raster;
            parser.colourAnchor = &colours;
            parser.morphRatio = ratio;
            parser.windingFill =
                gpuShapeReadSettings(*character, m_movie->player.getSwfVersion()).nonZeroWinding;
            render::ShapeDrawTarget drawTarget;
            drawTarget.swfVersion = 10;
            drawTarget.allocator = &pool;
            drawTarget.settings = &settings;
            drawTarget.edgeList = &edges;
            if (character->type == CharacterType::MorphShape)
                render::buildMorphShapeEdges(&parser, drawTarget);
            else
                render::buildShapeEdges(&parser, drawTarget, true, false);
            EXPECT_FALSE(parser.failed());
        }
        scene.shape(edges, colours);
        scene.raster.paint();
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < kWide; ++y) {
            for (int32_t x = 0; x < kWide; ++x) {
                const uint32_t p = scene.at(x, y);
                bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
            }
        }
        while (colours) {
            render::RColor* next = colours->m_link;
            delete colours;
            colours = next;
        }
        return averaged(bytes, kSoftwareScale);
    }

    // The GPU path's frame of `character` on white, through the readers' lists.
    Image drawGpu(SCharacter* character, int32_t ratio)
    {
        GPUShapeReadSettings settings;
        std::unique_ptr<GPUShapeParser> parser = m_movie->parserFor(character->id, settings);
        GPUShapeBuildContext context;
        EXPECT_TRUE(m_rendering->beginRender(m_frame.get(), 0, 0, kSize * kGpuScale, kSize * kGpuScale));
        m_rendering->clear(0xFFFFFFFF, true, false, false);
        MATRIX scaled;
        render::matrixSetScaleFixed(0x10000 * kGpuScale, 0x10000 * kGpuScale, &scaled);
        if (character->type == CharacterType::MorphShape) {
            const auto list = buildGPUMorphShapeList(context, m_rendering->getMorphShapeBuilder(), *parser,
                                                     settings.version2Lines, settings.largeCoordinates);
            EXPECT_NE(list, nullptr);
            if (list)
                list->draw(m_rendering.get(), scaled, nullptr, float(ratio) / 65536.0f);
        } else {
            const auto list = buildGPUShapeList(context, m_rendering->getShapeBuilder(), *parser,
                                                settings.version2Lines, settings.largeCoordinates);
            EXPECT_NE(list, nullptr);
            if (list)
                list->draw(m_rendering.get(), scaled, nullptr);
        }
        m_rendering->endRender();
        return averaged(readTexture(m_frame->texture(), kSize * kGpuScale, kSize * kGpuScale), kGpuScale);
    }

    // Each `scale` x `scale` block of RGBA bytes (rows from the top) as one 0xAARRGGBB.
    static Image averaged(const std::vector<uint8_t>& bytes, int32_t scale)
    {
        const int32_t wide = kSize * scale;
        const int32_t count = scale * scale;
        Image image(size_t(kSize * kSize));
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                int32_t sums[4] = {};
                for (int32_t sy = 0; sy < scale; ++sy)
                    for (int32_t sx = 0; sx < scale; ++sx)
                        for (int32_t c = 0; c < 4; ++c)
                            sums[c] += bytes[size_t(((y * scale + sy) * wide + x * scale + sx) * 4 + c)];
                const auto mean = [&](int32_t c) { return uint32_t((sums[c] + count / 2) / count); };
                image[size_t(y * kSize + x)] = mean(3) << 24 | mean(0) << 16 | mean(1) << 8 | mean(2);
            }
        }
        return image;
    }

    std::unique_ptr<render::Opengles2RenderInterface> m_rendering;
    std::unique_ptr<render::OpenGLES2CompositingCanvas> m_frame;
    std::unique_ptr<test::LoadedShapeMovie> m_movie;
};

// The GPU frame, the software frame and the pixels past the tolerance (black), side by side
// and four times larger, as one PNG.
void writeComparison(const Image& gpu, const Image& software, const std::string& path)
{
    constexpr int32_t kZoom = 4;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3 * kSize * kZoom, kSize * kZoom);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < kSize * kZoom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int32_t x = 0; x < kSize * kZoom; ++x) {
            const size_t i = size_t((y / kZoom) * kSize + x / kZoom);
            bool off = false;
            for (int shift = 0; shift < 32; shift += 8)
                off |= std::abs(test::channel(gpu[i], shift) - test::channel(software[i], shift)) > kTolerance;
            row[x] = gpu[i];
            row[x + kSize * kZoom] = software[i];
            row[x + 2 * kSize * kZoom] = off ? 0xFF000000 : 0xFFFFFFFF;
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

int32_t pixelsOff(const Image& gpu, const Image& software)
{
    int32_t off = 0;
    for (size_t i = 0; i < gpu.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(test::channel(gpu[i], shift) - test::channel(software[i], shift)) > kTolerance) {
                ++off;
                break;
            }
        }
    }
    return off;
}

TEST_F(GPUShapeImageTest, EveryShapeAndMorphMatchesTheSoftwarePath)
{
    int32_t drawn = 0;
    for (uint16_t id = 1; id < 64; ++id) {
        SCharacter* character = m_movie->player.findCharacter(id);
        if (!character || (character->type != CharacterType::Shape && character->type != CharacterType::MorphShape))
            continue;
        const bool morph = character->type == CharacterType::MorphShape;
        for (int32_t ratio : morph ? std::vector<int32_t>{0, 16384, 49152} : std::vector<int32_t>{0}) {
            const std::string name = "gpu-shape-" + std::to_string(id) + "-" + std::to_string(ratio);
            SCOPED_TRACE(name);
            const Image software = drawSoftware(character, ratio);
            const Image gpu = drawGpu(character, ratio);
            const int32_t off = pixelsOff(gpu, software);
            EXPECT_LE(off, kAllowedOff) << "pixels past " << kTolerance << " per channel";
            if (off > kAllowedOff)
                writeComparison(gpu, software, name + ".actual.png");
            ++drawn;
        }
    }
    // Ten shapes, and two morphs at three ratios each.
    EXPECT_EQ(drawn, 16);
}

} // namespace
} // namespace vello
