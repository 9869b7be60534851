// Frame timing: short running averages of frame intervals, script and display-update
// times; the adaptive render rate, which on a slow device updates the display less
// often while the movie keeps its frame rate; and the statistics line.
#include "player/display/DisplayList.h"
#include "player/movie/ScriptPlayer.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vello {

namespace {

// The millisecond timer runs modulo 2^31.
constexpr uint32_t kClockMask = 0x7fffffff;
// The statistics log.
constexpr int kStatisticsLog = 0;

uint32_t elapsed(uint32_t from, uint32_t to)
{
    return (to - from) & kClockMask;
}

bool statisticsLogOn()
{
    return (CoreGlobals::logMask() & (1 << kStatisticsLog)) != 0;
}

} // namespace

void RunningAverage::add(uint32_t sample)
{
    if (qt == 8) {
        std::fill(std::begin(q), std::end(q), sample);
        sum = 8 * sample;
        qt = 0;
        return;
    }
    sum = sum - q[qt] + sample;
    q[qt] = sample;
    qt = (qt + 1) % 8;
}

void FramePacing::updateDisplay()
{
    const uint32_t start = Gelmo::timerMilliseconds();
    m_player.m_timing.m_statistics.displayUpdateStart = start;
    PlayerTiming& timing = m_player.m_timing;
    if (elapsed(uint32_t(timing.m_lastDisplayUpdate), start) < uint32_t(timing.m_renderInterval)) {
        ++m_player.m_timing.m_statistics.skippedUpdates;
    } else {
        m_player.m_timing.m_lastDisplayUpdate = int32_t(start);
        m_player.updateViewDisplays();
        const uint32_t render = elapsed(start, Gelmo::timerMilliseconds());
        if (render <= PlayerTiming::kLongestSample)
            m_player.m_timing.m_renderTimes.add(render);
    }
    const uint32_t script = elapsed(uint32_t(m_player.m_pacing.m_frameStartTime), start);
    if (script <= PlayerTiming::kLongestSample)
        m_player.m_timing.m_scriptTimes.add(script);
    if (statisticsLogOn())
        m_player.statistics().renderAccounting();
}

void FramePacing::adaptRenderRate()
{
    if (!m_player.m_globals || !m_player.m_globals->adaptRateEnable) {
        m_player.m_timing.m_renderInterval = 0;
        return;
    }
    const uint32_t frameStart = uint32_t(m_player.m_pacing.m_frameStartTime);
    const uint32_t interval = elapsed(uint32_t(m_player.m_timing.m_previousFrameStart), frameStart);
    if (interval <= PlayerTiming::kLongestSample)
        m_player.m_timing.m_frameIntervals.add(interval);
    m_player.m_timing.m_previousFrameStart = m_player.m_pacing.m_frameStartTime;
    // Catching up: every frame is shown.
    if (m_player.m_timing.m_framesThisTick > 1) {
        m_player.m_timing.m_renderInterval = 0;
        m_player.m_timing.m_renderLevel = 8;
        return;
    }
    // Only once past the next adaptation time (the clock wraps: a time up to half its
    // range ahead of the frame start is still to come).
    const uint32_t sinceAdaptation = elapsed(uint32_t(m_player.m_timing.m_nextAdaptation), frameStart);
    if (sinceAdaptation == 0 || sinceAdaptation > kClockMask / 2)
        return;
    m_player.m_timing.m_nextAdaptation =
        int32_t((frameStart + uint32_t(PlayerTiming::kAdaptationPeriodMs)) & kClockMask);

    const int64_t frameAverage = m_player.m_timing.m_frameIntervals.average();
    const double rate = m_player.m_rootMovie ? m_player.m_rootMovie->frameRate : 0.0;
    const int64_t moviePeriod = rate > 0 ? std::llround(1000.0 / rate) : 0;
    const int64_t floorPeriod = std::max<int64_t>(moviePeriod, m_player.m_globals->adaptRateMax);
    const int64_t render = m_player.m_timing.m_renderTimes.average();
    int64_t script = int64_t(m_player.m_timing.m_scriptTimes.sum) & ~int64_t(7);
    if (script == 0)
        script = 8;
    if (m_player.m_timing.m_renderInterval == 0 && frameAverage <= m_player.m_globals->adaptRateTrigger)
        return;

    int64_t level = 8;
    int64_t total = script + 8 * render;
    int64_t next = script + 7 * render;
    int64_t base = 8 * render;
    while (total / level < m_player.m_globals->adaptRateMinRender) {
        --level;
        total = next;
        next -= render;
        base -= render;
        if (floorPeriod > total / 8 || level <= 0) {
            ++level;
            base += render;
            total = base + script;
            break;
        }
    }
    if (base < 8 * render && 8 * frameAverage - total > 2 * frameAverage) {
        m_player.m_timing.m_renderInterval = int32_t(total / level);
    } else if (level > m_player.m_timing.m_renderLevel) {
        m_player.m_timing.m_renderInterval = level == 8 ? 0 : int32_t(total / level);
    }
    m_player.m_timing.m_renderLevel = int16_t(level);
}

void CorePlayer::reportStatistics(int32_t kind, int32_t)
{
    if (kind == 1)
        framePacing().writeStatisticsLine();
}

const char* FramePacing::statisticsRenderMode() const
{
    const DisplayList* const list = m_player.m_displayList.get();
    return list && list->renderInterface() ? "gpu" : "cpu";
}

void FramePacing::writeStatisticsLine()
{
    if (!m_player.m_globals)
        return;
    const ScriptPlayer* root = m_player.m_rootMovie;
    const FrameStatistics& statistics = m_player.m_timing.m_statistics;
    const int32_t time = int32_t(elapsed(statistics.start, uint32_t(m_player.m_pacing.m_frameStartTime)));
    const double average = time > 0 ? double(statistics.framesPlayed) * 1000.0 / double(time) : 0.0;
    const double avgfps = std::floor((average + 0.005) * 100.0) / 100.0;
    int32_t width = 0;
    int32_t height = 0;
    if (root && root->headerParsed) {
        width = (root->frameSize.xmax - root->frameSize.xmin) / 20;
        height = (root->frameSize.ymax - root->frameSize.ymin) / 20;
    }
    char line[CoreGlobals::kLogBufferSize];
    std::snprintf(line, sizeof line,
                  "ver=%d,mode=%s,vm=%d,w=%d,h=%d,expfps=%f,avgfps=%f,time=%d,frames=%d,skips=%d,heap=%d,script=%d,"
                  "render=%d,url=\"%s\"\r\n",
                  m_player.m_version.currentSwfVersion(), statisticsRenderMode(), root && root->actionScript3 ? 3 : 2, width, height,
                  root ? root->frameRate : 0.0, avgfps, time, statistics.framesPlayed, statistics.skippedUpdates,
                  int32_t(statistics.heapPeak / 1024), int32_t(statistics.scriptTotal),
                  int32_t(statistics.renderTotal), root ? root->url.c_str() : "");
    m_player.m_globals->logToFile(kStatisticsLog, "%s", line);
}

} // namespace vello
