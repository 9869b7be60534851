#include "net/rtmfp/groups/GroupRing.h"

#include <algorithm>

namespace RTMFP {

using RTMFPUtil::UINT256;

void clockwiseDistance(const UINT256& from, const UINT256& to, UINT256& out)
{
    UINT256::subtract(to, from, out);
}

GroupRing::GroupRing(const UINT256& localAddress)
    : m_local(localAddress)
{
}

void GroupRing::insert(IRingMember* member)
{
    const UINT256& address = member->ringAddress();
    auto position = std::find_if(m_members.begin(), m_members.end(), [&](IRingMember* entry) {
        return UINT256::ringBetween(m_local, entry->ringAddress(), address);
    });
    m_members.insert(position, member);
}

bool GroupRing::remove(IRingMember* member)
{
    auto position = std::find(m_members.begin(), m_members.end(), member);
    if (position == m_members.end())
        return false;
    m_members.erase(position);
    return true;
}

void GroupRing::computeCoverage(bool nearestMode, UINT256& from, UINT256& to) const
{
    if (!nearestMode) {
        from.setFrom(m_local);
        to.setFrom(m_local);
        return;
    }
    auto successor = std::find_if(m_members.begin(), m_members.end(),
                                  [](IRingMember* entry) { return entry->inNearestMode(); });
    if (successor == m_members.end()) {
        UINT256::add(m_local, UINT256::half(), from);
        UINT256::subtract(from, UINT256::one(), to);
        return;
    }
    auto predecessor = std::find_if(m_members.rbegin(), m_members.rend(),
                                    [](IRingMember* entry) { return entry->inNearestMode(); });
    UINT256 span;
    UINT256 half;
    UINT256::subtract(m_local, (*predecessor)->ringAddress(), span);
    UINT256::shiftRightOne(span, half);
    UINT256::subtract(m_local, half, from);
    UINT256::subtract((*successor)->ringAddress(), m_local, span);
    UINT256::shiftRightOne(span, half);
    UINT256::add(m_local, half, to);
}

double GroupRing::estimatedMemberCount() const
{
    const size_t n = m_members.size();
    if (n < 4)
        return double(n) + 1;
    UINT256 span;
    UINT256::subtract(m_members[1]->ringAddress(), m_members[n - 2]->ringAddress(), span);
    const double g = span.toDouble();
    return g > 0 ? 4 / g + 1 : double(n) + 1;
}

bool GroupRing::findNearest(const UINT256& target, const UINT256& lo, const UINT256& hi,
                            bool selfNearestMode, IRingMember** chosen) const
{
    UINT256 best = UINT256::maximum();
    bool selfCandidate = false;
    IRingMember* choice = nullptr;
    if (UINT256::ringBetween(lo, hi, target) && (selfNearestMode || UINT256::isEqual(target, m_local))) {
        UINT256::ringDistance(target, m_local, best);
        selfCandidate = true;
    }
    UINT256 distance;
    for (IRingMember* entry : m_members) {
        if (!UINT256::ringBetween(lo, hi, entry->ringAddress()))
            continue;
        UINT256::ringDistance(target, entry->ringAddress(), distance);
        // A neighbour at the target itself is taken whatever its mode; equal distances
        // keep the earlier candidate.
        const bool nearer = UINT256::isLess(distance, best);
        if (!nearer || !(entry->inNearestMode() || distance.isZero()))
            continue;
        best.setFrom(distance);
        choice = entry;
    }
    if (chosen)
        *chosen = choice;
    return choice || selfCandidate;
}

HeardMember::HeardMember(const RTMFPUtil::Data* peerId, const UINT256& address, int32_t nowSecs)
    : m_peerId(peerId ? peerId->bytes() : nullptr, peerId ? peerId->length() : 0)
    , m_address(address)
    , m_lastHeardSecs(nowSecs)
{
}

bool HeardMember::markHeard(int32_t secs)
{
    if (hasFlag(Heard) && secs <= m_lastHeardSecs)
        return false;
    m_lastHeardSecs = secs;
    m_flags = uint8_t((m_flags | Heard) & ~HintOnly);
    return true;
}

bool HeardMember::canAttemptConnect(int32_t secs) const
{
    return m_neighbor || m_lastFailureSecs == 0
        || uint32_t(secs) >= uint32_t(m_lastFailureSecs) + uint32_t(m_backoffSecs);
}

void HeardMember::noteFailure(int32_t secs)
{
    m_backoffSecs = std::min(2 * m_backoffSecs, kMaxBackoffSecs);
    m_lastFailureSecs = secs;
}

void HeardMember::noteEstablished(int32_t secs, ISelectionNeighbor* neighbor)
{
    m_backoffSecs = kInitialBackoffSecs;
    markHeard(secs);
    setFlag(HintOnly, false);
    m_neighbor = neighbor;
}

namespace {

bool contains(const std::vector<HeardMember*>& set, HeardMember* member)
{
    return std::binary_search(set.begin(), set.end(), member);
}

void addTo(std::vector<HeardMember*>* set, HeardMember* member)
{
    auto position = std::lower_bound(set->begin(), set->end(), member);
    if (position == set->end() || *position != member)
        set->insert(position, member);
}

bool overfull(const HeardMember* member)
{
    return member->neighbor() && member->neighbor()->reportedOverfull();
}

// Drops members that only a selection for this endpoint itself keeps: without a
// neighbour, and not heard for 300 s or known only from hints.
void dropStale(std::vector<HeardMember*>* list, int32_t nowSecs)
{
    std::erase_if(*list, [&](const HeardMember* member) {
        return !member->hasNeighbor()
            && (member->lastHeardSecs() + 300 < nowSecs || member->hasFlag(HeardMember::HintOnly));
    });
}

} // namespace

namespace {

// One selection's inputs and its growing result.
class Selection {
public:
    Selection(const std::vector<HeardMember*>& heard, const UINT256& target, bool establishedOnly,
              const NeighborSelection& settings, std::vector<HeardMember*>* out)
        : m_heard(heard)
        , m_target(target)
        , m_establishedOnly(establishedOnly)
        , m_settings(settings)
        , m_self(UINT256::isEqual(target, settings.localAddress))
        , m_out(out)
    {
    }

