// A game-shaped movie of our own played headless on the Linux host, its bytes trickling
// in, with touches from an input script: a preloader frame, labelled frames with their
// own scripts, a hero clip with frame scripts of its own and a brush the player drags
// onto a target. The trace (frame numbers, labels, drag positions), the display tree at
// chosen frames and those frames' checksums match their golden files (a differing frame
// is left as a picture in the build tree).
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include "player/display/DisplayTreeDump.h"
#include "player/display/SObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

// Compares `text` with the golden file `name`; TARMO_UPDATE_GOLDEN=1 writes it.
void expectGolden(const std::string& name, const std::string& text)
{
    const std::string path = std::string(TARMO_GAME_GOLDEN) + "/" + name;
    if (std::getenv("TARMO_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: run with TARMO_UPDATE_GOLDEN=1 to write it";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << path;
}

// The brush (at 20, 120, 20 pixels square) pressed 5 pixels into it once the menu shows,
// moved right past its bounds' edge and down onto the target (at 120, 120), and released
// there.
constexpr const char* kTouches = "@20 down 0 25 125\n"
                                 "@21 move 0 60 130\n"
                                 "@22 move 0 100 135\n"
                                 "@23 move 0 200 140\n"
                                 "@24 move 0 135 140\n"
                                 "@25 up 0 135 140\n";

TEST(GameMovieTest, ThePreloaderMenuDragAndLevelPlayAsTraced)
{
    // A preloader frame, the menu, the drag and the level with the hero's run done.
    const std::set<uint64_t> chosen = {1, 12, 23, 30};
    testsupport::FrameGolden frames(std::string(TARMO_GAME_GOLDEN) + "/game-movie-frames.txt", "game-movie",
                                    TARMO_GAME_OUTPUT);
    std::map<uint32_t, unsigned> numbers;
    auto number = [&numbers](const vello::SObject* node) {
        return numbers.emplace(node->serial, unsigned(numbers.size() + 1)).first->second;
    };
    vello::ScriptPlayer* root = nullptr;
    std::string trees;
    const playertest::HeadlessMovie movie{
        .url = "app:/game-movie.swf",
        .path = TARMO_GAME_MOVIE,
        .runNanoseconds = 1'500'000'000,
        .prepareRoot = [&](vello::ScriptPlayer& made) { root = &made; },
        .chunkBytes = 1024,
        .input = kTouches,
        .framePresented =
            [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
                if (!chosen.count(frame))
                    return;
                frames.record(frame, image, checksum);
                trees += "frame " + std::to_string(frame) + "\n"
                         + (root && root->rootObject ? vello::dumpDisplayTree(root->rootObject, number) : "none\n");
            }};
    expectGolden("game-movie-trace.txt", playertest::traceHeadlessMovie(movie));
    expectGolden("game-movie-trees.txt", trees);
    frames.check();
}

} // namespace
