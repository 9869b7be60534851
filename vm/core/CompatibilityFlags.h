// The compatibility-flag record: three bytes of switches that let content made for
// older versions keep the behaviour it was written against.
//
// Every code context carries one; the core keeps a default for code that runs outside
// any content. A record made for compatibility level 2 or later has every switch of
// byte 0, the low five of byte 1 and the low six of byte 2 set; earlier levels clear
// them all. Content takes its level from its SWF version: 0 below 10, 1 for 10, 2 from
// 11 on, so content of SWF 11 and later gets the current behaviours (the numeric sort
// comparator, the concat order of vectors, signed zeros in Math.max and Math.min) and
// older content the legacy ones.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

// A switch, numbered byte × 8 + bit.
enum class CompatibilityFlag : uint8_t {
    AppendChildKeepsValues = 0,
    VectorNameRangeError = 2,
    ConcatOrder = 3,
    NumericSort = 5,
    XMLTokenizer = 6,
    MathMinMaxZero = 8,
    ByteArrayPropertyTest = 9,
    StrictXMLEndTags = 11,
    StrictLabels = 16,
    TabChildren = 20,
    DirectSetSelection = 21,
};

class CompatibilityFlags : public Gelmo::GCObject {
public:
    static constexpr int32_t kCurrentLevel = 2;

    // The level of content of SWF version `swfVersion`.
    static constexpr int32_t levelOfSwfVersion(uint32_t swfVersion)
    {
        return swfVersion < 10 ? 0 : swfVersion == 10 ? 1 : kCurrentLevel;
    }

    // A record for `level`, pointer-free collected memory.
    static CompatibilityFlags* create(Gelmo::GC* gc, int32_t level);

    // Applies the switches of `level` to this record; levels below 2 change nothing.
    void applyLevel(int32_t level);

    uint8_t byte(int index) const { return m_bytes[index]; }
    bool isSet(CompatibilityFlag flag) const
    {
        const uint8_t bit = uint8_t(flag);
        return (m_bytes[bit / 8] >> (bit % 8)) & 1;
    }

private:
    CompatibilityFlags() = default;

    uint8_t m_bytes[3] = {0, 0, 0};
};

} // namespace ovrik
