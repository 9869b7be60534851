// The system's notice of network changes: a route socket subscribed to the kernel's
// link and address groups, which the main thread polls once a frame, and the question
// whether the interface a socket is bound to can still carry it.
#pragma once

#include "platform/Socket.h"

namespace platform {

class PlatformNetworkDetector {
public:
    PlatformNetworkDetector() = default;
    ~PlatformNetworkDetector();
    PlatformNetworkDetector(const PlatformNetworkDetector&) = delete;
    PlatformNetworkDetector& operator=(const PlatformNetworkDetector&) = delete;

    // Opens the route socket; false when the system refuses it (no notices then).
    bool startMonitoring();
    bool isMonitoring() const { return m_socket >= 0; }
    // Drains the notices that arrived, without waiting: true when a link or an address
    // changed since the last poll.
    bool poll();

    // Whether `localAddress` is still an address of an interface that is up.
    static bool isInterfaceUsable(const SocketStorage& localAddress);

private:
    int m_socket = -1;
};

} // namespace platform
