// A movie of our own played headless on the Linux host: its document class's compiled
// constructor reads type constants of the event classes, whose class initialisers the
// block generates from their declarations, and asks whether the document is an
// IEventDispatcher; the lines the host is handed are exactly those.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(EventsMovieTest, TheDocumentConstructorTracesEventTypeConstantsAndThatItIsADispatcher)
{
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/events-movie.swf", .path = TARMO_EVENTS_MOVIE}),
              "enterFrame\n"
              "doubleClick\n"
              "3\n"
              "timer\n"
              "uncaughtError\n"
              "true\n");
}

} // namespace
