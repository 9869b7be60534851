// Imports between movies, end to end: the importing root movie and its exporter come
// from a scripted server the test starts on 127.0.0.1. A loaded exporter binds at once;
// an absent one is loaded into the next level while the importer waits and holds the
// work queued for it; ImportAssets2 whose first reserved byte is 0 starts nothing; a
// refused decision binds nothing; a script-3 importer of an older exporter is told 2125.

#include "player/host/tests/RecordingStreamPlayer.h"

#include "player/display/ActionList.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/TimelineSound.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityScopes.h"
#include "memory/GCRoot.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/RecordingLoaderLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint16_t kImportedId = 1;

class MovieImportsTest : public test::ScriptPlayerTest {
protected:
    MovieImportsTest() { makePlayer(); }
    // The player with the action lists its start-up makes.
    void makePlayer()
    {
        m_player.reset();
        m_player = std::make_unique<test::RecordingStreamPlayer>(m_gc.get());
        m_player->makeActionLists();
    }
    ~MovieImportsTest() override { m_player.reset(); }
    test::RecordingStreamPlayer& player() { return static_cast<test::RecordingStreamPlayer&>(ScriptPlayerTest::player()); }

    std::string served(const char* path) const { return m_server.url("/disk?path=") + path; }
    // Deliveries until `done` holds (bounded).
    bool deliverUntil(const std::function<bool()>& done)
    {
        return test::waitFor([&] {
            player().drainMessages();
            return done();
        });
    }
    ScriptPlayer* level(int32_t number) { return MovieHost::findLevel(player().loading().m_movieList, number); }
    // The importing root movie, loaded whole; `prepare` sees it before its bytes come.
    ScriptPlayer* loadImporter(const char* path, const std::function<void(ScriptPlayer&)>& prepare = {})
    {
        SecurityHolder noRequester;
        player().movieLoading().loadRootMovie(served(path).c_str(), false, 0, noRequester, nullptr);
        ScriptPlayer* const root = player().m_rootMovie;
        if (!root)
            return nullptr;
        if (prepare)
            prepare(*root);
        return deliverUntil([root] { return root->loaded; }) ? root : nullptr;
    }
    // Whether the importer's id is a forwarding record to the exporter's star.
    static bool bound(ScriptPlayer* importer, ScriptPlayer* exporter)
    {
        SCharacter* const star = exporter ? exporter->findExportedCharacter("Star") : nullptr;
        return star && importer->findCharacter(kImportedId) == star;
    }
    static int32_t countOf(const ActionList* list)
    {
        int32_t count = 0;
        for (const ActionRecord* record = list ? list->head.value() : nullptr; record; record = record->next.value())
            ++count;
        return count;
    }
    // One block queued for `movie` on the player's main list.
    void queueFor(ScriptPlayer* movie)
    {
        static constexpr uint8_t kEnd[] = {0};
        player().actions()->queueAction(player(), kEnd, 0, movie, ActionRecord::kActionBlock, movie->securityContext,
                                        nullptr, 1);
    }

    test::LocalHttpServer m_server;
};

TEST_F(MovieImportsTest, AnAbsentExporterLoadsIntoTheNextLevelWhileTheImporterHoldsItsWork)
{
    ScriptPlayer* const importer = loadImporter(TARMO_IMPORT_IMPORTER_MOVIE);
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->waitedForLevel, 1) << "the next level above the root";
    EXPECT_EQ(importer->doTag(), 1) << "the tag loop waits";

    // Work queued for the waiting importer waits in its own list.
    player().actions()->clear();
    ActionList* const held = importer->getActionLists()->lists[TimelineActionLists::kActions].value();
    const int32_t heldBefore = countOf(held);
    queueFor(importer);
    EXPECT_EQ(countOf(player().actions()), 0);
    EXPECT_EQ(countOf(held), heldBefore + 1);

    ScriptPlayer* exporter = nullptr;
    ASSERT_TRUE(deliverUntil([&] {
        exporter = level(1);
        return exporter && exporter->loaded;
    }));
    EXPECT_EQ(exporter->url, served(TARMO_IMPORT_EXPORTER_MOVIE));
    EXPECT_FALSE(bound(importer, exporter)) << "nothing binds before the importer's next tag";

    // The importer's tags run on once the imports are bound (as a preloaded level, to its
    // end at once).
    importer->doTag();
    EXPECT_EQ(importer->doTag(), 2) << "the tag loop ran to the end";
    EXPECT_TRUE(bound(importer, exporter));
    EXPECT_EQ(importer->waitedForLevel, -1);
    EXPECT_EQ(countOf(held), 0);
    const int32_t returned = countOf(player().actions());
    EXPECT_GE(returned, heldBefore + 1) << "the held work went to the player's list";
    queueFor(importer);
    EXPECT_EQ(countOf(player().actions()), returned + 1) << "and new work goes there too";
}

