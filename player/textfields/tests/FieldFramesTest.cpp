// Placed classic text fields drawn headless through the render pass, as the tarmo
// command plays a movie: each field shows its record's initial text, aligned as its
// record says, inside its border and background; text set between frames shows on the
// next one exactly as the same text placed from the start; an auto-size field keeps
// text set on it while its bounds are asked; an HTML text leaves an HTML field's text.
// The one-line fields' areas match Cairo's filling of the font file's FreeType outlines
// at the positions line layout gives (alignment, baseline at the text area's top plus
// the ascent), with the frame and background; the presented frames' checksums match
// the frame golden.
#include "shell/ios/TarmoRun.h"
#include "player/textfields/tests/CairoGlyphFill.h"
#include "player/textfields/tests/FrameArea.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/RichEdit.h"

#include "platform/Image.h"
#include "testsupport/TarmoFrames.h"
#include "tools/swfgen/GlyphSource.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <functional>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

using vello::test::area;
using vello::test::inked;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;

// The depths of the fixture's fields.
enum Depth : int32_t {
    kLeft = 1,
    kCentre = 2,
    kRight = 3,
    kParagraph = 4,
    kOverflow = 5,
    kSecret = 6,
    kAutoLeft = 7,
    kAutoCentre = 8,
    kAutoRight = 9,
    kTwin = 10,
    kChanged = 11,
    kMarkup = 12,
};

vello::SObject* nodeAt(vello::LinuxPlayer& player, int32_t depth)
{
    const vello::ScriptPlayer* root = player.m_rootMovie;
    auto* movieRoot = root ? static_cast<vello::SObject*>(root->rootObject) : nullptr;
    for (vello::SObject* child = movieRoot ? movieRoot->firstChild.value() : nullptr; child;
         child = child->nextSibling.value()) {
        if (child->depth == depth)
            return child;
    }
    return nullptr;
}

vello::RichEdit* fieldAt(vello::LinuxPlayer& player, int32_t depth)
{
    vello::SObject* node = nodeAt(player, depth);
    return node ? static_cast<vello::RichEdit*>(node->attr().textEditor.value()) : nullptr;
}

std::string textOf(vello::RichEdit* field)
{
    if (!field)
        return "<no field>";
    char* text = field->getPlainText(0, field->m_textLength, nullptr);
    std::string out = text ? text : "";
    vello::freeCString(text);
    return out;
}

// ---- The reference: Cairo fills the FreeType outlines of DejaVu Sans where the rules
// of line layout put each glyph.

constexpr const char* kFontFile = TARMO_TEST_FONT_DIR "/DejaVuSans.ttf";
// The fixture's font: its characters in code order, DefineFont3's em square.
constexpr const char* kFontCharacters = " *.0123456789ALMRabcdefghilmnoprstuvwxyz";
constexpr int32_t kFont3Em = 20480;
constexpr int32_t kGutter = 40;

// A one-line field of the fixture: where it is placed (pixels), its size (pixels), its
// text, colour, alignment and border.
struct LineField {
    const char* name;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    std::string text;
    uint32_t rgb;
    int align;
    bool border;
};

