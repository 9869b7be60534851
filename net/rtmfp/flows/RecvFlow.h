// The receiving end of a flow. The session makes one when a user-data chunk names a flow
// it does not know; the application accepts or refuses it. The flow records which
// sequence numbers arrived, joins fragments into messages, hands complete messages to the
// application in the chosen delivery mode, advertises its free buffer in the
// acknowledgements it writes, and tells the sender with a flow exception when it was
// refused or closed. The sender's forward sequence number and final fragment end it.
#pragma once

#include "net/rtmfp/flows/Flow.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/IndexSet.h"
#include "net/rtmfp/util/List.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>

namespace RTMFP {

class SendFlow;

class RecvFlow : public Flow {
public:
    enum StateBit : uint8_t {
        kOpen = 0x01,
        kClosing = 0x02,
        kFinalKnown = 0x04,
        kComplete = 0x08,
        kAwaitingAccept = 0x10,
        kExceptionInAcks = 0x20,
        kOwnsMetadata = 0x40,
    };
    enum DeliveryMode : int { kOrdered = 0, kAsComplete = 1, kHeld = 2 };

    // One received fragment, a member of a run of consecutive fragments.
    class RecvData : public RTMFPUtil::Object {
    public:
        enum FragFlag : uint8_t {
            kFinal = 0x01,
            kFirst = 0x02,
            kLast = 0x04,
            kCompleteMessage = 0x08,
            kAbandoned = 0x10,
        };
        RecvData(const uint8_t* bytes, uint32_t length, uint64_t seq, uint8_t fragFlags)
            : m_payload(bytes, length)
            , m_seq(seq)
            , m_length(length)
            , m_fragFlags(fragFlags)
        {
        }
        RTMFPUtil::Data m_payload;
        uint64_t m_seq;
        int32_t m_runHead = 0;
        int32_t m_runTail = 0;
        // In a run's head, the length of the whole run.
        uint32_t m_length;
        uint8_t m_fragFlags;
    };

    static constexpr uint32_t kRemovalDelay = 120000;

    // By the session only. The return flow is retained; the metadata is given back to the
    // endpoint's adapter at destruction when `ownsMetadata`.
    RecvFlow(Session* session, uint64_t flowId, SendFlow* returnFlow, RTMFPUtil::Object* metadata, bool ownsMetadata);
    ~RecvFlow() override;

    bool isOpen() const override { return m_stateBits & kOpen; }
    void close() override { close(0); }
    void close(uint32_t code);
    void notifyAddressChanged() override;

    void announce();
    bool accept(uint32_t bufferCapacity, void* owner, int deliveryMode);
    bool setDeliveryMode(int mode);
    // The deferred half of a mode change.
    void deliverAfterModeChange();
    int deliveryMode() const { return m_deliveryMode; }
    RTMFPUtil::Object* metadata() const { return m_metadata; }
    SendFlow* returnFlow() const;
    uint32_t bufferedBytes() const { return uint32_t(m_queue.sum()); }
    uint64_t flowId() const { return m_flowId; }

    // One 0x10 or 0x11 chunk's fields; false when it was ignored.
    bool onUserData(const uint8_t* bytes, uint32_t length, uint8_t flags, uint64_t seq, uint64_t fsn, uint32_t now);
    // Into the packet being built; false when it did not fit.
    bool writeAckAndException();
    void onSessionClosed();

    uint64_t receivedThrough() const { return m_receivedThrough; }
    const RTMFPUtil::IndexSet& received() const { return m_received; }
    uint32_t lastAdvertisedBlocks() const { return m_lastAdvertisedKiB; }
    uint8_t stateBits() const { return m_stateBits; }
    uint64_t lostCount() const { return m_lostCount; }
    const RTMFPUtil::SumList& queue() const { return m_queue; }
    // The buffer blocks an acknowledgement would advertise now.
    uint32_t availableBlocks() const;

private:
    static int32_t payloadWeight(RTMFPUtil::Object* element);
    static void onExceptionTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onRemovalTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    RecvData* entry(int32_t index) const { return static_cast<RecvData*>(m_queue.objectAt(index)); }
    void advanceTo(uint64_t fsn);
    int32_t storeFragment(const uint8_t* bytes, uint32_t length, uint8_t flags, uint64_t seq);
    bool join(int32_t first, int32_t second);
    void deliver(int32_t extra);
    bool tryDeliver(int32_t index);
    void removeRun(int32_t head);
    void askForAck(bool now);
    void cancelTimer(RTMFPUtil::Timer** timer);

    RTMFPUtil::Object* m_metadata;
    uint64_t m_flowId;
    uint64_t m_receivedThrough = 0;
    uint64_t m_finalSeq = 0;
    RTMFPUtil::IndexSet m_received;
    RTMFPUtil::SumList m_queue;
    uint32_t m_bufferCapacity = 0;
    uint32_t m_lastAdvertisedKiB = 0;
    uint32_t m_exceptionCode = 0;
    int m_deliveryMode = kOrdered;
    SendFlow* m_returnFlow;
    uint8_t m_stateBits = kAwaitingAccept;
    RTMFPUtil::Timer* m_exceptionTimer = nullptr;
    RTMFPUtil::Timer* m_removalTimer = nullptr;
    std::vector<uint8_t> m_scratch;
};

} // namespace RTMFP
