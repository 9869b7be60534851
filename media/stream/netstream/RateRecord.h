// A net stream's statistics counters: a fixed ring of samples from which byte rates,
// pause-free rates and media rates are read. Times are `netTimeMs` milliseconds unless a
// sample is timed by its message.
//
// A record is filled one way only: clock samples (`add`, `addMarker`) use all 128
// entries, timed samples (`addTimed`) the first 64.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vello {

// The time source of every stream statistic: the monotonic millisecond timer. The
// context is ignored.
uint32_t netTimeMs(const void* context);

class RateRecord {
public:
    static constexpr int kEntries = 128;
    static constexpr int kTimedEntries = 64;
    // The server's buffer-empty and buffer-ready events: the span between them is a
    // pause.
    static constexpr int16_t kPauseMarker = 31;
    static constexpr int16_t kResumeMarker = 32;

    struct Entry {
        // 0 marks an empty entry.
        uint32_t time = 0;
        uint32_t amount = 0;
        int16_t marker = 0;
    };

    void init(const void* context);
    void reset();
    void add(uint32_t amount);
    void addMarker(int16_t marker);
    void addTimed(uint32_t amount, uint32_t time);

    double total() const { return m_total; }
    // Bytes per second over the last two seconds.
    double recentRate() const;
    // The average over the whole ring with the pauses left out.
    double rateExcludingPauses() const;
    // Over the timed samples.
    double mediaRate() const;
    // Over the timed samples once they span more than a second; 0 before.
    double averageRate() const;
    double averageCount() const;

    uint32_t counter() const { return m_counter; }
    const Entry& entry(int index) const { return m_entries[std::size_t(index)]; }

private:
    uint32_t now() const { return netTimeMs(m_context); }
    uint32_t m_counter = 0;
    double m_total = 0;
    uint32_t m_earliest = 0xFFFF'FFFFu;
    uint32_t m_latest = 0;
    std::array<Entry, kEntries> m_entries{};
    const void* m_context = nullptr;
};

} // namespace vello
