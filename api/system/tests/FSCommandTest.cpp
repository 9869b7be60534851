// fscommand over both real libraries: the commands that need no permission, the host
// scripting check with its refusal, the request it queues and the queue passing it over.
#include "api/system/FSCommandClass.h"
#include "testsupport/PlayerApiTest.h"

#include "player/host/UrlRequests.h"

#include "vm/core/String.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class FSCommandTest : public PlayerApiTest {
protected:
    FSCommandClass* fsCommand() { return dynamic_cast<FSCommandClass*>(toplevel->getPlayerClass(pg::cid::FSCommand)); }
    // The queued requests as "url|target" ("url" alone without a target), in order.
    std::vector<std::string> queued()
    {
        std::vector<std::string> out;
        for (vello::URLRequest* r = player.urlRequests().queueHead(); r; r = r->next)
            out.push_back(r->url + (r->hasTarget ? "|" + r->target : ""));
        return out;
    }
    ExceptionRecord* call(PlayerCodeContext* code, const char* command, String* args)
    {
        return core.callInFrame(code, [&] { fsCommand()->_fscommand(command ? str(command) : nullptr, args); });
    }
};

TEST_F(FSCommandTest, CommandsArePostedAfterTheirChecks)
{
    ASSERT_NE(fsCommand(), nullptr);
    EXPECT_EQ(errorIdOf(call(movieContext, nullptr, str(""))), 2007);
    EXPECT_EQ(call(movieContext, "quit", str("")), nullptr) << "needs no permission";
    EXPECT_EQ(queued(), (std::vector<std::string>{"FSCommand:quit|"})) << "the default argument: an empty target";
    player.urlRequests().processUrlRequests(false);
    EXPECT_TRUE(player.hostCommands.empty()) << "the queue passes it over";
    EXPECT_EQ(call(movieContext, "Quit", str("a")), nullptr) << "checked: remote content may script the host here";
    EXPECT_EQ(call(movieContext, "foo", nullptr), nullptr);
    EXPECT_EQ(queued(), (std::vector<std::string>{"FSCommand:Quit|a", "FSCommand:foo"}));
    for (vello::URLRequest* r = player.urlRequests().queueHead(); r; r = r->next)
        EXPECT_EQ(r->securityContext(), &context);

    player.urlRequests().processUrlRequests(false);
    EXPECT_TRUE(queued().empty()) << "the queue runs them";
    EXPECT_TRUE(player.hostCommands.empty()) << "and passes them over";

    vello::test::TestSecurityContexts contexts(player);
    auto* localFile = new (gc()) PlayerCodeContext(libraryEnv, toplevel, contexts.make(vello::kSandboxLocalWithFile, 10, "movie", movie->getHandle()));
    ExceptionRecord* refused = call(localFile, "foo", str("x"));
    ASSERT_EQ(errorIdOf(refused), 2149);
    auto* error = dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(refused->atom()));
    const std::string message = coretest::text(core.atomToString(error->m_slots.message));
    EXPECT_NE(message.find("cannot make fscommand calls to <unknown>"), std::string::npos) << message;
    EXPECT_EQ(call(localFile, "quit", str("")), nullptr) << "the five pass every sandbox";
}

} // namespace
} // namespace ovrik::test
