// The ring decisions of a group: where the established neighbours sit on the 256-bit
// ring of group addresses, the stretch of the ring this endpoint answers for, the size
// of the group estimated from the neighbours' spacing, and which member a message for an
// address goes to. And the record of a member heard of, with its connection backoff.
//
// All arithmetic is modulo 2^256: the clockwise distance from a to b is b - a; the ring
// distance is the shorter way around (UINT256::ringDistance); an arc from lo to hi runs
// clockwise and holds both ends (UINT256::ringBetween).
#pragma once

#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"

#include <cstdint>
#include <vector>

namespace RTMFP {

// What the ring needs of an established neighbour.
class IRingMember {
public:
    virtual ~IRingMember() = default;
    virtual const RTMFPUtil::UINT256& ringAddress() const = 0;
    // The neighbour announced it takes messages for any address it is nearest to, rather
    // than only for its own.
    virtual bool inNearestMode() const = 0;
};

void clockwiseDistance(const RTMFPUtil::UINT256& from, const RTMFPUtil::UINT256& to,
                       RTMFPUtil::UINT256& out);

// The established neighbours in clockwise order from the local address: the first is the
// successor, the last the predecessor. It does not hold references; its owner removes a
// member before letting it go.
class GroupRing {
public:
    explicit GroupRing(const RTMFPUtil::UINT256& localAddress);

    const RTMFPUtil::UINT256& localAddress() const { return m_local; }
    size_t count() const { return m_members.size(); }
    bool isEmpty() const { return m_members.empty(); }
    IRingMember* at(size_t index) const { return m_members[index]; }
    IRingMember* first() const { return m_members.empty() ? nullptr : m_members.front(); }
    IRingMember* last() const { return m_members.empty() ? nullptr : m_members.back(); }

    // Before the first member whose clockwise arc from the local address holds the new
    // address, or at the end: a newcomer at an address already on the ring goes first.
    void insert(IRingMember* member);
    // False when the member is not on the ring.
    bool remove(IRingMember* member);
    void clear() { m_members.clear(); }

    // Exact mode answers for the local address only. Nearest mode answers from the
    // midpoint towards the nearest-mode predecessor to the midpoint towards the
    // nearest-mode successor; with no nearest-mode neighbour, for the whole ring, starting
    // half way round.
    void computeCoverage(bool nearestMode, RTMFPUtil::UINT256& from, RTMFPUtil::UINT256& to) const;

    // With at least four neighbours, 4 / g + 1 for g the fraction of the ring from the
    // second predecessor to the second successor (those four neighbours and this endpoint
    // spread over g); otherwise, or when g is 0, the neighbour count + 1.
    double estimatedMemberCount() const;

    // The member nearest `target` among those on the arc lo..hi: a neighbour in nearest
    // mode, or any neighbour at the target itself; this endpoint competes when the target
    // is on the arc and it is in nearest mode or the target is its own address. Equal
    // distances keep the earlier candidate (this endpoint first, then ring order).
    // False when nobody qualifies; otherwise `*chosen` is the neighbour, or null when this
    // endpoint is the nearest.
    bool findNearest(const RTMFPUtil::UINT256& target, const RTMFPUtil::UINT256& lo,
                     const RTMFPUtil::UINT256& hi, bool selfNearestMode, IRingMember** chosen) const;

private:
    RTMFPUtil::UINT256 m_local;
    std::vector<IRingMember*> m_members;
};

// What the neighbour selection needs of a member's neighbour relationship.
class ISelectionNeighbor {
public:
    virtual ~ISelectionNeighbor() = default;
    virtual bool isEstablished() const = 0;
    // The smoothed round-trip time of the session under its main flow; 0 when unknown.
    virtual uint32_t smoothedRttMs() const = 0;
    // Its last member list said the peer has too many neighbours and should not be
    // preferred.
    virtual bool reportedOverfull() const = 0;
};

// One member heard of: its peer ID, group address, known network addresses (kept by the
// group), when it was last heard alive, and the wait before the next connection attempt
// after a failed one: 64 s at first and after each establishment, doubled by each failure
// up to 900 s.
class HeardMember {
public:
    enum Flag : uint8_t {
        Heard = 2,    // a heard time was recorded
        Explicit = 4, // added as an explicit neighbour: always wanted, never aged
        HintOnly = 8, // known only from another member's hint
    };

    static constexpr int32_t kInitialBackoffSecs = 64;
    static constexpr int32_t kMaxBackoffSecs = 900;

    HeardMember(const RTMFPUtil::Data* peerId, const RTMFPUtil::UINT256& address, int32_t nowSecs);

