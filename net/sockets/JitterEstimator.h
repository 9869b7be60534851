// The playout delay of live audio: how much a live player holds back so that late media
// messages still arrive in time. Each sample's delay is how far its arrival drifts from
// its own time stamp; the drift's spread is collected in windows of ten seconds of media,
// and the estimate is a mean over the fifteen complete windows in which recent ones weigh
// most (Fibonacci weights), bounded by 120 and 3,000 ms.
//
// A plain fixed-size record embedded in its owner: no allocation, no lock (the owner
// serialises access), a constant amount of work per call.
#pragma once

#include <cstdint>

namespace vello {

class JitterEstimator {
public:
    static constexpr int32_t kWindowCount = 16;

    struct Window {
        // The delay of the open span's first sample; +infinity while no span is open (an
        // empty window for the estimate).
        double baseDelay;
        // The largest delay since the span opened; 0 while none is open.
        double peakDelay;
        // The summed spreads of the window's closed spans.
        double closedSpread;
    };

    // The bounds and window length, then `reset`.
    void init();
    // Every window emptied; the first window current.
    void reset();
    // The current window emptied and its media amount cleared.
    void resetWindow();
    // Closes the current window's open span, if any: its spread is kept, and the next
    // sample opens another span in the same window.
    void closeSpan();
    // A message that arrived now: its 32-bit time stamp and its media length in ms.
    void addSample(uint32_t timestamp, int32_t amount);
    // The playout delay in ms.
    uint32_t estimate() const;
    int32_t ceiling() const { return m_ceiling; }

    int32_t currentWindow() const { return m_currentWindow; }
    const Window& window(int32_t index) const { return m_windows[index]; }

private:
    static double spreadOf(const Window& window)
    {
        return window.peakDelay - window.baseDelay + window.closedSpread;
    }
    static void empty(Window& window);

    int32_t m_currentWindow = 0;
    int32_t m_windowAmount = 0;
    int32_t m_windowLength = 0;
    int32_t m_floor = 0;
    int32_t m_ceiling = 0;
    Window m_windows[kWindowCount] = {};
};

} // namespace vello
