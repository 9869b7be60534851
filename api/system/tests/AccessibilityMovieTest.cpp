// The accessibility movie played headless on the Linux host: a subclass of
// AccessibilityImplementation that overrides get_accRole answers its own role, keeps
// the base's fields and, for the state it did not override, gets the base's Error 2144.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

using namespace vello;

TEST(AccessibilityMovieTest, ASubclassOverridingTheRoleAnswersItAndTheBaseKeepsTheState)
{
    const playertest::HeadlessMovie movie{
        .url = "app:/accessibility-movie.swf",
        .path = TARMO_ACCESSIBILITY_MOVIE,
    };
    EXPECT_EQ(playertest::traceHeadlessMovie(movie),
              "43\n"
              "false\n"
              "Error: Error #2144: AccessibilityImplementation.get_accState() must be overridden from its "
              "default.\n");
}

} // namespace
