// Glyph runs of DejaVu Sans, written into DefineFont2 and DefineFont3 fonts by the movie
// writer, drawn by the device into a node's edge list and painted, against the same
// glyphs read from the font file by FreeType and filled by Cairo at the positions and
// the scale the device's run matrix gives (the 16.16 scale of DefineFont3 is 720/65536
// at 240 twips, a little under the float path's 240/20480). The background and border
// of a field are held to Cairo's fill and stroke of the same rectangle. Where Cairo's
// coverage is whole (with the pixel's neighbours) every channel agrees within 8; over
// the anti-aliased outline the mean difference stays within 24 at raster scale 2 and
// within 48 at scale 1, which samples each pixel once and puts outlines on whole
// pixels; the ink of the whole run agrees within 5 % at scale 2 and 10 % at scale 1
// (the two matrix forms of DefineFont3 differ by 14 %). The frame is one pixel of ink
// on each side. On a mismatch both images are written as PNG.
#include "CairoGlyphFill.h"
#include "DrawingFixture.h"

#include "tools/swfgen/GlyphSource.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr const char* kFontFile = TARMO_TEST_FONT_DIR "/DejaVuSans.ttf";
// In code order, as the font's code table is searched.
constexpr const char* kCharacters = "Tamor";

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y * width + x)]; }
};

void writePng(const Image& image, const std::string& name)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = image.at(x, y);
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, name.c_str());
    cairo_surface_destroy(surface);
}

Image cairoImage(int32_t width, int32_t height, const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_surface_flush(surface);
    Image image{width, height, std::vector<uint32_t>(size_t(width * height))};
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels[size_t(y * width + x)] = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

Image canvasImage(render::testing::Scene& scene, int32_t width, int32_t height)
{
    Image image{width, height, std::vector<uint32_t>(size_t(width * height))};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.pixels[size_t(y * width + x)] = scene.at(x, y);
    return image;
}

int32_t channel(uint32_t argb, int shift)
{
    return int32_t(argb >> shift & 0xff);
}

bool whole(const Image& cairo, int32_t x, int32_t y)
{
    const int32_t a = channel(cairo.at(x, y), 24);
    if (a != 0 && a != 255)
        return false;
    for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, cairo.height - 1); ++j)
        for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, cairo.width - 1); ++i)
            if (channel(cairo.at(i, j), 24) != a)
                return false;
    return true;
}

// The alpha of the image summed, in whole pixels.
struct Ink {
    double total = 0;
};

Ink inkOf(const Image& image)
{
    Ink ink;
    for (uint32_t pixel : image.pixels)
        ink.total += channel(pixel, 24) / 255.0;
    return ink;
}

void compare(const Image& ours, const Image& cairo, double meanLimit, const std::string& name)
{
    int32_t bad = 0;
    int64_t outlineTotal = 0;
    int32_t outlinePixels = 0;
    int64_t painted = 0;
    std::string first;
    for (int32_t y = 0; y < ours.height; ++y)
        for (int32_t x = 0; x < ours.width; ++x) {
            const uint32_t o = ours.at(x, y);
            const uint32_t c = cairo.at(x, y);
            painted += channel(o, 24);
            int32_t worst = 0;
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(channel(o, shift) - channel(c, shift)));
            if (!whole(cairo, x, y)) {
                outlineTotal += worst;
                ++outlinePixels;
                continue;
            }
            if (worst <= 8)
                continue;
            if (++bad <= 6)
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    const double mean = double(outlineTotal) / std::max(outlinePixels, 1);
    EXPECT_GT(painted, 0) << name << ": something is drawn";
    EXPECT_EQ(bad, 0) << name << ": whole pixels differ at" << first;
    EXPECT_LE(mean, meanLimit) << name << ": mean outline difference";
    if (bad || mean > meanLimit) {
        writePng(ours, name + ".ours.png");
        writePng(cairo, name + ".cairo.png");
    }
}

