// A movie of our own played headless on the Linux host: its document class's compiled
// constructor puts reads, writes, deletes, tests, a for-in and a call to two Proxy
// subclasses of its module, and the lines the host is handed are what their overrides
// received and answered, or the errors the operations left to Proxy raised.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

using namespace vello;

TEST(ProxyMovieTest, TheOperationsReachTheSubclassesOverridesOrProxysErrors)
{
    const playertest::HeadlessMovie movie{
        .url = "http://127.0.0.1/proxy-movie.swf",
        .path = TARMO_PROXY_MOVIE,
    };
    EXPECT_EQ(playertest::traceHeadlessMovie(movie),
              "QName x\n"
              "String 3\n"
              "IllegalOperationError: Error #2089: The Proxy class does not implement setProperty. It must be "
              "overridden by a subclass.\n"
              "IllegalOperationError: Error #2092: The Proxy class does not implement deleteProperty. It must be "
              "overridden by a subclass.\n"
              "IllegalOperationError: Error #2091: The Proxy class does not implement hasProperty. It must be "
              "overridden by a subclass.\n"
              "false\n"
              "false\n"
              "nextNameIndex 0\n"
              "n1\n"
              "nextNameIndex 1\n"
              "n2\n"
              "nextNameIndex 2\n"
              "QName f (1,2)\n"
              "Error: own\n");
}

} // namespace