    void run()
    {
        const int base = m_self ? m_settings.selectionCount : 6;
        if (m_self)
            addExplicitMembers();
        std::vector<HeardMember*> ring = ringCandidates();
        if (ring.empty())
            return;
        HeardMember* const firstSuccessor = ring.front();
        std::vector<HeardMember*> rest = ring;
        addRingNeighbours(ring);
        addFingers(firstSuccessor);
        const int quick = addQuickest(base);
        dropStale(&rest, m_settings.nowSecs);
        addRandomExtras(rest, base + 1 - quick);
    }

private:
    bool usable(const HeardMember* member) const
    {
        if (m_establishedOnly)
            return member->hasNeighbor() && member->neighbor()->isEstablished();
        return member->canAttemptConnect(m_settings.nowSecs);
    }

    double randomFraction() const { return m_settings.random->randomFraction(); }

    void addExplicitMembers()
    {
        for (HeardMember* member : m_heard)
            if (member->hasFlag(HeardMember::Explicit) && usable(member))
                addTo(m_out, member);
    }

    // The usable members clockwise from the target; stale ones only for this endpoint.
    std::vector<HeardMember*> ringCandidates() const
    {
        std::vector<HeardMember*> ring;
        for (HeardMember* member : m_heard)
            if (usable(member))
                ring.push_back(member);
        std::stable_sort(ring.begin(), ring.end(), [&](const HeardMember* a, const HeardMember* b) {
            UINT256 da;
            UINT256 db;
            clockwiseDistance(m_target, a->address(), da);
            clockwiseDistance(m_target, b->address(), db);
            return UINT256::isLess(da, db);
        });
        if (!m_self)
            dropStale(&ring, m_settings.nowSecs);
        return ring;
    }

    // Three successors, skipping a member at the target itself, then three predecessors.
    void addRingNeighbours(const std::vector<HeardMember*>& ring)
    {
        size_t front = 0;
        size_t back = ring.size();
        for (int added = 0; added < 3 && front < back; ++front) {
            if (UINT256::isEqual(ring[front]->address(), m_target))
                continue;
            addTo(m_out, ring[front]);
            ++added;
        }
        for (int added = 0; added < 3 && front < back; ++added)
            addTo(m_out, ring[--back]);
    }

    // The nearest member of the points half the ring ahead, a quarter, an eighth ...
    // until that is the first successor.
    void addFingers(const HeardMember* firstSuccessor)
    {
        double fraction = 1.0;
        UINT256 offset;
        UINT256 point;
        for (int k = 1; k <= 256; ++k) {
            fraction *= 0.5;
            offset.fromDouble(fraction);
            UINT256::add(m_target, offset, point);
            HeardMember* nearest = nearestUsable(point);
            if (!nearest || nearest == firstSuccessor)
                return;
            addTo(m_out, nearest);
        }
    }

    // The first met wins ties.
    HeardMember* nearestUsable(const UINT256& point) const
    {
        HeardMember* nearest = nullptr;
        UINT256 distance;
        UINT256 best;
        for (HeardMember* member : m_heard) {
            if (!usable(member))
                continue;
            UINT256::ringDistance(point, member->address(), distance);
            if (!nearest || UINT256::isLess(distance, best)) {
                nearest = member;
                best.setFrom(distance);
            }
        }
        return nearest;
    }

