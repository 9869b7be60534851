// Whole passes of the rasteriser over small canvases, checked against reviewed images.
//
// Every case paints a 64 x 64 canvas of 32-bit premultiplied pixels with alpha and
// compares its bytes with golden/<name>.png (the canvas bytes as blue, green, red and
// alpha). A mismatch writes <name>.actual.png into the working directory; running with
// TARMO_UPDATE_GOLDEN=1 writes the golden images instead, to be reviewed by eye.
#include "render/software/RRaster.h"

#include "FillFixture.h"
#include "RasterScene.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using render::GroupStack;
using render::RColor;
using render::REdge;
using render::SRECT;
using render::testing::Scene;

constexpr int32_t kSize = 64;

render::testing::PlainRampCache& goldenRamps()
{
    static render::testing::PlainRampCache ramps;
    return ramps;
}

} // namespace

namespace render::testing {

// The sun bitmap turned, scaled and smoothed, clipped to its own corners; shared with the
// band test.
void drawSunFill(Scene& sc, double cx, double cy, double scale, double angle)
{
    static PlainBitmap sun = sunBitmap();
    const double ox = cx - scale * (std::cos(angle) * 32 - std::sin(angle) * 32);
    const double oy = cy - scale * (std::sin(angle) * 32 + std::cos(angle) * 32);
    RColor* colour = sc.colours.emplace_back(std::make_unique<RColor>(&sc.raster, false)).get();
    colour->setBitmap(render::ColorTransform{}, &sun, bitmapInverse(ox, oy, scale, angle), true, true);
    sc.shape(polygon(sc, colour, bitmapCorners(ox, oy, scale, angle, 64, 64)), colour);
}

// A linear gradient of three stops across a band, and a focal gradient in an octagon.
void drawGradientFills(Scene& sc, double size)
{
    sc.raster.m_rampSource = &goldenRamps();
    RColor* linear = sc.colours.emplace_back(std::make_unique<RColor>(&sc.raster, false)).get();
    linear->setGradient(render::ColorTransform{}, true, 0, 0, gradientBox(size / 2, size / 4, size / 2.5, size / 4, 0.2),
                        stopsOf({{0, 0xff1030a0u}, {128, 0xfff0f0f0u}, {255, 0x80c02010u}}));
    const double k = size / 64;
    sc.shape(polygon(sc, linear, {{2 * k, 2 * k}, {62 * k, 4 * k}, {60 * k, 28 * k}, {4 * k, 26 * k}}), linear);
    RColor* focal = sc.colours.emplace_back(std::make_unique<RColor>(&sc.raster, false)).get();
    focal->setGradient(render::ColorTransform{}, false, 1 << 2, 160, gradientBox(32 * k, 46 * k, 16 * k, 16 * k, 0.6),
                       stopsOf({{0, 0xffffffa0u}, {90, 0xffff8000u}, {255, 0xff400020u}}));
    std::vector<std::pair<double, double>> octagon;
    for (int i = 0; i < 8; ++i) {
        double t = (i + 0.5) * 3.14159265358979 / 4;
        octagon.emplace_back(32 * k + 17 * k * std::cos(t), 46 * k + 17 * k * std::sin(t));
    }
    sc.shape(polygon(sc, focal, octagon), focal);
}

} // namespace render::testing

namespace {

bool writeImage(const std::string& path, const std::vector<uint8_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), kSize * 4, nullptr) != 0;
}

