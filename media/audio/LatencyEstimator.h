// How much live audio a player keeps queued: the target latency learnt from the jitter of
// the arriving messages. Arrivals are grouped in windows of 10 seconds of media; a window's
// spread is how far the latest arrival fell behind the earliest (clock time of arrival minus
// the message's timestamp), gaps in the stream carried over rather than counted. The target
// is a Fibonacci-weighted mean of the spreads of the 15 windows before the one being
// filled, the most recent weighing most, kept between 120 ms and 3 s.
//
// Plain data, copied as a snapshot by its owner under the owner's lock.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace media {

class LatencyEstimator {
public:
    static constexpr int32_t kWindows = 16;
    static constexpr int32_t kWindowLimitMs = 10'000;
    static constexpr int32_t kMinTargetMs = 120;
    static constexpr int32_t kMaxTargetMs = 3'000;

    struct Window {
        double first = std::numeric_limits<double>::infinity();
        double latest = 0;
        double carried = 0;
        bool isEmpty() const { return first == std::numeric_limits<double>::infinity(); }
    };

    // A message with `timestamp` arrived at `now` (both in milliseconds) carrying
    // `mediaMs` of audio.
    void noteArrival(uint32_t now, uint32_t timestamp, int32_t mediaMs);
    // The stream paused (an empty message, or a speaker that cannot play): the spread so
    // far is carried and the next arrival starts the window's range again.
    void markGap();
    void restartWindow();
    void reset();
    uint32_t target() const;

    uint32_t windowIndex() const { return m_windowIndex; }
    int32_t windowMediaMs() const { return m_windowMediaMs; }
    const Window& window(uint32_t index) const { return m_windows[index % kWindows]; }
    int32_t minTargetMs() const { return m_minTargetMs; }
    int32_t maxTargetMs() const { return m_maxTargetMs; }

private:
    Window& current() { return m_windows[m_windowIndex]; }

    uint32_t m_windowIndex = 0;
    int32_t m_windowMediaMs = 0;
    int32_t m_windowLimitMs = kWindowLimitMs;
    int32_t m_minTargetMs = kMinTargetMs;
    int32_t m_maxTargetMs = kMaxTargetMs;
    std::array<Window, kWindows> m_windows{};
};

} // namespace media
