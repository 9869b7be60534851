#include "text/layout/TextBoundaries.h"

#include "text/layout/CharacterProperties.h"

namespace cts {

namespace {

bool isHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Pair actions: what may happen between a class and the class after it.
enum PairAction : uint8_t {
    kNoBreak = 0,
    kBreak = 1,
    kBreakAfterSpaces = 2,
    kBreakWithoutSpaces = 3,
};

constexpr uint32_t kPairClasses = 28;

// Rows the class before, columns the class after, OP to BK.
#define PAIR_ROW(...) { __VA_ARGS__ }
constexpr uint8_t kPairTable[kPairClasses][kPairClasses] = {
    // OP CL QU GL NS EX SY IS PR PO NU AL ID IN HY BA BB B2 ZW CM WJ H2 H3 JL JV JT CB BK
    PAIR_ROW(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), // OP
    PAIR_ROW(1, 0, 2, 2, 0, 0, 0, 0, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // CL
    PAIR_ROW(0, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2, 0), // QU
    PAIR_ROW(2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2, 0), // GL
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // NS
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // EX
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // SY
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // IS
    PAIR_ROW(2, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 2, 1, 2, 2, 1, 1, 0, 2, 0, 2, 2, 2, 2, 2, 1, 0), // PR
    PAIR_ROW(2, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // PO
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // NU
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // AL
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // ID
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // IN
    PAIR_ROW(1, 0, 2, 1, 2, 0, 0, 0, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // HY
    PAIR_ROW(1, 0, 2, 1, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // BA
    PAIR_ROW(2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 1, 0), // BB
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 0, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // B2
    PAIR_ROW(1, 3, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 3, 1, 1, 1, 1, 1, 1, 0), // ZW
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // CM
    PAIR_ROW(2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2, 0), // WJ
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 2, 2, 1, 0), // H2
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2, 1, 0), // H3
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 2, 2, 2, 2, 1, 1, 0), // JL
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 2, 2, 1, 0), // JV
    PAIR_ROW(1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2, 1, 0), // JT
    PAIR_ROW(1, 0, 2, 2, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0), // CB
    PAIR_ROW(3, 2, 0, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), // BK
};
#undef PAIR_ROW

uint32_t resolvedLineClass(const BreakClassSource& source, uint32_t position)
{
    uint32_t cls = source.classAt(source.context, position);
    if (cls >= kBreakAI)
        return kBreakAL;
    return cls;
}

bool endsLine(uint32_t cls)
{
    return cls == kBreakBK || cls == kBreakLF || cls == kBreakNL || cls == kBreakCR;
}

// The mandatory break after the line end at `position`; CR LF stay together.
LineBreakResult breakAfterLineEnd(uint32_t cls, uint32_t position, uint32_t end,
                                  const BreakClassSource& source)
{
    if (cls == kBreakCR && position + 1 < end && resolvedLineClass(source, position + 1) == kBreakLF)
        return {position + 2, kLineBreakMandatory};
    return {position + 1, kLineBreakMandatory};
}

// Word boundary states: 18 a boundary before the current position, 19 one at the
// position remembered last; bit 7 remembers the position before the current one.
constexpr uint8_t kBoundaryHere = 18;
constexpr uint8_t kBoundaryRemembered = 19;
constexpr uint8_t kRemember = 0x80;
constexpr uint8_t kStartState = 13;
constexpr uint32_t kWordClasses = 13;

constexpr uint8_t R = kRemember;
constexpr uint8_t kWordStates[18][kWordClasses] = {
    {0, 0, 2, 3, 18, 18, 6, 18, 18, 18, 0, 18, 18},
    {18, 1, 18, 18, 18, 18, 18, 18, 18, 18, 1, 18, 18},
    {0, 2, 2, 18, 18, 18, 18, 18, 18, 18, 2, 18, 18},
    {0, 3, 18, 3, R | 14, 18, 6, 18, 18, 18, 3, R | 15, 18},
    {18, 4, 18, 18, 18, 18, 18, 18, 18, 18, 4, 18, 18},
    {18, 5, 18, 18, 18, 18, 18, 18, 18, 18, 5, 18, 18},
    {0, 6, 18, 3, 18, R | 16, 6, 18, 18, 18, 6, R | 17, 18},
    {18, 7, 18, 18, 18, 18, 18, 18, 18, 18, 7, 18, 18},
    {18, 18, 18, 18, 18, 18, 18, 18, 18, 9, 18, 18, 18},
    {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18},
    {18, 1, 18, 18, 18, 18, 18, 18, 18, 18, 10, 18, 18},
    {18, 11, 18, 18, 18, 18, 18, 18, 18, 18, 11, 18, 18},
    {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
    {19, 14, 19, 3, 19, 19, 19, 19, 19, 19, 14, 19, 19},
    {19, 15, 19, 3, 19, 19, 19, 19, 19, 19, 15, 19, 19},
    {19, 16, 19, 19, 19, 19, 6, 19, 19, 19, 16, 19, 19},
    {19, 17, 19, 19, 19, 19, 6, 19, 19, 19, 17, 19, 19},
};

} // namespace

int32_t nextCodePoint(const uint16_t* text, uint32_t* index, uint32_t end)
{
    uint32_t i = *index;
    if (i >= end)
        return -1;
    uint32_t unit = text[i++];
    if (!isHighSurrogate(unit) && !isLowSurrogate(unit)) {
        *index = i;
        return static_cast<int32_t>(unit);
    }
    if (isHighSurrogate(unit) && i < end && isLowSurrogate(text[i])) {
        uint32_t low = text[i++];
        *index = i;
        return static_cast<int32_t>(0x10000 + ((unit & 0x3FF) << 10 | (low & 0x3FF)));
    }
    while (i < end && isLowSurrogate(text[i]))
        ++i;
    *index = i;
    return -2;
}

LineBreakResult nextLineBreak(uint32_t start, uint32_t end, const BreakClassSource& source)
{
    if (start >= end)
        return {end, kLineBreakMandatory};
    uint32_t before = resolvedLineClass(source, start);
    if (endsLine(before))
        return breakAfterLineEnd(before, start, end, source);
    bool spaces = false;
    if (before == kBreakSP) {
        before = kBreakWJ;
        spaces = true;
    }
    for (uint32_t position = start + 1; position < end; ++position) {
        uint32_t after = resolvedLineClass(source, position);
        if (endsLine(after))
            return breakAfterLineEnd(after, position, end, source);
        if (after == kBreakSP) {
            spaces = true;
            continue;
        }
        // A combining mark belongs to the character before it.
        if (after == kBreakCM && !spaces)
            continue;
        switch (kPairTable[before][after]) {
        case kBreak:
            return {position, kLineBreakAllowed};
        case kBreakAfterSpaces:
            if (spaces)
                return {position, kLineBreakAllowed};
            break;
        case kBreakWithoutSpaces:
            if (!spaces)
                return {position, kLineBreakAllowed};
            break;
        default:
            break;
        }
        before = after;
        spaces = false;
    }
    return {end, kLineBreakMandatory};
}

uint32_t nextWordBoundary(uint32_t start, uint32_t end, const BreakClassSource& source)
{
    uint32_t state = kStartState;
    uint32_t remembered = start;
    for (uint32_t position = start; position < end; ++position) {
        uint32_t cls = source.classAt(source.context, position);
        if (cls >= kWordClasses)
            cls = kWordOther;
        uint32_t next = kWordStates[state][cls];
        if (next == kBoundaryHere)
            return position;
        if (next == kBoundaryRemembered)
            return remembered;
        if (next & kRemember) {
            remembered = position;
            next &= ~kRemember;
        }
        state = next;
    }
    return state > kStartState ? remembered : end;
}

} // namespace cts
