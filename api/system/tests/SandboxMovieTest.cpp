// A movie of our own played headless on the Linux host: its document class's compiled
// constructor traces Security.sandboxType, a new InvalidSWFError and the error of
// `new Security()`, and the lines the host is handed are those, with the root's context
// in the local-trusted sandbox.
#include "player/objects/ScriptStandIns.h"
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

using namespace vello;

TEST(SandboxMovieTest, TheDocumentConstructorTracesTheSandboxTypeAndThePlayersErrors)
{
    SecurityDomain domain;
    SecurityContext context{&domain, 10};
    context.setSandboxType(3);
    context.setUrl("app:/sandbox-movie.swf");
    const playertest::HeadlessMovie movie{
        .url = "app:/sandbox-movie.swf",
        .path = TARMO_SANDBOX_MOVIE,
        .prepareRoot =
            [&](ScriptPlayer& root) {
                root.securityContext = &context;
                context.setScriptPlayer(&root);
            },
    };
    EXPECT_EQ(playertest::traceHeadlessMovie(movie),
              "localTrusted\n"
              "InvalidSWFError: m\n"
              "ArgumentError: Error #2012: Security$ class cannot be instantiated.\n");
}

} // namespace
