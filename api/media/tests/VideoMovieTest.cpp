// A movie of our own with a timeline video shown at twice its size: placed on the first
// frame, three VP6 frames of our stream writer on the third to the fifth, the last picture
// held until the eighth. Its document traces the video's frame size and smoothing every
// frame from the second, clears the video on the seventh and stops on the eighth; played
// headless on the Linux host, once with the video named "plain" and once "smoothed" (the
// document then asks for smoothing every frame).
#include "testsupport/HeadlessMovie.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"
#include "tools/vp6write/Picture.h"

#include "platform/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 96;
constexpr int32_t kStreamFrames = 3;
// The video is placed on the first frame, its stream's frames come on the third to the
// fifth, and the last picture stays until the document stops on the eighth.
constexpr int32_t kFirstStreamFrame = 2;
constexpr int32_t kMovieFrames = 8;
// The document clears the video on this frame.
constexpr uint64_t kClearFrame = 7;

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string writeMovie(const std::string& videoName)
{
    namespace tags = swfgen::tags;
    swfgen::Movie movie;
    movie.version = 10;
    movie.frameSize = {0, kWidth * 2 * 20, 0, kHeight * 2 * 20};
    movie.frameRate = 15 << 8;
    movie.timeline.add(tags::fileAttributes(tags::kActionScript3));
    movie.timeline.add(tags::setBackgroundColor({255, 255, 255, 255}));
    movie.timeline.add(tags::doABC(tags::kDoABCLazyInitialize, "", fileBytes(TARMO_VIDEO_MOVIE_STUB)));
    movie.timeline.add(tags::symbolClass({{0, "videomovie.Document"}}));
    movie.timeline.add(tags::defineVideoStream(1, kStreamFrames, kWidth, kHeight, 0, 4));
    vp6write::StreamWriter writer;
    vp6write::PlanKind kind;
    kind.columns = kWidth / 16;
    kind.rows = kHeight / 16;
    for (int32_t i = 0; i < kMovieFrames; ++i) {
        const int32_t streamFrame = i - kFirstStreamFrame;
        if (i == 0) {
            tags::Placement placement;
            placement.depth = 1;
            placement.characterId = 1;
            placement.name = videoName;
            swfgen::Matrix doubled;
            doubled.scaleX = doubled.scaleY = 0x20000;
            placement.matrix = doubled;
            movie.timeline.add(tags::placeObject2(placement));
        }
        if (streamFrame >= 0 && streamFrame < kStreamFrames) {
            movie.timeline.add(
                tags::videoFrame(1, uint16_t(streamFrame), writer.write(vp6write::seededPlan(5, streamFrame, kind))));
            tags::Placement placement;
            placement.depth = 1;
            placement.move = true;
            placement.ratio = uint16_t(streamFrame);
            movie.timeline.add(tags::placeObject2(placement));
        }
        movie.timeline.showFrame();
    }
    const std::vector<uint8_t> bytes = movie.build();
    const std::string path = std::string(TARMO_VIDEO_MOVIE_OUTPUT) + "/video-movie-" + videoName + ".swf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

struct Played {
    std::vector<std::string> trace;
    // Each presented frame's pixels, RGBA rows.
    std::map<uint64_t, std::vector<uint8_t>> frames;
};

Played play(const std::string& videoName)
{
    Played played;
    const playertest::HeadlessMovie movie{
        .url = "app:/video-movie-" + videoName + ".swf",
        .path = writeMovie(videoName),
        .runNanoseconds = uint64_t(kMovieFrames + 2) * 1'000'000'000 / 15,
        .framePresented =
            [&](uint64_t frame, const platform::Image* image, uint32_t) {
                if (!image)
                    return;
                std::vector<uint8_t>& pixels = played.frames[frame];
                for (uint32_t y = 0; y < image->height(); ++y)
                    for (uint32_t x = 0; x < image->width(); ++x) {
                        const std::array<uint8_t, 4> rgba = image->rgbaAt(x, y);
                        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
                    }
            }};
    std::istringstream lines(playertest::traceHeadlessMovie(movie));
    for (std::string line; std::getline(lines, line);)
        played.trace.push_back(line);
    return played;
}

bool uniform(const std::vector<uint8_t>& pixels)
{
    for (size_t p = 4; p < pixels.size(); ++p) {
        if (pixels[p] != pixels[p % 4])
            return false;
    }
    return true;
}

TEST(VideoMovieTest, ATimelineVideoFollowsItsFramesClearsAndSmoothsWhenAsked)
{
    const Played plain = play("plain");
    const Played smoothed = play("smoothed");
    // The document's listener comes after the first frame's enterFrame. A frame's picture
    // is decoded as the frame is drawn, after its enterFrame: the stream's first frame
    // (the third) reads the size from the fourth on. The stopped last frame goes on
    // entering.
    for (const auto& [run, smoothing] : {std::pair{&plain, "false"}, std::pair{&smoothed, "true"}}) {
        std::vector<std::string> expected;
        for (int32_t frame = 2; frame <= kMovieFrames; ++frame) {
            const std::string size = frame <= kFirstStreamFrame + 1 ? "0 x 0" : "160 x 96";
            expected.push_back("frame " + std::to_string(frame) + " " + size + " smoothing " + smoothing);
        }
        ASSERT_GE(run->trace.size(), expected.size()) << smoothing;
        EXPECT_EQ(std::vector<std::string>(run->trace.begin(), run->trace.begin() + ptrdiff_t(expected.size())),
                  expected);
        for (size_t line = expected.size(); line < run->trace.size(); ++line)
            EXPECT_EQ(run->trace[line], expected.back()) << "line " << line;
    }

    for (const Played* run : {&plain, &smoothed}) {
        ASSERT_TRUE(run->frames.count(kClearFrame - 1) && run->frames.count(kClearFrame));
        EXPECT_FALSE(uniform(run->frames.at(kClearFrame - 1))) << "the picture before the clear";
        EXPECT_TRUE(uniform(run->frames.at(kClearFrame))) << "nothing drawn after the clear";
    }
    EXPECT_TRUE(plain.frames.at(kClearFrame - 1) != smoothed.frames.at(kClearFrame - 1))
        << "the doubled picture is smoothed";
    EXPECT_EQ(plain.frames.at(kClearFrame - 1).size(), size_t(kWidth * 2 * kHeight * 2 * 4));
}

} // namespace
