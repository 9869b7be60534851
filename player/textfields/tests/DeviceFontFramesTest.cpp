// Device-font fields drawn headless through the render pass, as the tarmo command plays
// a movie: each field's text area matches Cairo's filling of the FreeType outlines of
// the face its font name resolves to, at the pen positions of the device's advance rule
// and the baseline at the text area's top plus the font's ascent; a half-transparent
// colour draws opaque; a border frames a white background; an overflowing line is cut
// at the text area; a turned field draws nothing, its background included; a masked
// field shows only under its mask and a faded one at its alpha (both through their
// temporary bitmaps). Two runs present the same frame.
#include "shell/ios/TarmoRun.h"
#include "player/textfields/tests/CairoGlyphFill.h"
#include "player/textfields/tests/FrameArea.h"

#include "platform/Font.h"
#include "platform/FontFace_p.h"
#include "platform/Image.h"
#include "platform/Png.h"
#include "testsupport/TarmoFrames.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using vello::test::area;
using vello::test::inked;

// A device-font field of the fixture: where it is placed and its size (pixels), its
// font's family and style, its text and colour.
struct DeviceField {
    const char* name;
    int32_t x, y, width, height;
    const char* family;
    bool bold, italic;
    int32_t size;
    std::u16string text;
    uint32_t rgb;
    // The node's alpha, and the columns of the text area compared (0: all).
    double alpha = 1;
    int32_t columns = 0;
};

constexpr int32_t kGutter = 2;


// The field's text area as Cairo draws it on white, RGB per pixel.
std::vector<uint32_t> reference(const DeviceField& f)
{
    const platform::Ref<platform::Font> font = platform::Font::named(f.family, f.size, f.bold, f.italic);
    EXPECT_TRUE(font) << f.family;
    if (!font)
        return {};
    FT_Face face = font->face()->face;
    const int32_t width = f.width - 2 * kGutter;
    const int32_t height = f.height - 2 * kGutter;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, (f.rgb >> 16 & 0xff) / 255.0, (f.rgb >> 8 & 0xff) / 255.0, (f.rgb & 0xff) / 255.0,
                          f.alpha);
    const double baseline = std::trunc(font->ascender());
    const float scale = float(f.size) / float(face->units_per_EM);
    double pen = 0;
    float pending = 0;
    for (char16_t c : f.text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        FT_Fixed units = 0;
        FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units);
        float advance = float(units) * scale;
        if (c == u' ')
            advance = std::ceil(pending + std::round(advance)) - pending;
        EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        vello::test::fillLoadedGlyph(cr, face, double(scale) * 20, pen * 20, baseline * 20);
        pen += advance;
        pending += advance;
    }
    cairo_surface_flush(surface);
    std::vector<uint32_t> pixels;
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < (f.columns ? f.columns : width); ++x)
            pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

// Ours against Cairo's: every pixel within 40 per channel, and a mean difference within
// 4 over the area (both fill exactly the same outlines, each with its own coverage
// arithmetic).
void compareArea(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& cairo, const std::string& name)
{
    ASSERT_EQ(ours.size(), cairo.size());
    int32_t worst = 0;
    int64_t total = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        int32_t difference = 0;
        for (int shift : {0, 8, 16})
            difference = std::max(difference, std::abs(int32_t(ours[i] >> shift & 0xff) - int32_t(cairo[i] >> shift & 0xff)));
        worst = std::max(worst, difference);
        total += difference;
    }
    EXPECT_LE(worst, 40) << name;
    EXPECT_LE(double(total) / double(ours.size()), 4.0) << name;
    EXPECT_GT(inked(cairo), 10) << name << ": the reference draws text";
}

platform::Ref<const platform::Image> playOnce(int run)
{
    testsupport::FrameGolden golden("", "device-fonts", TARMO_TEXTFIELDS_TEST_OUTPUT);
    testsupport::PresentedFrames frames = testsupport::playHeadless(TARMO_DEVICE_FONTS_MOVIE, 1, golden, {});
    if (!frames.count(1))
        return nullptr;
    const std::string path = std::string(TARMO_TEXTFIELDS_TEST_OUTPUT) + "/device-fonts-" + std::to_string(run) + ".png";
    (void)platform::writePng(*frames[1], path);
    return frames[1];
}

