// The scopes over the player's security state and the record of a pending decision.
#include "net/http/security/tests/SecurityTestPlayer.h"

#include "net/http/security/SecurityScopes.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vello::test {
namespace {

using SecurityScopesTest = SecurityTest;

// Whether a manager entered with each context changes the active and executing ones,
// the state inside, and that the end puts back what was there.
TEST_F(SecurityScopesTest, TheStrictModeManagerEntersOnlyWhatChangesSomething)
{
    ScriptPlayer newerMovie;
    ScriptPlayer olderMovie;
    SecurityContext* const newer = contexts().make(kSandboxRemote, 9, "site", newerMovie.getHandle());
    SecurityContext* const older = contexts().make(kSandboxRemote, 6, "old", olderMovie.getHandle());
    SecurityContext* const other = contexts().make(kSandboxRemote, 9, "other");
    SecurityContext* const newerCopy = keep(table().cloneContext(newer, nullptr));
    SecurityContext* const olderCopy = keep(table().cloneContext(older, nullptr));
    SecurityContext* const reachable = keep(table().getContextForUrl(url("http://any.example/x.swf"), 9));
    struct Case {
        const char* name;
        SecurityContext* active;
        SecurityContext* entered;
        bool special;
        bool enters;
        SecurityContext* activeInside;
        SecurityContext* executingInside;
        ScriptPlayer* movieInside;
    };
    const Case cases[] = {
        {"no context", newer, nullptr, false, false, newer, nullptr, nullptr},
        {"the active one again", newer, newer, false, false, newer, nullptr, nullptr},
        {"another context", newer, other, false, true, other, other, nullptr},
        {"one of its movie", other, newer, false, true, newer, newer, &newerMovie},
        {"anyone's while one is active", newer, reachable, false, false, newer, nullptr, nullptr},
        {"anyone's while none is", nullptr, reachable, false, true, reachable, reachable, nullptr},
        {"a copy of a newer active one", newer, newerCopy, false, false, newer, nullptr, nullptr},
        {"a copy of an older active one", older, olderCopy, false, true, olderCopy, older, nullptr},
        {"a copy in the special mode", newer, newerCopy, true, true, newerCopy, newerCopy, nullptr},
        {"a copy of another domain", other, newerCopy, false, true, newerCopy, newerCopy, nullptr},
    };
    PlayerSecurity& security = player().security();
    for (const Case& c : cases) {
        security.m_currentContext = c.active;
        security.m_executingContext = nullptr;
        security.m_activeScriptPlayer = nullptr;
        security.m_noContextSubstitution = c.special;
        {
            const StrictModeManager manager(player(), c.entered);
            EXPECT_EQ(manager.entered(), c.enters) << c.name;
            EXPECT_EQ(security.currentContext(), c.activeInside) << c.name;
            EXPECT_EQ(security.executingContext(), c.executingInside) << c.name;
            EXPECT_EQ(security.m_activeScriptPlayer, c.movieInside) << c.name;
        }
        EXPECT_EQ(security.currentContext(), c.active) << c.name << ": the end";
        EXPECT_EQ(security.executingContext(), nullptr) << c.name << ": the end";
        EXPECT_EQ(security.m_activeScriptPlayer, nullptr) << c.name << ": the end";
    }
    security.m_currentContext = nullptr;
    security.m_noContextSubstitution = false;

    // Nested scopes restore in turn.
    {
        const StrictModeManager outer(player(), newer);
        {
            const StrictModeManager inner(player(), other);
            EXPECT_EQ(security.currentContext(), other);
            EXPECT_EQ(security.executingContext(), other);
        }
        EXPECT_EQ(security.currentContext(), newer);
        EXPECT_EQ(security.executingContext(), newer);
        EXPECT_EQ(security.m_activeScriptPlayer, &newerMovie);
    }
    EXPECT_EQ(security.currentContext(), nullptr);

    // An older-engine object's recorded context, and none for no object.
    ScriptObject* const object = ScriptObject::create(player(), 0);
    object->setSecurityContext(other);
    {
        const auto forObject = StrictModeManager::StrictModeManagerForObject(player(), object);
        EXPECT_EQ(security.currentContext(), other);
    }
    {
        const auto forNothing
            = StrictModeManager::StrictModeManagerForObject(player(), static_cast<ScriptObject*>(nullptr));
        EXPECT_FALSE(forNothing.entered());
    }
    EXPECT_EQ(security.currentContext(), nullptr);
}

TEST_F(SecurityScopesTest, FlagScopesSetTheirFlagAndPutTheOldOneBack)
{
    PlayerSecurity& security = player().security();
    SecurityContext* const active = contexts().make(kSandboxRemote, 9);
    ScriptPlayer movie;
    security.m_currentContext = active;
    security.m_activeScriptPlayer = &movie;
    {
        const ActiveScriptPlayerReset none(player());
        EXPECT_EQ(security.currentContext(), nullptr);
        EXPECT_EQ(security.m_activeScriptPlayer, nullptr);
    }
    EXPECT_EQ(security.currentContext(), active);
    EXPECT_EQ(security.m_activeScriptPlayer, &movie);
    security.m_currentContext = nullptr;
    security.m_activeScriptPlayer = nullptr;

    for (const bool before : {false, true}) {
        for (const bool inside : {false, true}) {
            security.setSecurityWarnings(before);
            security.setLocalSecurityDialogs(before);
            {
                const ScopedSecurityWarnings warnings(player(), inside);
                const ScopedLocalSecurityDialogs dialogs(player(), inside);
                EXPECT_EQ(security.securityWarnings(), inside);
                EXPECT_EQ(security.localSecurityDialogs(), inside);
            }
            EXPECT_EQ(security.securityWarnings(), before);
            EXPECT_EQ(security.localSecurityDialogs(), before);
        }
    }
    security.setSecurityWarnings(false);
    security.setLocalSecurityDialogs(true);

    // Player-UI work runs in the player's own context, in an action context of its own.
    const uint16_t depth = player().scriptRun().actionContextDepth;
    {
        const PlayerUiActionScope ui(player());
        EXPECT_EQ(security.currentContext(), table().getPlayerUiContext());
        EXPECT_EQ(player().scriptRun().actionContextDepth, depth + 1);
        EXPECT_NE(player().scriptRun().actionContext(), nullptr);
    }
    EXPECT_EQ(security.currentContext(), nullptr);
    EXPECT_EQ(player().scriptRun().actionContextDepth, depth);
}

// What the completion of a pending decision saw.
struct Completed {
    std::vector<std::string> calls;
};
Completed* g_completed = nullptr;

void recordCompletion(SecurityCallbackData& request, int32_t result)
{
    g_completed->calls.push_back(request.m_requesterUrl + " -> " + request.m_targetUrl + " " + std::to_string(result));
}

TEST_F(SecurityScopesTest, APendingDecisionCompletesOnceAndIsFreedAlsoAfterShutdownBegan)
{
    Completed completed;
    g_completed = &completed;
    SecurityContext* const requester = contexts().make(kSandboxRemote, 9);
    ScriptPlayer movie;
    struct Case {
        const char* name;
        int32_t result;
        bool shuttingDown;
        std::vector<std::string> calls;
        std::vector<std::string> hooked;
    };
    const Case cases[] = {
        {"allowed", 1, false, {"http://a.example/m.swf -> http://b.example/d 1"}, {}},
        {"refused", 0, false, {"http://a.example/m.swf -> http://b.example/d 0"}, {"http://b.example/d?x _self"}},
        {"after shutdown began", 1, true, {}, {}},
        {"refused after shutdown began", 0, true, {}, {}},
    };
    for (const Case& c : cases) {
        completed.calls.clear();
        player().m_hooked.clear();
        player().m_shuttingDown = c.shuttingDown;
        auto* const request
            = new SecurityCallbackData(player(), requester, &recordCompletion, "http://a.example/m.swf",
                                       "http://b.example/d", "http://b.example/d?x", "_self", 2, true, false);
        EXPECT_TRUE(request->m_logReasons) << "the one flag made set";
        EXPECT_EQ(request->m_value, 2);
        EXPECT_TRUE(request->m_flags[0]);
        // Handles the record holds are released with it (the sanitizer sees the frees).
        request->m_playerHandles[0] = movie.getHandle();
        EXPECT_EQ(movie.getHandle()->references(), 2);
        request->complete(c.result);
        EXPECT_EQ(movie.getHandle()->references(), 1) << c.name;
        EXPECT_EQ(completed.calls, c.calls) << c.name;
        EXPECT_EQ(player().m_hooked, c.hooked) << c.name;
    }
    player().m_shuttingDown = false;
    g_completed = nullptr;
}

// An object a record owns, counting its deletions.
struct Held {
    explicit Held(int& deletions)
        : deletions(deletions)
    {
    }
    ~Held() { ++deletions; }
    int& deletions;
};
std::unique_ptr<Held> g_taken;

TEST_F(SecurityScopesTest, AnObjectTheRecordOwnsGoesWithItUnlessTheCompletionTakesIt)
{
    SecurityContext* const requester = contexts().make(kSandboxRemote, 9);
    struct Case {
        const char* name;
        bool shuttingDown;
        bool decided;
        int deletedWithTheRecord;
    };
    const Case cases[] = {
        {"taken by the completion", false, true, 0},
        {"decided after shutdown began", true, true, 1},
        {"dropped undecided", false, false, 1},
    };
    for (const Case& c : cases) {
        int deletions = 0;
        player().m_shuttingDown = c.shuttingDown;
        auto* const request = new SecurityCallbackData(
            player(), requester, [](SecurityCallbackData& record, int32_t) { g_taken = record.takeRelated<Held>(); },
            "http://a.example/m.swf", "http://b.example/d", "", "", 2, true, false);
        request->holdRelated(std::make_unique<Held>(deletions));
        if (c.decided)
            request->complete(1);
        else
            delete request;
        EXPECT_EQ(deletions, c.deletedWithTheRecord) << c.name;
        g_taken.reset();
        EXPECT_EQ(deletions, 1) << c.name << ": deleted once";
    }
    player().m_shuttingDown = false;
}

} // namespace
} // namespace vello::test
