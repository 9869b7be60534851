#include "media/audio/LatencyEstimator.h"

#include <algorithm>

namespace media {

namespace {

// Each weight the sum of the two before: the most recently completed window counts most.
constexpr std::array<double, LatencyEstimator::kWindows - 1> kWeights = {1,  2,  3,   5,   8,   13,  21, 34,
                                                                         55, 89, 144, 233, 377, 610, 987};

constexpr double kWeightSum = [] {
    double sum = 0;
    for (double w : kWeights)
        sum += w;
    return sum;
}();

// An arrival offset past this has wrapped the spread's range: the window starts over.
constexpr double kMaxSpread = 2'147'483'647.0;

} // namespace

void LatencyEstimator::noteArrival(uint32_t now, uint32_t timestamp, int32_t mediaMs)
{
    // Kept positive whatever the order of the clock and the stream's time.
    const double offset = double(now) - double(timestamp) + 4'294'967'295.0;
    Window& w = current();
    if (w.isEmpty()) {
        w.first = offset;
        w.latest = offset;
    } else {
        w.latest = std::max(w.latest, offset);
        if (w.latest - w.first + w.carried > kMaxSpread)
            restartWindow();
    }
    m_windowMediaMs += mediaMs;
    if (m_windowMediaMs > m_windowLimitMs) {
        m_windowIndex = (m_windowIndex + 1) % kWindows;
        restartWindow();
    }
}

void LatencyEstimator::markGap()
{
    Window& w = current();
    // An empty window has no range to carry.
    if (!w.isEmpty())
        w.carried += w.latest - w.first;
    w.latest = 0;
    w.first = std::numeric_limits<double>::infinity();
}

void LatencyEstimator::restartWindow()
{
    m_windowMediaMs = 0;
    current() = Window{};
}

void LatencyEstimator::reset()
{
    m_windowIndex = 0;
    m_windowMediaMs = 0;
    m_windows.fill(Window{});
}

uint32_t LatencyEstimator::target() const
{
    double sum = 0;
    for (uint32_t i = 1; i < kWindows; ++i) {
        const Window& w = m_windows[(m_windowIndex + i) % kWindows];
        const double spread = w.isEmpty() ? m_minTargetMs : std::max<double>(m_minTargetMs, w.latest - w.first + w.carried);
        sum += kWeights[i - 1] * spread;
    }
    const double mean = std::max<double>(sum / kWeightSum, m_minTargetMs);
    return std::min(uint32_t(mean), uint32_t(m_maxTargetMs));
}

} // namespace media