TEST(DeviceFontFramesTest, DeviceFontFieldsDrawTheResolvedFacesWhereTheDeviceRulesPutThem)
{
    const platform::Ref<const platform::Image> frame = playOnce(1);
    ASSERT_TRUE(frame);
    const DeviceField fields[] = {
        {"small", 10, 5, 140, 20, "DejaVu Sans", false, false, 10, u"Sans at ten px", 0x000000},
        {"plain", 10, 30, 140, 30, "DejaVu Sans", false, false, 20, u"Sans 20", 0x000000},
        {"bold", 160, 30, 150, 30, "DejaVu Sans", true, false, 20, u"Bold 20", 0x000080},
        {"italic", 10, 60, 140, 30, "DejaVu Serif", false, true, 20, u"Serif it", 0x000000},
        {"both", 160, 60, 150, 30, "DejaVu Sans Mono", true, true, 20, u"Mono bi", 0x004000},
        {"red", 10, 90, 140, 30, "DejaVu Sans", false, false, 20, u"Red half", 0xff0000},
        {"boxed", 160, 90, 150, 30, "DejaVu Sans", false, false, 20, u"Boxed", 0x000000},
        {"big", 10, 125, 300, 56, "DejaVu Sans", false, false, 40, u"Big 40 px", 0x000000},
        {"overflow", 10, 190, 80, 30, "DejaVu Sans", false, false, 20, u"overflowing line", 0x000000},
        // Under its mask's 60 pixels only.
        {"masked", 10, 250, 140, 30, "DejaVu Sans", false, false, 20, u"Masked", 0x000000, 1, 60 - kGutter},
        {"faded", 160, 250, 140, 30, "DejaVu Sans", false, false, 20, u"Faded", 0x000000, 0.5},
    };
    for (const DeviceField& f : fields)
        compareArea(area(*frame, f.x + kGutter, f.y + kGutter, f.columns ? f.columns : f.width - 2 * kGutter,
                         f.height - 2 * kGutter),
                    reference(f), f.name);

    // The border frames the field on its bounds' edges (the right and bottom lines on
    // their last ones); inside it the background is white.
    EXPECT_EQ(area(*frame, 160, 105, 1, 1)[0], 0x000000u);
    EXPECT_EQ(area(*frame, 235, 90, 1, 1)[0], 0x000000u);
    EXPECT_EQ(area(*frame, 310, 105, 1, 1)[0], 0x000000u);
    EXPECT_EQ(area(*frame, 235, 120, 1, 1)[0], 0x000000u);
    EXPECT_EQ(area(*frame, 161, 91, 1, 1)[0], 0xffffffu);
    EXPECT_EQ(area(*frame, 309, 119, 1, 1)[0], 0xffffffu);
    // Nothing of the overflowing line lies past its text area.
    EXPECT_EQ(inked(area(*frame, 10 + 80 - kGutter, 190, 60, 30)), 0);
    // The turned field draws nothing at all.
    EXPECT_EQ(inked(area(*frame, 170, 180, 150, 60)), 0);
    // The masked field's text goes on past its mask, which hides it.
    const DeviceField masked = fields[9];
    DeviceField unmasked = masked;
    unmasked.columns = 0;
    EXPECT_GT(inked(reference(unmasked)), inked(reference(masked)));
    EXPECT_EQ(inked(area(*frame, 70, 250, 80, 30)), 0);
    // The faded field's border is half its black over the white stage.
    for (const uint32_t pixel : {area(*frame, 160, 265, 1, 1)[0], area(*frame, 230, 280, 1, 1)[0]})
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int32_t(pixel >> shift & 0xff), 128, 2) << std::hex << pixel;

    const platform::Ref<const platform::Image> again = playOnce(2);
    ASSERT_TRUE(again);
    EXPECT_EQ(area(*again, 0, 0, 320, 300), area(*frame, 0, 0, 320, 300)) << "two runs present the same frame";
}

} // namespace
