// A group handle: what the player side holds after a join, one per NetGroup object and
// one per stream that publishes or plays in a group. Every request goes through it, is
// checked against the handle's own rights and forwarded to the group of its manager; the
// group's events come back through the manager, which hands each to its open handles.
#pragma once

#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace RTMFP {

class VelloGroup;
class VelloGroupManager;
class VelloStream;

// What a handle reports to the player side. Each call gets the handle and its context
// first; texts end with a zero byte, addresses are 64 lowercase hexadecimal digits.
class IVelloGroupAdapter {
public:
    virtual ~IVelloGroupAdapter() = default;
    virtual void onNeighborConnect(VelloGroup*, void*, const char* address, const char* peerId) {}
    virtual void onNeighborDisconnect(VelloGroup*, void*, const char* address, const char* peerId) {}
    virtual void onLocalCoverageNotify(VelloGroup*, void*) {}
    virtual void onStreamPublishNotify(VelloGroup*, void*, const char* name) {}
    virtual void onStreamUnpublishNotify(VelloGroup*, void*, const char* name) {}
    virtual void onStreamMessage(VelloGroup*, void*, const uint8_t*, uint32_t, uint64_t firstSequence,
                                 uint32_t fragments)
    {
    }
    // Before the first message of a newly attached stream.
    virtual void onStreamReset(VelloGroup*, void*) {}
    virtual void onPostingNotify(VelloGroup*, void*, const uint8_t*, uint32_t) {}
    virtual void onSendToNotify(VelloGroup*, void*, const char* from, bool fromSelf, const uint8_t*, uint32_t) {}
    virtual void onFetchSendNotify(VelloGroup*, void*, uint64_t index) {}
    virtual void onFetchFailed(VelloGroup*, void*, uint64_t index) {}
    virtual void onReplicationRequest(VelloGroup*, void*, uint64_t index, uint32_t requestId) {}
    virtual void onFetchResult(VelloGroup*, void*, uint64_t index, const uint8_t*, uint32_t) {}
};

// A multicast stream's statistics as the player's NetStreamMulticastInfo shows them:
// rates in bytes per second, counts since the stream began.
struct VelloMulticastInfo {
    double sendDataBytesPerSecond = 0;
    double sendControlBytesPerSecond = 0;
    double receiveDataBytesPerSecond = 0;
    double receiveControlBytesPerSecond = 0;
    uint64_t bytesPushedToPeers = 0;
    uint64_t fragmentsPushedToPeers = 0;
    uint64_t bytesRequestedByPeers = 0;
    uint64_t fragmentsRequestedByPeers = 0;
    uint64_t bytesPushedFromPeers = 0;
    uint64_t fragmentsPushedFromPeers = 0;
    uint64_t bytesRequestedFromPeers = 0;
    uint64_t fragmentsRequestedFromPeers = 0;
    double sendControlBytesPerSecondToServer = 0;
    double receiveDataBytesPerSecondFromServer = 0;
    uint64_t bytesReceivedFromServer = 0;
    uint64_t fragmentsReceivedFromServer = 0;
    double receiveDataBytesPerSecondFromIPMulticast = 0;
    uint64_t bytesReceivedFromIPMulticast = 0;
    uint64_t fragmentsReceivedFromIPMulticast = 0;
};

// A 256-bit group address from hexadecimal digits read from the start, the most
// significant first: a short text fills the leading bytes, digits past 64 are ignored.
// False for null or a character that is not a hexadecimal digit.
bool parseAddressText(const char* text, RTMFPUtil::UINT256* out);

class VelloGroup : public RTMFPUtil::Object {
public:
    VelloGroup(VelloGroupManager* manager, void* context, IVelloGroupAdapter* adapter, bool canPublish, bool canPost,
               bool routing, bool objectReplication);
    ~VelloGroup() override;

    VelloGroupManager* manager() const { return m_manager; }
    void* context() const { return m_context; }
    IVelloGroupAdapter* adapter() const { return m_adapter; }
    bool canPublish() const { return m_canPublish; }
    bool canPost() const { return m_canPost; }
    bool routing() const { return m_routing; }
    bool objectReplication() const { return m_objectReplication; }
    bool isOpen() const { return !m_closed; }
    bool isClosed() const { return m_closed; }
    bool isSynchronised() const { return m_synchronised; }

