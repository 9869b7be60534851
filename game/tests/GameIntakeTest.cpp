// The packed game movie read through the player's intake, against the test reader.

#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"

#include "testsupport/MovieFile.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

namespace {

class TagTrace : public vello::IntakeHost {
public:
    void tagDispatched(vello::ScriptThread& timeline, int32_t code) override
    {
        codes.push_back(code);
        if (code == 82 || code == 72)
            abcPositions.push_back(timeline.tagPos());
    }
    std::vector<int32_t> codes;
    std::vector<int32_t> abcPositions;
};

class GameIntakeTest : public vello::test::ProcessHeapTest {};

TEST_F(GameIntakeTest, TheIntakeReadsTheMovieAsTheTestReaderDoes)
{
    swftest::PackedMovie expected;
    swftest::readPackedMovie(TARMO_GAME_MOVIE, expected);
    ASSERT_FALSE(expected.tags.empty());

    TagTrace host;
    vello::ScriptPlayer movie;
    movie.host = &host;
    movie.rootMovie = true;
    vello::AppUrlStream(swftest::readFile(TARMO_GAME_MOVIE)).deliver(movie, 65536);
    while (movie.doTag() == 0) {
    }
    EXPECT_EQ(movie.loadState, 0);
    EXPECT_EQ(movie.swfVersion, static_cast<int32_t>(expected.version));
    EXPECT_EQ(movie.declaredLength, static_cast<int32_t>(expected.declaredLength));
    EXPECT_EQ(movie.numFrames, static_cast<int32_t>(expected.frameCount));
    EXPECT_EQ(static_cast<uint32_t>(movie.frameRate * 256), expected.rate);
    ASSERT_EQ(movie.scriptLen, static_cast<int32_t>(expected.bytes.size()));
    EXPECT_TRUE(std::equal(expected.bytes.begin() + 8, expected.bytes.end(), movie.bodyBuffer()->data + 8));

    std::vector<int32_t> codes;
    for (const swftest::TagView& tag : expected.tags)
        codes.push_back(tag.code);
    EXPECT_EQ(host.codes, codes);
    ASSERT_EQ(host.abcPositions.size(), 1u);
    EXPECT_EQ(movie.firstAbcPos, host.abcPositions[0]);
}

} // namespace
