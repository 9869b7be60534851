// The select layer over pipes and 127.0.0.1 sockets: the numbering of members with and
// without a descriptor, one report per wait in list order, an event drained one signal
// per wait, the time-out of an empty wait, and a wait that a signal handler interrupts.

#include "net/sockets/SelectLayer.h"

#include "net/sockets/PrimitiveSockets.h"
#include "net/sockets/tests/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace vello {
namespace {

using test::LoopbackServer;

// Links the members into the wait set in the given order.
void link(CoreSelect& select, std::initializer_list<CoreSelectEventBase*> members)
{
    CoreSelectEventBase* previous = nullptr;
    for (CoreSelectEventBase* member : members) {
        (previous ? previous->next : select.first) = member;
        previous = member;
    }
    if (previous)
        previous->next = nullptr;
}

// A TCP socket connected to a server that writes `bytes` and keeps the connection open
// until the test ends.
class ReadableSocket {
public:
    explicit ReadableSocket(const std::string& bytes)
    {
        m_server.serve(1, [this, bytes](int connection) {
            LoopbackServer::sendAll(connection, bytes);
            LoopbackServer::waitReadable(connection, 10'000);
        });
        EXPECT_TRUE(m_socket.connect("127.0.0.1", m_server.port(), false));
    }
    ~ReadableSocket() { m_socket.close(); }
    PlatformPrimitiveSocketTCP& socket() { return m_socket; }

private:
    LoopbackServer m_server;
    PlatformPrimitiveSocketTCP m_socket;
};

TEST(SelectLayerTest, MembersAreNumberedInListOrderAndOneIsReportedPerWait)
{
    struct Case {
        const char* name;
        bool signalEvent;
        bool bindSocket;
        std::vector<int> waits;
    };
    // A (event), B (socket member without a socket), C (socket member with a readable
    // socket): A is 1, B and C are 2.
    const Case cases[] = {
        {"a ready socket after an unbound member", false, true, {2, 0}},
        {"a signalled event before a readable socket", true, true, {1, 2}},
        {"an unbound member takes no part", false, false, {0}},
    };
    for (const Case& c : cases) {
        ReadableSocket readable("x");
        PlatformSelectEvent a;
        PlatformSelectSocket b;
        PlatformSelectSocket cMember;
        if (c.bindSocket)
            cMember.setSocket(&readable.socket());
        ASSERT_TRUE(LoopbackServer::waitReadable(readable.socket().descriptor(), 5'000)) << c.name;
        if (c.signalEvent) {
            ASSERT_TRUE(a.signal());
        }
        PlatformSelect select;
        link(select, {&a, &b, &cMember});
        std::vector<int> results;
        for (size_t i = 0; i < c.waits.size(); ++i) {
            bool error = true;
            results.push_back(select.wait(0, error));
            EXPECT_FALSE(error) << c.name;
            // The socket stays readable until read.
            if (results.back() == cMember.number && results.back() != 0) {
                char byte;
                readable.socket().receive(&byte, 1);
            }
        }
        EXPECT_EQ(results, c.waits) << c.name;
        EXPECT_EQ(a.number, 1) << c.name;
        EXPECT_EQ(b.number, 2) << c.name;
        EXPECT_EQ(cMember.number, 2) << c.name;
    }
}

TEST(SelectLayerTest, AnEventSignalledThreeTimesIsReportedByThreeWaits)
{
    PlatformSelectEvent event;
    ASSERT_GT(event.readEnd(), 0);
    PlatformSelect select;
    link(select, {&event});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(event.signal());
    bool error = true;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(select.wait(1'000, error), 1) << i;
        EXPECT_FALSE(error) << i;
    }
    EXPECT_EQ(select.wait(0, error), 0) << "drained";
    EXPECT_FALSE(error);
}

TEST(SelectLayerTest, AnEmptyWaitTimesOutWithoutAnError)
{
    PlatformSelectEvent event;
    PlatformSelect select;
    link(select, {&event});
    const auto start = std::chrono::steady_clock::now();
    bool error = true;
    EXPECT_EQ(select.wait(120, error), 0);
    EXPECT_FALSE(error);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(110));
}

std::atomic<int> g_interruptions{0};

void countInterruption(int)
{
    g_interruptions.fetch_add(1);
}

TEST(SelectLayerTest, AWaitInterruptedByASignalHandlerGoesOn)
{
    struct sigaction action = {};
    action.sa_handler = &countInterruption;
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    g_interruptions = 0;

    PlatformSelectEvent event;
    PlatformSelect select;
    link(select, {&event});
    std::atomic<bool> waiting{false};
    int result = -1;
    bool error = true;
    std::thread waiter([&] {
        waiting.store(true);
        result = select.wait(10'000, error);
    });
    while (!waiting.load())
        std::this_thread::yield();
    for (int i = 0; i < 200 && g_interruptions.load() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pthread_kill(waiter.native_handle(), SIGUSR2);
    }
    event.signal();
    waiter.join();
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_GE(g_interruptions.load(), 3);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(error);
}

TEST(SelectLayerTest, SocketMembersFollowTheirSocket)
{
    PlatformPrimitiveSocketUDP udp;
    PlatformSelectSocket member;
    EXPECT_EQ(member.waitDescriptor(), -1);
    member.setSocket(&udp);
    EXPECT_EQ(member.waitDescriptor(), -1) << "a closed socket takes no part";
    ASSERT_TRUE(udp.open(platform::kFamilyIpv4));
    EXPECT_EQ(member.waitDescriptor(), udp.descriptor());
    EXPECT_FALSE(member.isEvent());
    EXPECT_FALSE(member.signal());
    EXPECT_TRUE(member.onReady());
}

} // namespace
} // namespace vello
