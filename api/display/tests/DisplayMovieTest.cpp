// A movie of our own played headless on the Linux host: its document class moves,
// scales, fades, hides, reorders, removes and hit-tests its timeline's children and
// reads the placed button's states; the trace, the tree after the run and the checksums
// of chosen frames match their golden files (a differing frame is left as a picture in
// the build tree).
#include "testsupport/FrameGolden.h"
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
    testsupport::FrameGolden frames(std::string(TARMO_DISPLAY_GOLDEN) + "/display-movie-frames.txt", "display-movie",
                                    TARMO_DISPLAY_OUTPUT);
    // The first frame, before the document's work, and two after it.
    const uint64_t chosen[] = {1, 2, 6};
    const playertest::HeadlessMovie movie{.url = "app:/display-movie.swf",
                                          .path = TARMO_DISPLAY_MOVIE,
                                          .inspect =
                                              [&](vello::CorePlayer& player) {
                                                  vello::ScriptPlayer* root = player.m_rootMovie;
                                                  tree = root ? vello::dumpDisplayTree(root->rootObject) : "";
                                              },
                                          .framePresented =
                                              [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
                                                  for (const uint64_t wanted : chosen) {
                                                      if (frame == wanted)
                                                          frames.record(frame, image, checksum);
                                                  }
                                              }};
    expectGolden("display-movie-trace.txt", playertest::traceHeadlessMovie(movie));
    expectGolden("display-movie-tree.txt", tree);
    frames.check();
}

} // namespace
