// The receiving side's window of a multicast stream, free of flows and timers: the
// fragments held by number, the delivery cursor, and message assembly. Messages go out
// in order (mode 0) or each as soon as it is complete (mode 1); a message whose first
// fragment was lost is skipped whole, and a hole is given up once a later fragment has
// waited a whole window, so a lost fragment never stalls the stream for good.
#pragma once

#include "net/rtmfp/groups/MulticastWire.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace RTMFP {

class FragmentWindow {
public:
    enum Mode : int { kInOrder = 0, kAsComplete = 1 };
    struct Message {
        uint64_t firstSeq = 0;
        uint32_t fragments = 0;
        std::vector<uint8_t> bytes;
    };
    struct Output {
        std::vector<Message> messages;
        // The end-of-stream fragment was delivered.
        bool ended = false;
    };

    explicit FragmentWindow(int mode = kInOrder)
        : m_mode(mode)
    {
    }

    // -1 below the delivery cursor (never held again), 1 a duplicate, 0 stored; a stored
    // fragment is offered for delivery at once.
    int store(uint64_t seq, uint8_t flags, uint32_t following, const uint8_t* payload, uint32_t length,
              uint32_t nowMs, Output* out);
    // Gives up the holes before the newest fragment that has waited `windowMs`; the time
    // the window should look again.
    uint32_t windowTick(uint32_t nowMs, uint32_t windowMs, Output* out);
    // Delivers what can be, then moves the cursor to x, skipping what is missing.
    void deliverUpTo(uint64_t x, Output* out);
    // Drops the fragments up to x.
    void trimUpTo(uint64_t x);

    uint64_t nextDeliver() const { return m_nextDeliver; }
    uint64_t windowStart() const { return m_windowStart; }
    bool endSeen() const { return m_endSeen; }
    size_t size() const { return m_slots.size(); }
    bool holds(uint64_t seq) const { return m_slots.count(seq) != 0; }

private:
    struct Slot {
        uint8_t flags = 0;
        uint32_t following = 0;
        std::vector<uint8_t> payload;
        uint32_t createdMs = 0;
    };

    void deliver(const uint64_t* newSeq, Output* out);
    // Moves the cursor on; false once the numbers are used up.
    bool advance(uint64_t count);
    // The fragment count of the complete message holding `seq`, delivered when asked;
    // 0 when a fragment of it is missing.
    uint32_t assemble(uint64_t seq, bool deliver, Output* out);

    std::map<uint64_t, Slot> m_slots;
    uint64_t m_nextDeliver = 1;
    uint64_t m_windowStart = 0;
    int m_mode;
    bool m_endSeen = false;
};

} // namespace RTMFP