    // Up to `count` established neighbours by round trip; of two equally quick ones the
    // one farther from the target first. Overfull ones only for this endpoint, by a 0.9
    // chance. The number added.
    int addQuickest(int count)
    {
        std::vector<HeardMember*> byLatency;
        for (HeardMember* member : m_heard)
            if (member->hasNeighbor() && member->neighbor()->isEstablished())
                byLatency.push_back(member);
        std::stable_sort(byLatency.begin(), byLatency.end(), [&](const HeardMember* a, const HeardMember* b) {
            const uint32_t ra = a->neighbor()->smoothedRttMs();
            const uint32_t rb = b->neighbor()->smoothedRttMs();
            if (ra != rb)
                return ra < rb;
            UINT256 da;
            UINT256 db;
            UINT256::ringDistance(m_target, a->address(), da);
            UINT256::ringDistance(m_target, b->address(), db);
            return UINT256::isLess(db, da);
        });
        int added = 0;
        for (HeardMember* member : byLatency) {
            if (added >= count)
                break;
            if (contains(*m_out, member))
                continue;
            if (!overfull(member) || (m_self && randomFraction() < 0.9)) {
                addTo(m_out, member);
                ++added;
            }
        }
        return added;
    }

    // Up to `count` more of the fresh ring candidates, each by an even chance that would
    // take `count` of those not yet chosen.
    void addRandomExtras(const std::vector<HeardMember*>& rest, int count)
    {
        const long spare = long(rest.size()) - long(m_out->size());
        if (spare <= 0 || count <= 0)
            return;
        const double probability = double(count) / double(spare);
        int added = 0;
        for (HeardMember* member : rest) {
            if (added >= count)
                return;
            if (contains(*m_out, member))
                continue;
            if (randomFraction() < probability && !overfull(member)) {
                addTo(m_out, member);
                ++added;
            }
        }
    }

    const std::vector<HeardMember*>& m_heard;
    const UINT256& m_target;
    const bool m_establishedOnly;
    const NeighborSelection& m_settings;
    const bool m_self;
    std::vector<HeardMember*>* m_out;
};

} // namespace

bool selectNeighbors(const std::vector<HeardMember*>& heard, const UINT256& target, bool establishedOnly,
                     const NeighborSelection& selection, std::vector<HeardMember*>* out)
{
    if (!out || !selection.random)
        return false;
    Selection(heard, target, establishedOnly, selection, out).run();
    return true;
}

int32_t maintenanceDelayMs(int32_t lastPassMs, int32_t nowMs, double randomFraction)
{
    const int64_t rest = std::clamp<int64_t>(int64_t(lastPassMs) + 15000 - nowMs, 0, 15000);
    return int32_t(rest + int64_t(randomFraction * 15000));
}

int32_t memberListPushIndex(size_t establishedCount, double randomFraction)
{
    const auto n = size_t(randomFraction * double(establishedCount));
    return n < establishedCount ? int32_t(n) : -1;
}

PrunePlan prunePlan(size_t neighborEntries, size_t wanted)
{
    PrunePlan plan;
    plan.overfull = double(neighborEntries) > 2.5 * double(wanted);
    plan.closeChance = double(neighborEntries) > 3.0 * double(wanted) ? 0.1 : 0;
    return plan;
}

std::vector<HeardMember*> membersToAge(const std::vector<HeardMember*>& heard, int32_t nowSecs,
                                       int32_t heardAgeMs, size_t neighborEntries, IGroupRandom* random)
{
    const int32_t cutoff = nowSecs - (heardAgeMs + 999) / 1000;
    std::vector<HeardMember*> idle;
    for (HeardMember* member : heard)
        if (!member->hasNeighbor())
            idle.push_back(member);
    std::stable_sort(idle.begin(), idle.end(), [](const HeardMember* a, const HeardMember* b) {
        return a->lastHeardSecs() < b->lastHeardSecs();
    });
    const size_t limit = idle.size() >= 20 && idle.size() >= 2 * neighborEntries ? idle.size() / 8 : 0;
    std::vector<HeardMember*> removed;
    for (HeardMember* member : idle) {
        if (member->hasFlag(HeardMember::Explicit))
            continue;
        if (member->lastHeardSecs() < cutoff) {
            removed.push_back(member);
            continue;
        }
        if (removed.size() < limit && random && random->nextRandom() < random->randomMaximum() / 4)
            removed.push_back(member);
    }
    return removed;
}

} // namespace RTMFP
