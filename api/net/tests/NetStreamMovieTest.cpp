// A movie of our own whose document plays the MP3 FLV fixture on a connection made to
// null, then the same file's bytes on a second stream through appendBytes, over the real
// stream natives and loader; played headless on the Linux host, its trace holds each
// stream's status codes and the metadata's duration.
#include "testsupport/HeadlessMovie.h"

#include "media/stream/loader/FileStream.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string writeMovie()
{
    namespace tags = swfgen::tags;
    swfgen::Movie movie;
    movie.version = 10;
    movie.frameSize = {0, 200 * 20, 0, 100 * 20};
    movie.frameRate = 24 << 8;
    movie.timeline.add(tags::fileAttributes(tags::kActionScript3));
    movie.timeline.add(tags::doABC(tags::kDoABCLazyInitialize, "", fileBytes(TARMO_NETSTREAM_MOVIE_STUB)));
    movie.timeline.add(tags::symbolClass({{0, "netstreammovie.Document"}}));
    movie.timeline.showFrame();
    const std::vector<uint8_t> bytes = movie.build();
    const std::string path = std::string(TARMO_NETSTREAM_MOVIE_OUTPUT) + "/netstream-movie.swf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<std::string> linesOf(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(NetStreamMovieTest, AFilePlaysOnANullConnectionAndAgainThroughAppendedBytes)
{
    vello::installNetStreamNatives();
    const std::string path = writeMovie();
    const playertest::HeadlessMovie movie{.url = "file://" + path, .path = path, .runNanoseconds = 6'000'000'000};
    const std::vector<std::string> trace = linesOf(playertest::traceHeadlessMovie(movie));
    std::string shown;
    for (const std::string& line : trace)
        shown += line + "\n";
    // The appended bytes' play has no file to start: its first report is the full buffer.
    const std::vector<std::string> expected = {"status file NetStream.Play.Start", "duration 4.05",
                                               "status file NetStream.Buffer.Full",
                                               "status bytes NetStream.Buffer.Full", "duration 4.05"};
    ASSERT_GE(trace.size(), expected.size()) << shown;
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + ptrdiff_t(expected.size())), expected) << shown;
}

} // namespace
