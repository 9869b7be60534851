// The byte buffer of the peer-to-peer stack: packets, keys, certificates, identities.
//
// A Data either owns a buffer from the stack's memory routines, which it may grow, or is
// a view over bytes somebody else owns. An owned buffer grows to exactly the length asked
// for (the size classes behind the routines make that cheap) and bytes beyond the length
// are never relied on: a shortened Data that lengthens again zeroes what it reveals.
// The sorted containers order Data keys by `hash`, so they iterate in hash order.
#pragma once

#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFPUtil {

class Data : public Object {
public:
    // The options of `init` and of the constructor that takes bytes.
    enum Option : uint32_t {
        Borrow = 1,   // use the caller's bytes as they are
        Owns = 2,     // free the buffer at destruction (with Borrow: take over a block)
        Growable = 4, // lengthening may reallocate
        Bounded = 8,  // the length never exceeds the length given at first
    };

    Data() = default;
    // Aborts the process when `init` fails.
    Data(const void* bytes, uint32_t length, uint32_t options = 0);
    ~Data() override;

    // Attaches storage once: 0 when the Data already has some, when a borrowed block is
    // null or when the copy cannot be allocated.
    virtual bool init(const void* bytes, uint32_t length, uint32_t options);

    uint8_t* bytes() const { return m_bytes; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    bool ownsBytes() const { return m_modeBits & kOwnsBytes; }
    bool growable() const { return m_modeBits & kGrowable; }
    bool bounded() const { return m_modeBits & kBounded; }

    bool setLength(uint32_t length);
    bool growBy(uint32_t count);
    // With null bytes only lengthens.
    bool append(const void* bytes, uint32_t count);
    bool append(const Data* other);
    // Two lowercase digits a byte, high nibble first; null bytes give "0"s.
    bool appendHex(const void* bytes, uint32_t count);
    bool appendHex(const Data* other);
    // Pairs of digits (either case) become bytes; a null text appends nothing and
    // succeeds; an odd length or another character appends nothing and fails.
    bool appendFromHex(const char* text);

    // Unsigned bytes, then the shorter first: -1, 0 or 1. Null bytes of a positive count
    // sort after everything; a null Data before everything.
    int compare(const void* bytes, uint32_t count) const;
    int compare(const Data* other) const;
    bool isEqual(const void* bytes, uint32_t count) const { return compare(bytes, count) == 0; }
    bool isEqual(const Data* other) const { return compare(other) == 0; }

    // h = h * 65587 + byte over the bytes sign-extended, modulo 2^32; 0 when empty.
    uint32_t hash() const;

private:
    enum ModeBit : uint8_t { kOwnsBytes = 1, kGrowable = 2, kBounded = 4 };

    uint8_t* m_bytes = nullptr;
    uint32_t m_length = 0;
    // The length given when storage was first attached; only a bounded Data reads it.
    uint32_t m_capacity = 0;
    uint8_t m_modeBits = 0;
};

// The one's-complement sum of the big-endian 16-bit words, an odd last byte counting as
// the low byte of a final word, folded and complemented.
uint16_t checksum16(const void* bytes, uint32_t count);

} // namespace RTMFPUtil
