// About the last second of a picture stream, for pacing and rate control: one node per
// event (newest first) with the milliseconds since the event before it and a value (1
// for an admitted picture, a picture's size in bytes, or 0 for an event that delivered
// nothing). A camera's pacing admits pictures through it and the video encoder measures
// its byte rate over it. Times come from the millisecond timer (`timerMilliseconds`).
#pragma once

#include <cstdint>

namespace media {

struct FrameSizeHistoryNode {
    FrameSizeHistoryNode* next;
    uint32_t duration;
    uint32_t value;
};

class FrameSizeHistory {
public:
    FrameSizeHistory() = default;
    ~FrameSizeHistory() { clear(); }
    FrameSizeHistory(const FrameSizeHistory&) = delete;
    FrameSizeHistory& operator=(const FrameSizeHistory&) = delete;

    // Empties the history without freeing (for a record that was never set up).
    void init();
    // Frees every node and forgets the last time.
    void clear();
    // An event now, trimmed to about one second at `rate` events a second.
    void record(uint32_t value, double rate);
    // Whether a picture arriving now is due at `rate`: after a full interval, or early
    // when the recent intervals averaged longer. An admitted picture is recorded and
    // its time stored through `outTime` (which may be null).
    bool admit(double rate, uint32_t* outTime);
    // The events a second with a value, and the bytes a second (either may be null).
    void rates(double* fps, double* bytesPerSecond) const;
    // `rates`' events a second, truncated to one decimal place.
    double currentFps() const;

    const FrameSizeHistoryNode* head() const { return m_head; }
    // 0 while nothing was recorded.
    uint32_t lastTime() const { return m_lastTime; }

private:
    FrameSizeHistoryNode* m_head = nullptr;
    uint32_t m_lastTime = 0;
};

} // namespace media
