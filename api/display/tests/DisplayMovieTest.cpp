// A movie of our own played headless on the Linux host: its document class moves,
// scales, fades, hides, reorders, removes and hit-tests its timeline's children and
// reads the placed button's states; the trace and the tree after the frame match their
// golden files.
#include "testsupport/HeadlessMovie.h"

#include "player/display/DisplayTreeDump.h"
#include "player/display/SObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Compares `text` with the golden file `name`; TARMO_UPDATE_GOLDEN=1 writes it.
void expectGolden(const std::string& name, const std::string& text)
{
    const std::string path = std::string(TARMO_DISPLAY_GOLDEN) + "/" + name;
    if (std::getenv("TARMO_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: run with TARMO_UPDATE_GOLDEN=1 to write it";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << path;
}

TEST(DisplayMovieTest, TheDocumentsChildrenAndButtonReadBackWhatItDid)
{
    std::string tree;
    const playertest::HeadlessMovie movie{.url = "app:/display-movie.swf",
                                          .path = TARMO_DISPLAY_MOVIE,
                                          .inspect = [&](vello::CorePlayer& player) {
                                              vello::ScriptPlayer* root = player.m_rootMovie;
                                              tree = root ? vello::dumpDisplayTree(root->rootObject) : "";
                                          }};
    expectGolden("display-movie-trace.txt", playertest::traceHeadlessMovie(movie));
    expectGolden("display-movie-tree.txt", tree);
}

} // namespace
