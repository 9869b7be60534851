// A small deterministic generator: the minimal-standard Lehmer sequence
// x <- 16807 x mod (2^31 - 1). It draws the node levels of the sorted collections and
// stands in where no kernel source of randomness opens; it is never a source of secrets.
#pragma once

#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFPUtil {

class JunkyRandomSource : public Object {
public:
    // Seeded with its own address, so that two sources rarely walk in step.
    JunkyRandomSource()
        : m_state(uint32_t(reinterpret_cast<uintptr_t>(this)))
    {
    }

    void setSeed(uint32_t seed) { m_state = seed; }

    // The next state. Carta's method keeps the product within 32 bits: 16807 x is split
    // at bit 16 and the part above bit 31 folds back in, since 2^31 = 1 mod (2^31 - 1).
    // A state of 0 stays 0.
    uint32_t next()
    {
        const uint32_t lo = 16807u * (m_state & 0xFFFFu);
        const uint32_t hi = 16807u * (m_state >> 16);
        uint32_t r = lo + ((hi & 0x7FFFu) << 16) + (hi >> 15);
        if (r > kMaximum)
            r -= kMaximum;
        m_state = r;
        return r;
    }

    static constexpr uint32_t maximum() { return kMaximum; }

private:
    static constexpr uint32_t kMaximum = 2147483647u;
    uint32_t m_state;
};

} // namespace RTMFPUtil
