// The counter movie played headless on the Linux host for eight virtual seconds at 24
// frames a second: its document's compiled enterFrame listener sets the placed counter's
// text, late-bound, to 0, 1, ... 180 and reads each back. Every frame's field area must
// equal the area a field of the same definition shows with that number as its initial
// text (a reference movie built here, one such field a frame); the counter movie's
// frames are held as checksums (a differing frame is left as a picture in the build tree).
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include "tools/swfgen/Description.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLastCount = 180;
// The field's place on the stage, in pixels, as both movies place it.
constexpr int32_t kFieldX = 10;
constexpr int32_t kFieldY = 8;
constexpr int32_t kFieldWidth = 100;
constexpr int32_t kFieldHeight = 24;
constexpr uint64_t kEightSeconds = 8'000'000'000;

// The reference movie: frame n + 1 shows a field of the counter's definition whose
// initial text is n.
std::vector<uint8_t> referenceMovie()
{
    std::string text = "movie version=10 width=120 height=40 rate=24 compress=none\n"
                       "attributes as3\n"
                       "background #ffffff\n"
                       "font digits face=DejaVuSans.ttf kind=font3 chars=\"0123456789\"\n";
    for (int32_t n = 0; n <= kLastCount; ++n)
        text += "edittext n" + std::to_string(n) + " width=100 height=24 font=digits size=16 color=#000000 text=\""
                + std::to_string(n) + "\"\n";
    for (int32_t n = 0; n <= kLastCount; ++n) {
        if (n > 0)
            text += "remove depth=1\n";
        text += "place n" + std::to_string(n) + " depth=1 x=10 y=8\nframe\n";
    }
    swfgen::DescriptionContext context;
    context.fontDirectory = TARMO_SWFGEN_FONT_DIR;
    return swfgen::movieFromDescription(text, context).build();
}

// The field's area of a frame, RGB per pixel, row by row.
std::vector<uint32_t> fieldArea(const platform::Image& image)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = kFieldY; y < kFieldY + kFieldHeight; ++y)
        for (int32_t x = kFieldX; x < kFieldX + kFieldWidth; ++x) {
            const std::array<uint8_t, 4> rgba = image.rgbaAt(uint32_t(x), uint32_t(y));
            pixels.push_back(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2]);
        }
    return pixels;
}

int32_t inked(const std::vector<uint32_t>& pixels)
{
    int32_t n = 0;
    for (uint32_t p : pixels)
        n += p != 0xffffff;
    return n;
}

// Every presented frame, by number.
using Frames = std::map<uint64_t, platform::Ref<const platform::Image>>;

// The frame of each movie that shows `n`: the counter movie's first frame goes by before
// the document's constructor listens, and its listener runs before each later frame is
// drawn; the reference movie shows its field n on its frame n + 1.
uint64_t counterFrameOf(int32_t n)
{
    return uint64_t(n) + 2;
}
uint64_t referenceFrameOf(int32_t n)
{
    return uint64_t(n) + 1;
}

TEST(CounterMovieTest, EachFrameShowsTheCountItsListenerSetAsAFieldWithThatInitialTextShowsIt)
{
    const std::string referencePath = std::string(TARMO_COUNTER_OUTPUT) + "/counter-reference.swf";
    {
        const std::vector<uint8_t> bytes = referenceMovie();
        std::ofstream(referencePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Frames reference;
    playertest::traceHeadlessMovie({.url = "app:/counter-reference.swf",
                                    .path = referencePath,
                                    .runNanoseconds = kEightSeconds,
                                    .framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t) {
                                        reference[frame] = platform::Ref<const platform::Image>(image);
                                    }});

    testsupport::FrameGolden golden(std::string(TARMO_COUNTER_GOLDEN) + "/counter-movie-frames.txt", "counter-movie",
                                    TARMO_COUNTER_OUTPUT);
    Frames counter;
    const std::string traced =
        playertest::traceHeadlessMovie({.url = "app:/counter-movie.swf",
                                        .path = TARMO_COUNTER_MOVIE,
                                        .runNanoseconds = kEightSeconds,
                                        .framePresented = [&](uint64_t frame, const platform::Image* image,
                                                              uint32_t checksum) {
                                            counter[frame] = platform::Ref<const platform::Image>(image);
                                            if (frame >= counterFrameOf(0) && frame <= counterFrameOf(kLastCount))
                                                golden.record(frame, image, checksum);
                                        }});

    std::string counts;
    for (int32_t n = 0; n <= kLastCount; ++n)
        counts += std::to_string(n) + "\n";
    EXPECT_EQ(traced, counts) << "the text reads back each count it was set to";

    bool pictured = false;
    for (int32_t n = 0; n <= kLastCount; ++n) {
        const auto shown = counter.find(counterFrameOf(n));
        const auto expected = reference.find(referenceFrameOf(n));
        ASSERT_TRUE(shown != counter.end() && expected != reference.end()) << n << " was not presented";
        const std::vector<uint32_t> area = fieldArea(*shown->second);
        EXPECT_GT(inked(area), 0) << n << " shows nothing";
        const bool same = area == fieldArea(*expected->second);
        EXPECT_TRUE(same) << n << " shows otherwise than a field with it as its initial text";
        if (!same && !pictured) {
            pictured = true;
            const std::string stem = std::string(TARMO_COUNTER_OUTPUT) + "/counter-movie." + std::to_string(n);
            platform::writePng(*shown->second, stem + ".actual.png");
            platform::writePng(*expected->second, stem + ".reference.png");
        }
    }
    golden.check();
}

} // namespace
