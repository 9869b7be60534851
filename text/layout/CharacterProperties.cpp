#include "text/layout/CharacterProperties.h"

#include "text/layout/UnicodeTables_p.h"

#include "platform/Assert.h"

namespace cts {

using namespace detail;

namespace {

constexpr uint32_t kHangulFirst = 0xAC00;
constexpr uint32_t kHangulLast = 0xD7A3;
constexpr uint32_t kCodePointLimit = 0x110000;

bool isHangulSyllable(uint32_t cp)
{
    return cp >= kHangulFirst && cp <= kHangulLast;
}

bool isLvSyllable(uint32_t cp)
{
    return isHangulSyllable(cp) && (cp - kHangulFirst) % 28 == 0;
}

uint32_t entryStart(uint32_t entry)
{
    return entry & 0x1FFFFF;
}

const ComposeChild* findComposeChild(const ComposeNode& node, uint32_t cp)
{
    uint32_t lo = node.firstChild;
    uint32_t hi = node.firstChild + node.childCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        const ComposeChild& child = kComposeChildren[mid];
        if (child.codePoint == cp)
            return &child;
        if (child.codePoint < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

} // namespace

uint32_t lookupRange(const RangeTable& table, uint32_t cp)
{
    uint32_t lo;
    uint32_t hi;
    if (cp < 128) {
        lo = 0;
        hi = table.below128;
    } else if (cp < 256) {
        lo = table.below128 - 1;
        hi = table.below256;
    } else {
        lo = table.below256 - 1;
        hi = table.count - 1;
    }
    if (hi > table.count - 1)
        hi = table.count - 1;
    if (entryStart(table.entries[lo]) > cp)
        return 0;
    // The last entry in [lo, hi] whose range starts at or before `cp`.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo + 1) / 2;
        if (entryStart(table.entries[mid]) <= cp)
            lo = mid;
        else
            hi = mid - 1;
    }
    return table.entries[lo] >> 21;
}

uint32_t generalCategory(uint32_t cp)
{
    uint32_t value = lookupRange(kGeneralCategoryTable, cp) >> 5;
    // Runs of alternating case pairs share one entry.
    if (value == 1)
        return (cp & 1) ? kCategoryLl : kCategoryLu;
    if (value == 2)
        return (cp & 1) ? kCategoryLu : kCategoryLl;
    if (value == 0)
        return kCategoryCn;
    return value;
}

bool isNonspacingMark(uint32_t cp)
{
    return generalCategory(cp) == kCategoryMn;
}

uint32_t graphemeClass(uint32_t cp)
{
    uint32_t value = lookupRange(kGraphemeScriptTable, cp) >> 7;
    // One entry covers every precomposed syllable.
    if (value == kGraphemeLV && !isLvSyllable(cp))
        return kGraphemeLVT;
    return value;
}

uint32_t scriptCode(uint32_t cp)
{
    uint32_t value = lookupRange(kGraphemeScriptTable, cp) & 0x7F;
    return value ? value : kScriptCommon;
}

uint32_t lineBreakClass(uint32_t cp)
{
    if (cp >= kCodePointLimit)
        return kBreakXX;
    uint32_t value = lookupRange(kLineWordBreakTable, cp) >> 4;
    if (value == kBreakH2 && isHangulSyllable(cp) && !isLvSyllable(cp))
        return kBreakH3;
    return value;
}

uint32_t wordBreakClass(uint32_t cp)
{
    if (cp >= kCodePointLimit)
        return kWordOther;
    return lookupRange(kLineWordBreakTable, cp) & 0xF;
}

uint32_t bidiClass(uint32_t cp)
{
    if (cp >= kCodePointLimit)
        return kBidiL;
    return lookupRange(kBidiTable, cp);
}

uint32_t mirrorChar(uint32_t cp)
{
    if (cp > 0xFFFF)
        return cp;
    // Neighbouring pairs first: c mirrors c + 1 and back.
    uint32_t lo = 0;
    uint32_t hi = kMirrorSingleCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uint32_t c = kMirrorSingles[mid];
        if (c == cp)
            return cp + 1;
        if (c + 1 == cp)
            return cp - 1;
        if (c < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    lo = 0;
    hi = kMirrorPairCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uint32_t key = kMirrorPairs[mid] & 0xFFFF;
        if (key == cp)
            return kMirrorPairs[mid] >> 16;
        if (key < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return cp;
}

bool isUprightInVertical(uint32_t cp)
{
    return cp < kCodePointLimit && lookupRange(kVerticalTable, cp) != 0;
}

uint32_t joiningType(uint32_t cp)
{
    return cp < kCodePointLimit ? lookupRange(kJoiningTable, cp) : kJoiningNone;
}

bool isWhitespace(uint32_t cp)
{
    return cp < kCodePointLimit && lookupRange(kWhitespaceTable, cp) != 0;
}

bool isDefaultIgnorable(uint32_t cp)
{
    return cp < kCodePointLimit && (lookupRange(kIgnorableTable, cp) & 3) == 1;
}

bool isVariationSelector(uint32_t cp)
{
    return cp < kCodePointLimit && (lookupRange(kIgnorableTable, cp) & 2) != 0;
}

int32_t composeHangul(const uint32_t* cps, uint32_t count)
{
    if (count == 3) {
        if (!isHangulLeading(cps[0]) || !isHangulVowel(cps[1]) || !isHangulTrailing(cps[2]))
            return -1;
        return static_cast<int32_t>(kHangulFirst + (cps[0] - 0x1100) * 588 + (cps[1] - 0x1161) * 28
                                    + (cps[2] - 0x11A7));
    }
    if (count != 2)
        return -1;
    if (isHangulLeading(cps[0]) && isHangulVowel(cps[1]))
        return static_cast<int32_t>(kHangulFirst + (cps[0] - 0x1100) * 588 + (cps[1] - 0x1161) * 28);
    if (isLvSyllable(cps[0]) && isHangulTrailing(cps[1]))
        return static_cast<int32_t>(cps[0] + (cps[1] - 0x11A7));
    return -1;
}

int32_t composeCanonical(const uint32_t* cps, uint32_t count)
{
    if (count == 0)
        return -1;
    uint32_t node = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ComposeChild* child = findComposeChild(kComposeNodes[node], cps[i]);
        // A sequence the trie does not know may still be Hangul.
        if (!child || (!child->more && i + 1 < count))
            return composeHangul(cps, count);
        node = child->node;
    }
    int32_t result = kComposeNodes[node].result;
    return result >= 0 ? result : composeHangul(cps, count);
}

namespace {

enum CaseKind : uint32_t {
    kCaseNone = 0,
    kCaseEvenUpper = 1,
    kCaseOddUpper = 2,
    kCaseTitleGroup = 3,
    kCaseLowerDelta = 4,
    kCaseUpperDelta = 5,
    kCaseSpecial = 6,
};

// The special table's word: result start in bits 0-15, lengths of the upper, title and
// lower results in 16-17, 18-19 and 20-21, condition flags in 28-31.
uint32_t specialEntry(uint32_t index, uint32_t flags)
{
    uint32_t word = kCaseSpecials[index];
    if ((word >> 28) & flags) {
        TARMO_ASSERT(index + 1 < kCaseSpecialCount);
        word = kCaseSpecials[index + 1];
    }
    return word;
}

uint32_t writeSpecial(uint32_t word, uint32_t which, uint32_t* out)
{
    uint32_t start = word & 0xFFFF;
    uint32_t upper = (word >> 16) & 3;
    uint32_t title = (word >> 18) & 3;
    uint32_t lower = (word >> 20) & 3;
    uint32_t offset = which == 0 ? 0 : upper + title;
    uint32_t length = which == 0 ? upper : lower;
    for (uint32_t i = 0; i < length; ++i)
        out[i] = kCaseOutput[start + offset + i];
    return length;
}

// The start of the range that holds `cp` in the case table.
uint32_t caseRangeStart(uint32_t cp)
{
    uint32_t lo = 0;
    uint32_t hi = kCaseTable.count - 1;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo + 1) / 2;
        if (entryStart(kCaseTable.entries[mid]) <= cp)
            lo = mid;
        else
            hi = mid - 1;
    }
    return entryStart(kCaseTable.entries[lo]);
}

// which: 0 upper, 1 lower.
uint32_t mapCase(uint32_t cp, uint32_t flags, uint32_t* out, uint32_t which)
{
    if (cp >= entryStart(kCaseTable.entries[kCaseTable.count - 1]))
        return 0;
    uint32_t value = lookupRange(kCaseTable, cp);
    uint32_t kind = value >> 8;
    uint32_t index = value & 0xFF;
    switch (kind) {
    case kCaseEvenUpper:
        out[0] = which == 0 ? (cp & ~1u) : (cp | 1u);
        return 1;
    case kCaseOddUpper:
        out[0] = which == 0 ? ((cp - 1) | 1u) : ((cp + 1) & ~1u);
        return 1;
    case kCaseTitleGroup: {
        uint32_t first = caseRangeStart(cp);
        out[0] = which == 0 ? first : first + 2;
        return 1;
    }
    case kCaseLowerDelta:
        out[0] = which == 0 ? static_cast<uint32_t>(static_cast<int32_t>(cp) - kCaseDeltas[index]) : cp;
        return 1;
    case kCaseUpperDelta:
        out[0] = which == 0 ? cp : static_cast<uint32_t>(static_cast<int32_t>(cp) + kCaseDeltas[index]);
        return 1;
    case kCaseSpecial:
        return writeSpecial(specialEntry(index, flags), which, out);
    default:
        out[0] = cp;
        return 1;
    }
}

} // namespace

uint32_t toUpper(uint32_t cp, uint32_t flags, uint32_t* out)
{
    return mapCase(cp, flags, out, 0);
}

uint32_t toLower(uint32_t cp, uint32_t flags, uint32_t* out)
{
    return mapCase(cp, flags, out, 1);
}

} // namespace cts