TEST_F(MovieImportsTest, ALoadedExporterBindsAtOnce)
{
    // The exporter first, at a level of its own.
    player().m_nextLevel = 3;
    UrlResolution site;
    site.resolveRelative(served("x").c_str(), nullptr, false);
    SecurityContext* context = player().securityContexts().findOrCreateContextForUrl(site);
    const Gelmo::GCRoot keep(gc(), &context, sizeof context);
    const int32_t exporterLevel =
        player().movieLoading().loadIntoNextLevel(served(TARMO_IMPORT_EXPORTER_MOVIE).c_str(), 0, context);
    EXPECT_EQ(exporterLevel, 3);
    ScriptPlayer* exporter = nullptr;
    const bool ok = deliverUntil([&] {
        exporter = level(exporterLevel);
        return exporter && exporter->loaded;
    });
    ASSERT_TRUE(ok);
    ScriptPlayer* const importer = loadImporter(TARMO_IMPORT_IMPORTER_MOVIE);
    ASSERT_NE(importer, nullptr);
    EXPECT_NE(importer, exporter);
    EXPECT_TRUE(bound(importer, exporter));
    EXPECT_EQ(importer->waitedForLevel, -1);
    EXPECT_EQ(importer->doTag(), 2) << "the tag loop did not wait";
    EXPECT_EQ(player().m_nextLevel, 4) << "no load started";
}

TEST_F(MovieImportsTest, WhatEndsAnImportWithoutBinding)
{
    struct Row {
        const char* name;
        const char* importer;
        bool refuse;
        std::vector<int32_t> errors;
        bool loads;
    };
    const Row rows[] = {
        {"ImportAssets2 with reserved 0", TARMO_IMPORT_RESERVED0_MOVIE, false, {}, false},
        {"a refused decision", TARMO_IMPORT_IMPORTER_MOVIE, true, {}, true},
        {"a script-3 importer of an older exporter", TARMO_IMPORT_AS3_MOVIE, false, {2125}, true},
    };
    for (const Row& row : rows) {
        makePlayer();
        int32_t decisions = 0;
        player().m_onSecureLoad = nullptr;
        if (row.refuse) {
            // Only the pair's decision (it names both movies) is refused.
            player().m_onSecureLoad = [&](SecurityCallbackData& request) {
                if (!request.m_playerHandles[1])
                    return player().CorePlayer::checkSecureLoad(request);
                ++decisions;
                request.complete(0);
            };
        }
        test::RecordingLoaderLink loader;
        ScriptPlayer* const importer = loadImporter(row.importer, [&](ScriptPlayer& root) { root.loaderObject = &loader; });
        ASSERT_NE(importer, nullptr) << row.name;
        ScriptPlayer* exporter = nullptr;
        if (row.loads) {
            ASSERT_TRUE(deliverUntil([&] {
                exporter = level(1);
                return exporter && exporter->loaded;
            })) << row.name;
        } else {
            EXPECT_EQ(level(1), nullptr) << row.name << ": no load";
        }
        importer->doTag();
        EXPECT_EQ(importer->doTag(), 2) << row.name << ": the tag loop ran to the end";
        EXPECT_EQ(importer->findCharacter(kImportedId), nullptr) << row.name;
        EXPECT_EQ(importer->waitedForLevel, -1) << row.name << ": the importer waits no more";
        EXPECT_EQ(loader.errors, row.errors) << row.name << ": reported once";
        EXPECT_EQ(decisions, row.refuse ? 1 : 0) << row.name;
        loader.events.clear();
        importer->loaderObject = nullptr;
    }
}

} // namespace
} // namespace vello
