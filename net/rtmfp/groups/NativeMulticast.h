// Native IP multicast for groups. A specifier may name multicast addresses; for each the
// controller asks the platform for a socket, members on one network announce their peer
// IDs through it (so they become neighbours without a server), and stream fragments may
// arrive by it. Every datagram is the plaintext option list, zero-padded to whole blocks
// and encrypted with AES-128-CBC under a zero IV, followed by the first 8 bytes of an
// HMAC-SHA-256 over the ciphertext: keys derived from the specifier, so only members that
// know it can read or forge one.
#pragma once

#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Sockaddr.h"

#include <cstdint>
#include <string>

namespace RTMFP {

class VelloGroupManager;
class VelloGroupsController;

// The platform's multicast sockets, implemented by the player side. Each call gets the
// controller and its adapter context first.
class IVelloGroupsControllerAdapter {
public:
    virtual ~IVelloGroupsControllerAdapter() = default;
    // A socket bound to the group's port and joined to the group (source-specific with a
    // source); its datagrams go to the controller's onMulticastDatagram with the index.
    // Negative when no socket was opened.
    virtual int openMulticastSocket(VelloGroupsController*, void*, const RTMFPUtil::Sockaddr* group,
                                    const RTMFPUtil::Sockaddr* source, int index)
    {
        return -1;
    }
    virtual void closeMulticastSocket(VelloGroupsController*, void*, int handle) {}
    virtual void sendMulticastDatagram(VelloGroupsController*, void*, const uint8_t* bytes, uint32_t length,
                                       const RTMFPUtil::Sockaddr* group)
    {
    }
};

// The datagram's plaintext options.
enum NativeMulticastOption : uint64_t {
    kNativeStreamName = 1,
    kNativeFragment = 13,
    kNativeAnnounce = 26,
    kNativeHint = 27,
    kNativeStreamAvailable = 33,
    kNativeSolicit = 42,
};

constexpr uint32_t kNativeDatagramMax = 8192;
constexpr uint32_t kNativeMacLength = 8;

// One multicast address of a group, with its source for source-specific multicast.
class VGNativeMulticastInterface : public RTMFPUtil::Object {
public:
    VGNativeMulticastInterface() = default;
    ~VGNativeMulticastInterface() override;

    // 6 bytes IPv4 address and port, 10 with an IPv4 source, 18 IPv6 and port, 34 with an
    // IPv6 source; the port big-endian and at least 1,024. Drops what was held first.
    bool parseAddressOption(const uint8_t* value, uint32_t length);

    const RTMFPUtil::Sockaddr& groupAddress() const { return m_groupAddress; }
    const RTMFPUtil::Sockaddr* sourceAddress() const { return m_hasSource ? &m_sourceAddress : nullptr; }
    // Group address, then no source before any source: the manager's set order.
    std::string orderKey() const;

    VelloGroupManager* manager() const { return m_manager; }
    void setManager(VelloGroupManager* manager);
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    int handle() const { return m_handle; }
    void setHandle(int handle) { m_handle = handle; }

private:
    VelloGroupManager* m_manager = nullptr; // retained
    RTMFPUtil::Sockaddr m_groupAddress;
    RTMFPUtil::Sockaddr m_sourceAddress;
    bool m_hasSource = false;
    int m_index = -1;
    int m_handle = -1;
};

} // namespace RTMFP
