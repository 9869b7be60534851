// A movie of our own played headless on the Linux host: the shape and the morph shape its
// timeline places get their own native objects on the player's nodes, while the Shapes
// its document makes by script share one placeholder character and have nodes of their
// own; script may not make a MorphShape.
#include "api/display/tests/ShapesMovieFindings.h"
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

playertest::HeadlessMovie shapesMovie()
{
    return {.url = "app:/shapes-movie.swf",
            .path = TARMO_SHAPES_MOVIE,
            .inspect = [](vello::CorePlayer& player) { ovrik::shapesmovie::notePlacedChildren(player); }};
}

TEST(ShapesMovieTest, PlacedShapeAndMorphShapeGetTheirObjectsOnThePlayersNodes)
{
    ovrik::shapesmovie::findings().clear();
    ovrik::shapesmovie::documentMakesShapes() = false;
    EXPECT_EQ(playertest::traceHeadlessMovie(shapesMovie()), "");
    ovrik::shapesmovie::documentMakesShapes() = true;
    EXPECT_EQ(joined(ovrik::shapesmovie::findings()),
              "depth 1: Shape bound placed character 1\n"
              "depth 2: MorphShape bound placed character 3\n"
              "at the end: no placeholder\n");
}

TEST(ShapesMovieTest, ScriptMadeShapesShareThePlaceholderAndHaveNodesOfTheirOwn)
{
    ovrik::shapesmovie::findings().clear();
    EXPECT_EQ(playertest::traceHeadlessMovie(shapesMovie()),
              "first.parent == null: true\n"
              "second.parent == null: true\n"
              "own.parent == null: true\n"
              "graphics read twice: one object\n"
              "new MorphShape(): 2012 Error #2012: vello.display::MorphShape class cannot be instantiated.\n");
    EXPECT_EQ(joined(ovrik::shapesmovie::findings()),
              "before: no placeholder\n"
              "after: placeholder type 0, 16 zero bytes\n"
              "first: over the placeholder, identity, no parent\n"
              "second: over the placeholder, identity, no parent\n"
              "own: over the placeholder, identity, no parent\n"
              "nodes of their own\n"
              "graphics on the first's node\n"
              "depth 1: Shape bound placed character 1\n"
              "depth 2: MorphShape bound placed character 3\n"
              "at the end: placeholder type 0, 16 zero bytes\n");
}

} // namespace
