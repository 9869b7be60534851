// Placed classic text fields drawn headless through the render pass, as the tarmo
// command plays a movie: each field shows its record's initial text, aligned as its
// record says, inside its border and background; text set between frames shows on the
// next one exactly as the same text placed from the start; an auto-size field keeps
// text set on it while its bounds are asked; an HTML text leaves an HTML field's text.
// The presented frames' checksums match the frame golden.
#include "shell/ios/TarmoRun.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/RichEdit.h"

#include "platform/Image.h"
#include "testsupport/FrameGolden.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using runtime::TarmoOptions;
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

// The pixels of `image` in a stage rectangle (pixels), row by row.
std::vector<uint32_t> area(const platform::Image& image, int32_t x, int32_t y, int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels;
    for (int32_t j = y; j < y + height; ++j)
        for (int32_t i = x; i < x + width; ++i)
        {
            const std::array<uint8_t, 4> rgba = image.rgbaAt(uint32_t(i), uint32_t(j));
            pixels.push_back(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2]);
        }
    return pixels;
}

// How many pixels of the area are not the white background.
int32_t inked(const std::vector<uint32_t>& pixels)
{
    int32_t n = 0;
    for (uint32_t p : pixels)
        n += (p & 0xffffff) != 0xffffff;
    return n;
}

TEST(FieldFramesTest, PlacedFieldsShowTheirTextAndTextSetBetweenFramesShowsOnTheNext)
{
    testsupport::FrameGolden golden(TARMO_TEXTFIELDS_GOLDEN_DIR "/drawing-frames.txt", "drawing",
                                    TARMO_TEXTFIELDS_TEST_OUTPUT);
    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_DRAWING_MOVIE;
    options.frames = 2;
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    std::map<uint64_t, platform::Ref<const platform::Image>> frames;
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
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image* image, uint32_t checksum) {
        vello::LinuxPlayer& player = *run.player();
        golden.record(frame, image, checksum);
        frames[frame] = platform::Ref<const platform::Image>(image);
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
            // The HTML reader is not there yet: the record's text came through it as
            // nothing, and the plain setter gives the field its text.
            EXPECT_EQ(textOf(markup), "");
            markup->setHtmlText("plain", false);
            markup->setHtmlText("<b>bold</b>", true);
            nodeAt(player, kMarkup)->setModified(vello::kNodeChanged);
        }
        if (frame == 2)
            afterSetting = textOf(fieldAt(player, kAutoLeft)) + "|" + textOf(fieldAt(player, kChanged)) + "|"
                           + textOf(fieldAt(player, kMarkup));
    };
    {
        TarmoRun run(options, std::move(hooks));
        ASSERT_FALSE(run.prepare());
        EXPECT_EQ(run.play(), 0);
    }
    std::fclose(out);
    std::fclose(err);

    EXPECT_EQ(afterSetting, "7|42|plain") << "the auto-size field keeps 7 while its bounds are asked; the HTML "
                                             "text leaves the HTML field's text";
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
    golden.check();
}

} // namespace
