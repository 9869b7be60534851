// A movie of our own played headless on the Linux host: its document constructs a class
// extending each abstract display class directly, each refused with 2012, a class
// extending Sprite, which is made, and one extending Stage, which only the player makes.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(BasesMovieTest, AScriptClassMayExtendSpriteButNoAbstractDisplayClassDirectlyNorTheStage)
{
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/bases-movie.swf", .path = TARMO_BASES_MOVIE}),
              "OnDisplayObject 2012\n"
              "OnInteractiveObject 2012\n"
              "OnContainer 2012\n"
              "OnSprite made\n"
              "OnStage 2012\n");
}

} // namespace