class GlyphPixelTest : public test::DrawingFixture {
protected:
    GlyphPixelTest()
    {
        EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
        EXPECT_EQ(FT_New_Face(m_library, kFontFile, 0, &m_face), 0);
    }
    ~GlyphPixelTest() override
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    // Cairo fills the glyphs of `text` from the font file, each at its origin (twips),
    // `scale` twips per unit of the SWF font's em `em`.
    Image reference(int32_t width, int32_t height, const std::u16string& text, const std::vector<int32_t>& origins,
                    int32_t baseline, double scale, int32_t em, uint32_t argb)
    {
        return cairoImage(width, height, [&](cairo_t* cr) {
            cairo_set_source_rgba(cr, (argb >> 16 & 0xff) / 255.0, (argb >> 8 & 0xff) / 255.0, (argb & 0xff) / 255.0,
                                  (argb >> 24) / 255.0);
            for (size_t i = 0; i < text.size(); ++i) {
                ASSERT_EQ(FT_Load_Char(m_face, text[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
                test::fillLoadedGlyph(cr, m_face, scale * double(em) / m_face->units_per_EM, double(origins[i]),
                                double(baseline));
            }
        });
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

TEST_F(GlyphPixelTest, RunsOfBothFontFormsMatchCairoInBothMatrixFormsAndScales)
{
    const swfgen::GlyphSource source(kFontFile);
    const int32_t height = 240;
    const int32_t x = 207;
    const int32_t baseline = 400;
    const std::u16string text = u"Tarmo";
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 28;
    for (const bool font3 : {false, true}) {
        for (const bool floatForm : {true, false}) {
            for (const int32_t s : {1, 2}) {
                const std::string name = std::string(font3 ? "font3" : "font2") + (floatForm ? "-float" : "-fixed")
                                         + "-scale" + std::to_string(s);
                SCOPED_TRACE(name);
                const int32_t version = floatForm ? 8 : 7;
                player().version().setRootSwfVersion(version);
                const int32_t em = font3 ? 20480 : 1024;
                const swfgen::tags::Font font = source.font("dejavu", kCharacters, em, true);
                ScriptPlayer* const movie = movieWith(uint8_t(version), {font}, {font3});
                render::testing::Scene& canvas = scene(s, kWidth, kHeight);
                RichEdit* const field = fieldOn(movie, canvas, pixelsAt(s), render::SRECT{-400, 2000, -400, 1000},
                                                version);
                const uint32_t colour = 0xff102040;
                draw(field, formatOf("dejavu", height, colour, version), x, baseline, text);
                paint(field, canvas);

                // The origins as the device advances them, from the font's own advances.
                std::vector<int32_t> origins;
                int32_t pen = x;
                for (char16_t c : text) {
                    origins.push_back(pen);
                    const auto glyph = std::find_if(font.glyphs.begin(), font.glyphs.end(),
                                                    [c](const swfgen::tags::Glyph& g) { return g.code == c; });
                    ASSERT_NE(glyph, font.glyphs.end());
                    pen += height * glyph->advance / em;
                }
                const double scale = floatForm ? double(float(height) * (1.0f / float(em)))
                                               : double(height * (65536 / em)) / 65536.0;
                const Image expected = reference(kWidth, kHeight, text, origins, baseline, scale, em, colour);
                const Image drawn = canvasImage(canvas, kWidth, kHeight);
                compare(drawn, expected, s == 1 ? 48 : 24, name);
                const Ink ours = inkOf(drawn);
                const Ink theirs = inkOf(expected);
                EXPECT_NEAR(ours.total, theirs.total, theirs.total * (s == 1 ? 0.1 : 0.05)) << name << ": ink";
            }
        }
    }
}

TEST_F(GlyphPixelTest, ABackgroundAndBorderFillAndFrameTheField)
{
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        player().version().setRootSwfVersion(8);
        ScriptPlayer* const movie = movieWith(8, {});
        constexpr int32_t kWidth = 104;
        constexpr int32_t kHeight = 24;
        render::testing::Scene& canvas = scene(s, kWidth, kHeight);
        // A 100 x 20 px field two pixels in.
        RichEdit* const field = fieldOn(movie, canvas, pixelsAt(s), render::SRECT{40, 2040, 40, 440}, 8);
        CTEDevice& device = field->device();
        device.beginDraw(nullptr);
        device.drawBackgroundAndBorder(40, 40, 2040, 440, render::SRGB{0xff000080}, render::SRGB{0xffe0f0ff}, true,
                                       true);
        device.endDraw();
        paint(field, canvas);
        const Image drawn = canvasImage(canvas, kWidth, kHeight);
        // Cairo fills the background; the frame lies on the rectangle's edges, so the
        // pixels along them are outline pixels and only the interior is compared whole.
        const Image expected = cairoImage(kWidth, kHeight, [](cairo_t* cr) {
            cairo_rectangle(cr, 2, 2, 100, 20);
            cairo_set_source_rgb(cr, 0xe0 / 255.0, 0xf0 / 255.0, 1.0);
            cairo_fill(cr);
            cairo_rectangle(cr, 2, 2, 100, 20);
            cairo_set_line_width(cr, 1.0);
            cairo_set_source_rgb(cr, 0, 0, 0x80 / 255.0);
            cairo_stroke(cr);
        });
        compare(drawn, expected, 96, "border-scale" + std::to_string(s));
        // One pixel of border ink on each side, across the middle row and down the
        // middle column: how much darker than the background each pixel is.
        auto ink = [&drawn](int32_t x, int32_t y) {
            const double green = channel(drawn.at(x, y), 8);
            return std::clamp((0xf0 - green) / 0xf0, 0.0, 1.0) * channel(drawn.at(x, y), 24) / 255.0;
        };
        double across = 0;
        for (int32_t x = 0; x < kWidth; ++x)
            across += ink(x, 12);
        double down = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            down += ink(52, y);
        EXPECT_NEAR(across, 2.0, 0.25) << "the left and right sides";
        EXPECT_NEAR(down, 2.0, 0.25) << "the top and bottom sides";
        releaseDrawing(field);
    }
}

} // namespace
} // namespace vello
