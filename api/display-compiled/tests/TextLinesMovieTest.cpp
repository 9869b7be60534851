// A movie of our own played headless on the Linux host: its document constructor cuts a
// DejaVu Sans text at 20 pixels into lines of at most 120 pixels, adds them to the
// document, and traces each line's range and metrics and the block's creation results.
// The lines' nodes draw their device text and their embedded font's glyphs; two runs
// present the same frames, which are a golden file, painted on the calling thread alone
// or in four bands alike.
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include "memory/WorkerPool.h"
#include "player/display/DisplayList.h"
#include "player/display/Surface.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "platform/Image.h"
#include "platform/Ref.h"
#include "platform/SpinLock.h"
#include "render/software/PixelFormats.h"
#include "render/software/RRaster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using Frames = std::map<uint64_t, platform::Ref<const platform::Image>>;

// The pixels of a stage rectangle that are not the white background.
int32_t inked(const platform::Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    int32_t n = 0;
    for (uint32_t j = y; j < y + height && j < image.height(); ++j)
        for (uint32_t i = x; i < x + width && i < image.width(); ++i) {
            const auto rgba = image.rgbaAt(i, j);
            n += rgba[0] != 255 || rgba[1] != 255 || rgba[2] != 255;
        }
    return n;
}

// The widths are FreeType's advances of the words each line holds (its trailing space
// not counted); the ascent and descent the font's typographic ones.
TEST(TextLinesMovieTest, TheDocumentCutsABlockIntoLinesThatDrawTheirText)
{
    testsupport::FrameGolden golden(std::string(TARMO_TEXTLINES_GOLDEN) + "/textlines-movie-frames.txt",
                                    "textlines-movie", TARMO_TEXTLINES_OUTPUT);
    Frames frames;
    std::map<uint64_t, uint32_t> checksums;
    const std::string traced = playertest::traceHeadlessMovie(
        {.url = "app:/textlines-movie.swf",
         .path = TARMO_TEXTLINES_MOVIE,
         .runNanoseconds = 100'000'000,
         .framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
             frames[frame] = platform::Ref<const platform::Image>(image);
             checksums[frame] = checksum;
             golden.record(frame, image, checksum);
         }});
    // "The quick": 9,939 of the font's 2,048 units to the em at 20 pixels. The justified
    // paragraph's first line is spread to its 120 pixels, its last is not; the Japanese
    // lines hold five and two characters of 20 pixels; the graphic counts one character.
    EXPECT_EQ(traced, "success\n0\n10\n97.060546875\n15.1953125\n4.8046875\n"
                      "success\n10\n10\n99.658203125\n15.1953125\n4.8046875\n"
                      "success\n20\n5\n60.830078125\n15.1953125\n4.8046875\n"
                      "complete\n"
                      "success\n0\n14\n120\nsuccess\n14\n13\n93.953125\ncomplete\n"
                      "success\n0\n13\n105.498046875\ncomplete\n"
                      "success\n0\n5\n100\nsuccess\n5\n2\n40\ncomplete\n"
                      "success\n0\n9\n103.18359375\ncomplete\ntrue\n"
                      "success\n0\n8\n107.509765625\ncomplete\n"
                      "10\n");
    ASSERT_FALSE(frames.empty());
    const platform::Image& first = *frames.begin()->second;
    // Each plain line's baseline is 25 pixels below the one before: its glyphs ink the
    // band above it, within its width.
    for (const uint32_t baseline : {25u, 50u, 75u})
        EXPECT_GT(inked(first, 0, baseline - 15, 100, 19), 100) << "line at " << baseline;
    EXPECT_EQ(inked(first, 110, 0, 80, 100), 0) << "right of the plain lines";
    EXPECT_GT(inked(first, 200, 5, 120, 35), 100) << "the justified paragraph";
    // The right-to-left line runs left from its origin at x = 150.
    EXPECT_GT(inked(first, 40, 100, 110, 25), 100) << "the Arabic line";
    EXPECT_EQ(inked(first, 155, 100, 100, 25), 0) << "right of the Arabic line's origin";
    // The vertical lines run down from y = 10, the second to the left of the first.
    EXPECT_GT(inked(first, 380, 10, 20, 100), 200) << "the first vertical line";
    EXPECT_GT(inked(first, 355, 10, 20, 40), 50) << "the second vertical line";
    // The square sits in its holder after "Box ".
    const auto red = first.rgbaAt(52, 152);
    EXPECT_TRUE(red[0] > 200 && red[1] < 60 && red[2] < 60) << "the inline graphic";
    // The DefineFont4 line draws its glyphs through the engine above its baseline at 200.
    EXPECT_GT(inked(first, 0, 185, 110, 19), 100) << "the embedded font's line";
    std::map<uint64_t, uint32_t> again;
    playertest::traceHeadlessMovie({.url = "app:/textlines-movie.swf",
                                    .path = TARMO_TEXTLINES_MOVIE,
                                    .runNanoseconds = 100'000'000,
                                    .framePresented = [&](uint64_t frame, const platform::Image*, uint32_t checksum) {
                                        again[frame] = checksum;
                                    }});
    EXPECT_EQ(again, checksums) << "two runs present the same frames";
    golden.check();
}

