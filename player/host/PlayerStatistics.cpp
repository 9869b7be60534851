// The statistics the player gathers while the statistics log is on.
#include "player/host/PlayerStatistics.h"

#include "player/host/PacingState.h"
#include "player/host/PlayerHostOperations.h"
#include "player/host/PlayerTiming.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"

#include <algorithm>
#include <cstdint>

namespace vello {

void PlayerStatistics::resetStatistics()
{
    m_timing.m_statistics = FrameStatistics{};
    m_timing.m_framesAdvanced = 0;
    m_timing.m_framesSkipped = 0;
}

void PlayerStatistics::renderAccounting()
{
    constexpr uint32_t kClockMask = 0x7fffffff;
    constexpr uint32_t kHeapSamplePeriodMs = 1000;
    const uint32_t now = Gelmo::timerMilliseconds();
    FrameStatistics& statistics = m_timing.m_statistics;
    if (statistics.start == 0) {
        statistics.start = now;
        m_timing.m_lastHeapSample = now;
        m_timing.m_lastStatisticsReport = now;
        sampleHeapPeak();
    }
    // The clock runs modulo 2^31.
    statistics.renderTotal += (now - statistics.displayUpdateStart) & kClockMask;
    statistics.scriptTotal += (statistics.displayUpdateStart - uint32_t(m_pacing.m_frameStartTime)) & kClockMask;
    if (((now - m_timing.m_lastHeapSample) & kClockMask) >= kHeapSamplePeriodMs) {
        m_timing.m_lastHeapSample = now;
        sampleHeapPeak();
    }
    if (((now - m_timing.m_lastStatisticsReport) & kClockMask) >= uint32_t(PlayerTiming::kStatisticsReportPeriodMs)) {
        m_timing.m_lastStatisticsReport = now;
        m_host.reportStatistics(2, PlayerTiming::kStatisticsReportPeriodMs);
    }
}

void PlayerStatistics::sampleHeapPeak()
{
    const uint64_t inUse = uint64_t(m_heap->usedPages()) * Gelmo::GCHeap::kBlockSize;
    m_timing.m_statistics.heapPeak = std::max(m_timing.m_statistics.heapPeak, inUse);
}

} // namespace vello
