// Shape characters drawn end to end: read by the shape reader, turned into edges and
// colours by the shape drawer, painted by the rasteriser at scale levels 2 and 4, and
// compared with Cairo drawing the same fills and strokes (PixelComparison.h).
#include "player/core/SCharacter.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/RColor.h"
#include "render/software/ShapeDrawer.h"
#include "render/software/tests/RasterScene.h"

#include "testsupport/ProcessHeapTest.h"
#include "testsupport/BuiltRamps.h"
#include "PixelComparison.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using render::RColor;

using test::cairoImage;
using test::Image;
using test::kSize;

void compare(const Image& ours, const Image& cairo, int32_t s, const std::string& name)
{
    test::comparePixels(ours, cairo, s, name);
}

class ShapePixelTest : public test::ProcessHeapTest {
protected:
    // Draws character 1 of a movie holding `shape` at scale level `s`, one pixel per
    // 20 twips.
    Image drawOurs(const swfgen::Shape& shape, swfgen::ShapeVersion version, int32_t s,
                   const std::vector<swfgen::Tag>& before = {})
    {
        swfgen::Movie movie;
        movie.version = 10;
        for (const swfgen::Tag& tag : before)
            movie.timeline.add(tag);
        movie.timeline.add(swfgen::tags::defineShape(1, shape, version));
        movie.timeline.showFrame();
        IntakeHost host;
        ScriptPlayer loaded;
        loaded.host = &host;
        loaded.swfVersion = 10;
        AppUrlStream(movie.build()).deliver(loaded, 1 << 20);
        while (loaded.doTag() == 0) {
        }
        SCharacter* character = loaded.findCharacter(1);
        EXPECT_NE(character, nullptr);
        if (!character)
            return {};
        render::testing::Scene scene(s, 10, 0, nullptr, kSize, kSize);
        test::BuiltRamps ramps;
        scene.raster.m_rampSource = &ramps;
        MATRIX toGrid;
        render::matrixSetScaleFixed(0x10000 * s / 20, 0x10000 * s / 20, &toGrid);
        ShapeTarget target;
        target.antiAliasScale = s;
        RColor* colours = nullptr;
        render::REdge* edges = nullptr;
        render::EdgePool pool;
        render::EdgeTargetSettings settings;
        settings.sampleFactor = s;
        {
            ShapeParser parser(&loaded, &target, character->data, 0, character->length, size_t(character->length),
                               toGrid);
            parser.setTagCode(character->tagCode);
            parser.raster = &scene.raster;
            parser.colourAnchor = &colours;
            render::ShapeDrawTarget drawTarget;
            drawTarget.swfVersion = 10;
            drawTarget.allocator = &pool;
            drawTarget.settings = &settings;
            drawTarget.edgeList = &edges;
            render::buildShapeEdges(&parser, drawTarget, true, false);
            EXPECT_FALSE(parser.failed());
        }
        scene.shape(edges, colours);
        scene.raster.paint();
        Image image(size_t(kSize * kSize));
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                image[size_t(y * kSize + x)] = scene.at(x, y);
        while (colours) {
            RColor* next = colours->m_link;
            delete colours;
            colours = next;
        }
        return image;
    }
};

// A rectangle from (12, 12) to (52, 44) pixels, clockwise, in fill style 1.
std::vector<swfgen::ShapeRecord> rectangle(std::optional<uint32_t> line)
{
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(240, 240);
    start.fill1 = 1;
    start.line = line;
    return {start, swfgen::StraightEdge{800, 0}, swfgen::StraightEdge{0, 640}, swfgen::StraightEdge{-800, 0},
            swfgen::StraightEdge{0, -640}};
}

void traceRectangle(cairo_t* cr)
{
    cairo_rectangle(cr, 12, 12, 40, 32);
}

TEST_F(ShapePixelTest, GradientFillsMatchCairo)
{
    // The gradient square (32,768 units) onto the rectangle's 40 pixels across, its
    // centre on the rectangle's; the radial one a circle of 16 pixels.
    swfgen::GradientFill linear;
    linear.matrix.scaleX = linear.matrix.scaleY = 800 * 65536 / 32768;
    linear.matrix.translateX = 640;
    linear.matrix.translateY = 560;
    linear.stops = {{0, {255, 0, 0, 255}}, {128, {0, 200, 0, 255}}, {255, {0, 0, 255, 255}}};
    swfgen::GradientFill radial = linear;
    radial.kind = swfgen::GradientKind::Radial;
    radial.matrix.scaleX = radial.matrix.scaleY = 640 * 65536 / 32768;
    struct Case {
        const char* name;
        swfgen::GradientFill fill;
    };
    const Case cases[] = {{"linear", linear}, {"radial", radial}};
    for (const Case& c : cases) {
        for (int32_t s : {2, 4}) {
            const std::string name = std::string("gradient-") + c.name + "-s" + std::to_string(s);
            SCOPED_TRACE(name);
            swfgen::Shape shape;
            shape.fills = {c.fill};
            shape.records = rectangle(std::nullopt);
            const Image ours = drawOurs(shape, swfgen::ShapeVersion::Shape3, s);
            const Image cairo = cairoImage([&](cairo_t* cr) {
                cairo_pattern_t* pattern = c.fill.kind == swfgen::GradientKind::Linear
                    ? cairo_pattern_create_linear(12, 0, 52, 0)
                    : cairo_pattern_create_radial(32, 28, 0, 32, 28, 16);
                for (const swfgen::GradientStop& stop : c.fill.stops)
                    cairo_pattern_add_color_stop_rgb(pattern, stop.ratio / 255.0, stop.color.red / 255.0,
                                                     stop.color.green / 255.0, stop.color.blue / 255.0);
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
                // The gradient painters take a pixel's colour at its top left corner,
                // Cairo at its centre.
                cairo_matrix_t corner;
                cairo_matrix_init_translate(&corner, -0.5, -0.5);
                cairo_pattern_set_matrix(pattern, &corner);
                cairo_set_source(cr, pattern);
                traceRectangle(cr);
                cairo_fill(cr);
                cairo_pattern_destroy(pattern);
            });
            compare(ours, cairo, s, name);
        }
    }
}

