#include "text/layout/EastAsianJustifier.h"

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>

namespace cts {

namespace {

constexpr uint32_t kUnitEastAsianJustifier = 56;

// Width classes: code point in bits 0-20, horizontal class in 21-22, vertical in 25-26.
// Class 0 loses the left half of its advance, 2 the right half, 1 both quarters; 3 (every
// character not listed) keeps it.
constexpr uint32_t kWidths[] = {
    0x02202010, 0x00002018, 0x04402019, 0x0000201C, 0x0440201D, 0x04403001,
    0x04403002, 0x00003008, 0x04403009, 0x0000300A, 0x0440300B, 0x0000300C,
    0x0440300D, 0x0000300E, 0x0440300F, 0x00003010, 0x04403011, 0x00003014,
    0x04403015, 0x00003016, 0x04403017, 0x00003018, 0x04403019, 0x0000301A,
    0x0440301B, 0x0000301D, 0x0440301E, 0x0440301F, 0x022030FB, 0x0440F8B5,
    0x0440F8B6, 0x0260F8B9, 0x0000F8BE, 0x0440F8BF, 0x0060FE35, 0x0460FE36,
    0x0060FE37, 0x0460FE38, 0x0060FE39, 0x0460FE3A, 0x0060FE3B, 0x0460FE3C,
    0x0060FE3D, 0x0460FE3E, 0x0060FE3F, 0x0460FE40, 0x0060FE41, 0x0460FE42,
    0x0060FE43, 0x0460FE44, 0x0000FF08, 0x0440FF09, 0x0440FF0C, 0x0440FF0E,
    0x0620FF1A, 0x0620FF1B, 0x0000FF3B, 0x0440FF3D, 0x0000FF5B, 0x0440FF5D,
    0x0000FF5F, 0x0440FF60,
};
constexpr uint32_t kWidthUnlisted = 3;

// Justification classes: start code point in bits 0-20, bit 21 for horizontal text, bit
// 22 for vertical, class in bits 23-30; each entry reaches to the next one's start, and an
// orientation it does not apply to takes class 25. The end entry closes the last range.
constexpr uint32_t kClasses[] = {
    0x00600000, 0x00E00009, 0x0160000A, 0x0060000B, 0x0160000D, 0x0060000E,
    0x0EE00020, 0x0E200021, 0x0DA00030, 0x0E20003A, 0x01600085, 0x0E200086,
    0x0EE000A0, 0x0E2000A1, 0x0A6000A2, 0x09E000A3, 0x0E2000A4, 0x006000AD,
    0x0E2000AE, 0x0A6000B0, 0x0E2000B1, 0x0CE003A2, 0x0E2003A3, 0x0CE01100,
    0x0E20115A, 0x0CE0115F, 0x0E2011A3, 0x0CE011A8, 0x0E2011FA, 0x0EE01680,
    0x0E201681, 0x0EE0180E, 0x0E20180F, 0x0EE02000, 0x0060200B, 0x0CE0200E,
    0x07E02010, 0x0E202011, 0x09602014, 0x0E202016, 0x03E02018, 0x05602019,
    0x0E20201A, 0x03E0201C, 0x0560201D, 0x0E20201E, 0x09602025, 0x0E202027,
    0x01602028, 0x0CE0202A, 0x0EE0202F, 0x0A602030, 0x0E202031, 0x0A602032,
    0x0E202034, 0x0CE02044, 0x0E202045, 0x0CE02052, 0x0E202053, 0x0EE0205F,
    0x0CE02060, 0x00602063, 0x0CE02064, 0x0E202071, 0x0CE02072, 0x0E20207D,
    0x0CE02080, 0x0E20208D, 0x0CE0208F, 0x0E202090, 0x0CE02095, 0x0E202102,
    0x0A602103, 0x0CE02104, 0x0E202107, 0x0CE02108, 0x0E20210A, 0x0CE02114,
    0x0E202115, 0x0CE02116, 0x0E202119, 0x0CE0211E, 0x0E202124, 0x0CE02125,
    0x0E202126, 0x0CE02127, 0x0E202128, 0x0CE02129, 0x0E20212A, 0x0CE0212E,
    0x0E20212F, 0x0CE02132, 0x0E202133, 0x0CE0213A, 0x0E20213C, 0x0CE02140,
    0x0E202145, 0x0CE0214A, 0x096022EF, 0x0CE022F0, 0x0E202329, 0x0CE0232B,
    0x0E2023B4, 0x0CE023B7, 0x0E202768, 0x0CE02776, 0x0E2027C5, 0x0CE027C7,
    0x0E2027E6, 0x0CE027EC, 0x0E202983, 0x0CE02999, 0x0E2029D8, 0x0CE029DC,
    0x0E2029FC, 0x0CE029FE, 0x0E202C00, 0x0CE02C2F, 0x0E202C30, 0x0CE02C5F,
    0x0E202C80, 0x0CE02CE5, 0x0E202CF9, 0x0CE02CFD, 0x0E202CFE, 0x0CE02D26,
    0x0E202D30, 0x0CE02D66, 0x0E202D6F, 0x0CE02D70, 0x0E202D80, 0x0CE02D97,
    0x0E202DA0, 0x0CE02DA7, 0x0E202DA8, 0x0CE02DAF, 0x0E202DB0, 0x0CE02DB7,
    0x0E202DB8, 0x0CE02DBF, 0x0E202DC0, 0x0CE02DC7, 0x0E202DC8, 0x0CE02DCF,
    0x0E202DD0, 0x0CE02DD7, 0x0E202DD8, 0x0CE02DDF, 0x0E202E00, 0x0CE02E18,
    0x0E202E1C, 0x0CE02E1E, 0x0AE03000, 0x05E03001, 0x06E03002, 0x0CE03003,
    0x0B603005, 0x0CE03006, 0x03E03008, 0x05603009, 0x03E0300A, 0x0560300B,
    0x02E0300C, 0x0460300D, 0x02E0300E, 0x0460300F, 0x03E03010, 0x05603011,
    0x0CE03012, 0x03E03014, 0x05603015, 0x03E03016, 0x05603017, 0x03E03018,
    0x05603019, 0x03E0301A, 0x0560301B, 0x0CE0301C, 0x03E0301D, 0x0560301E,
    0x0CE03020, 0x0BE03040, 0x0B603041, 0x0BE03042, 0x0B603043, 0x0BE03044,
    0x0B603045, 0x0BE03046, 0x0B603047, 0x0BE03048, 0x0B603049, 0x0BE0304A,
    0x0B603063, 0x0BE03064, 0x0B603083, 0x0BE03084, 0x0B603085, 0x0BE03086,
    0x0B603087, 0x0BE03088, 0x0B60308E, 0x0BE0308F, 0x0B60309D, 0x0BE0309F,
    0x0C6030A0, 0x0B6030A1, 0x0C6030A2, 0x0B6030A3, 0x0C6030A4, 0x0B6030A5,
    0x0C6030A6, 0x0B6030A7, 0x0C6030A8, 0x0B6030A9, 0x0C6030AA, 0x0B6030C3,
    0x0C6030C4, 0x0B6030E3, 0x0C6030E4, 0x0B6030E5, 0x0C6030E6, 0x0B6030E7,
    0x0C6030E8, 0x0B6030EE, 0x0C6030EF, 0x0B6030F5, 0x0C6030F7, 0x07E030FB,
    0x0B6030FC, 0x0C6030FF, 0x0CE03100, 0x0E20A800, 0x0CE0A802, 0x0E20A803,
    0x0CE0A806, 0x0E20A807, 0x0CE0A80B, 0x0E20A80C, 0x0CE0A823, 0x05C0F8B5,
    0x06C0F8B6, 0x0CE0F8B7, 0x07C0F8B9, 0x0CE0F8BA, 0x0940F8BD, 0x03C0F8BE,
    0x0540F8BF, 0x0CE0F8C0, 0x0E20FB00, 0x0CE0FE10, 0x0E20FE1A, 0x0CE0FE20,
    0x0940FE30, 0x0CE0FE32, 0x0340FE35, 0x04C0FE36, 0x03C0FE37, 0x0540FE38,
    0x03C0FE39, 0x0540FE3A, 0x03C0FE3B, 0x0540FE3C, 0x03C0FE3D, 0x0540FE3E,
    0x03C0FE3F, 0x0540FE40, 0x02C0FE41, 0x0440FE42, 0x02C0FE43, 0x0440FE44,
    0x0CE0FE45, 0x0E20FE53, 0x0CE0FE54, 0x0E20FE67, 0x0CE0FE68, 0x0E20FE6C,
    0x0060FEFF, 0x0CE0FF00, 0x08E0FF01, 0x0CE0FF02, 0x09E0FF04, 0x0A60FF05,
    0x0CE0FF06, 0x0360FF08, 0x04E0FF09, 0x0CE0FF0A, 0x0660FF0C, 0x0CE0FF0D,
    0x0760FF0E, 0x0B60FF0F, 0x0D60FF10, 0x0820FF1A, 0x0CE0FF1C, 0x08E0FF1F,
    0x0CE0FF20, 0x03E0FF3B, 0x0CE0FF3C, 0x0560FF3D, 0x0CE0FF3E, 0x03E0FF5B,
    0x0CE0FF5C, 0x0560FF5D, 0x0B60FF5E, 0x0CE0FF5F, 0x0E20FF61, 0x0C60FF66,
    0x0CE0FFA0, 0x0A60FFE0, 0x09E0FFE1, 0x0CE0FFE2, 0x09E0FFE5, 0x0CE0FFE6,
    0x0E20FFFD, 0x0CE0FFFE, 0x0E210000, 0x0CE20000, 0x0E22FFFE, 0x0CE30000,
    0x0E23FFFE, 0x00110000,
};
constexpr uint32_t kClassCodeMask = 0x1FFFFF;
constexpr uint32_t kClassHorizontal = 1u << 21;
constexpr uint32_t kClassVertical = 1u << 22;
constexpr uint32_t kClassOther = 25;
constexpr uint32_t kClassParagraphEnd = 2;
constexpr uint32_t kClassTab = 1;
constexpr uint32_t kClassIdeographicSpace = 21;
constexpr uint32_t kClassSmallKana = 22;
constexpr uint32_t kClassWestern = 28;
constexpr uint32_t kClassSpace = 29;
// Windows of the search: characters below 128 lie in entries 0-9, below 256 in 9-20.
constexpr size_t kAsciiLast = 9;
constexpr size_t kLatinLast = 20;
static_assert(std::size(kClasses) == 320);

// The group of each of the thirty classes, the index into the pair table.
constexpr uint8_t kGroups[30] = {0, 0, 0, 0, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6,
                                 7, 8, 9, 10, 11, 12, 13, 14, 2, 2, 2, 15, 1, 1, 16};

// [group before][group after]: the high four bits the record the cluster before carries
// on its trailing side, the low four bits the one the cluster after carries on its
// leading side; 0 none.
constexpr uint8_t kPairs[17][17] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x03, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x30, 0x00, 0x30, 0x10, 0x00, 0x03, 0x03, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x10, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x70, 0x70, 0x70, 0x00, 0x00, 0x00, 0x04, 0x04, 0x70, 0x70, 0x70, 0x70, 0x00, 0x70, 0x70, 0x00},
    {0x00, 0x60, 0x60, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x60, 0x60, 0x60, 0x00, 0x60, 0x60, 0x00},
    {0x00, 0x50, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x00},
    {0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00},
    {0x00, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00},
    {0x00, 0x30, 0x10, 0x40, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x20, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

constexpr SpacingRecord kRecords[8] = {
    {},
    {0, 0, 0, 2048, 0},
    {0, 0, 0, 1024, 0},
    {0, 256, 512, 1024, 0},
    {1, 0, 512, 512, 1},
    {0, 0, 1024, 1024, 0},
    {2, 0, 1024, 1024, 2},
    {3, 0, 1024, 1024, 3},
};

uint32_t eastAsianWidthClass(const Justifier*, uint32_t cp, uint32_t vertical)
{
    const uint32_t* const end = std::end(kWidths);
    const uint32_t* const found =
        std::lower_bound(std::begin(kWidths), end, cp, [](uint32_t entry, uint32_t code) {
            return (entry & kClassCodeMask) < code;
        });
    if (found == end || (*found & kClassCodeMask) != cp)
        return kWidthUnlisted;
    return vertical ? (*found >> 25) & 3 : (*found >> 21) & 3;
}

} // namespace

uint32_t eastAsianClass(uint32_t cp, bool vertical)
{
    if (cp >= 0x110000)
        return kClassOther;
    const size_t first = cp < 128 ? 0 : cp < 256 ? kAsciiLast : kLatinLast;
    const size_t last = cp < 128 ? kAsciiLast : cp < 256 ? kLatinLast : std::size(kClasses) - 2;
    // The last entry of the window whose start is not above the character.
    size_t low = first;
    size_t high = last;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if ((kClasses[middle] & kClassCodeMask) <= cp)
            low = middle;
        else
            high = middle - 1;
    }
    const uint32_t entry = kClasses[low];
    if (!(entry & (vertical ? kClassVertical : kClassHorizontal)))
        return kClassOther;
    return (entry >> 23) & 0xFF;
}

