// The preloaded SWF files: the globals' list, taken by the player when it is made, loads
// each local trusted file into a display list and view of its own before the root movie;
// the file's first frame is built and leaves the list again, so that its code stays and
// nothing of it shows. Untrusted and missing paths are reported on the trace and skipped.
#include "GlobalsTestSupport.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"

#include "tools/swfgen/Description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vello {
namespace {

// A headless player that trusts the local paths under one folder.
class TrustingPlayer final : public LinuxPlayer {
public:
    TrustingPlayer(CoreGlobals* globals, Gelmo::GC* gc)
        : LinuxPlayer(globals, gc, false)
    {
    }
    bool isTrustedLocalPath(const char* url) override
    {
        return url && std::string(url).find(trustedFolder()) != std::string::npos;
    }
    static std::string& trustedFolder()
    {
        static std::string folder;
        return folder;
    }
};

class PreloadSwfsTest : public test::GlobalsTest {
protected:
    PreloadSwfsTest()
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_folder = std::filesystem::temp_directory_path() / ("tarmo-preload-" + std::to_string(now));
        std::filesystem::create_directories(m_folder / "trusted");
        std::filesystem::create_directories(m_folder / "other");
        TrustingPlayer::trustedFolder() = (m_folder / "trusted").string();
    }
    ~PreloadSwfsTest() override
    {
        if (m_player) {
            m_player->shutdown();
            CorePlayer::destroy(m_player);
        }
        std::filesystem::remove_all(m_folder);
    }

    // A movie showing a box in its first frame, written under `folder`.
    std::string writeMovie(const char* folder, const char* name)
    {
        const std::filesystem::path path = m_folder / folder / name;
        const std::vector<uint8_t> bytes = swfgen::movieFromDescription(R"(movie version=8 width=100 height=100 rate=12
shape box id=1
  fill solid #ff0000
  rect 0 0 40 40
end
place box depth=1
doaction hex=00
frame
)",
                                                                        {})
                                             .build();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   std::streamsize(bytes.size()));
        return path.string();
    }
    TrustingPlayer& makePlayer(const std::vector<std::string>& paths)
    {
        CTGlobals& globals = makeGlobals();
        globals.preloadSwfPaths = paths;
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new TrustingPlayer(&owner, gc);
        };
        m_player = static_cast<TrustingPlayer*>(globals.createPlayer(nullptr));
        return *m_player;
    }
    // The display lists of the player other than the stage's, in the manager's order.
    static std::vector<DisplayList*> preloadLists(CorePlayer& player)
    {
        std::vector<DisplayList*> lists;
        for (auto* node = player.m_displayLists->head.value(); node; node = node->next.value()) {
            if (node->list.value() != player.mainDisplayList())
                lists.push_back(node->list.value());
        }
        return lists;
    }

    std::filesystem::path m_folder;
    TrustingPlayer* m_player = nullptr;
};

TEST_F(PreloadSwfsTest, TrustedFilesLoadHiddenAndTheOthersAreReported)
{
    const std::string first = writeMovie("trusted", "first.swf");
    const std::string second = writeMovie("trusted", "second.swf");
    const std::string untrusted = writeMovie("other", "untrusted.swf");
    const std::string missing = (m_folder / "trusted" / "missing.swf").string();
    struct Row {
        const char* name;
        std::vector<std::string> paths;
        std::string trace;
        // The URLs of the movies loaded, in order.
        std::vector<std::string> loaded;
    };
    const Row rows[] = {
        {"an empty list does nothing", {}, "", {}},
        {"a query is cut from the file's path", {first + "?a=1"}, "", {first + "?a=1"}},
        {"an untrusted path is reported and the next still loads",
         {untrusted, second},
         "PreloadSwf paths must be local trusted: " + untrusted + "\n",
         {second}},
        {"a missing file is reported with its platform path", {"file://" + missing, first},
         "PreloadSwf paths did not exist: " + missing + "\n", {first}},
    };
    for (const Row& row : rows) {
        TrustingPlayer& player = makePlayer(row.paths);
        ASSERT_EQ(player.m_preloadSwfs, row.paths) << row.name << ": taken from the globals";
        ScriptPlayer* const root = player.m_rootMovie;
        ::testing::internal::CaptureStderr();
        player.preloadSwfs();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.trace) << row.name;
        EXPECT_TRUE(player.m_preloadSwfs.empty()) << row.name;
        EXPECT_FALSE(player.m_preloadingSwfs) << row.name;
        EXPECT_EQ(player.m_rootMovie, root) << row.name << ": the root movie is back";
        EXPECT_FALSE(player.intakeHost()->firstFrameShown) << row.name << ": the player's first frame is still to come";

        std::vector<std::string> loaded;
        for (DisplayList* list : preloadLists(player)) {
            auto* const movie = static_cast<ScriptPlayer*>(list->rootScriptPlayer);
            if (!movie || movie->url.empty())
                continue;
            loaded.push_back(movie->url);
            EXPECT_EQ(movie->loadFlags, ScriptPlayer::kLoadRoot) << row.name;
            EXPECT_EQ(movie->scriptLen, movie->declaredLength) << row.name << ": the whole file in one push";
            EXPECT_EQ(movie->curFrame, 0) << row.name << ": its first frame was built";
            ASSERT_NE(movie->securityContext, nullptr) << row.name;
            EXPECT_TRUE(movie->securityContext->isPreloadedMovie()) << row.name;
            EXPECT_NE(list->view, nullptr) << row.name << ": a view of its own";
            EXPECT_EQ(list->root.value()->firstChild.value(), nullptr) << row.name << ": nothing of it shows";
        }
        // Loaded in list order; the manager lists the newest first.
        std::reverse(loaded.begin(), loaded.end());
        EXPECT_EQ(loaded, row.loaded) << row.name;

        ::testing::internal::CaptureStderr();
        player.preloadSwfs();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << row.name << ": the list is taken once";
        player.shutdown();
        CorePlayer::destroy(m_player);
        m_player = nullptr;
    }
}

} // namespace
} // namespace vello