class Reference {
public:
    Reference()
        : m_font(swfgen::GlyphSource(kFontFile).font("sans", kFontCharacters, kFont3Em, true))
    {
        EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
        EXPECT_EQ(FT_New_Face(m_library, kFontFile, 0, &m_face), 0);
    }
    ~Reference()
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    // The field's area as Cairo draws it on the white stage, RGB per pixel.
    std::vector<uint32_t> draw(const LineField& f, int32_t size) const
    {
        const int32_t height = size * 20;
        // Twips of the field: the text area is the bounds less the gutter; the baseline
        // lies the font's ascent below its top; each glyph advances by its own advance.
        const int32_t xmin = kGutter;
        const int32_t xmax = f.width * 20 - kGutter;
        const int32_t baseline = kGutter + height * *m_font.ascent / kFont3Em;
        std::vector<int32_t> advances;
        int32_t width = 0;
        for (char c : f.text) {
            const auto glyph = std::find_if(m_font.glyphs.begin(), m_font.glyphs.end(),
                                            [c](const swfgen::tags::Glyph& g) { return g.code == uint16_t(c); });
            const int32_t advance = glyph == m_font.glyphs.end() ? 0 : height * glyph->advance / kFont3Em;
            advances.push_back(advance);
            width += advance;
        }
        // Left from xmin; centred by half the room left, rounded down; right-aligned
        // ending one unit short of xmax.
        int32_t pen = xmin;
        if (f.align == 1)
            pen = xmax - width - 1;
        else if (f.align == 2)
            pen = xmin + (xmax - xmin - width) / 2;

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.width, f.height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (f.border) {
            cairo_rectangle(cr, 0, 0, f.width, f.height);
            cairo_set_line_width(cr, 1.0);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, (f.rgb >> 16 & 0xff) / 255.0, (f.rgb >> 8 & 0xff) / 255.0, (f.rgb & 0xff) / 255.0);
        cairo_rectangle(cr, xmin / 20.0, kGutter / 20.0, (xmax - xmin) / 20.0, f.height - 2 * kGutter / 20.0);
        cairo_clip(cr);
        // The run's scale in the float form the player uses from SWF 8.
        const double scale = double(float(height) * (1.0f / float(kFont3Em))) * kFont3Em / m_face->units_per_EM;
        for (size_t i = 0; i < f.text.size(); ++i) {
            EXPECT_EQ(FT_Load_Char(m_face, FT_ULong(f.text[i]), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            vello::test::fillLoadedGlyph(cr, m_face, scale, double(pen), double(baseline));
            pen += advances[i];
        }
        cairo_surface_flush(surface);
        std::vector<uint32_t> pixels;
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return pixels;
    }

private:
    swfgen::tags::Font m_font;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

int32_t channel(uint32_t rgb, int shift)
{
    return int32_t(rgb >> shift & 0xff);
}

// Ours against Cairo's: pixels that are wholly ink or wholly background in Cairo's
// drawing (and so in its neighbours) must agree within 24 per channel; the pixels the
// outlines cross must agree within a mean of 40.
void compareArea(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& cairo, int32_t width,
                 int32_t columns, const std::string& name)
{
    const int32_t height = int32_t(cairo.size()) / width;
    auto flat = [&](int32_t x, int32_t y) {
        const uint32_t c = cairo[size_t(y * width + x)];
        for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, height - 1); ++j)
            for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, width - 1); ++i)
                if (cairo[size_t(j * width + i)] != c)
                    return false;
        return true;
    };
    int32_t bad = 0;
    int64_t edgeTotal = 0;
    int32_t edgePixels = 0;
    std::string first;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const uint32_t o = ours[size_t(y * width + x)];
            const uint32_t c = cairo[size_t(y * width + x)];
            int32_t worst = 0;
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(channel(o, shift) - channel(c, shift)));
            if (!flat(x, y)) {
                edgeTotal += worst;
                ++edgePixels;
            } else if (worst > 24 && ++bad <= 6) {
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    EXPECT_EQ(bad, 0) << name << ": whole pixels differ at" << first;
    EXPECT_LE(double(edgeTotal) / std::max(edgePixels, 1), 40) << name << ": mean outline difference";
}

