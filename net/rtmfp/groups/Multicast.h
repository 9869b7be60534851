// The multicast stream engine, shared by the publishing and the receiving side
// (Casts.h): a window of numbered fragment slots, the neighbours taking part in the
// stream, and the three ways fragments spread without a tree. Each member tells some
// neighbours which fragments it holds (availability, 0x22), asks some neighbours to push
// every new fragment of a residue class to it (push requests, 0x23), and fetches a
// missing fragment from a neighbour that announced it (0x2b). Fragments travel on a
// stream neighbour's data flow (kind 18), everything else on its control flow (kind 17),
// whose first message is always the stream metadata (MulticastWire.h).
//
// Every timer here stops by itself when idle and starts again with the next event,
// except the push-request timer, which repeats until the stream closes. A stream is kept
// by its group's registry; it keeps its stream neighbours, which keep their flows, until
// it closes.
#pragma once

#include "net/rtmfp/groups/MulticastWire.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/IndexSet.h"
#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace RTMFP {

class Group;
class IGroupAPIAdapter;
class MulticastNeighbor;
class MulticastStream;
class Neighbor;
class RecvCast;
class RecvFlow;
class SendCast;
class SendFlow;

// One fragment slot of a stream's window: the fragment once held, who announced or sent
// it, and the fetch under way.
class MulticastData : public RTMFPUtil::Object {
public:
    MulticastData(MulticastStream* stream, uint64_t seq);
    ~MulticastData() override;

    uint64_t seq() const { return m_seq; }
    uint8_t flags() const { return m_flags; }
    uint32_t following() const { return m_following; }
    bool hasPayload() const { return m_payload != nullptr; }
    const RTMFPUtil::Data* payload() const { return m_payload.get(); }
    uint32_t createdMs() const { return m_createdMs; }
    MulticastNeighbor* fetchingFrom() const { return m_fetchingFrom; }
    bool gaveUp() const { return m_gaveUp; }
    bool heldBy(const MulticastNeighbor* neighbor) const;
    bool hasHolders() const { return !m_holders.empty(); }
    bool askedOf(const MulticastNeighbor* neighbor) const;

    // The source (null: this endpoint) becomes a holder, a fetch from it ends; true when
    // the payload was stored now.
    bool store(MulticastNeighbor* source, uint8_t flags, uint32_t following, const uint8_t* payload,
               uint32_t length);
    // Refused while a fetch runs; the source joins those asked.
    bool startFetchTimer(uint32_t delay, MulticastNeighbor* source);
    void addHolder(MulticastNeighbor* neighbor);
    // The neighbour leaves the holders and those asked.
    void forget(MulticastNeighbor* neighbor);
    void setGaveUp() { m_gaveUp = true; }
    // The fetch ends without an answer.
    void cancelFetch();
    // Out of the window: the fetch ends and the slot no longer reaches its stream.
    void detach();

private:
    static void onFetchTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);

    MulticastStream* m_stream; // not held: the stream holds its slots and detaches them
    uint8_t m_flags = 0;
    uint64_t m_seq;
    uint32_t m_following = 0;
    std::unique_ptr<RTMFPUtil::Data> m_payload;
    std::vector<MulticastNeighbor*> m_holders; // not held: a closing neighbour leaves
    uint32_t m_createdMs;
    MulticastNeighbor* m_fetchingFrom = nullptr; // retained
    RTMFPUtil::Timer* m_fetchTimer = nullptr;    // retained
    std::vector<MulticastNeighbor*> m_askedFrom; // not held
    bool m_gaveUp = false;
};

struct MulticastStatistics {
    uint64_t pushedBytes = 0;
    uint64_t pushedFragments = 0;
    uint64_t requestedSentBytes = 0;
    uint64_t requestedSentFragments = 0;
    uint64_t unrequestedBytes = 0;
    uint64_t unrequestedFragments = 0;
    uint64_t requestedBytes = 0;
    uint64_t requestedFragments = 0;
};

class MulticastStream : public RTMFPUtil::Object {
public:
    static constexpr uint32_t kRateIntervalMs = 5000;
    static constexpr uint32_t kCloseDelayMs = 900000;
    static constexpr uint32_t kPushPeriodMs = 1950;
    static constexpr uint32_t kFetchQueueLimitMs = 1000;
    // The window keeps at most this many slots behind the highest number heard of.
    static constexpr uint64_t kMaxSlotsBehind = 32768;
    static constexpr uint32_t kResubscribeHoldMs = 1000;

    explicit MulticastStream(Group* group);
    ~MulticastStream() override;

    virtual SendCast* asSendCast() { return nullptr; }
    virtual RecvCast* asRecvCast() { return nullptr; }
    // A neighbour (null: from outside the neighbour flows) announced the numbers.
    virtual void onAvailability(MulticastNeighbor* neighbor, const RTMFPUtil::IndexSet& set);
    // A payload was stored in the slot (null: the cursor moved).
    virtual void deliver(MulticastData*) {}
    // The metadata message once final, else null.
    virtual const RTMFPUtil::Data* metadata();

