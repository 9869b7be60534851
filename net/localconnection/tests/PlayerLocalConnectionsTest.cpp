// A player's two managers: made on first need and kept by the player, serviced in its
// frames (the shared one first), read by its frame planner, destroyed with it.
#include "net/localconnection/OsXLocalConnectionManager.h"

#include "player/core/tests/ScriptTestPlayer.h"
#include "player/host/FramePacing.h"
#include "player/host/FrameTick.h"
#include "platform/Process.h"
#include "platform/SharedSegment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vello;

namespace {

struct Listener {
    std::vector<std::string> received;
    std::vector<bool> statuses;
};

class Connection final : public LocalConnection {
public:
    Connection(Listener& listener, const char* name) : LocalConnection(0), m_listener(listener), m_name(name) {}
    const void* getScriptObject() const override { return &m_listener; }
    const char* getName() const override { return m_name.c_str(); }
    char getVersionChar() const override { return '3'; }
    int securitySandboxType() const override { return 0; }
    void deliver(const uint8_t* body, size_t length, LocalFileFailure&) override
    {
        m_listener.received.emplace_back(reinterpret_cast<const char*>(body), length);
    }

private:
    Listener& m_listener;
    std::string m_name;
};

class Message final : public MsgQueueItem {
public:
    Message(Listener& sender, const std::string& target) : m_sender(sender)
    {
        m_body = {'\x02', char(target.size() >> 8), char(target.size())};
        m_body += target;
        m_version = 3;
        m_senderSwfVersion = 10;
    }
    const void* getScriptObject() const override { return &m_sender; }
    size_t getLength() const override { return m_body.size(); }
    const uint8_t* getBody() const override { return reinterpret_cast<const uint8_t*>(m_body.data()); }
    void dispatchStatus(bool delivered) override { m_sender.statuses.push_back(delivered); }

private:
    Listener& m_sender;
    std::string m_body;
};

class PlayerLocalConnectionsTest : public test::ScriptPlayerTest {
protected:
    PlayerLocalConnectionsTest()
    {
        const uint32_t pid = uint32_t(platform::currentProcessId());
        m_name = {int32_t(0x40000000u | ((pid & 0x3FFFFFu) << 8) | 0x20u), "tarmo-plc-test-" + std::to_string(pid)};
        // Both kinds on one mailbox, so that the order of their service shows.
        LcdMailboxSetting setting {m_name, m_name};
        setLcdMailboxSetting(&setting);
    }
    ~PlayerLocalConnectionsTest() override
    {
        player().m_services.m_localConnections.reset();
        player().m_services.m_localConnections2.reset();
        setLcdMailboxSetting(nullptr);
        const int id = platform::sharedSegmentGet(m_name.key, 0, false, 0);
        if (id != -1)
            platform::sharedSegmentRemove(id);
        platform::NamedSemaphore::unlink(m_name.semaphore);
    }

    LcdMailboxName m_name;
};

} // namespace

TEST_F(PlayerLocalConnectionsTest, ManagersAreMadeOnNeedAndTheSharedOneIsServicedFirst)
{
    EXPECT_EQ(LocalConnectionManager::getManager(player(), false, false), nullptr);
    LocalConnectionManager* const shared = LocalConnectionManager::getManager(player(), false, true);
    LocalConnectionManager* const perUser = LocalConnectionManager::getManager(player(), true, true);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(perUser, nullptr);
    EXPECT_NE(shared, perUser);
    EXPECT_EQ(LocalConnectionManager::getManager(player(), false, false), shared);
    EXPECT_FALSE(player().framePacing().hasListeningLocalConnections());
    EXPECT_FALSE(player().framePacing().hasSendingLocalConnections());

    Listener listener;
    Listener sender;
    ASSERT_TRUE(shared->addConnection(std::make_unique<Connection>(listener, "rx")));
    EXPECT_TRUE(player().framePacing().hasListeningLocalConnections());
    // The per-user manager's queue does not make the planner hurry.
    ASSERT_TRUE(perUser->queueMessage(std::make_unique<Message>(sender, "rx")));
    EXPECT_FALSE(player().framePacing().hasSendingLocalConnections());

    // The activity stamp is the process timer, which a just-started process reads as 0:
    // a stamp below any reading shows whether a delivery wrote it.
    auto& activity = player().pacing().m_pacer->m_lastLocalConnectionActivity;
    activity.store(-1.0);
    // The shared manager looks at the slot before the per-user one posts into it.
    player().frameTick().doPlay();
    EXPECT_EQ(sender.statuses, std::vector<bool>({true}));
    EXPECT_TRUE(listener.received.empty());
    player().frameTick().doPlay();
    EXPECT_EQ(listener.received.size(), 1u);
    EXPECT_GE(activity.load(), 0.0);

    ASSERT_TRUE(shared->queueMessage(std::make_unique<Message>(sender, "rx")));
    EXPECT_TRUE(player().framePacing().hasSendingLocalConnections());
}
