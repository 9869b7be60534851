// The connection core's own lists: the remoting packets with the remoting flag, the
// records other threads queue and the key a status record takes, a closed group's
// records detached, and what close-down does to the streams, packets and records it
// still holds.
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace vello;
using namespace vello::rtmptest;

struct PacketLog {
    int closed = 0;
    int deleted = 0;
};

class CountingPacket : public RemotingPacket {
public:
    explicit CountingPacket(PacketLog& log)
        : m_log(log)
    {
    }
    ~CountingPacket() override { ++m_log.deleted; }
    void close() override { ++m_log.closed; }

private:
    PacketLog& m_log;
};

TEST(NetConnectionCore, TheLastRemotingPacketRemovedClearsTheRemotingFlag)
{
    TestHost host;
    PacketLog log;
    NetConnection connection(host);
    connection.setRemoting(true);
    auto* const first = new CountingPacket(log);
    auto* const second = new CountingPacket(log);
    connection.pushRemotingPacket(first);
    connection.pushRemotingPacket(second);
    EXPECT_EQ(connection.openRemotingPacket(), second) << "the newest packet is the open one";
    EXPECT_TRUE(connection.hasRemotingPacket(first));

    connection.removeRemotingPacket(second);
    EXPECT_TRUE(connection.isRemoting());
    EXPECT_FALSE(connection.hasRemotingPacket(second));
    connection.removeRemotingPacket(second);
    EXPECT_TRUE(connection.isRemoting()) << "a packet not on the list changes nothing";
    delete second;

    connection.closeRemotingPackets();
    EXPECT_EQ(log.closed, 1);
    connection.removeRemotingPacket(first);
    delete first;
    EXPECT_FALSE(connection.isRemoting());
    EXPECT_EQ(connection.openRemotingPacket(), nullptr);
}

TEST(NetConnectionCore, AStatusRecordTakesItsKeyFromTheCode)
{
    TestHost host;
    NetConnection connection(host);
    const uintptr_t value = 0x1234;
    struct Case {
        const char* code;
        const uintptr_t* value;
        const char* key;
    };
    const Case cases[] = {
        {"NetStream.Play.Start", &value, "stream"},
        {"netstream.play.stop", &value, "stream"},
        {"NetGroup.Connect.Success", &value, "group"},
        {"NetConnection.Connect.Success", nullptr, nullptr},
    };
    for (const Case& c : cases)
        connection.queueStatusEvent(c.code, "status", c.value);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::unique_ptr<ConnectionEvent> event = connection.takeEvent();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->m_kind, 10);
        EXPECT_EQ(event->m_connection, &connection);
        EXPECT_EQ(event->m_code, c.code);
        EXPECT_EQ(event->m_level, "status");
        EXPECT_STREQ(event->m_key ? event->m_key : "(none)", c.key ? c.key : "(none)");
        EXPECT_EQ(event->m_value, c.value ? value : 0u);
    }
    EXPECT_EQ(connection.takeEvent(), nullptr);
}

TEST(NetConnectionCore, RecordsQueuedFromOtherThreadsArriveInOrder)
{
    TestHost host;
    NetConnection connection(host);
    std::thread first([&] {
        for (int i = 0; i < 200; ++i)
            connection.queueStatusEvent(("a" + std::to_string(i)).c_str(), "status", nullptr);
    });
    std::thread second([&] {
        for (int i = 0; i < 200; ++i)
            connection.queueStatusEvent(("b" + std::to_string(i)).c_str(), "status", nullptr);
    });
    first.join();
    second.join();
    int nextA = 0, nextB = 0;
    while (std::unique_ptr<ConnectionEvent> event = connection.takeEvent()) {
        int& next = event->m_code[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(event->m_code.substr(1), std::to_string(next));
        ++next;
    }
    EXPECT_EQ(nextA, 200);
    EXPECT_EQ(nextB, 200);
}

TEST(NetConnectionCore, AClosedGroupsQueuedRecordsNoLongerNameIt)
{
    TestHost host;
    NetConnection connection(host);
    int closed = 0;
    int other = 0;
    for (void* group : {static_cast<void*>(&closed), static_cast<void*>(&other), static_cast<void*>(&closed)}) {
        auto event = std::make_unique<ConnectionEvent>();
        event->m_kind = 4;
        event->m_group = group;
        connection.queueEvent(std::move(event));
    }
    connection.detachGroupEvents(&closed);
    connection.detachGroupEvents(nullptr);
    std::vector<void*> named;
    while (std::unique_ptr<ConnectionEvent> event = connection.takeEvent())
        named.push_back(event->m_group);
    EXPECT_EQ(named, (std::vector<void*>{nullptr, &other, nullptr})) << "kept in order, only the closed one's cleared";
}

TEST(NetConnectionCore, CloseDownDeletesTheStreamsPacketsAndRecordsItHolds)
{
    TestHost host;
    PacketLog log;
    auto connection = std::make_unique<NetConnection>(host);
    TestStream stream(*connection);
    connection->attachStream(&stream);
    connection->setRemoting(true);
    connection->pushRemotingPacket(new CountingPacket(log));
    connection->pushRemotingPacket(new CountingPacket(log));
    connection->queueStatusEvent("NetStream.Play.Start", "status", nullptr);
    connection->postStatusCode("NetConnection.Connect.NetworkChange");
    connection->close();
    EXPECT_EQ(stream.events(), (std::vector<std::string>{"deleted"}));
    EXPECT_TRUE(connection->streams().empty());
    EXPECT_EQ(log.deleted, 2);
    EXPECT_EQ(log.closed, 0) << "close-down deletes the packets; closing them is close's";
    EXPECT_EQ(connection->takeEvent(), nullptr);
    EXPECT_TRUE(connection->takeStatusCodes().empty());
    EXPECT_EQ(connection->transport(), nullptr);
    connection.reset();
    EXPECT_EQ(stream.events().size(), 1u) << "close-down acts once";
}

} // namespace