    Group* group() const { return m_group; }
    void* context() const { return m_context; }
    void setContext(void* context) { m_context = context; }
    const RTMFPUtil::Data* key() const { return m_key.get(); }
    // What the publisher described the stream with (its name for the group layer), or null.
    const RTMFPUtil::Data* description() const { return m_description.get(); }
    bool isActive() const { return m_active; }
    bool isClosed() const { return m_closed; }
    const MulticastStatistics& statistics() const { return m_statistics; }
    const StreamSettings& settings() const { return m_settings; }
    uint32_t relayMarginMs() const { return m_relayMarginMs; }
    uint32_t fetchMarginMs() const { return m_fetchMarginMs; }

    // Each answers whether the stream is closed; a changed period takes effect at once.
    bool setPushLimit(uint32_t limit);
    bool setAvailabilityToAll(bool toAll);
    bool setFetchMargin(uint32_t ms);
    bool setFetchPeriod(uint32_t ms);
    bool setAvailabilityPeriod(uint32_t ms);
    bool setIdleLimit(uint32_t ms);
    bool setRelayMargin(uint32_t ms);
    // Below 40 ms the window is 40.
    bool setWindowDuration(uint32_t ms);

    // Once, while open: every neighbour of the group takes part.
    void openNeighbors();
    // A newly established neighbour takes part once the stream has opened its neighbours.
    void offerNeighbor(Neighbor* neighbor);
    void dropNeighbor(Neighbor* neighbor);
    // The stream neighbour of that neighbour, made (with its control flow opened and
    // the holdings announced) when asked and the stream is open.
    MulticastNeighbor* streamNeighbor(Neighbor* neighbor, bool create);
    size_t neighborCount() const { return m_neighbors.size(); }
    // The stream neighbour a subscription from the neighbour binds to: the one there is,
    // or a new one, except within a second of the last one's closing. A subscription
    // that ends as soon as it arrives would otherwise make a new stream neighbour whose
    // own subscription, ending with it, does the same on the other side, for ever.
    MulticastNeighbor* acceptSubscription(Neighbor* neighbor);

    // -1 refused, 1 a duplicate, 0 stored. A null source is this endpoint.
    int onFragment(MulticastNeighbor* source, uint8_t flags, uint64_t seq, uint32_t following,
                   const uint8_t* payload, uint32_t length);
    // As onFragment; -1 also for a message that cannot be read.
    int parseFragment(MulticastNeighbor* source, const uint8_t* bytes, uint32_t length);
    MulticastData* fragmentFor(uint64_t seq, bool create);

    // The final close: every stream neighbour closes, the window empties and the group
    // forgets the stream.
    void close();
    void startCloseTimer();
    void startPushTimer();

    const RTMFPUtil::IndexSet& held() const { return m_held; }
    uint64_t heldVersion() const { return m_heldVersion; }
    uint64_t windowStart() const { return m_windowStart; }
    uint64_t nextDeliver() const { return m_nextDeliver; }
    uint64_t highestSeq() const { return m_highestSeq; }
    size_t windowSize() const { return m_window.size(); }

    // For the stream neighbours.
    // A fetch of the slot from the neighbour ran out.
    void onFetchExpired(MulticastData* slot, MulticastNeighbor* neighbor);
    // A neighbour asked for a fragment.
    void answerFetch(MulticastNeighbor* neighbor, uint64_t seq);
    // A closing stream neighbour leaves every list and slot.
    void forgetNeighbor(MulticastNeighbor* neighbor);

    // Bytes per second over the stream neighbours' flows.
    double controlRecvRate() const;
    double dataRecvRate() const;
    double controlSendRate() const;
    double dataSendRate() const;

protected:
    uint32_t now() const;
    void deliverUpTo(uint64_t x);
    void trimUpTo(uint64_t x);
    void tryFetch(MulticastData* slot, uint32_t now);
    void pushFragment(MulticastData* slot);
    // Fires the timer at once when it exists.
    void fireNow(RTMFPUtil::Timer* timer);
    RTMFPUtil::Timer* schedule(uint32_t delay, uint32_t period, RTMFPUtil::CallbackTimer::Callback callback);
    static void cancelTimer(RTMFPUtil::Timer** timer);
    void cancelTimers();
    // Subclasses stop their own timers.
    virtual void cancelOwnTimers() {}
    // The adapter of the stream events, null once the group has none.
    IGroupAPIAdapter* adapter() const;

