// Pointer and key input through a view broadcast to every timeline of a writer movie:
// what each clip's clip actions queue, the restriction of input to the player's own
// interface, and the redraw request (id 9) a handler makes, answered by one update of
// every view. A host actions manager of the test, made through the player's factories,
// copies the lists each time the action pass asks it and then answers that nothing is
// pending, so the pass empties them.
#include "avm1/builtins/ClipEventNatives.h"

#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/host/CorePlayer.h"
#include "player/host/InertServices.h"
#include "player/host/View.h"
#include "player/host/ViewClient.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/tests/TimelineFixture.h"
#include "player/script2/NativeTable.h"

#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kRedrawId = 9;

// One queued record as the manager found it.
struct Queued {
    size_t list;
    const DisplayTimeline* thread;
    uint8_t firstByte;
    bool operator==(const Queued&) const = default;
};

// Copies the player's four lists each time it is asked whether host actions are
// pending (the asks with every list empty are passed over), lets the test see them,
// and answers no.
class RecordingActionsManager final : public DoActionsManager {
public:
    explicit RecordingActionsManager(CorePlayer& player)
        : m_player(player)
    {
    }
    bool hasPendingActions() const override
    {
        std::vector<Queued> copy;
        ActionList* const lists[] = {m_player.initActions(), m_player.constructActions(), m_player.actions(),
                                     m_player.deferredActions()};
        for (size_t index = 0; index < 4; ++index) {
            for (ActionRecord* record = lists[index] ? lists[index]->head.value() : nullptr; record;
                 record = record->next.value()) {
                if (record->isActionBlock() && record->actions)
                    copy.push_back({index, record->thread.value(), record->actions[0]});
            }
        }
        if (copy.empty())
            return false;
        asked.push_back(copy);
        if (onAsked)
            onAsked(copy);
        return false;
    }

    mutable std::vector<std::vector<Queued>> asked;
    std::function<void(const std::vector<Queued>&)> onAsked;

private:
    CorePlayer& m_player;
};

// Counts the view's display updates.
class CountingClient final : public coreplayer::ViewClientEmpty {
public:
    void getStageRect(render::SRECT* rect) override { *rect = {0, 2000, 0, 2000}; }
    void displayUpdated() override { ++updates; }

    int updates = 0;
};

// Two placements of one sprite: the first with Load (A1), EnterFrame (A2), MouseDown
// (A3), Initialize (A4) and a KeyPress record of Enter that also has KeyDown (A5), the
// second with MouseDown only (A6).
test::Bytes clipMovie()
{
    const std::string text = "movie version=8 width=100 height=100 rate=12\n"
                             "sprite clip frames=1\n  frame\nend\n"
                             "initaction clip hex=B1\n"
                             "doaction hex=B2\n"
                             "place clip depth=1 name=first clipactions\n"
                             "  on load hex=A1\n  on enterframe hex=A2\n  on mousedown hex=A3\n"
                             "  on initialize hex=A4\n  on keypress keydown key=13 hex=A5\n"
                             "end\n"
                             "place clip depth=2 name=second clipactions\n"
                             "  on mousedown hex=A6\n"
                             "end\n"
                             "frame\n";
    return swfgen::movieFromDescription(text, {}).build();
}

class ClipEventBroadcastTest : public test::TimelineFixture {
protected:
    ClipEventBroadcastTest()
    {
        installClipEventNatives();
        PlayerFactories factories = PlayerFactories::standard();
        factories.doActions = {[](CorePlayer& owner) -> DoActionsManager* { return new RecordingActionsManager(owner); },
                               [](DoActionsManager* made) { delete made; }};
        player().m_doActions.make(factories.doActions, player());
        manager = static_cast<RecordingActionsManager*>(player().m_doActions.get());

        // Two display lists with a view each; the movie plays in the first.
        player().m_displayLists.make(factories.displayLists, player());
        held[2] = player().m_displayLists.get();
        heldRoot = std::make_unique<Gelmo::GCRoot>(gc(), held, sizeof held);
        movie = load(clipMovie());
        for (int i = 0; i < 2; ++i) {
            lists[i] = i == 0 ? movie->display : DisplayList::create(nullptr, gc());
            held[i] = lists[i];
            lists[i]->player = &player();
            clients[i] = new CountingClient;
            views[i] = std::make_unique<coreplayer::View>(&player(), lists[i]);
            views[i]->setClient(clients[i]);
            lists[i]->setView(views[i].get());
            player().m_displayLists->add(lists[i]);
        }
        player().pacing().m_movieReady = true;

        player().version().setRootSwfVersion(movie->swfVersion);
        EXPECT_EQ(movie->buildFrame(0), 0);
        for (SObject* node = rootOf(movie)->firstChild.value(); node; node = node->nextSibling.value()) {
            (node->depth == 1 ? first : second) = static_cast<ScriptThread*>(node->timeline.value());
            // The sprite whose init actions ran is the dictionary's, not its nodes'.
            EXPECT_FALSE(node->flags & kNodeOwnsCharacter) << node->depth;
        }
        EXPECT_NE(first, nullptr);
        EXPECT_NE(second, nullptr);
        // The placement's own work, settled as a frame's action pass settles it.
        player().abortPendingActions(0);
        manager->asked.clear();
    }
    ~ClipEventBroadcastTest() override
    {
        for (int i = 0; i < 2; ++i) {
            lists[i]->setView(nullptr);
            views[i].reset();
        }
        heldRoot.reset();
        player().m_displayLists.reset();
        player().m_doActions.reset();
    }