    // The group's post with the handle's posting right; 0 without it.
    int post(const uint8_t* bytes, uint32_t length, bool noForward);
    // Selector 0 the first neighbour in ring order, 1 the last, 2 every one. 0 sent, -1
    // no route, -2 failure or no routing.
    int sendToNeighbor(const uint8_t* bytes, uint32_t length, int selector);
    // Towards the member nearest the target address within the range (both bounds or
    // neither); 1 delivered here, 0 sent on, -1 no route, -2 failure or bad texts.
    int sendToNearest(const uint8_t* bytes, uint32_t length, const char* target, const char* rangeStart,
                      const char* rangeEnd);
    bool denyRequestedObject(uint32_t requestId);
    bool writeRequestedObject(uint32_t requestId, const uint8_t* bytes, uint32_t length);
    bool updateHaveObjects(uint64_t first, uint64_t last, bool add);
    bool updateWantObjects(uint64_t first, uint64_t last, bool add);
    // A peer given by its peer ID text, introduced at the server's address.
    bool addPeer(const char* peerIdText, int kind);
    // The group address of the peer ID text, as 32 big-endian bytes.
    bool groupAddressOfPeer(const char* peerIdText, uint8_t out[32]);
    const std::string& coverageFromText() const;
    const std::string& coverageToText() const;

    // Multicast streams. Publishing and playing exclude each other.
    bool publish(const char* name);
    // Null only stops; a name waits for a stream of that name.
    bool play(const char* name);
    void stopPublish();
    void writeStreamMessage(const uint8_t* bytes, uint32_t length);
    // False without a current stream; else fills the record when given.
    bool multicastInfo(VelloMulticastInfo* out);
    const std::optional<std::string>& playName() const { return m_playName; }
    VelloStream* publishStream() const { return m_publishStream; }
    VelloStream* playStream() const { return m_playStream; }
    // Attaches to the stream when open and wanting that very name; true when attached.
    bool attach(VelloStream* stream, const std::string& name);

    void setPushNeighborLimit(uint32_t value);
    void setWindowDuration(uint32_t ms);
    void setRelayMarginDuration(uint32_t ms);
    void setAvailabilityUpdatePeriod(uint32_t ms);
    void setFetchPeriod(uint32_t ms);
    void setAvailabilitySendToAll(bool value);
    uint32_t pushNeighborLimit() const { return m_pushNeighborLimit; }
    uint32_t windowDuration() const { return m_windowDuration; }
    uint32_t relayMarginDuration() const { return m_relayMarginDuration; }
    uint32_t availabilityUpdatePeriod() const { return m_availabilityUpdatePeriod; }
    uint32_t fetchPeriod() const { return m_fetchPeriod; }
    bool availabilitySendToAll() const { return m_availabilitySendToAll; }

    // Leaves the manager, the last handle closing the group.
    void close();

    // Once: replays the present neighbours and named streams to this handle only. False
    // when it was synchronised already.
    bool synchronise();
    // The first synchronisation, soon after the join.
    bool startSynchronisation();

private:
    friend class VelloGroupManager;
    void closeFromManager();
    static void onSyncTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onStallTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    void restartStallTimer(uint32_t delay);
    // The publish stream, else the play stream.
    VelloStream* currentStream() const;
    void applySettings();
    void cancelSyncTimer();
    void cancelStallTimer();

    VelloGroupManager* m_manager = nullptr; // retained
    void* m_context = nullptr;
    IVelloGroupAdapter* m_adapter = nullptr;
    VelloStream* m_publishStream = nullptr; // retained
    VelloStream* m_playStream = nullptr; // retained
    std::optional<std::string> m_playName;
    RTMFPUtil::Timer* m_stallTimer = nullptr; // retained
    RTMFPUtil::Timer* m_syncTimer = nullptr; // retained
    uint32_t m_pushNeighborLimit = 4;
    uint32_t m_windowDuration = 8000;
    uint32_t m_relayMarginDuration = 2000;
    uint32_t m_availabilityUpdatePeriod = 100;
    uint32_t m_fetchPeriod = 2500;
    bool m_availabilitySendToAll = false;
    bool m_closed = false;
    bool m_synchronised = false;
    // The next stream message is preceded by onStreamReset.
    bool m_resetPending = false;
    bool m_canPublish = false;
    bool m_canPost = false;
    bool m_routing = false;
    bool m_objectReplication = false;
};

} // namespace RTMFP
