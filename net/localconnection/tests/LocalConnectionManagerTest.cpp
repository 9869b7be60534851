// Two managers, as two players of one process would hold, on a mailbox of the test's own
// names: connections, the queue, one message in and one out per frame, the sender's status.
#include "net/localconnection/OsXLocalConnectionManager.h"

#include "platform/Process.h"
#include "platform/SharedSegment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vello;

namespace {

class CountingHost final : public LocalConnectionHost {
public:
    void reapZeroCountTable() override { ++reaps; }
    void collectFully() override { ++collections; }
    void handleLocalFileFailure(const LocalFileFailure&) override { ++failures; }
    void noteLocalConnectionActivity() override { ++activity; }
    int reaps = 0;
    int collections = 0;
    int failures = 0;
    int activity = 0;
};

// A script object stand-in: a connection or message refers to it; `alive` false is a
// collected object.
struct Object {
    bool alive = true;
    std::vector<std::string> received;
    std::vector<bool> statuses;
};

class TestConnection final : public LocalConnection {
public:
    TestConnection(Object& object, std::string name) : LocalConnection(0), m_object(object), m_name(std::move(name)) {}
    const void* getScriptObject() const override { return m_object.alive ? &m_object : nullptr; }
    const char* getName() const override { return m_name.c_str(); }
    char getVersionChar() const override { return '3'; }
    int securitySandboxType() const override { return 0; }
    void deliver(const uint8_t* body, size_t length, LocalFileFailure&) override
    {
        m_object.received.emplace_back(reinterpret_cast<const char*>(body), length);
    }

private:
    Object& m_object;
    std::string m_name;
};

std::string bodyFor(const std::string& target, const std::string& payload)
{
    std::string body = {'\x02', char(target.size() >> 8), char(target.size())};
    return body + target + payload;
}

class TestMessage final : public MsgQueueItem {
public:
    TestMessage(Object& sender, std::string body) : m_sender(sender), m_body(std::move(body))
    {
        m_version = 3;
        m_senderSwfVersion = 10;
    }
    const void* getScriptObject() const override { return &m_sender; }
    size_t getLength() const override { return m_body.size(); }
    const uint8_t* getBody() const override { return reinterpret_cast<const uint8_t*>(m_body.data()); }
    void dispatchStatus(bool delivered) override { m_sender.statuses.push_back(delivered); }

private:
    Object& m_sender;
    std::string m_body;
};

class LocalConnectionManagerTest : public ::testing::Test {
protected:
    LocalConnectionManagerTest()
    {
        const uint32_t pid = uint32_t(platform::currentProcessId());
        m_name = {int32_t(0x40000000u | ((pid & 0x3FFFFFu) << 8) | 0x10u), "tarmo-lcm-test-" + std::to_string(pid)};
        LcdMailboxSetting setting {m_name, m_name};
        setLcdMailboxSetting(&setting);
        sender = std::make_unique<OsXLocalConnectionManager>(senderHost, false);
        receiver = std::make_unique<OsXLocalConnectionManager>(receiverHost, false);
    }
    ~LocalConnectionManagerTest() override
    {
        sender.reset();
        receiver.reset();
        setLcdMailboxSetting(nullptr);
        const int id = platform::sharedSegmentGet(m_name.key, 0, false, 0);
        if (id != -1)
            platform::sharedSegmentRemove(id);
        platform::NamedSemaphore::unlink(m_name.semaphore);
    }
    void frame()
    {
        sender->service();
        receiver->service();
    }
    void queue(Object& from, const std::string& target, const std::string& payload)
    {
        ASSERT_TRUE(sender->queueMessage(std::make_unique<TestMessage>(from, bodyFor(target, payload))));
    }

    LcdMailboxName m_name;
    CountingHost senderHost;
    CountingHost receiverHost;
    std::unique_ptr<OsXLocalConnectionManager> sender;
    std::unique_ptr<OsXLocalConnectionManager> receiver;
};

} // namespace

TEST_F(LocalConnectionManagerTest, OneRegistrationPerObjectAndPerName)
{
    ASSERT_TRUE(sender->hasMailbox());
    Object a;
    Object b;
    EXPECT_TRUE(receiver->addConnection(std::make_unique<TestConnection>(a, "rx")));
    EXPECT_FALSE(receiver->addConnection(std::make_unique<TestConnection>(a, "other")));
    // Another player's object cannot take the name; the manager retried after a reap and
    // after a full collection.
    EXPECT_FALSE(sender->addConnection(std::make_unique<TestConnection>(b, "RX")));
    EXPECT_EQ(senderHost.reaps, 1);
    EXPECT_EQ(senderHost.collections, 1);
    EXPECT_EQ(sender->getListenerVersionLocked("rx", 0), 3);

    EXPECT_TRUE(receiver->removeConnection(&a));
    EXPECT_FALSE(receiver->removeConnection(&a));
    EXPECT_EQ(sender->getListenerVersionLocked("rx", 0), 0);
}

TEST_F(LocalConnectionManagerTest, CollectedListenerLosesItsNameOnTheNextFrame)
{
    Object a;
    Object b;
    ASSERT_TRUE(receiver->addConnection(std::make_unique<TestConnection>(a, "rx")));
    a.alive = false;
    EXPECT_EQ(sender->getListenerVersionLocked("rx", 0), 3);
    frame();
    EXPECT_EQ(sender->getListenerVersionLocked("rx", 0), 0);
    EXPECT_FALSE(receiver->hasConnections());
    EXPECT_TRUE(sender->addConnection(std::make_unique<TestConnection>(b, "rx")));
    EXPECT_EQ(senderHost.reaps, 0);
}

TEST_F(LocalConnectionManagerTest, QueuePostsOnePerFrameAndWaitsWhileTheSlotIsTaken)
{
    Object listener;
    Object from;
    ASSERT_TRUE(receiver->addConnection(std::make_unique<TestConnection>(listener, "rx")));
    queue(from, "rx", "1");
    queue(from, "rx", "2");
    queue(from, "rx", "3");

    // Only the sender runs: its first message fills the slot, the next waits.
    sender->service();
    sender->service();
    EXPECT_EQ(from.statuses, std::vector<bool>({true}));
    EXPECT_TRUE(listener.received.empty());

    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(listener.received,
              std::vector<std::string>({bodyFor("rx", "1"), bodyFor("rx", "2"), bodyFor("rx", "3")}));
    EXPECT_EQ(from.statuses, std::vector<bool>({true, true, true}));
    EXPECT_FALSE(sender->hasQueuedMessages());
    EXPECT_GT(receiverHost.activity, 0);
}

TEST_F(LocalConnectionManagerTest, MessageNobodyAcceptsGivesOneErrorStatus)
{
    Object from;
    queue(from, "nobody", "x");
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(from.statuses, std::vector<bool>({false}));
    EXPECT_EQ(senderHost.activity, 1);

    // A message larger than the slot is not queued.
    EXPECT_FALSE(sender->queueMessage(std::make_unique<TestMessage>(from, bodyFor("rx", std::string(40960, 'z')))));
}