    void expectListsEmpty()
    {
        for (ActionList* list : {player().initActions(), player().constructActions(), player().actions(),
                                 player().deferredActions()})
            EXPECT_TRUE(list->isEmpty());
    }

    RecordingActionsManager* manager = nullptr;
    // The lists and their manager, which this player's record does not hold for the
    // collector.
    void* held[3] = {};
    std::unique_ptr<Gelmo::GCRoot> heldRoot;
    DisplayList* lists[2] = {};
    CountingClient* clients[2] = {};
    std::unique_ptr<coreplayer::View> views[2];
    ScriptPlayer* movie = nullptr;
    ScriptThread* first = nullptr;
    ScriptThread* second = nullptr;
};

TEST_F(ClipEventBroadcastTest, InputThroughTheViewQueuesEachClipsMatchingRecords)
{
    coreplayer::View& view = *views[0];
    auto key = [](int32_t value, bool special) {
        VelloKey k;
        k.keyValue = value;
        k.isSpecial = special;
        return k;
    };
    struct Row {
        const char* name;
        std::function<void()> input;
        // The records on the normal list (2), newest timeline first; empty: the pass
        // was not asked.
        std::vector<Queued> queued;
    };
    const Row rows[] = {
        {"pointer down", [&] { view.mouseDown(10, 10, 1); }, {{2, second, 0xA6}, {2, first, 0xA3}}},
        {"pointer up", [&] { view.mouseUp(10, 10, 1); }, {}},
        {"pointer down again", [&] { view.mouseDown(10, 10, 1); }, {{2, second, 0xA6}, {2, first, 0xA3}}},
        // The KeyPress record's KeyDown flag answers any key.
        {"Enter down", [&] { view.keyDown(key(13, true), nullptr); }, {{2, first, 0xA5}}},
        {"Enter up", [&] { view.keyUp(key(13, true)); }, {}},
        {"'a' down", [&] { view.keyDown(key('a', false), nullptr); }, {{2, first, 0xA5}}},
        {"a move", [&] { view.mouseMove(30, 30, true); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        manager->asked.clear();
        row.input();
        if (row.queued.empty()) {
            EXPECT_TRUE(manager->asked.empty());
        } else {
            ASSERT_EQ(manager->asked.size(), 1u);
            EXPECT_EQ(manager->asked[0], row.queued);
        }
        expectListsEmpty();
    }
    EXPECT_EQ(clients[0]->updates, 0) << "no handler asked for a redraw";
}

TEST_F(ClipEventBroadcastTest, RestrictedInputReachesOnlyThePlayersOwnInterface)
{
    SecurityContext* const ui = player().securityContexts().getPlayerUiContext();
    ASSERT_NE(ui, nullptr);
    struct Row {
        const char* name;
        uint32_t event;
        bool restricted;
        bool movieInUi;
        bool queued;
    };
    const Row rows[] = {
        {"unrestricted", 16, false, false, true},
        {"restricted: a remote movie hears no pointer", 16, true, false, false},
        {"restricted: no key either", 64, true, false, false},
        {"restricted: the player's own interface hears it", 16, true, true, true},
        {"restricted: a lifecycle event is not filtered", 1, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        first->firedClipEvents = 0;
        player().viewState().m_inputRestricted = row.restricted;
        movie->securityContext = row.movieInUi ? ui : context;
        EXPECT_EQ(player().broadcastClipEvent(row.event, false), row.queued);
        EXPECT_EQ(player().actions()->isEmpty(), !row.queued) << "without run now the work stays queued";
        player().abortPendingActions(0);
    }
    player().viewState().m_inputRestricted = false;
    movie->securityContext = context;
}

TEST_F(ClipEventBroadcastTest, ARedrawRequestedByAHandlerUpdatesEveryViewOnce)
{
    for (const bool requested : {false, true}) {
        SCOPED_TRACE(requested ? "a handler asks for a redraw" : "no request");
        clients[0]->updates = clients[1]->updates = 0;
        // The handler of the pointer-down record calls id 9 (any index) as it runs.
        manager->onAsked = [&](const std::vector<Queued>& queued) {
            if (!requested || queued.empty() || queued.back().firstByte != 0xA3)
                return;
            ScriptAtom none;
            NativeCallInfo call;
            call.m_player = &player();
            call.m_thread = first;
            call.m_index = 5;
            for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
                if (NativeDispatchTable::entry(i).id == kRedrawId)
                    NativeDispatchTable::dispatcher(i)(&call);
            }
            EXPECT_TRUE(call.m_result.isUndefined()) << "no result";
        };
        views[0]->mouseDown(10, 10, 1);
        views[0]->mouseUp(10, 10, 1);
        EXPECT_EQ(clients[0]->updates, requested ? 1 : 0);
        EXPECT_EQ(clients[1]->updates, requested ? 1 : 0);
        EXPECT_FALSE(player().pointer().m_updateAfterEvent) << "the broadcast that answered it cleared it";
    }
}

} // namespace
} // namespace vello
