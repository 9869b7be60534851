#include "media/stream/netstream/RateRecord.h"

#include "memory/RuntimeClocks.h"

#include <algorithm>
#include <cmath>

namespace vello {

uint32_t netTimeMs(const void*)
{
    return Gelmo::timerMilliseconds();
}

void RateRecord::init(const void* context)
{
    m_context = context;
    reset();
}

void RateRecord::reset()
{
    m_counter = 0;
    m_total = 0;
    m_earliest = 0xFFFF'FFFFu;
    m_latest = 0;
    for (Entry& entry : m_entries) {
        entry.time = 0;
        entry.amount = 0;
    }
}

void RateRecord::add(uint32_t amount)
{
    ++m_counter;
    m_entries[m_counter % kEntries] = {now(), amount, 0};
    m_total += amount;
}

void RateRecord::addMarker(int16_t marker)
{
    ++m_counter;
    // A pause never starts in the last entry: the walk in index order would meet its
    // resume first.
    if (marker == kPauseMarker && m_counter % kEntries == kEntries - 1) {
        m_entries[kEntries - 1] = {now(), 0, 0};
        ++m_counter;
    }
    m_entries[m_counter % kEntries] = {now(), 0, marker};
}

void RateRecord::addTimed(uint32_t amount, uint32_t time)
{
    m_earliest = std::min(m_earliest, time);
    m_latest = std::max(m_latest, time);
    m_total += amount;
    m_entries[m_counter % kTimedEntries] = {time, amount, 0};
    ++m_counter;
}

double RateRecord::recentRate() const
{
    const uint32_t current = now();
    uint32_t smallest = 0xFFFF'FFFFu;
    uint32_t largest = 0;
    double sum = 0;
    for (const Entry& entry : m_entries) {
        if (entry.marker == kPauseMarker || entry.marker == kResumeMarker || entry.time == 0)
            continue;
        if (current - entry.time >= 2'000)
            continue;
        smallest = std::min(smallest, entry.time);
        largest = std::max(largest, entry.time);
        sum += entry.amount;
    }
    if (sum == 0)
        return 0;
    if (current - smallest < 1'000)
        smallest = current - 1'000;
    double span = double(std::max(largest, current)) - double(smallest);
    if (span <= 0)
        span = 1'000;
    return sum * 1'000 / span;
}

double RateRecord::rateExcludingPauses() const
{
    uint32_t smallest = 0xFFFF'FFFFu;
    uint32_t largest = 0;
    double sum = 0;
    double paused = 0;
    bool pausePending = false;
    bool resumePending = false;
    uint32_t pause = 0;
    uint32_t resume = 0;
    for (const Entry& entry : m_entries) {
        if (entry.time == 0)
            continue;
        smallest = std::min(smallest, entry.time);
        largest = std::max(largest, entry.time);
        sum += entry.amount;
        if (entry.marker == kPauseMarker) {
            if (resumePending && resume > entry.time) {
                paused += resume - entry.time;
                resumePending = false;
            } else {
                pause = entry.time;
                pausePending = true;
                resumePending = false;
            }
        } else if (entry.marker == kResumeMarker) {
            // A resume before its pause: the ring has wrapped between them.
            if (!pausePending) {
                resume = entry.time;
                resumePending = true;
            } else if (entry.time > pause) {
                paused += entry.time - pause;
            }
            pausePending = false;
        }
    }
    if (sum == 0)
        return 0;
    const double span = double(largest) - double(smallest);
    if (paused == span || largest == smallest)
        return recentRate();
    return sum * 1'000 / (span - paused);
}

double RateRecord::mediaRate() const
{
    const uint32_t count = std::min<uint32_t>(m_counter, kTimedEntries);
    if (count == 0)
        return 0;
    uint32_t smallest = 0xFFFF'FFFFu;
    uint32_t largest = 0;
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        smallest = std::min(smallest, m_entries[i].time);
        largest = std::max(largest, m_entries[i].time);
        sum += m_entries[i].amount;
    }
    if (sum == 0)
        return 0;
    const double span = largest == smallest ? 1'000.0 : double(largest - smallest);
    return sum * 1'000 / span;
}

double RateRecord::averageRate() const
{
    if (m_latest <= m_earliest || m_latest - m_earliest <= 1'000)
        return 0;
    return std::floor(m_total * 1'000 / double(m_latest - m_earliest));
}

double RateRecord::averageCount() const
{
    if (m_latest <= m_earliest || m_latest - m_earliest <= 1'000)
        return 0;
    return double(m_counter) * 1'000 / double(m_latest - m_earliest);
}

} // namespace vello