TEST_F(ShapePixelTest, AFilledAndStrokedShapeMatchesCairo)
{
    struct Case {
        const char* name;
        swfgen::JoinStyle join;
        swfgen::CapStyle cap;
        cairo_line_join_t cairoJoin;
        int32_t widthPx;
    };
    const Case cases[] = {
        {"round", swfgen::JoinStyle::Round, swfgen::CapStyle::Round, CAIRO_LINE_JOIN_ROUND, 6},
        {"mitre", swfgen::JoinStyle::Miter, swfgen::CapStyle::None, CAIRO_LINE_JOIN_MITER, 4},
        {"bevel", swfgen::JoinStyle::Bevel, swfgen::CapStyle::Square, CAIRO_LINE_JOIN_BEVEL, 10},
    };
    for (const Case& c : cases) {
        for (int32_t s : {2, 4}) {
            const std::string name = std::string("filled-stroked-") + c.name + "-s" + std::to_string(s);
            SCOPED_TRACE(name);
            swfgen::LineStyle line;
            line.width = uint16_t(c.widthPx * 20);
            line.color = {20, 20, 120, 255};
            line.join = c.join;
            line.startCap = line.endCap = c.cap;
            swfgen::Shape shape;
            shape.fills = {swfgen::SolidFill{{250, 200, 0, 255}}};
            shape.lines = {line};
            shape.records = rectangle(1);
            const Image ours = drawOurs(shape, swfgen::ShapeVersion::Shape4, s);
            const Image cairo = cairoImage([&](cairo_t* cr) {
                cairo_set_source_rgb(cr, 250 / 255.0, 200 / 255.0, 0);
                traceRectangle(cr);
                cairo_fill(cr);
                cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 120 / 255.0);
                cairo_set_line_width(cr, c.widthPx);
                cairo_set_line_join(cr, c.cairoJoin);
                cairo_set_miter_limit(cr, 3.0);
                traceRectangle(cr);
                cairo_stroke(cr);
            });
            compare(ours, cairo, s, name);
        }
    }
}

TEST_F(ShapePixelTest, ABitmapFillMatchesCairo)
{
    // A 4 x 4 bitmap of distinct opaque colours, each of its pixels 8 x 8 on the canvas
    // over the rectangle (12, 12) to (44, 44).
    constexpr int32_t kSide = 4;
    std::vector<uint8_t> raw;
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < kSide * kSide; ++i) {
        const uint8_t r = uint8_t(40 + 13 * i), g = uint8_t(250 - 11 * i), b = uint8_t((i * 67) & 0xff);
        raw.insert(raw.end(), {255, r, g, b});
        pixels.push_back(0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }
    const swfgen::Tag bitmap = swfgen::tags::defineBitsLossless(2, 5, kSide, kSide, std::nullopt,
                                                                swfgen::zlibCompress(raw), true);
    swfgen::BitmapFill fill;
    fill.kind = swfgen::BitmapFillKind::Clipped;
    fill.bitmapId = 2;
    fill.matrix.scaleX = fill.matrix.scaleY = 160 << 16;
    fill.matrix.translateX = fill.matrix.translateY = 240;
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(240, 240);
    start.fill1 = 1;
    swfgen::Shape shape;
    shape.fills = {fill};
    shape.records = {start, swfgen::StraightEdge{640, 0}, swfgen::StraightEdge{0, 640}, swfgen::StraightEdge{-640, 0},
                     swfgen::StraightEdge{0, -640}};
    for (int32_t s : {2, 4}) {
        const std::string name = "bitmap-s" + std::to_string(s);
        SCOPED_TRACE(name);
        const Image ours = drawOurs(shape, swfgen::ShapeVersion::Shape3, s, {bitmap});
        const Image cairo = cairoImage([&](cairo_t* cr) {
            cairo_surface_t* source = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            cairo_matrix_t toBitmap;
            cairo_matrix_init_scale(&toBitmap, 1.0 / 8, 1.0 / 8);
            cairo_matrix_translate(&toBitmap, -12, -12);
            cairo_pattern_set_matrix(pattern, &toBitmap);
            cairo_set_source(cr, pattern);
            cairo_rectangle(cr, 12, 12, 32, 32);
            cairo_fill(cr);
            cairo_pattern_destroy(pattern);
            cairo_surface_destroy(source);
        });
        compare(ours, cairo, s, name);
    }
}

} // namespace
} // namespace vello
