// The network detector in a user and network namespace of the test's own (a forked
// child, so the machine's network is never touched): 10.9.0.1 is added there and a
// holding peer listens on it, another peer on 127.0.0.1. An added address is one
// change; with 10.9.0.1 deleted the connection to it hears the change and closes, the
// one on 127.0.0.1 stays. Skipped, with the kernel's refusal printed, where the
// namespace or its addresses cannot be made.
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "platform/NetworkDetector.h"
#include "testsupport/Eventually.h"
#include "testsupport/RtmpTestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace vello;
using testsupport::eventually;

// Accepts connections on an address and holds them open, reading what comes.
class HoldingPeer {
public:
    explicit HoldingPeer(const char* address)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &bound.sin_addr);
        socklen_t length = sizeof bound;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            return;
        m_port = ntohs(bound.sin_port);
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            char buffer[4096];
            while (::recv(connection, buffer, sizeof buffer, 0) > 0)
                m_received += 1;
            ::close(connection);
        });
    }
    ~HoldingPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_thread.joinable())
            m_thread.detach();
    }
    int port() const { return m_port; }
    bool heardSomething() const { return m_received.load() > 0; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_received{0};
    std::thread m_thread;
};

class InterfaceHost : public rtmptest::TestHost {
public:
    bool isInterfaceUsable(const platform::SocketStorage& address) override
    {
        return platform::PlatformNetworkDetector::isInterfaceUsable(address);
    }
};

bool writeFile(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return bool(out.flush());
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

ConnectOptions noOptions()
{
    return ConnectOptions::read([](void*, const char*) { return OptionValue{}; }, nullptr);
}

// The child's whole run: "ok", "skip: why", or the failures, one a line.
std::string runInNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("skip: unshare: ") + std::strerror(errno);
    if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "skip: the namespace's id maps were refused";
    if (!run("ip link set lo up"))
        return "skip: ip cannot set up the loopback interface";
    // A dummy interface where the kernel has the type, else the loopback interface.
    std::string device = "t0";
    if (!run("ip link add t0 type dummy") || !run("ip link set t0 up"))
        device = "lo";
    if (!run("ip addr add 10.9.0.1/32 dev " + device))
        return "skip: ip cannot add 10.9.0.1";

    std::ostringstream failures;
    const auto check = [&](bool condition, const char* what) {
        if (!condition)
            failures << what << "\n";
    };
    HoldingPeer remotePeer("10.9.0.1");
    test::RtmpTestPeer localPeer({}, SIZE_MAX, false);
    if (remotePeer.port() == 0 || localPeer.port() == 0)
        return "peers could not listen";
    platform::PlatformNetworkDetector detector;
    if (!detector.startMonitoring())
        return std::string("skip: the route socket was refused: ") + std::strerror(errno);

    InterfaceHost host;
    {
        NetConnection remote(host);
        NetConnection local(host);
        NetConnectionIO& remoteTransport = *remote.transport();
        NetConnectionIO& localTransport = *local.transport();
        check(remoteTransport.connectWithOptions("10.9.0.1", remotePeer.port(), kProtocolRtmp, noOptions()),
              "the connect to 10.9.0.1 started");
        check(localTransport.connectWithOptions("127.0.0.1", localPeer.port(), kProtocolRtmp, noOptions()),
              "the connect to 127.0.0.1 started");
        check(eventually([&] { return remotePeer.heardSomething() && localPeer.received().size() >= 1537; }),
              "both peers heard the handshake");
        detector.poll();

        int changes = 0;
        const auto pollFor = [&](int milliseconds) {
            eventually([&] {
                if (detector.poll()) {
                    ++changes;
                    remoteTransport.onNetworkChange();
                    localTransport.onNetworkChange();
                }
                return false;
            }, milliseconds);
        };
        check(run("ip addr add 10.9.0.2/32 dev " + device), "10.9.0.2 added");
        pollFor(300);
        check(changes == 1, "an added address is one change");
        check(host.statuses().size() == 2, "each connection heard NetConnection.Connect.NetworkChange");
        check(remoteTransport.isOpen() && localTransport.isOpen(), "both connections survive an added address");

        check(run("ip addr del 10.9.0.1/32 dev " + device), "10.9.0.1 deleted");
        pollFor(300);
        check(changes >= 2, "a deleted address is a change");
        check(!remoteTransport.isOpen(), "the connection to the deleted address closes");
        check(localTransport.isOpen(), "the connection on 127.0.0.1 stays");
        check(eventually([&] { return remoteTransport.isIdle(); }), "the closed transport's threads end");
        const std::vector<std::string> statuses = host.statuses();
        check(!statuses.empty() && statuses.back() == "NetConnection.Connect.NetworkChange status",
              "the status code and level");
    }
    const std::string text = failures.str();
    return text.empty() ? "ok" : text;
}

TEST(NetworkChange, ADeletedAddressClosesItsConnectionAndLoopbackStays)
{
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        const std::string report = runInNamespace();
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "ok");
}

} // namespace
