// The standard start-up of a player and the player's side of the movie intake: the stage's
// display list and the root movie the standard makers give, the intake host every movie
// of the player talks to, and the player's flags that host shares with the intake.
#include "GlobalsTestSupport.h"
#include "VirtualTime.h"

#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace vello;

class PlayerIntakeTest : public test::GlobalsTest {
protected:
    PlayerIntakeTest() { test::startVirtualClock(); }
    ~PlayerIntakeTest() override
    {
        if (m_player) {
            m_player->shutdown();
            CorePlayer::destroy(m_player);
        }
        m_globals.reset();
        Gelmo::setTimerSource(nullptr);
    }

    LinuxPlayer& makePlayer()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = &LinuxPlayer::createHeadless;
        m_player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
        return *m_player;
    }

    LinuxPlayer* m_player = nullptr;
};

TEST_F(PlayerIntakeTest, TheStandardMakersGiveTheStageAndTheRootMovie)
{
    LinuxPlayer& player = makePlayer();
    DisplayList* const stage = player.mainDisplayList();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->player, &player);
    ScriptPlayer* const root = player.m_rootMovie;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, player.m_rootPlayer.get());
    EXPECT_EQ(stage->rootScriptPlayer, root);
    EXPECT_TRUE(root->isRootMovie());
    // Level 0 heads the movie list; its timeline plays on the stage.
    EXPECT_EQ(player.loading().m_movieList, root);
    EXPECT_EQ(root->nextMovie, nullptr);
    EXPECT_EQ(root->display, stage);
    EXPECT_NE(root->newThreadSlot, 0u);
    // Every movie of the player talks to the player's one intake host.
    EXPECT_EQ(root->host, player.intakeHost());
    ScriptPlayer* level = nullptr;
    runPlayerEntry(&player, [&] { level = player.prepareLevel("app:level.swf", 1, false, false); });
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->host, player.intakeHost());
    EXPECT_EQ(root->nextMovie, level) << "linked after the root";
}

TEST_F(PlayerIntakeTest, TheIntakeHostAnswersWithThePlayersOwnState)
{
    LinuxPlayer& player = makePlayer();
    IntakeHost& host = *player.intakeHost();
    player.m_rootMovie->framePeriod = 100.0;
    // The first frame before the header: the movie cannot play yet.
    host.onFirstFrameShown();
    EXPECT_FALSE(player.life().m_moviePlaying);
    host.setMovieSize(550, 400, 2);
    EXPECT_TRUE(player.pacing().m_movieReady);
    host.onFirstFrameShown();
    EXPECT_TRUE(player.life().m_moviePlaying);
    EXPECT_TRUE(player.frameTimerRunning());
    // One invalid-data flag, raised from either side.
    EXPECT_FALSE(player.invalidData());
    host.invalidData = true;
    EXPECT_TRUE(player.invalidData());
    // Shutdown reaches the intake before the movies go.
    EXPECT_FALSE(host.shuttingDown);
    player.markShuttingDown();
    EXPECT_TRUE(host.shuttingDown);
}

TEST_F(PlayerIntakeTest, TheConfiguredDisableAvm1LoadingKeyReachesTheIntake)
{
    struct Row {
        std::optional<std::string> admin;
        int32_t setting;
    };
    const Row rows[] = {{std::nullopt, 0}, {"DisableAVM1Loading 1\n", 1}, {"DisableAVM1Loading 0\n", 2}};
    for (const Row& row : rows) {
        CTGlobals& globals = buildWith(row.admin, {});
        globals.factories.player = &LinuxPlayer::createHeadless;
        auto* player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->intakeHost()->disableAvm1LoadingSetting, row.setting);
        EXPECT_FALSE(player->intakeHost()->disableAvm1LoadingFlag) << row.setting << ": the script's switch starts off";
        player->shutdown();
        CorePlayer::destroy(player);
        globals.release();
    }
}

} // namespace
