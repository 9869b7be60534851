// Walking text: UTF-16 decoding, line-break opportunities by the pair table of UAX #14,
// and word boundaries by the state machine of UAX #29's word rules. Positions are the
// caller's: the class source answers the class at each one.
#pragma once

#include <cstdint>

namespace cts {

// The next code point of `text` at `*index` (which moves past it), -1 at `end`, -2 for
// malformed input: a high surrogate at the end or before a non-surrogate, a lone low
// surrogate. Low surrogates directly after an unpaired one belong to the same
// malformed unit and are skipped with it.
int32_t nextCodePoint(const uint16_t* text, uint32_t* index, uint32_t end);

// The class of each position: line-break classes for `nextLineBreak`, word-break
// classes for `nextWordBoundary`.
struct BreakClassSource {
    const void* context = nullptr;
    uint32_t (*classAt)(const void* context, uint32_t position) = nullptr;
};

enum LineBreakKind : uint32_t {
    kLineBreakMandatory = 1,
    kLineBreakAllowed = 2,
};

struct LineBreakResult {
    uint32_t position;
    uint32_t kind;
};

// The first break after `start`: a mandatory one after BK, CR (CR LF together), LF and
// NL, an allowed one before the class that the pair table lets break; the end of the
// range (mandatory) when there is none. AI, SA, SG and XX count as AL.
LineBreakResult nextLineBreak(uint32_t start, uint32_t end, const BreakClassSource& source);

// The next word boundary after `start`, or `end`.
uint32_t nextWordBoundary(uint32_t start, uint32_t end, const BreakClassSource& source);

} // namespace cts