namespace {

void eastAsianClassify(const Justifier*, AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end;) {
        const int32_t e = store->clusterEnd(i, end);
        uint32_t c = eastAsianClass(store->code(i), (store->rotation(i) & 1) != 0);
        if (c == kClassSpace && e - i > 1)
            c = kClassWestern;
        for (int32_t k = i; k < e; ++k)
            store->set_justifyClass(k, c);
        i = e;
    }
}

bool eastAsianIsHanging(const Justifier*, uint32_t c)
{
    return c == kClassParagraphEnd || c == kClassIdeographicSpace || c == kClassSpace;
}

const SpacingRecord* eastAsianClassSpacing(const Justifier*, uint32_t)
{
    return nullptr;
}

uint32_t groupOf(uint32_t c)
{
    return c < std::size(kGroups) ? kGroups[c] : kGroups[kClassOther];
}

const SpacingRecord* eastAsianPairSpacing(const Justifier*, uint32_t own, uint32_t neighbour, uint32_t side)
{
    // Side 1: the neighbour comes before, so this cluster's leading side is asked.
    const uint8_t pair = side ? kPairs[groupOf(neighbour)][groupOf(own)] : kPairs[groupOf(own)][groupOf(neighbour)];
    const uint32_t record = side ? pair & 0xF : pair >> 4;
    return record && record < std::size(kRecords) ? &kRecords[record] : nullptr;
}

