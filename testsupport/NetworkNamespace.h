// Runs a test body in a network namespace of its own, so that multicast can be tried
// without touching the host's interfaces: a forked child unshares a user and a network
// namespace, maps itself to root there, brings `lo` up with multicast and routes the
// IPv4 multicast range through it with `ip`, then runs the body. The system's loopback
// device does not hear its own IPv6 multicast, so IPv6 groups take a pair of virtual
// links, `mc0` (address kIpv6Local, the IPv6 multicast prefix routed through it) and its
// peer `mc1`: datagrams sent on `mc0` loop back to the members of this host. The body answers an empty text for success or what went wrong. Where the kernel
// or the machine refuses the namespace, the outcome is a skip carrying the refusal.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vello::test {

// The IPv6 address of this host in the namespace, on `mc0`.
constexpr const char* kIpv6Local = "fd00::1";

struct NamespaceOutcome {
    bool skipped = false;
    bool passed = false;
    std::string message;
};

namespace detail {

inline bool writeProcFile(const char* path, const std::string& text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, text.data(), text.size()) == ssize_t(text.size());
    ::close(descriptor);
    return written;
}

// The namespace's set-up in the child; empty on success, else the refusal.
inline std::string enterMulticastNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")
        || !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return std::string("identity map: ") + std::strerror(errno);
    // Fixed commands: nothing of the test's input reaches the shell.
    const char* commands[] = {
        "ip link set lo up multicast on",
        "ip route add 224.0.0.0/4 dev lo",
        "ip link add mc0 type veth peer name mc1",
        "ip link set mc1 up",
        "ip link set mc0 up multicast on",
        "ip -6 addr add fd00::1/64 dev mc0 nodad",
        "ip -6 route add ff00::/8 dev mc0",
    };
    for (const char* command : commands) {
        const std::string quiet = std::string(command) + " >/dev/null 2>&1";
        if (std::system(quiet.c_str()) != 0)
            return std::string("'") + command + "' failed";
    }
    return std::string();
}

} // namespace detail

inline NamespaceOutcome runInMulticastNamespace(const std::function<std::string()>& body)
{
    NamespaceOutcome outcome;
    int ends[2];
    if (::pipe(ends) != 0) {
        outcome.message = "no pipe";
        return outcome;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        outcome.message = "no fork";
        return outcome;
    }
    if (child == 0) {
        ::close(ends[0]);
        std::string refusal = detail::enterMulticastNamespace();
        int code = 0;
        std::string message;
        if (!refusal.empty()) {
            code = 2;
            message = refusal;
        } else {
            message = body();
            code = message.empty() ? 0 : 1;
        }
        [[maybe_unused]] const ssize_t written = ::write(ends[1], message.data(), message.size());
        ::close(ends[1]);
        ::_exit(code);
    }
    ::close(ends[1]);
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            outcome.message.append(buffer, size_t(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.skipped = code == 2;
    outcome.passed = code == 0;
    if (code == -1)
        outcome.message = "the child ended abnormally";
    return outcome;
}

} // namespace vello::test
