// The statistics the player gathers while the statistics log is on.
#include "player/host/PlayerStatistics.h"

#include "player/host/CorePlayer.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"

#include <algorithm>
#include <cstdint>

namespace vello {

void PlayerStatistics::resetStatistics()
{
    PlayerTiming& timing = m_player.timing();
    timing.m_statistics = FrameStatistics{};
    timing.m_framesAdvanced = 0;
    timing.m_framesSkipped = 0;
}

void PlayerStatistics::renderAccounting()
{
    PlayerTiming& timing = m_player.timing();
    constexpr uint32_t kClockMask = 0x7fffffff;
    constexpr uint32_t kHeapSamplePeriodMs = 1000;
    const uint32_t now = Gelmo::timerMilliseconds();
    FrameStatistics& statistics = timing.m_statistics;
    if (statistics.start == 0) {
        statistics.start = now;
        timing.m_lastHeapSample = now;
        timing.m_lastStatisticsReport = now;
        sampleHeapPeak();
    }
    // The clock runs modulo 2^31.
    statistics.renderTotal += (now - statistics.displayUpdateStart) & kClockMask;
    statistics.scriptTotal += (statistics.displayUpdateStart - uint32_t(m_player.pacing().m_frameStartTime)) & kClockMask;
    if (((now - timing.m_lastHeapSample) & kClockMask) >= kHeapSamplePeriodMs) {
        timing.m_lastHeapSample = now;
        sampleHeapPeak();
    }
    if (((now - timing.m_lastStatisticsReport) & kClockMask) >= uint32_t(PlayerTiming::kStatisticsReportPeriodMs)) {
        timing.m_lastStatisticsReport = now;
        m_player.reportStatistics(2, PlayerTiming::kStatisticsReportPeriodMs);
    }
}

void PlayerStatistics::sampleHeapPeak()
{
    PlayerTiming& timing = m_player.timing();
    const uint64_t inUse = uint64_t(m_player.m_heap->usedPages()) * Gelmo::GCHeap::kBlockSize;
    timing.m_statistics.heapPeak = std::max(timing.m_statistics.heapPeak, inUse);
}

} // namespace vello
