#include "net/rtmfp/groups/FragmentWindow.h"

#include "net/rtmfp/util/Timer.h"

namespace RTMFP {

int FragmentWindow::store(uint64_t seq, uint8_t flags, uint32_t following, const uint8_t* payload, uint32_t length,
                          uint32_t nowMs, Output* out)
{
    if (seq < m_nextDeliver)
        return -1;
    auto [at, inserted] = m_slots.try_emplace(seq);
    if (!inserted)
        return 1;
    Slot& slot = at->second;
    slot.flags = flags;
    slot.following = following;
    if (length)
        slot.payload.assign(payload, payload + length);
    slot.createdMs = nowMs;
    deliver(&seq, out);
    return 0;
}

void FragmentWindow::deliver(const uint64_t* newSeq, Output* out)
{
    if (m_endSeen)
        return;
    if (m_mode == kAsComplete && newSeq)
        assemble(*newSeq, true, out);
    for (auto at = m_slots.find(m_nextDeliver); at != m_slots.end() && !m_endSeen; at = m_slots.find(m_nextDeliver)) {
        const Slot& slot = at->second;
        if (!(slot.flags & kFragmentFirst)) {
            // The start of this message is gone: skip the rest of it.
            const uint64_t skip = uint64_t(slot.following) + 1;
            if (!advance(skip))
                return;
            continue;
        }
        const uint32_t count = assemble(m_nextDeliver, m_mode == kInOrder, out);
        if (!count || !advance(count))
            return;
    }
}

bool FragmentWindow::advance(uint64_t count)
{
    if (count > UINT64_MAX - m_nextDeliver) {
        // The last number is used up: nothing can follow, and what was delivered is
        // never delivered again.
        m_nextDeliver = UINT64_MAX;
        m_endSeen = true;
        return false;
    }
    m_nextDeliver += count;
    return true;
}

uint32_t FragmentWindow::assemble(uint64_t seq, bool deliver, Output* out)
{
    uint64_t first = seq;
    for (;;) {
        auto at = m_slots.find(first);
        if (at == m_slots.end())
            return 0;
        if (at->second.flags & kFragmentFirst)
            break;
        if (first == 0)
            return 0;
        --first;
    }
    uint64_t last = first;
    for (;;) {
        auto at = m_slots.find(last);
        if (at == m_slots.end())
            return 0;
        if (at->second.following == 0)
            break;
        if (last == UINT64_MAX || (last != first && (at->second.flags & kFragmentFirst)))
            return 0;
        ++last;
    }
    const uint64_t span = last - first + 1;
    if (span > UINT32_MAX)
        return 0;
    const uint32_t count = uint32_t(span);
    if (!deliver)
        return count;
    Message message;
    message.firstSeq = first;
    message.fragments = count;
    bool silent = m_slots[first].flags & kFragmentSilent;
    for (uint32_t k = 0; k < count; ++k) {
        const Slot& slot = m_slots[first + k];
        message.bytes.insert(message.bytes.end(), slot.payload.begin(), slot.payload.end());
        if (slot.flags & kFragmentEnd)
            m_endSeen = true;
    }
    if (!silent && !(m_endSeen && message.bytes.empty()))
        out->messages.push_back(std::move(message));
    if (m_endSeen)
        out->ended = true;
    return count;
}

uint32_t FragmentWindow::windowTick(uint32_t nowMs, uint32_t windowMs, Output* out)
{
    const uint32_t cutoff = nowMs - windowMs;
    bool remembered = false;
    uint32_t lastRemembered = 0;
    for (auto at = m_slots.rbegin(); at != m_slots.rend(); ++at) {
        const uint32_t created = at->second.createdMs;
        if (RTMFPUtil::timeIsBefore(cutoff, created)) {
            remembered = true;
            lastRemembered = created;
            continue;
        }
        deliverUpTo(at->first, out);
        break;
    }
    return (remembered ? lastRemembered : nowMs) + windowMs;
}

void FragmentWindow::deliverUpTo(uint64_t x, Output* out)
{
    deliver(nullptr, out);
    while (m_nextDeliver < x && !m_endSeen) {
        ++m_nextDeliver;
        auto next = m_slots.lower_bound(m_nextDeliver);
        m_nextDeliver = next == m_slots.end() || next->first > x ? x : next->first;
        deliver(nullptr, out);
    }
}

void FragmentWindow::trimUpTo(uint64_t x)
{
    uint64_t lastDropped = 0;
    bool dropped = false;
    while (!m_slots.empty() && m_slots.begin()->first <= x) {
        lastDropped = m_slots.begin()->first;
        dropped = true;
        m_slots.erase(m_slots.begin());
    }
    if (!m_slots.empty())
        m_windowStart = m_slots.begin()->first;
    else if (dropped)
        m_windowStart = lastDropped + 1;
    if (x > m_windowStart)
        m_windowStart = x;
    if (m_nextDeliver < m_windowStart)
        m_nextDeliver = m_windowStart;
}

} // namespace RTMFP
