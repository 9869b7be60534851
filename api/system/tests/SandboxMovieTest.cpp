// A movie of our own played headless on the Linux host: its document class's compiled
// constructor traces Security.sandboxType, a new InvalidSWFError and the error of
// `new Security()`, and the lines the host is handed are those; the root movie, loaded
// from its "app:/" URL, runs in the application sandbox.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

using namespace vello;

TEST(SandboxMovieTest, TheDocumentConstructorTracesTheSandboxTypeAndThePlayersErrors)
{
    const playertest::HeadlessMovie movie{
        .url = "app:/sandbox-movie.swf",
        .path = TARMO_SANDBOX_MOVIE,
    };
    EXPECT_EQ(playertest::traceHeadlessMovie(movie),
              "application\n"
              "InvalidSWFError: m\n"
              "ArgumentError: Error #2012: Security$ class cannot be instantiated.\n");
}

} // namespace
