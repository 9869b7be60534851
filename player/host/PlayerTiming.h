// The player's frame timing: the running averages of script, render and frame times, the
// adaptive render rate, the frame counters and the statistics gathered while the
// statistics log is on.
#pragma once

#include <cstdint>

namespace vello {

// The last eight samples and their sum; `qt` is the next slot, 8 while empty.
struct RunningAverage {
    uint32_t sum = 0;
    int32_t qt = 8;
    uint32_t q[8] = {};
    // The first sample fills every slot.
    void add(uint32_t sample);
    uint32_t average() const { return sum / 8; }
};

// The frame statistics, accumulated per display update while the statistics log is
// on. Times are readings of the millisecond timer.
struct FrameStatistics {
    // The first sample; 0 until then.
    uint32_t start = 0;
    uint32_t displayUpdateStart = 0;
    int32_t framesPlayed = 0;
    int32_t skippedUpdates = 0;
    // The largest heap size seen, in bytes.
    uint64_t heapPeak = 0;
    uint32_t renderTotal = 0;
    uint32_t scriptTotal = 0;
};

struct PlayerTiming {
    static constexpr uint32_t kLongestSample = 30000;
    static constexpr int32_t kAdaptationPeriodMs = 500;
    static constexpr int32_t kStatisticsReportPeriodMs = 10000;

    RunningAverage m_scriptTimes;
    RunningAverage m_renderTimes;
    // The intervals between frame starts, and the last start.
    RunningAverage m_frameIntervals;
    int32_t m_previousFrameStart = 0;
    int32_t m_lastDisplayUpdate = 0;
    int16_t m_renderLevel = 8;
    int32_t m_renderInterval = 0;
    int32_t m_nextAdaptation = 0;
    // Frames the play step advances in the current tick.
    int32_t m_framesThisTick = 0;
    // Frames played and skipped since the statistics were reset.
    int32_t m_framesAdvanced = 0;
    int32_t m_framesSkipped = 0;
    FrameStatistics m_statistics;
    // When the heap was last sampled and the statistics last reported.
    uint32_t m_lastHeapSample = 0;
    uint32_t m_lastStatisticsReport = 0;
};

} // namespace vello