    const RTMFPUtil::Data& peerId() const { return m_peerId; }
    const RTMFPUtil::UINT256& address() const { return m_address; }
    int32_t lastHeardSecs() const { return m_lastHeardSecs; }
    int32_t lastFailureSecs() const { return m_lastFailureSecs; }
    int32_t backoffSecs() const { return m_backoffSecs; }
    uint8_t flags() const { return m_flags; }
    bool hasFlag(Flag flag) const { return m_flags & flag; }
    void setFlag(Flag flag, bool on) { m_flags = on ? uint8_t(m_flags | flag) : uint8_t(m_flags & ~flag); }
    bool hasNeighbor() const { return m_neighbor != nullptr; }
    ISelectionNeighbor* neighbor() const { return m_neighbor; }

    // Records a later heard time (or the first one): sets Heard, clears HintOnly, true.
    // An earlier or equal time after the first changes nothing and gives false.
    bool markHeard(int32_t secs);
    // While connected always; otherwise when no attempt failed yet or the backoff since
    // the last failure has passed.
    bool canAttemptConnect(int32_t secs) const;
    // A neighbour attempt that ended before establishment.
    void noteFailure(int32_t secs);
    // The neighbour came up: heard now, backoff back to the start. The record does not
    // hold the neighbour; its group clears it before letting the neighbour go.
    void noteEstablished(int32_t secs, ISelectionNeighbor* neighbor);
    // Clears the neighbour only when it is this one.
    void noteNeighborGone(ISelectionNeighbor* neighbor)
    {
        if (m_neighbor == neighbor)
            m_neighbor = nullptr;
    }

private:
    RTMFPUtil::Data m_peerId;
    RTMFPUtil::UINT256 m_address;
    int32_t m_lastHeardSecs;
    int32_t m_lastFailureSecs = 0;
    int32_t m_backoffSecs = kInitialBackoffSecs;
    uint8_t m_flags = 0;
    ISelectionNeighbor* m_neighbor = nullptr;
};

// The group's draws: fractions in [0, 1] and raw numbers up to a maximum.
class IGroupRandom {
public:
    virtual ~IGroupRandom() = default;
    virtual uint32_t nextRandom() = 0;
    virtual uint32_t randomMaximum() const = 0;
    double randomFraction() { return double(nextRandom()) / double(randomMaximum()); }
};

struct NeighborSelection {
    RTMFPUtil::UINT256 localAddress;
    int32_t nowSecs = 0;
    // How many low-latency neighbours a selection for this endpoint itself takes, and the
    // base of its random extras.
    int selectionCount = 6;
    IGroupRandom* random = nullptr;
};

// The members worth keeping as neighbours for `target` (this endpoint's address for its
// own neighbours, a neighbour's address to tell it whom to know), from `heard` in the
// group's order: with establishedOnly only established neighbours, otherwise every
// member not held back by its backoff. Under a selection for this endpoint the explicit
// members first; then the three nearest members clockwise (skipping one at the target
// itself) and the three nearest counter-clockwise; fingers at half the ring ahead, a
// quarter, an eighth ... until the nearest member of the point is the first successor;
// the lowest-latency established neighbours that do not report themselves overfull;
// and random extras. Members not heard for 300 s or known only from hints count only
// under a selection for this endpoint, and only among the ring candidates. `out` is
// ordered by identity.
bool selectNeighbors(const std::vector<HeardMember*>& heard, const RTMFPUtil::UINT256& target,
                     bool establishedOnly, const NeighborSelection& selection, std::vector<HeardMember*>* out);

// The maintenance pass (connect, member-list push, prune) runs every 15 to 30 s: the
// rest of the 15 s since the last pass (none when it is overdue), plus a random part of
// another 15 s that spreads the passes of many members.
int32_t maintenanceDelayMs(int32_t lastPassMs, int32_t nowMs, double randomFraction);
// Which established neighbour, counting in the group's order, is sent a member list:
// the one at trunc(randomFraction * count), or -1 when that is past the end.
int32_t memberListPushIndex(size_t establishedCount, double randomFraction);

struct PrunePlan {
    // More than 2.5 times as many neighbour relationships as wanted: member lists then
    // tell the receivers not to prefer this endpoint.
    bool overfull = false;
    // The chance an unwanted neighbour is closed rather than probed: 0.1 beyond three
    // times as many as wanted, else 0.
    double closeChance = 0;
};
PrunePlan prunePlan(size_t neighborEntries, size_t wanted);

// The members the ageing pass drops, oldest first: among the members without a
// neighbour and not explicit, those not heard for `heardAgeMs`, and while there are many
// (at least 20 and at least twice the neighbour relationships) up to an eighth of them
// more at random, a quarter of the draws.
std::vector<HeardMember*> membersToAge(const std::vector<HeardMember*>& heard, int32_t nowSecs,
                                       int32_t heardAgeMs, size_t neighborEntries, IGroupRandom* random);

} // namespace RTMFP
