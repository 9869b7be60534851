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
    if (hasFlag(Heard) && secs - m_lastHeardSecs <= 0)
        return false;
    m_lastHeardSecs = secs;
    m_flags = uint8_t((m_flags | Heard) & ~HintOnly);
    return true;
}

bool HeardMember::canAttemptConnect(int32_t secs) const
{
    return m_hasNeighbor || m_lastFailureSecs == 0
        || uint32_t(secs) >= uint32_t(m_lastFailureSecs) + uint32_t(m_backoffSecs);
}

void HeardMember::noteFailure(int32_t secs)
{
    m_backoffSecs = std::min(2 * m_backoffSecs, kMaxBackoffSecs);
    m_lastFailureSecs = secs;
}

void HeardMember::noteEstablished(int32_t secs)
{
    m_backoffSecs = kInitialBackoffSecs;
    markHeard(secs);
    setFlag(HintOnly, false);
    m_hasNeighbor = true;
}

} // namespace RTMFP
