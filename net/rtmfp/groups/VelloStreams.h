// The multicast streams as the application-level group layer sees them: named streams a
// handle publishes or plays, their six settings and statistics, and the fill-in a server
// may give a receive stream.
//
// stand-in: the group's live multicast streams reach this layer through these two
// interfaces until their own type takes the place of VelloStream; the tests drive them
// with scripted streams.
#pragma once

#include "net/rtmfp/util/Object.h"

#include <cstdint>
#include <string>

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

} // namespace RTMFP