TEST(FieldFramesTest, PlacedFieldsShowTheirTextAndTextSetBetweenFramesShowsOnTheNext)
{
    testsupport::FrameGolden golden(TARMO_TEXTFIELDS_GOLDEN_DIR "/drawing-frames.txt", "drawing",
                                    TARMO_TEXTFIELDS_TEST_OUTPUT);
    TarmoRunHooks hooks;
    std::string afterSetting;
    hooks.moviePlaying = [&](TarmoRun& run) {
        vello::LinuxPlayer& player = *run.player();
        for (const auto& [depth, mode] : {std::pair{kAutoCentre, 2}, std::pair{kAutoRight, 3}}) {
            vello::RichEdit* field = fieldAt(player, depth);
            ASSERT_NE(field, nullptr);
            field->setAutoSizeMode(mode);
            nodeAt(player, depth)->setModified(vello::kNodeChanged);
        }
    };
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image*, uint32_t) {
        vello::LinuxPlayer& player = *run.player();
        if (frame == 1) {
            EXPECT_EQ(textOf(fieldAt(player, kLeft)), "Left") << "a placed field shows its initial text";
            EXPECT_EQ(textOf(fieldAt(player, kParagraph)), "one two three four\rfive");
            // As the text setter does: the text, then the node marked changed.
            for (const auto& [depth, text] : {std::pair{kChanged, "42"}, std::pair{kAutoLeft, "7"}}) {
                vello::RichEdit* field = fieldAt(player, depth);
                ASSERT_NE(field, nullptr);
                field->setHtmlText(text, false);
                nodeAt(player, depth)->setModified(vello::kNodeChanged);
            }
            vello::RichEdit* markup = fieldAt(player, kMarkup);
            ASSERT_NE(markup, nullptr);
            // The record's text came through the HTML reader; new HTML replaces it.
            EXPECT_EQ(textOf(markup), "plain");
            markup->setHtmlText("<b>bold</b>", true);
            nodeAt(player, kMarkup)->setModified(vello::kNodeChanged);
        }
        if (frame == 2)
            afterSetting = textOf(fieldAt(player, kAutoLeft)) + "|" + textOf(fieldAt(player, kChanged)) + "|"
                           + textOf(fieldAt(player, kMarkup));
    };
    testsupport::PresentedFrames frames = testsupport::playHeadless(TARMO_DRAWING_MOVIE, 2, golden, std::move(hooks));

    EXPECT_EQ(afterSetting, "7|42|bold") << "the auto-size field keeps 7 while its bounds are asked; the HTML "
                                            "field reads its new HTML";
    ASSERT_TRUE(frames.count(1) && frames.count(2));
    const platform::Image& first = *frames[1];
    const platform::Image& second = *frames[2];
    // The twin at x = 10 has "42" from its record; the changed field at x = 120 got it
    // between the frames: both show it alike, and the old text's longer area is white
    // (up to the HTML field at x = 210).
    const auto twin = area(second, 10, 170, 88, 24);
    const auto changed = area(second, 120, 170, 88, 24);
    EXPECT_GT(inked(twin), 20);
    EXPECT_EQ(twin, changed) << "the set text shows as the same text placed from the start";
    EXPECT_GT(inked(area(first, 120, 170, 88, 24)), inked(changed)) << "the old text was longer";
    // Every field draws something; the password field draws asterisks, not its letters.
    for (const auto& [x, y, w, h, name] : {std::tuple{10, 10, 100, 24, "left"}, std::tuple{110, 10, 100, 24, "centre"},
                                           std::tuple{210, 10, 100, 24, "right"}, std::tuple{10, 50, 100, 60, "paragraph"},
                                           std::tuple{120, 50, 60, 24, "overflow"}, std::tuple{210, 50, 100, 24, "secret"}})
        EXPECT_GT(inked(area(first, x, y, w, h)), 10) << name;

    // Each one-line field's area, against Cairo's drawing of the same glyphs where the
    // layout rules place them.
    const Reference reference;
    const LineField lines[] = {
        {"left", 10, 10, 100, 24, "Left", 0x000000, 0, false},
        {"centre", 110, 10, 100, 24, "Mid", 0x203080, 2, false},
        {"right", 210, 10, 100, 24, "Right", 0x800000, 1, true},
        {"twin", 10, 170, 100, 24, "42", 0x000000, 0, false},
    };
    // A field's last column is left out where the next field's border antialiases into it.
    for (const LineField& f : lines)
        compareArea(area(first, f.x, f.y, f.width, f.height), reference.draw(f, 16), f.width,
                    f.border ? f.width : f.width - 1, f.name);
    golden.check();
}

} // namespace
