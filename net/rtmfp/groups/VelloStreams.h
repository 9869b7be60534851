// The multicast streams as the application-level group layer sees them: named streams a
// handle publishes or plays, their six settings and statistics, and the fill-in a server
// may give a receive stream.
//
// A group's live multicast streams (Multicast.h, Casts.h) reach this layer as
// GroupVelloStream through the manager's GroupStreamSource; the tests may hand a manager
// another source with scripted streams.
#pragma once

#include "net/rtmfp/util/Object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RTMFP {

struct VelloStreamSettings {
    uint32_t pushNeighborLimit = 4;
    uint32_t windowDuration = 8000;
    uint32_t relayMarginDuration = 2000;
    uint32_t availabilityUpdatePeriod = 100;
    uint32_t fetchPeriod = 2500;
    bool availabilitySendToAll = false;
};

// Rates in bytes per second, counts since the stream began.
struct VelloStreamCounters {
    double sendDataRate = 0;
    double sendControlRate = 0;
    double receiveDataRate = 0;
    double receiveControlRate = 0;
    uint64_t bytesPushedToPeers = 0;
    uint64_t fragmentsPushedToPeers = 0;
    uint64_t bytesRequestedByPeers = 0;
    uint64_t fragmentsRequestedByPeers = 0;
    uint64_t bytesPushedFromPeers = 0;
    uint64_t fragmentsPushedFromPeers = 0;
    uint64_t bytesRequestedFromPeers = 0;
    uint64_t fragmentsRequestedFromPeers = 0;
};

class VelloStream : public RTMFPUtil::Object {
public:
    // Null for a stream without a name.
    virtual const std::string* name() const = 0;
    virtual VelloStreamSettings settings() const = 0;
    // The stream keeps a window of at least 40 ms.
    virtual void setSettings(const VelloStreamSettings& settings) = 0;
    virtual void counters(VelloStreamCounters* out) const = 0;
    virtual void setIdleTimeout(uint32_t ms) = 0;
    virtual void setIdleKeepalive(uint32_t ms, bool keepalive) = 0;
    virtual bool start() = 0;
    virtual void close() = 0;
    // A message of a published stream.
    virtual bool write(const uint8_t* bytes, uint32_t length) = 0;
    // One fragment in the data-fragment format: 0 accepted, 1 not useful (`*next` the
    // sequence number to continue from), others refused.
    virtual int fragmentIntake(const uint8_t* bytes, uint32_t length, uint64_t* next) = 0;
    // A holder of that one fragment elsewhere (the server).
    virtual void announceAvailable(uint64_t sequence) = 0;
    // How long a missing fragment waits before the server is asked; 0 never asks.
    virtual void setFillinDelay(uint32_t ms) = 0;
};

// The group's multicast streams by name. The source reports its streams' lives to the
// manager (onStreamPublished, onStreamMessage, onStreamClosed, onFillinRequest).
class IVelloStreamSource {
public:
    virtual ~IVelloStreamSource() = default;
    // The receive stream of the name, opened when absent (and reported published); null
    // when it cannot be. Not retained for the caller.
    virtual VelloStream* openReceiveStream(const std::string& name) = 0;
    // Only an existing receive stream.
    virtual VelloStream* findReceiveStream(const std::string& name) = 0;
    // A new send stream of the name, or null.
    virtual VelloStream* publishStream(const std::string& name) = 0;
};

class Group;
class MulticastStream;

// One live multicast stream of the group: a publisher's send stream or a member's receive
// stream. Its name is the description the publisher gave it; the idle timeout and the
// keep-alive mean the receive side's idle limit and the send side's keep-alive fragments.
class GroupVelloStream : public VelloStream {
public:
    explicit GroupVelloStream(MulticastStream* stream);
    ~GroupVelloStream() override;

    MulticastStream* stream() const { return m_stream; }
    bool isClosed() const { return m_closed; }

    const std::string* name() const override { return m_name ? &*m_name : nullptr; }
    VelloStreamSettings settings() const override;
    void setSettings(const VelloStreamSettings& settings) override;
    void counters(VelloStreamCounters* out) const override;
    void setIdleTimeout(uint32_t ms) override;
    void setIdleKeepalive(uint32_t ms, bool keepalive) override;
    // A send stream takes in every neighbour of the group; a receive stream is played,
    // its messages delivered in order.
    bool start() override;
    // A send stream ends with its end-of-stream fragment; a receive stream stops.
    void close() override;
    bool write(const uint8_t* bytes, uint32_t length) override;
    // A duplicate is not useful: `*next` is then the next number to deliver.
    int fragmentIntake(const uint8_t* bytes, uint32_t length, uint64_t* next) override;
    void announceAvailable(uint64_t sequence) override;
    // The fetch margin: a fragment still missing that long before it is due is lost to the
    // neighbours and asked of the server.
    void setFillinDelay(uint32_t ms) override;

private:
    MulticastStream* m_stream; // retained
    std::optional<std::string> m_name;
    bool m_closed = false;
};

// The group's live streams by name: receive streams the manager filed, and the send
// streams it published, held until they are closed.
class GroupStreamSource : public IVelloStreamSource {
public:
    // Null: no stream is found or published.
    void setGroup(Group* group) { m_group = group; }
    ~GroupStreamSource() override;

    // Receive streams come from the metadata a neighbour sends (the key and the
    // description), so only a stream that exists is found; none is made from a name.
    VelloStream* openReceiveStream(const std::string& name) override;
    VelloStream* findReceiveStream(const std::string& name) override;
    VelloStream* publishStream(const std::string& name) override;

    // Every receive stream of the group, under its multicast stream.
    void addReceiveStream(GroupVelloStream* stream);
    GroupVelloStream* receiveStream(MulticastStream* stream) const;
    void forgetReceiveStream(GroupVelloStream* stream);
    size_t receiveStreamCount() const { return m_receive.size(); }
    // Drops every stream held.
    void clear();

private:
    Group* m_group = nullptr; // not retained: the manager holds its group
    std::vector<GroupVelloStream*> m_receive; // retained, oldest first
    std::vector<GroupVelloStream*> m_published; // retained
};

} // namespace RTMFP
