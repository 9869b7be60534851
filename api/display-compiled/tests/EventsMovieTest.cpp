// A movie of our own played headless on the Linux host: its document class's compiled
// constructor reads type constants of the event classes, whose class initialisers the
// block generates from their declarations, and asks whether the document is an
// IEventDispatcher; the lines the host is handed are exactly those. Then what the input
// classes answer for the movie on that host.
#include "testsupport/HeadlessMovie.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// The host answers as a phone, headless as in a window, and starts in the gesture mode.
TEST(EventsMovieTest, TheLinuxHostAnswersTheInputClassesAsAPhone)
{
    namespace pg = ovrik::playerglobal;
    std::vector<std::string> answers;
    playertest::traceHeadlessMovie(
        {.url = "app:/events-movie.swf",
         .path = TARMO_EVENTS_MOVIE,
         .runNanoseconds = 100'000'000,
         .inspect = [&](vello::CorePlayer& player) {
             auto* core = static_cast<ovrik::PlayerAvmCore*>(player.avmCore());
             ovrik::PlayerToplevel* toplevel = core->getOrCreateToplevel(player.m_rootMovie);
             const std::pair<uint32_t, const char*> reads[] = {
                 {pg::cid::Multitouch, "inputMode"},        {pg::cid::Multitouch, "maxTouchPoints"},
                 {pg::cid::Multitouch, "supportedGestures"}, {pg::cid::Keyboard, "hasVirtualKeyboard"},
                 {pg::cid::Keyboard, "physicalKeyboardType"}, {pg::cid::Mouse, "supportsCursor"},
             };
             ovrik::TryFrame frame(core);
             try {
                 for (const auto& [cid, name] : reads) {
                     const ovrik::Atom value = toplevel->getPublicProperty(
                         toplevel->getPlayerClass(cid)->atom(), core->internConstantString(name));
                     answers.push_back(ovrik::Utf8StringHolder(core->atomToString(value)).c_str());
                 }
             } catch (const ovrik::ScriptException&) {
                 frame.restoreForCatch();
                 answers.push_back("threw");
             }
         }});
    EXPECT_EQ(answers, (std::vector<std::string>{"gesture", "5",
                                                 "gestureZoom,gesturePan,gestureRotate,gestureTwoFingerTap,gestureSwipe",
                                                 "true", "none", "false"}));
}

} // namespace