    Group* m_group; // retained
    void* m_context = nullptr;
    std::unique_ptr<RTMFPUtil::Data> m_key;
    std::unique_ptr<RTMFPUtil::Data> m_description;
    RTMFPUtil::Data m_metadata;
    std::map<Neighbor*, MulticastNeighbor*> m_neighbors; // retained
    // When each neighbour's stream neighbour last closed (not held; forgotten when the
    // neighbour goes).
    std::map<Neighbor*, uint32_t> m_recentlyClosed;
    std::deque<MulticastNeighbor*> m_pushTargets;
    std::deque<MulticastNeighbor*> m_pushSources;
    std::deque<MulticastNeighbor*> m_fetchSources;
    std::deque<MulticastNeighbor*> m_availabilityTargets;
    std::map<uint64_t, MulticastData*> m_window; // retained, by number
    RTMFPUtil::IndexSet m_held;
    uint64_t m_windowStart = 0;
    uint64_t m_nextDeliver = 1;
    uint64_t m_highestSeq = 0;
    uint64_t m_heldVersion = 0;
    bool m_active = false;
    bool m_closed = false;
    bool m_neighborsOpened = false;
    bool m_endSeen = false;
    bool m_metadataComplete = false;
    bool m_noFetch = false;
    bool m_pushDirty = false;
    uint32_t m_pushCounter;
    RTMFPUtil::Timer* m_idleTimer = nullptr;
    uint32_t m_lastReceiveMs = 0;
    RTMFPUtil::Timer* m_closeTimer = nullptr;
    RTMFPUtil::Timer* m_windowTimer = nullptr;
    RTMFPUtil::Timer* m_relayTimer = nullptr;
    RTMFPUtil::Timer* m_fetchTimer = nullptr;
    RTMFPUtil::Timer* m_availabilityTimer = nullptr;
    RTMFPUtil::Timer* m_pushTimer = nullptr;
    StreamSettings m_settings;
    uint32_t m_relayMarginMs = 2000;
    uint32_t m_fetchMarginMs = 0;
    MulticastStatistics m_statistics;

private:
    static void onWindowTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onRelayTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onFetchTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onAvailabilityTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onPushTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onCloseTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    void startFetchTimer();
};

// One neighbour's part in one stream: its control and data flows both ways, the push
// residues asked each way, and what it announced.
class MulticastNeighbor : public RTMFPUtil::Object {
public:
    MulticastNeighbor(MulticastStream* stream, Neighbor* neighbor);
    ~MulticastNeighbor() override;

    MulticastStream* stream() const { return m_stream; }
    Neighbor* neighbor() const { return m_neighbor; }
    bool isClosed() const { return m_closed; }
    SendFlow* controlSendFlow() const { return m_controlSendFlow; }
    RecvFlow* controlRecvFlow() const { return m_controlRecvFlow; }
    SendFlow* dataSendFlow() const { return m_dataSendFlow; }
    RecvFlow* dataRecvFlow() const { return m_dataRecvFlow; }
    const RTMFPUtil::BitVector& pushMaskIn() const { return m_pushMaskIn; }
    const RTMFPUtil::BitVector& pushMaskOut() const { return m_pushMaskOut; }
    const RTMFPUtil::IndexSet& peerHeld() const { return m_peerHeld; }
    uint64_t peerWindowStart() const { return m_peerWindowStart; }
    // Nothing more is pushed to the neighbour until it asks again.
    void clearPushMaskIn() { m_pushMaskIn.setBitCount(0); }

    // True when the control send flow exists or was opened with the metadata written.
    bool openControlFlow();
    void attachControlRecvFlow(RecvFlow* flow);
    bool attachDataRecvFlow(RecvFlow* flow);
    void onControlMessage(const uint8_t* bytes, uint32_t length);
    void onDataMessage(const uint8_t* bytes, uint32_t length);
    // Only what changed since the last announcement to this neighbour.
    bool sendAvailability(const RTMFPUtil::IndexSet& held, uint64_t version);
    bool sendFragment(const MulticastData* slot);
    void requestFragment(MulticastData* slot, uint32_t queueLimitMs);
    bool setPushBit(uint32_t n);
    void clearPushBit(uint64_t seq);
    bool wantsPush(uint64_t seq) const;
    uint32_t controlRttMs() const;
    // Once: the four flows close and the stream forgets the neighbour.
    void close();

    void addControlRecvRate(double* total) const;
    void addDataRecvRate(double* total) const;
    void addControlSendRate(double* total) const;
    void addDataSendRate(double* total) const;

private:
    bool sendPushMask();
    // Stops the flow's events reaching this object, then closes it.
    static void detach(RTMFPUtil::Object* flow);

    MulticastStream* m_stream; // retained
    Neighbor* m_neighbor;      // retained
    SendFlow* m_controlSendFlow = nullptr; // retained, as the three below
    RecvFlow* m_controlRecvFlow = nullptr;
    SendFlow* m_dataSendFlow = nullptr;
    RecvFlow* m_dataRecvFlow = nullptr;
    RTMFPUtil::BitVector m_pushMaskIn;
    RTMFPUtil::BitVector m_pushMaskOut;
    uint64_t m_peerWindowStart = 0;
    RTMFPUtil::IndexSet m_peerHeld;
    uint64_t m_sentVersion = 0;
    bool m_closed = false;
};

} // namespace RTMFP
