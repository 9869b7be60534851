// The reset of a movie whose load still runs, end to end: the root movie comes in small
// slow pieces from a scripted server the test starts on 127.0.0.1, and the reset cancels
// the stream that fills it, which stops its transfer and delivers nothing more, unless
// the movie keeps its pending loads.

#include "player/host/tests/RecordingStreamPlayer.h"

#include "player/movie/ScriptPlayer.h"
#include "testsupport/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vello {
namespace {

class MovieResetLoadsTest : public test::ScriptPlayerTest {
protected:
    MovieResetLoadsTest()
    {
        m_player = std::make_unique<test::RecordingStreamPlayer>(m_gc.get());
        m_player->makeActionLists();
    }
    ~MovieResetLoadsTest() override { m_player.reset(); }
    test::RecordingStreamPlayer& player() { return static_cast<test::RecordingStreamPlayer&>(ScriptPlayerTest::player()); }

    // Deliveries until `done` holds (bounded).
    bool deliverUntil(const std::function<bool()>& done, int limitMs = 10'000)
    {
        return test::waitFor(
            [&] {
                player().drainMessages();
                return done();
            },
            limitMs);
    }
    size_t dataCalls() const
    {
        const auto& log = static_cast<const test::RecordingStreamPlayer&>(*m_player).log;
        return size_t(std::count_if(log.begin(), log.end(), [](const std::string& entry) { return entry.rfind("data ", 0) == 0; }));
    }
    bool ended() const
    {
        const auto& log = static_cast<const test::RecordingStreamPlayer&>(*m_player).log;
        return std::find(log.begin(), log.end(), "finished") != log.end()
               || std::find(log.begin(), log.end(), "failed") != log.end();
    }

    test::LocalHttpServer m_server;
};

TEST_F(MovieResetLoadsTest, AResetCancelsTheStreamStillFillingTheMovieUnlessItKeepsItsLoads)
{
    // Four bytes every 100 ms: the load runs for well over a second.
    const std::string url = m_server.url("/disk?chunk=4&pause=100&path=") + TARMO_IMPORT_EXPORTER_MOVIE;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "cancelled");
        player().log.clear();
        SecurityHolder noRequester;
        player().movieLoading().loadRootMovie(url.c_str(), false, 0, noRequester, nullptr);
        ScriptPlayer* const root = player().m_rootMovie;
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(deliverUntil([&] { return dataCalls() > 0; })) << "the first bytes are in";
        ASSERT_FALSE(ended());
        const int32_t id = root->streamClientId;
        ASSERT_NE(id, 0) << "the movie knows the client that fills it";
        ASSERT_NE(player().messageManager().findClient(id), nullptr);
        ASSERT_NE(root->urlStream(), nullptr);

        root->keepPendingRequests = keep;
        root->clearMovie();
        const size_t before = dataCalls();
        if (!keep) {
            EXPECT_EQ(player().messageManager().findClient(id), nullptr) << "the stream is closed";
            EXPECT_EQ(root->urlStream(), nullptr) << "the movie no longer has it";
            // Nothing more arrives, not even the end; the stopped transfer lets the
            // client go at the next reaping.
            deliverUntil([] { return false; }, 600);
            EXPECT_EQ(dataCalls(), before);
            EXPECT_FALSE(ended());
            player().messageManager().reapClients(&player());
            EXPECT_EQ(player().messageManager().findClosedClient(id), nullptr) << "idle and deleted";
            EXPECT_EQ(root->scriptLen, 0) << "the reset movie stays empty";
            continue;
        }
        EXPECT_NE(player().messageManager().findClient(id), nullptr) << "the load runs on";
        EXPECT_NE(root->urlStream(), nullptr);
        ASSERT_TRUE(deliverUntil([&] { return ended(); }));
        EXPECT_GT(dataCalls(), before) << "and keeps delivering into the movie";
    }
}

} // namespace
} // namespace vello
