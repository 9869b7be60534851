// A movie of our own played headless on the Linux host: its document constructs a class
// extending each abstract display class directly, each refused with 2012, and a class
// extending Sprite, which is made.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(BasesMovieTest, AScriptClassMayExtendSpriteButNoAbstractDisplayClassDirectly)
{
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/bases-movie.swf", .path = TARMO_BASES_MOVIE}),
              "OnDisplayObject 2012\n"
              "OnInteractiveObject 2012\n"
              "OnContainer 2012\n"
              "OnSprite made\n");
}

} // namespace
