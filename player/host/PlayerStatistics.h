// The player's statistics while the statistics log is on: each display update's render
// and script times, the heap's peak and the periodic report. The figures live in the
// timing record (`PlayerTiming`); this service gathers them. Reached through
// `CorePlayer::statistics()`.
#pragma once

namespace vello {

class CorePlayer;

class PlayerStatistics {
public:
    explicit PlayerStatistics(CorePlayer& player)
        : m_player(player)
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

    CorePlayer& m_player;
};

} // namespace vello
