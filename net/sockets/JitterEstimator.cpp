#include "net/sockets/JitterEstimator.h"

#include "memory/RuntimeClocks.h"

#include <algorithm>
#include <limits>

namespace vello {

namespace {

constexpr int32_t kWindowLength = 10'000;
constexpr int32_t kFloor = 120;
constexpr int32_t kCeiling = 3'000;
// A spread beyond this is a time stamp that jumped (a stream that restarted its clock):
// the window starts over instead of ruling the estimate.
constexpr double kLargestSpread = 2'147'483'647.0;
// Only differences between delays count; the offset keeps every delay positive.
constexpr double kDelayOffset = 4'294'967'295.0;
// Oldest complete window first; the weights sum to 2,582.
constexpr double kWeights[JitterEstimator::kWindowCount - 1] = {1,  2,  3,   5,   8,   13,  21, 34,
                                                                55, 89, 144, 233, 377, 610, 987};
constexpr double kWeightSum = 2'582.0;

} // namespace

void JitterEstimator::empty(Window& window)
{
    window.baseDelay = std::numeric_limits<double>::infinity();
    window.peakDelay = 0;
    window.closedSpread = 0;
}

void JitterEstimator::init()
{
    m_windowLength = kWindowLength;
    m_floor = kFloor;
    m_ceiling = kCeiling;
    reset();
}

void JitterEstimator::reset()
{
    m_currentWindow = 0;
    m_windowAmount = 0;
    for (Window& window : m_windows)
        empty(window);
}

void JitterEstimator::resetWindow()
{
    m_windowAmount = 0;
    empty(m_windows[m_currentWindow]);
}

void JitterEstimator::closeSpan()
{
    Window& window = m_windows[m_currentWindow];
    if (window.baseDelay == std::numeric_limits<double>::infinity())
        return;
    window.closedSpread += window.peakDelay - window.baseDelay;
    window.peakDelay = 0;
    window.baseDelay = std::numeric_limits<double>::infinity();
}

void JitterEstimator::addSample(uint32_t timestamp, int32_t amount)
{
    const auto now = static_cast<int32_t>(Gelmo::timerMilliseconds());
    const double delay = double(now) - double(timestamp) + kDelayOffset;
    Window& window = m_windows[m_currentWindow];
    if (window.baseDelay == std::numeric_limits<double>::infinity()) {
        window.baseDelay = delay;
        window.peakDelay = delay;
    } else {
        window.peakDelay = std::max(window.peakDelay, delay);
        if (spreadOf(window) > kLargestSpread)
            resetWindow();
    }
    // A 32-bit sum that wraps rather than overflows.
    m_windowAmount = int32_t(uint32_t(m_windowAmount) + uint32_t(amount));
    if (m_windowAmount > m_windowLength) {
        m_currentWindow = (m_currentWindow + 1) % kWindowCount;
        resetWindow();
    }
}

uint32_t JitterEstimator::estimate() const
{
    double weighted = 0;
    for (int32_t i = 1; i < kWindowCount; ++i) {
        const Window& window = m_windows[(m_currentWindow + i) % kWindowCount];
        double value = m_floor;
        if (window.baseDelay != std::numeric_limits<double>::infinity())
            value = std::max(value, spreadOf(window));
        weighted += kWeights[i - 1] * value;
    }
    const double mean = std::max(double(m_floor), weighted / kWeightSum);
    // The mean never exceeds the largest spread, which the windows keep below 2^31.
    return std::min(uint32_t(mean), uint32_t(m_ceiling));
}

} // namespace vello