std::vector<uint8_t> readImage(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (image.width != uint32_t(kSize) || image.height != uint32_t(kSize) ||
        !png_image_finish_read(&image, nullptr, pixels.data(), kSize * 4, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}

// A filled triangle under a translucent lens of two curves, coordinates scaled to s.
void triangleAndLens(Scene& scene)
{
    const int32_t s = scene.raster.m_antiAlias;
    RColor* blue = scene.colour(0xff2040c0);
    REdge* left = scene.edge(blue, 32 * s, 4 * s, 2 * s, 60 * s);
    left->next = scene.edge(blue, 32 * s, 4 * s, 62 * s, 60 * s);
    scene.shape(left, blue);
    RColor* green = scene.colour(0x9000a000);
    REdge* a = scene.edge(green, 8 * s, 8 * s, 8 * s, 56 * s);
    a->isLine = 0;
    a->x1 = int16_t(60 * s);
    a->y1 = int16_t(32 * s);
    REdge* b = scene.edge(green, 8 * s, 8 * s, 8 * s, 56 * s);
    b->isLine = 0;
    b->x1 = int16_t(-8 * s);
    b->y1 = int16_t(32 * s);
    a->next = b;
    scene.shape(a, green);
}

// Two squares of one colour in one shape, the second drawn in `direction`.
void overlap(Scene& scene, uint8_t kind, int8_t direction)
{
    RColor* red = scene.colour(0xffe02020);
    REdge* second = scene.rect(red, 96, 96, 224, 224, kind, direction);
    scene.shape(scene.rect(red, 32, 32, 160, 160, kind, 1, second), red);
}

void stackedTranslucent(Scene& scene)
{
    scene.raster.setBackground(0x10, 0x20, 0x30);
    for (int32_t i = 0; i < 12; ++i) {
        RColor* colour = scene.colour(0x30000000u | uint32_t(i * 20) << 16 | uint32_t(255 - i * 20));
        scene.shape(scene.rect(colour, i * 8, i * 8, 256 - i * 4, 256 - i * 4), colour);
    }
}

// A red square, the left half under a half-alpha mask in an alpha group.
void alphaGroup(Scene& scene, bool insideLayer, bool backdrop)
{
    scene.raster.setBackdrop(backdrop);
    GroupStack groups;
    if (insideLayer)
        groups.levels[groups.count++].blendMode = render::kBlendLayer;
    RColor* red = scene.colour(0xffff0000);
    scene.shape(scene.rect(red, 32, 32, 224, 224), red, nullptr, insideLayer ? &groups : nullptr);
    groups.levels[groups.count++].blendMode = render::kBlendAlpha;
    RColor* mask = scene.colour(0x80ffffff);
    REdge* l = scene.edge(mask, 16, 16, 16, 240);
    l->next = scene.edge(mask, 48, 16, 128, 240);
    scene.shape(l, mask, nullptr, &groups);
}

struct Golden {
    const char* name;
    int32_t s;
    int32_t swfVersion;
    uint32_t fill;
    std::function<void(Scene&)> draw;
};

TEST(RRasterGolden, PassesMatchTheReviewedImages)
{
    const SRECT clip{12, 52, 8, 40};
    const Golden cases[] = {
        {"overlap_toggle", 4, 10, 0, [](Scene& sc) { overlap(sc, 0, 1); }},
        {"overlap_winding_same", 4, 10, 0, [](Scene& sc) { overlap(sc, 2, 1); }},
        {"overlap_winding_opposite", 4, 10, 0, [](Scene& sc) { overlap(sc, 2, -1); }},
        {"mask_chain", 4, 10, 0,
         [](Scene& sc) {
             RColor* outer = sc.colour(0);
             outer->setKind(RColor::kClip);
             RColor* inner = sc.colour(0);
             inner->setKind(RColor::kClip);
             REdge* disc = sc.edge(outer, 128, 16, 128, 240);
             disc->isLine = 0;
             disc->x1 = 256;
             disc->y1 = 128;
             REdge* discLeft = sc.edge(outer, 128, 16, 128, 240);
             discLeft->isLine = 0;
             discLeft->x1 = 0;
             discLeft->y1 = 128;
             disc->next = discLeft;
             sc.shape(disc, outer, reinterpret_cast<RColor*>(render::kClipChainEnd));
             sc.shape(sc.rect(inner, 0, 0, 256, 150), inner, outer);
             RColor* purple = sc.colour(0xff8020c0);
             sc.shape(sc.rect(purple, 40, 0, 220, 256), purple, inner);
         }},
        {"triangle_lens_s1", 1, 10, 0, triangleAndLens},
        {"triangle_lens_s2", 2, 10, 0, triangleAndLens},
        {"triangle_lens_s4", 4, 10, 0, triangleAndLens},
        {"subpixel_columns", 4, 10, 0,
         [](Scene& sc) {
             RColor* blue = sc.colour(0xff0000ff);
             sc.shape(sc.rect(blue, 2, 0, 14, 256), blue);
         }},
        {"three_of_four_subrows", 4, 10, 0xff000000u,
         [](Scene& sc) {
             RColor* blue = sc.colour(0xff0000ff);
             sc.shape(sc.rect(blue, 0, 1, 256, 4), blue);
             sc.shape(sc.rect(blue, 0, 33, 256, 64), blue);
         }},
        {"aligned_rows", 4, 10, 0, [](Scene& sc) { render::testing::alignedRows(sc, false); }},
        {"aligned_rows_general", 4, 10, 0, [](Scene& sc) { render::testing::alignedRows(sc, true); }},
        {"translucent_over_opaque", 4, 10, 0xffffffffu,
         [](Scene& sc) {
             RColor* red = sc.colour(0xffff0000);
             RColor* blue = sc.colour(0x800000ff);
             sc.shape(sc.rect(red, 0, 0, 128, 128), red);
             sc.shape(sc.rect(blue, 32, 32, 96, 96), blue);
         }},
        {"stacked_13_swf7", 4, 7, 0, stackedTranslucent},
        {"stacked_13_swf8", 4, 8, 0, stackedTranslucent},
        {"background_clip", 4, 10, 0x40404040u, [](Scene& sc) { sc.raster.setBackground(0x30, 0xa0, 0x10); }},
        {"alpha_group_in_layer", 4, 10, 0, [](Scene& sc) { alphaGroup(sc, true, false); }},
        {"alpha_group_bare", 4, 10, 0, [](Scene& sc) { alphaGroup(sc, false, false); }},
        {"alpha_group_backdrop", 4, 10, 0, [](Scene& sc) { alphaGroup(sc, false, true); }},
        {"fill_sun_turned", 4, 10, 0xff202040u,
         [](Scene& sc) { render::testing::drawSunFill(sc, 32, 32, 0.85, 0.5); }},
        {"fill_gradients", 4, 10, 0xff000000u, [](Scene& sc) { render::testing::drawGradientFills(sc, 64); }},
    };
    const bool update = std::getenv("TARMO_UPDATE_GOLDEN") != nullptr;
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        const bool clipped = std::string(c.name) == "background_clip";
        Scene scene(c.s, c.swfVersion, c.fill, clipped ? &clip : nullptr);
        c.draw(scene);
        scene.raster.paint();
        std::vector<uint8_t> pixels(scene.canvas.memory(), scene.canvas.memory() + kSize * kSize * 4);
        const std::string golden = std::string(TARMO_GOLDEN_DIR) + "/" + c.name + ".png";
        if (update) {
            EXPECT_TRUE(writeImage(golden, pixels));
            continue;
        }
        std::vector<uint8_t> expected = readImage(golden);
        EXPECT_FALSE(expected.empty()) << "missing " << golden;
        if (expected != pixels) {
            writeImage(std::string(c.name) + ".actual.png", pixels);
            ADD_FAILURE() << "differs from " << golden;
        }
    }
}

} // namespace
