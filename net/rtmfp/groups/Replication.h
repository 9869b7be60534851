// Object replication: the application numbers its objects with 64-bit indexes; the group
// keeps the indexes it holds (have), wants (want) and has asked a neighbour for and not
// yet received (fetching), the requests of neighbours waiting for the application, the
// fetch strategy and, for rarest first, how many neighbours hold each index.
//
// Here are the player-free parts: `SwarmRequest`, the index-range encoding of the have
// messages (reader and writers), `ReplicationSets` with the set rules and the choice of
// the next index to request, and the serving pass's choice of neighbours to serve.
#pragma once

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/IndexSet.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace RTMFP {

// One object request of a neighbour: its requester (retained), the index and whether it
// was answered (bit 0), which tells a request denied at once from one handed on.
class SwarmRequest : public RTMFPUtil::Object {
public:
    SwarmRequest(RTMFPUtil::Object* requester, uint64_t index);
    ~SwarmRequest() override;

    RTMFPUtil::Object* requester() const { return m_requester; }
    uint64_t index() const { return m_index; }
    uint8_t answered() const { return m_answered; }
    void markAnswered() { m_answered |= 1; }

private:
    RTMFPUtil::Object* m_requester;
    uint64_t m_index;
    uint8_t m_answered = 0;
};

// Index ranges on the wire: a lone VLU s is the one index s; otherwise VLU s, VLU d (s to
// s + d) and then pairs VLU g, VLU d, each range starting at the previous end + 2 + g and
// running d further. The reader stops at the first VLU it cannot read (a trailing g
// without its d is ignored) and at a range that would pass 2^64 - 1; it returns the
// number of ranges visited.
size_t readIndexRanges(const uint8_t* bytes, uint32_t length,
                       const std::function<void(uint64_t first, uint64_t last)>& visit);
// The whole set, ascending; nothing for an empty set.
bool appendIndexRanges(const RTMFPUtil::IndexSet& set, RTMFPUtil::Data* out);
// One range: its first index, and its length less one only when it holds more than one.
bool appendIndexRange(uint64_t first, uint64_t last, RTMFPUtil::Data* out);

class ReplicationSets {
public:
    enum Strategy : int { kLowestFirst = 0, kHighestFirst = 1, kRarestFirst = 2 };
    static constexpr uint32_t kRarityRebuildMs = 10000;

    ReplicationSets() = default;
    ReplicationSets(const ReplicationSets&) = delete;
    ReplicationSets& operator=(const ReplicationSets&) = delete;
    ~ReplicationSets();

    RTMFPUtil::IndexSet& have() { return m_have; }
    RTMFPUtil::IndexSet& want() { return m_want; }
    RTMFPUtil::IndexSet& fetching() { return m_fetching; }
    const RTMFPUtil::IndexSet& have() const { return m_have; }
    const RTMFPUtil::IndexSet& want() const { return m_want; }
    const RTMFPUtil::IndexSet& fetching() const { return m_fetching; }
    const RTMFPUtil::CountedIndexSet& rarity() const { return m_rarity; }

    // A range held joins have and leaves want; a range wanted joins want and leaves have.
    // Removing touches only its own set. Ranges are inclusive; first > last does nothing.
    void setHave(uint64_t first, uint64_t last, bool add);
    void setWant(uint64_t first, uint64_t last, bool add);

    int strategy() const { return m_strategy; }
    void setStrategy(int strategy) { m_strategy = strategy; }

    // Under rarest first only, at most every ten seconds: true when the counts should be
    // rebuilt now (then `resetRarity` and `countHolder` for each neighbour's have set).
    bool rarityDue(uint32_t nowMs) const;
    void resetRarity(uint32_t nowMs);
    void countHolder(const RTMFPUtil::IndexSet& peerHave) { m_rarity.addIndexSet(&peerHave); }

    // What may be requested from a neighbour holding `peerHave`: wanted, not being
    // fetched, held there.
    void candidates(const RTMFPUtil::IndexSet& peerHave, RTMFPUtil::IndexSet* out) const;
    // The next index to request among the candidates by the strategy: the highest, the
    // first of the rarest counted range (the lowest on a tie; the lowest candidate when
    // no candidate is counted), or the lowest. False for no candidates.
    bool choose(const RTMFPUtil::IndexSet& candidates, uint64_t* index) const;

    // The requests waiting for the application; a request's ID is its slot, reused once
    // it is answered. `addRequest` retains; `takeRequest` hands the reference back (null
    // for an unknown ID).
    bool addRequest(SwarmRequest* request, uint32_t* id);
    SwarmRequest* takeRequest(uint32_t id);
    size_t pendingRequests() const;

private:
    RTMFPUtil::IndexSet m_have;
    RTMFPUtil::IndexSet m_want;
    RTMFPUtil::IndexSet m_fetching;
    RTMFPUtil::CountedIndexSet m_rarity;
    uint32_t m_rarityTimeMs = 0;
    int m_strategy = kLowestFirst;
    std::vector<SwarmRequest*> m_requests; // retained; null marks a free slot
};

// One neighbour as the serving pass sees it.
struct ServeCandidate {
    bool peerInterested = false;
    double sendRate = 0;
    double recvRate = 0;
    uint32_t optimismRank = 0;
};

// Which neighbours to serve: among those whose peer is interested, the `rateSlots` of the
// lowest replication rate (receive rate while some group still wants objects, send rate
// otherwise; ties in the given order), then the `optimisticSlots` of the lowest rank among
// the others. The answer holds one flag per neighbour.
std::vector<bool> chooseServed(const std::vector<ServeCandidate>& neighbors, bool hungry, int rateSlots = 3,
                               int optimisticSlots = 1);

} // namespace RTMFP
