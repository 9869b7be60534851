// The player's statistics while the statistics log is on: each display update's render
// and script times, the heap's peak and the periodic report. The figures live in the
// timing record (`PlayerTiming`); this service gathers them. Reached through
// `CorePlayer::statistics()`.
#pragma once

namespace Gelmo {
class GCHeap;
}

namespace vello {

struct PacingState;
struct PlayerTiming;
class PlayerHostOperations;

class PlayerStatistics {
public:
    // The heap is the player's slot, set once the player knows its collector.
    PlayerStatistics(PlayerTiming& timing, const PacingState& pacing, Gelmo::GCHeap* const& heap,
                     PlayerHostOperations& host)
        : m_timing(timing)
        , m_pacing(pacing)
        , m_heap(heap)
        , m_host(host)
    {
    }
    PlayerStatistics(const PlayerStatistics&) = delete;
    PlayerStatistics& operator=(const PlayerStatistics&) = delete;

    // Zeroes the statistics and the two frame counters.
    void resetStatistics();
    // Adds this display update's render and script times, samples the heap at most once
    // a second and asks for the periodic report every ten seconds.
    void renderAccounting();

private:
    void sampleHeapPeak();

    PlayerTiming& m_timing;
    const PacingState& m_pacing;
    Gelmo::GCHeap* const& m_heap;
    PlayerHostOperations& m_host;
};

} // namespace vello