// The stage painted on the calling thread alone and in four bands (a pool of four workers
// lends three; the calling thread paints the last) presents the frames of the golden.
TEST(TextLinesMovieTest, OneBandAndFourBandsPaintTheSameFrames)
{
    struct Case {
        const char* name;
        int32_t bands;
    };
    for (const Case& c : {Case{"one band", 1}, Case{"four bands", 4}}) {
        SCOPED_TRACE(c.name);
        // The bands a paint may use are the machine's worker slots.
        if (render::lookupTables().workerSlotCount < c.bands)
            continue;
        platform::SpinLock lock;
        Gelmo::BackgroundThreadManager threads(lock, 4);
        testsupport::FrameGolden golden(std::string(TARMO_TEXTLINES_GOLDEN) + "/textlines-movie-frames.txt",
                                        std::string("textlines-movie-") + std::to_string(c.bands) + "-bands",
                                        TARMO_TEXTLINES_OUTPUT);
        render::RRaster* stage = nullptr;
        int32_t bandsUsed = 0;
        playertest::traceHeadlessMovie(
            {.url = "app:/textlines-movie.swf",
             .path = TARMO_TEXTLINES_MOVIE,
             .runNanoseconds = 100'000'000,
             .prepareRoot =
                 [&](vello::ScriptPlayer& root) {
                     auto* const player = dynamic_cast<vello::CorePlayer*>(root.splayer);
                     ASSERT_TRUE(player && player->mainDisplayList());
                     stage = player->mainDisplayList()->stageSurface->raster();
                     ASSERT_NE(stage, nullptr);
                     stage->m_threadPool = c.bands > 1 ? &threads : nullptr;
                     stage->m_processors = c.bands;
                 },
             .inspect =
                 [&](vello::CorePlayer&) {
                     while (bandsUsed < render::RRaster::kMaxBandWorkers && stage->m_bands[bandsUsed])
                         ++bandsUsed;
                 },
             .framePresented = [&](uint64_t frame, const platform::Image* image,
                                   uint32_t checksum) { golden.record(frame, image, checksum); }});
        EXPECT_EQ(bandsUsed + 1, c.bands) << "the bands the calling thread's share joins";
        if (!std::getenv("TARMO_UPDATE_GOLDEN"))
            golden.check();
    }
}

// The pointer pressed on the mirrored line, moved along it and away: the line's mirror
// hears the move and the entry into the region, then the exit when the pointer leaves
// (the line's roll-out).
TEST(TextLinesMovieTest, APointerOverAMirroredLineReachesItsMirror)
{
    const std::string traced =
        playertest::traceHeadlessMovie({.url = "app:/textlines-movie.swf",
                                        .path = TARMO_TEXTLINES_MOVIE,
                                        .runNanoseconds = 1'000'000'000,
                                        .input = "@3 down 0 260 155\n"
                                                 "@4 move 0 270 155\n"
                                                 "@5 move 0 300 220\n"
                                                 "@6 up 0 300 220\n",
                                        .screenPoints = 400});
    std::string heard;
    for (size_t at = traced.find("mirror "); at != std::string::npos; at = traced.find("mirror ", at + 1))
        heard += traced.substr(at, traced.find('\n', at) + 1 - at);
    EXPECT_EQ(heard, "mirror mouseMove\nmirror mouseOver\nmirror mouseOut\n");
}

// The player's text debugging switch on from the start: every line the document makes is
// drawn in its colour, device and embedded text alike; nothing stays black.
TEST(TextLinesMovieTest, TheTextDebuggingSwitchDrawsEveryLineInItsColour)
{
    Frames frames;
    playertest::traceHeadlessMovie({.url = "app:/textlines-movie.swf",
                                    .path = TARMO_TEXTLINES_MOVIE,
                                    .runNanoseconds = 100'000'000,
                                    .prepareRoot =
                                        [](vello::ScriptPlayer& root) {
                                            auto* const player = dynamic_cast<vello::CorePlayer*>(root.splayer);
                                            ASSERT_TRUE(player && player->globals());
                                            player->globals()->textDebugging = true;
                                            player->globals()->textDebuggingColour = 0x0000ff;
                                        },
                                    .framePresented =
                                        [&](uint64_t frame, const platform::Image* image, uint32_t) {
                                            frames[frame] = platform::Ref<const platform::Image>(image);
                                        }});
    ASSERT_FALSE(frames.empty());
    const platform::Image& first = *frames.begin()->second;
    // Pixels of a stage rectangle that are blue, and that are dark but not blue.
    const auto count = [&](uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        std::pair<int32_t, int32_t> n{0, 0};
        for (uint32_t j = y; j < y + height; ++j)
            for (uint32_t i = x; i < x + width; ++i) {
                const auto rgba = first.rgbaAt(i, j);
                n.first += rgba[2] > 200 && rgba[0] < 80 && rgba[1] < 80;
                n.second += rgba[2] < 100 && rgba[0] < 100 && rgba[1] < 100;
            }
        return n;
    };
    for (const auto& [name, y] : {std::pair{"the first plain line", 10u}, std::pair{"the embedded line", 185u}}) {
        const auto [blue, dark] = count(0, y, 110, 19);
        EXPECT_GT(blue, 30) << name;
        EXPECT_EQ(dark, 0) << name;
    }
}

} // namespace
