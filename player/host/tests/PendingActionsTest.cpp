// Discarding the actions queued for after the frame, and the scoped action target.
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/host/ScopedActionTarget.h"

#include "testsupport/ProcessHeapTest.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"

#include <memory>
#include <optional>

using namespace vello;

namespace {

class PendingActionsTest : public vello::test::ProcessHeapTest {
protected:
    PendingActionsTest()
        : m_gc(Gelmo::GCHeap::instance(), 3)
        , m_player(&m_gc)
    {
    }

    Gelmo::GC m_gc;
    CorePlayer m_player;
    test::TestSecurityContexts m_contexts{m_player};
    SecurityContext& m_context = *m_contexts.make(kSandboxRemote, 10);
};

TEST_F(PendingActionsTest, AbortingPendingActionsEmptiesTheListsThatExist)
{
    Gelmo::GCAutoEnter entered(&m_gc);
    for (size_t index = 0; index < CorePlayer::kActionListCount; ++index) {
        if (index == 2)
            continue;
        m_player.m_actionLists[index].reset(new (&m_gc) ActionList());
        ActionList& list = *m_player.m_actionLists[index];
        list.queueAction(m_player, nullptr, 0, nullptr, ActionRecord::kActionBlock, &m_context, nullptr, 0);
        ASSERT_FALSE(list.isEmpty()) << index;
    }
    m_player.abortPendingActions(0);
    for (size_t index = 0; index < CorePlayer::kActionListCount; ++index) {
        if (m_player.m_actionLists[index]) {
            EXPECT_TRUE(m_player.m_actionLists[index]->isEmpty()) << index;
        }
    }
}

TEST_F(PendingActionsTest, APlayStepSettlesLeftActionsFromSwf6)
{
    Gelmo::GCAutoEnter entered(&m_gc);
    const struct {
        int version;
        bool emptied;
    } rows[] = {{5, false}, {6, true}, {10, true}};
    m_player.m_actionLists[0].reset(new (&m_gc) ActionList());
    ActionList& list = *m_player.m_actionLists[0];
    for (const auto& row : rows) {
        list.clear();
        list.queueAction(m_player, nullptr, 0, nullptr, ActionRecord::kActionBlock, &m_context, nullptr, 0);
        m_player.version().setRootSwfVersion(row.version);
        m_player.afterPlayStep();
        EXPECT_EQ(list.isEmpty(), row.emptied) << row.version;
    }
}

TEST_F(PendingActionsTest, AScopedTargetPutsTheSavedTargetsBack)
{
    struct Row {
        const char* name;
        bool unloadFirst;
        bool unloadSecond;
    };
    const Row rows[] = {
        {"both saved movies live", false, false},
        {"the first saved movie unloaded: the root movie", true, false},
        {"the second saved movie unloaded: none", false, true},
    };
    ScriptPlayer root;
    ScriptPlayer redirected;
    for (const Row& row : rows) {
        std::optional<ScriptPlayer> first(std::in_place);
        std::optional<ScriptPlayer> second(std::in_place);
        ScriptPlayer* const firstMovie = &*first;
        ScriptPlayer* const secondMovie = &*second;
        m_player.m_rootMovie = &root;
        m_player.m_targetMovies = {firstMovie, secondMovie};
        {
            ScopedActionTarget target;
            target.enter(&m_player, &redirected);
            EXPECT_EQ(m_player.m_targetMovies[0], &redirected) << row.name << ": the active movie";
            EXPECT_EQ(m_player.m_targetMovies[1], &redirected) << row.name << ": the executing movie";
            // A second entry changes nothing until the scope ends.
            target.enter(&m_player, &root);
            EXPECT_EQ(m_player.m_targetMovies[0], &redirected) << row.name;
            m_player.m_targetIndex = 3;
            if (row.unloadFirst)
                first.reset();
            if (row.unloadSecond)
                second.reset();
        }
        EXPECT_EQ(m_player.m_targetMovies[0], row.unloadFirst ? &root : firstMovie) << row.name;
        EXPECT_EQ(m_player.m_targetMovies[1], row.unloadSecond ? nullptr : secondMovie) << row.name;
        EXPECT_EQ(m_player.m_targetIndex, -1) << row.name;
    }
}

TEST_F(PendingActionsTest, StreamChunksGoToTheStreamsConsumer)
{
    struct Stream : MovieStream {
        ScriptPlayer* consumer() const override { return movie; }
        int32_t answer() const override { return 7; }
        void movieGone(ScriptPlayer&) override { movie = nullptr; }
        ScriptPlayer* movie = nullptr;
    };
    const uint8_t chunk[] = {'F', 'W', 'S', 10};
    Stream stream;
    EXPECT_EQ(m_player.forwardStreamData(&stream, chunk, 4), 7) << "no consumer: the stream's answer";
    ScriptPlayer movie;
    stream.movie = &movie;
    EXPECT_EQ(m_player.forwardStreamData(&stream, chunk, 4), 0) << "the consumer's answer: loading";
    EXPECT_EQ(movie.totalBytesReceived, 4);
    EXPECT_EQ(movie.headerCollected, 4);
    // A header the consumer refuses: its load state is the answer.
    const uint8_t refused[] = {'f', 'w', 's', 10, 20, 0, 0, 0};
    ScriptPlayer other;
    stream.movie = &other;
    EXPECT_EQ(m_player.forwardStreamData(&stream, refused, 8), ScriptPlayer::kBadHeader);
}

} // namespace