bool eastAsianTrackingApplies(const Justifier*, uint32_t own, uint32_t neighbour, uint32_t)
{
    return own != kClassTab && neighbour != kClassTab && neighbour != kClassParagraphEnd;
}

bool inClasses(uint32_t c, uint32_t low, uint32_t high)
{
    return c >= low && c <= high;
}

bool eastAsianKeepFitting(const Justifier* j, const FitState* fitting, int32_t fittingEnd,
                          const FitState* overflowing, int32_t overflowingEnd, int32_t width, const AtomStore* store)
{
    switch (j->style) {
    case kEastAsianPushOutOnly:
        return true;
    case kEastAsianLeastAdjustment:
        return adjustmentBadness(overflowing, width) >= adjustmentBadness(fitting, width);
    default: {
        // Push in: take the overflowing break when it keeps an opening bracket off a line's
        // end or a closing mark or small kana off a line's start, as long as the line can
        // shrink that far.
        if (adjustmentBadness(overflowing, width) == kBadnessUnshrinkable)
            return true;
        const uint32_t atBreak =
            fittingEnd >= 0 && fittingEnd < store->count ? store->justifyClass(fittingEnd) : kClassOther;
        const uint32_t beforeOverflow = overflowingEnd > 0 && overflowingEnd <= store->count
                                            ? store->justifyClass(overflowingEnd - 1)
                                            : kClassOther;
        return !inClasses(atBreak, 5, 7) && beforeOverflow != kClassSmallKana && !inClasses(beforeOverflow, 5, 18);
    }
    }
}

} // namespace

Justifier* createEastAsianJustifier(Allocator* allocator, ErrorCell* err, const LocaleRecord*)
{
    void* const block = allocateBytes(allocator, sizeof(Justifier));
    if (!block) {
        setError(err, errorCode(1, kUnitEastAsianJustifier, kErrorMemory));
        return nullptr;
    }
    auto* const j = new (block) Justifier();
    j->allocator = allocator;
    j->mode = kJustifyAllButLast;
    j->widthClass = eastAsianWidthClass;
    j->classify = eastAsianClassify;
    j->isHanging = eastAsianIsHanging;
    j->classSpacing = eastAsianClassSpacing;
    j->pairSpacing = eastAsianPairSpacing;
    j->trackingApplies = eastAsianTrackingApplies;
    j->keepFitting = eastAsianKeepFitting;
    j->style = kEastAsianPushInKinsoku;
    return j;
}

} // namespace cts
