#include "text/layout/Shapers.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/CharacterProperties.h"
#include "text/layout/Font.h"
#include "text/layout/OpenTypeLayout.h"

namespace cts {

namespace {

constexpr uint32_t kZWNJ = 0x200C;
constexpr uint32_t kZWJ = 0x200D;

constexpr uint32_t tag(const char (&t)[5])
{
    return tableTag(t[0], t[1], t[2], t[3]);
}

bool isLineBreakCharacter(uint32_t cp)
{
    return cp == 0x0D || cp == 0x0A || cp == 0x85 || cp == 0x09 || cp == 0x2028 || cp == 0x2029;
}

bool isHidden(uint32_t cp)
{
    return cp < 0x20 || isDefaultIgnorable(cp);
}

bool isJoiner(uint32_t cp)
{
    return cp == kZWJ || cp == kZWNJ;
}

// The end of the cluster of character atoms that starts at i.
int32_t characterClusterEnd(const AtomStore* store, int32_t i, int32_t end)
{
    int32_t k = i + 1;
    while (k < end && !store->clusterStart(k) && store->kind(k) == kAtomCharacter)
        ++k;
    return k;
}

// Moves atom `from` so that it ends at index `dest`.
void moveTo(AtomStore* store, int32_t from, int32_t dest)
{
    if (dest < from)
        store->move(from, from + 1, dest);
    else if (dest > from)
        store->move(from, from + 1, dest + 1);
}

struct IndicRange {
    uint16_t first;
    uint16_t last;
    uint8_t value;
};

const IndicRange kIndicClasses[] = {
    {0x0901, 0x0902, 0x26}, {0x0903, 0x0903, 0x16}, {0x0904, 0x0914, 0x03}, {0x0915, 0x092F, 0x01},
    {0x0930, 0x0930, 0x71}, {0x0931, 0x0939, 0x01}, {0x093C, 0x093C, 0x35}, {0x093E, 0x093E, 0x14},
    {0x093F, 0x093F, 0x04}, {0x0940, 0x0940, 0x14}, {0x0941, 0x0944, 0x34}, {0x0945, 0x0948, 0x24},
    {0x0949, 0x094C, 0x14}, {0x094D, 0x094D, 0x02}, {0x0951, 0x0951, 0x26}, {0x0952, 0x0952, 0x36},
    {0x0953, 0x0954, 0x26}, {0x0958, 0x0961, 0x01}, {0x0962, 0x0963, 0x34}, {0x097B, 0x097F, 0x01},
    {0x0981, 0x0981, 0x26}, {0x0982, 0x0983, 0x16}, {0x0985, 0x098C, 0x03}, {0x098F, 0x0990, 0x03},
    {0x0993, 0x0994, 0x03}, {0x0995, 0x09A8, 0x01}, {0x09AA, 0x09AB, 0x01}, {0x09AC, 0x09AC, 0x41},
    {0x09AD, 0x09AE, 0x01}, {0x09AF, 0x09AF, 0x81}, {0x09B0, 0x09B0, 0x51}, {0x09B2, 0x09B2, 0x01},
    {0x09B6, 0x09B9, 0x01}, {0x09BC, 0x09BC, 0x35}, {0x09BE, 0x09BE, 0x14}, {0x09BF, 0x09BF, 0x04},
    {0x09C0, 0x09C0, 0x14}, {0x09C1, 0x09C4, 0x34}, {0x09C7, 0x09C8, 0x04}, {0x09CB, 0x09CC, 0x0C},
    {0x09CD, 0x09CD, 0x02}, {0x09CE, 0x09CE, 0x01}, {0x09D7, 0x09D7, 0x14}, {0x09DC, 0x09DD, 0x01},
    {0x09DF, 0x09E1, 0x01}, {0x09E2, 0x09E3, 0x34}, {0x09F0, 0x09F0, 0x51}, {0x09F1, 0x09F1, 0x01},
    {0x0A01, 0x0A02, 0x26}, {0x0A03, 0x0A03, 0x16}, {0x0A05, 0x0A0A, 0x03}, {0x0A0F, 0x0A10, 0x03},
    {0x0A13, 0x0A14, 0x03}, {0x0A15, 0x0A28, 0x01}, {0x0A2A, 0x0A2E, 0x01}, {0x0A2F, 0x0A2F, 0x81},
    {0x0A30, 0x0A30, 0x41}, {0x0A32, 0x0A33, 0x01}, {0x0A35, 0x0A35, 0x41}, {0x0A36, 0x0A36, 0x01},
    {0x0A38, 0x0A38, 0x01}, {0x0A39, 0x0A39, 0x41}, {0x0A3C, 0x0A3C, 0x35}, {0x0A3E, 0x0A3E, 0x14},
    {0x0A3F, 0x0A3F, 0x04}, {0x0A40, 0x0A40, 0x14}, {0x0A41, 0x0A42, 0x34}, {0x0A47, 0x0A48, 0x24},
    {0x0A4B, 0x0A4C, 0x24}, {0x0A4D, 0x0A4D, 0x02}, {0x0A59, 0x0A5C, 0x01}, {0x0A5E, 0x0A5E, 0x01},
    {0x0A70, 0x0A71, 0x26},
    {0x0A81, 0x0A82, 0x26}, {0x0A83, 0x0A83, 0x16}, {0x0A85, 0x0A8D, 0x03}, {0x0A8F, 0x0A91, 0x03},
    {0x0A93, 0x0A94, 0x03}, {0x0A95, 0x0AA8, 0x01}, {0x0AAA, 0x0AAF, 0x01}, {0x0AB0, 0x0AB0, 0x71},
    {0x0AB2, 0x0AB3, 0x01}, {0x0AB5, 0x0AB9, 0x01}, {0x0ABC, 0x0ABC, 0x35}, {0x0ABE, 0x0ABE, 0x14},
    {0x0ABF, 0x0ABF, 0x04}, {0x0AC0, 0x0AC0, 0x14}, {0x0AC1, 0x0AC4, 0x34}, {0x0AC5, 0x0AC5, 0x24},
    {0x0AC7, 0x0AC8, 0x24}, {0x0AC9, 0x0AC9, 0x14}, {0x0ACB, 0x0ACC, 0x14}, {0x0ACD, 0x0ACD, 0x02},
    {0x0AE0, 0x0AE1, 0x03}, {0x0AE2, 0x0AE3, 0x34},
    {0x0B01, 0x0B02, 0x26}, {0x0B03, 0x0B03, 0x16}, {0x0B05, 0x0B0C, 0x03}, {0x0B0F, 0x0B10, 0x03},
    {0x0B13, 0x0B14, 0x03}, {0x0B15, 0x0B28, 0x41}, {0x0B2A, 0x0B2F, 0x41}, {0x0B30, 0x0B30, 0x51},
    {0x0B32, 0x0B33, 0x41}, {0x0B35, 0x0B39, 0x41}, {0x0B3C, 0x0B3C, 0x35}, {0x0B3E, 0x0B3E, 0x14},
    {0x0B3F, 0x0B3F, 0x24}, {0x0B40, 0x0B40, 0x14}, {0x0B41, 0x0B43, 0x34}, {0x0B47, 0x0B47, 0x04},
    {0x0B48, 0x0B48, 0x0C}, {0x0B4B, 0x0B4C, 0x0C}, {0x0B4D, 0x0B4D, 0x02}, {0x0B56, 0x0B56, 0x24},
    {0x0B57, 0x0B57, 0x14}, {0x0B5C, 0x0B5D, 0x41}, {0x0B5F, 0x0B5F, 0x81}, {0x0B60, 0x0B61, 0x03},
    {0x0B82, 0x0B82, 0x26}, {0x0B85, 0x0B8A, 0x03}, {0x0B8E, 0x0B90, 0x03}, {0x0B92, 0x0B94, 0x03},
    {0x0B95, 0x0B95, 0x01}, {0x0B99, 0x0B9A, 0x01}, {0x0B9C, 0x0B9C, 0x01}, {0x0B9E, 0x0B9F, 0x01},
    {0x0BA3, 0x0BA4, 0x01}, {0x0BA8, 0x0BAA, 0x01}, {0x0BAE, 0x0BB9, 0x01}, {0x0BBE, 0x0BBF, 0x14},
    {0x0BC0, 0x0BC0, 0x24}, {0x0BC1, 0x0BC2, 0x34}, {0x0BC6, 0x0BC8, 0x04}, {0x0BCA, 0x0BCC, 0x0C},
    {0x0BCD, 0x0BCD, 0x02}, {0x0BD7, 0x0BD7, 0x14},
    {0x0C01, 0x0C03, 0x16}, {0x0C05, 0x0C0C, 0x03}, {0x0C0E, 0x0C10, 0x03}, {0x0C12, 0x0C14, 0x03},
    {0x0C15, 0x0C28, 0x41}, {0x0C2A, 0x0C33, 0x41}, {0x0C35, 0x0C39, 0x41}, {0x0C3E, 0x0C40, 0x64},
    {0x0C41, 0x0C42, 0x54}, {0x0C43, 0x0C44, 0x14}, {0x0C46, 0x0C47, 0x64}, {0x0C48, 0x0C48, 0x0C},
    {0x0C4A, 0x0C4C, 0x64}, {0x0C4D, 0x0C4D, 0x02}, {0x0C55, 0x0C55, 0x64}, {0x0C56, 0x0C56, 0x74},
    {0x0C60, 0x0C61, 0x03},
    {0x0C82, 0x0C83, 0x16}, {0x0C85, 0x0C8C, 0x03}, {0x0C8E, 0x0C90, 0x03}, {0x0C92, 0x0C94, 0x03},
    {0x0C95, 0x0CA8, 0x41}, {0x0CAA, 0x0CAF, 0x41}, {0x0CB0, 0x0CB0, 0x71}, {0x0CB1, 0x0CB3, 0x41},
    {0x0CB5, 0x0CB9, 0x41}, {0x0CBC, 0x0CBC, 0x35}, {0x0CBE, 0x0CBE, 0x54}, {0x0CBF, 0x0CBF, 0x64},
    {0x0CC0, 0x0CC0, 0x0C}, {0x0CC1, 0x0CC4, 0x54}, {0x0CC6, 0x0CC6, 0x64}, {0x0CC7, 0x0CC8, 0x0C},
    {0x0CCA, 0x0CCB, 0x0C}, {0x0CCC, 0x0CCC, 0x64}, {0x0CCD, 0x0CCD, 0x02}, {0x0CD5, 0x0CD6, 0x54},
    {0x0CDE, 0x0CDE, 0x41}, {0x0CE0, 0x0CE1, 0x03}, {0x0CE2, 0x0CE3, 0x74},
    {0x0D02, 0x0D03, 0x16}, {0x0D05, 0x0D0C, 0x03}, {0x0D0E, 0x0D10, 0x03}, {0x0D12, 0x0D14, 0x03},
    {0x0D15, 0x0D28, 0x01}, {0x0D2A, 0x0D2E, 0x01}, {0x0D2F, 0x0D2F, 0x81}, {0x0D30, 0x0D30, 0xC1},
    {0x0D31, 0x0D31, 0x01}, {0x0D32, 0x0D32, 0x41}, {0x0D33, 0x0D34, 0x01}, {0x0D35, 0x0D35, 0x81},
    {0x0D36, 0x0D39, 0x01}, {0x0D3E, 0x0D43, 0x14}, {0x0D46, 0x0D48, 0x04}, {0x0D4A, 0x0D4C, 0x0C},
    {0x0D4D, 0x0D4D, 0x02}, {0x0D57, 0x0D57, 0x14}, {0x0D60, 0x0D61, 0x03},
    {0x0D82, 0x0D83, 0x16}, {0x0D85, 0x0D96, 0x03}, {0x0D9A, 0x0DB1, 0x01}, {0x0DB3, 0x0DBB, 0x01},
    {0x0DBD, 0x0DBD, 0x01}, {0x0DC0, 0x0DC6, 0x01}, {0x0DCA, 0x0DCA, 0x02}, {0x0DCF, 0x0DD1, 0x14},
    {0x0DD2, 0x0DD3, 0x24}, {0x0DD4, 0x0DD4, 0x34}, {0x0DD6, 0x0DD6, 0x34}, {0x0DD8, 0x0DD8, 0x14},
    {0x0DD9, 0x0DD9, 0x04}, {0x0DDA, 0x0DDA, 0x0C}, {0x0DDB, 0x0DDB, 0x04}, {0x0DDC, 0x0DDE, 0x0C},
    {0x0DDF, 0x0DDF, 0x14}, {0x0DF2, 0x0DF3, 0x14},
    {0x1780, 0x1782, 0x41}, {0x1783, 0x1783, 0x81}, {0x1784, 0x1787, 0x41}, {0x1788, 0x1788, 0x81},
    {0x1789, 0x178C, 0x41}, {0x178D, 0x178D, 0x81}, {0x178E, 0x1793, 0x41}, {0x1794, 0x1794, 0x81},
    {0x1795, 0x1798, 0x41}, {0x1799, 0x1799, 0x81}, {0x179A, 0x179A, 0xC1}, {0x179B, 0x179D, 0x41},
    {0x179E, 0x179F, 0x81}, {0x17A0, 0x17B3, 0x41}, {0x17B4, 0x17B5, 0x01}, {0x17B6, 0x17B6, 0x14},
    {0x17B7, 0x17BA, 0x24}, {0x17BB, 0x17BD, 0x34}, {0x17BE, 0x17BE, 0x24}, {0x17BF, 0x17C0, 0x14},
    {0x17C1, 0x17C3, 0x04}, {0x17C4, 0x17C5, 0x14}, {0x17C6, 0x17C6, 0x24}, {0x17C7, 0x17C8, 0x14},
    {0x17C9, 0x17CA, 0x65}, {0x17CB, 0x17D1, 0x26}, {0x17D2, 0x17D2, 0x02}, {0x17D3, 0x17D3, 0x26},
};

} // namespace

uint32_t indicClass(uint32_t cp)
{
    if (!((cp >= 0x0900 && cp <= 0x0DFF) || (cp >= 0x1780 && cp <= 0x17FF)))
        return 0;
    size_t low = 0, high = sizeof(kIndicClasses) / sizeof(kIndicClasses[0]);
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (cp < kIndicClasses[mid].first)
            high = mid;
        else if (cp > kIndicClasses[mid].last)
            low = mid + 1;
        else
            return kIndicClasses[mid].value;
    }
    return 0;
}

uint32_t scriptTag(uint32_t script)
{
    switch (script) {
    case 1: return tag("arab");
    case 2: return tag("armn");
    case 4: return tag("bng2");
    case 5: return tag("bopo");
    case 6: return tag("brai");
    case 9: return tag("cans");
    case 10: return tag("cher");
    case 13: return tag("cyrl");
    case 14: return tag("dev2");
    case 16: return tag("ethi");
    case 17: return tag("geor");
    case 20: return tag("grek");
    case 21: return tag("gjr2");
    case 22: return tag("gur2");
    case 23: return tag("hang");
    case 24: return tag("hani");
    case 26: return tag("hebr");
    case 27:
    case 28:
    case 30: return tag("kana");
    case 32: return tag("khmr");
    case 33: return tag("knd2");
    case 34: return tag("lao ");
    case 35: return tag("latn");
    case 38: return tag("mlm2");
    case 39: return tag("mong");
    case 40: return tag("mymr");
    case 42: return tag("ogam");
    case 43: return tag("ory2");
    case 47: return tag("runr");
    case 49: return tag("sinh");
    case 51: return tag("syrc");
    case 55: return tag("tml2");
    case 56: return tag("tel2");
    case 59: return tag("thaa");
    case 60: return tag("thai");
    case 61: return tag("tibt");
    case 65: return tag("yi  ");
    default: return tag("DFLT");
    }
}

uint32_t indicFallbackTag(uint32_t t)
{
    static const uint32_t pairs[][2] = {
        {tag("dev2"), tag("deva")}, {tag("bng2"), tag("beng")}, {tag("gjr2"), tag("gujr")},
        {tag("gur2"), tag("guru")}, {tag("knd2"), tag("knda")}, {tag("mlm2"), tag("mlym")},
        {tag("ory2"), tag("orya")}, {tag("tel2"), tag("telu")}, {tag("tml2"), tag("taml")},
    };
    for (const auto& p : pairs)
        if (p[0] == t)
            return p[1];
    return 0;
}

uint32_t featureFlags(const AtomStore* store, int32_t first, int32_t end)
{
    uint32_t flags = kFlagCaseDefault | kFlagDigitCaseDefault | kFlagDigitWidthDefault | kFlagNoSlashedZero |
                     kFlagKerningOff;
    for (int32_t i = first; i < end; ++i) {
        if (store->typographicCase(i) != 0)
            flags &= ~uint32_t(kFlagCaseDefault);
        if (store->digitCase(i) != 0)
            flags &= ~uint32_t(kFlagDigitCaseDefault);
        if (store->digitWidth(i) != 0)
            flags &= ~uint32_t(kFlagDigitWidthDefault);
        if (store->slashedZero(i) != 0)
            flags &= ~uint32_t(kFlagNoSlashedZero);
    }
    for (int32_t b = first; b <= end && b <= store->count; ++b)
        if (store->kerning(b) != kKerningOff)
            flags &= ~uint32_t(kFlagKerningOff);
    return flags;
}

int32_t hideControl(AtomStore* store, int32_t i)
{
    store->set_ignorable(i, 1);
    store->set_zeroAdvance(i, 1);
    if (i > 0 && store->bidiLevel(i - 1) == store->bidiLevel(i) && store->breakClass(i) == kBreakNever &&
        (store->kind(i - 1) == kAtomCharacter || store->kind(i - 1) == kAtomGlyph)) {
        store->replaceRange(i - 1, i + 1, store->code(i - 1));
        return -1;
    }
    store->set_code(i, 0x20);
    return 0;
}

void markNonspacing(AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i)
        store->set_zeroAdvance(i, store->kind(i) == kAtomCharacter && isNonspacingMark(store->code(i)) ? 1 : 0);
}

namespace {

// Line breaks in the cluster make it spaces, the atoms after the first without advance.
bool blankLineBreaks(AtomStore* store, int32_t first, int32_t end, bool anywhere)
{
    bool found = false;
    for (int32_t a = first; a < end && !found; ++a)
        found = isLineBreakCharacter(store->code(a)) && (anywhere || a == first);
    if (!found)
        return false;
    for (int32_t a = first; a < end; ++a) {
        store->set_code(a, 0x20);
        if (a > first)
            store->set_zeroAdvance(a, 1);
    }
    return true;
}

} // namespace

int32_t prepareDefault(AtomStore* store, int32_t first, int32_t end, uint32_t zwjLevel, uint32_t zwnjLevel)
{
    for (int32_t i = first; i < end && !store->error;) {
        if (store->kind(i) != kAtomCharacter) {
            ++i;
            continue;
        }
        int32_t clusterEnd = characterClusterEnd(store, i, end);
        if (blankLineBreaks(store, i, clusterEnd, true)) {
            i = clusterEnd;
            continue;
        }
        for (int32_t a = i; a < clusterEnd && !store->error;) {
            const uint32_t cp = store->code(a);
            if (isHidden(cp)) {
                const int32_t collapsed = hideControl(store, a);
                const int32_t after = collapsed ? a : a + 1;
                if (cp == kZWJ)
                    store->set_ligatureLevel(after, zwjLevel);
                else if (cp == kZWNJ)
                    store->set_ligatureLevel(after, zwnjLevel);
                if (collapsed) {
                    --clusterEnd;
                    --end;
                    continue;
                }
            } else if (store->bidiLevel(a) & 1) {
                store->set_code(a, mirrorChar(cp));
            }
            ++a;
        }
        i = clusterEnd;
    }
    return end;
}

namespace predicate {

namespace {

template <typename F>
bool everyAtom(const AtomStore* store, const int32_t* positions, int32_t count, F f)
{
    for (int32_t k = 0; k < count; ++k)
        if (!f(store, positions[k]))
            return false;
    return true;
}

template <typename F>
bool innerBoundaries(const AtomStore* store, const int32_t* positions, int32_t count, F f)
{
    if (count <= 0)
        return true;
    for (int32_t b = positions[0] + 1; b <= positions[count - 1]; ++b)
        if (!f(store, b))
            return false;
    return true;
}

} // namespace

#define CTS_ATOM_PREDICATE(name, condition)                                                                     \
    bool name(const AtomStore* store, const int32_t* positions, int32_t count)                                 \
    {                                                                                                           \
        return predicate::everyAtom(store, positions, count, [](const AtomStore* s, int32_t i) { return condition; }); \
    }
#define CTS_BOUNDARY_PREDICATE(name, condition)                                                                 \
    bool name(const AtomStore* store, const int32_t* positions, int32_t count)                                 \
    {                                                                                                           \
        return innerBoundaries(store, positions, count, [](const AtomStore* s, int32_t b) { return condition; }); \
    }

CTS_ATOM_PREDICATE(vertical, s->rotation(i) == kRotationQuarter)
CTS_ATOM_PREDICATE(lining, s->digitCase(i) == 1)
CTS_ATOM_PREDICATE(oldStyle, s->digitCase(i) == 2)
CTS_ATOM_PREDICATE(proportional, s->digitWidth(i) == 1)
CTS_ATOM_PREDICATE(tabular, s->digitWidth(i) == 2)
CTS_ATOM_PREDICATE(slashed, s->slashedZero(i) != 0)
CTS_ATOM_PREDICATE(title, s->typographicCase(i) == 1)
CTS_ATOM_PREDICATE(capitals, s->typographicCase(i) == 1 || s->typographicCase(i) == 2)
CTS_ATOM_PREDICATE(smallCapitals, s->typographicCase(i) == 3)
CTS_BOUNDARY_PREDICATE(ligature1, s->ligatureLevel(b) >= 1)
CTS_BOUNDARY_PREDICATE(ligature2, s->ligatureLevel(b) >= 2)
CTS_BOUNDARY_PREDICATE(ligature3, s->ligatureLevel(b) >= 3)
CTS_BOUNDARY_PREDICATE(ligature4, s->ligatureLevel(b) >= 4)
CTS_BOUNDARY_PREDICATE(kerningOn, s->kerning(b) == kKerningOn)
CTS_ATOM_PREDICATE(isolated, s->shapeClass(i) == 0)
CTS_ATOM_PREDICATE(initial, s->shapeClass(i) == 1)
CTS_ATOM_PREDICATE(medial, s->shapeClass(i) == 2)
CTS_ATOM_PREDICATE(final, s->shapeClass(i) == 3)
CTS_ATOM_PREDICATE(wordStart, s->wordStart(i) != 0)
CTS_BOUNDARY_PREDICATE(noZWNJ, s->ligatureLevel(b) != 0)
CTS_BOUNDARY_PREDICATE(noJoiner, s->ligatureLevel(b) == 2)

} // namespace predicate

namespace {

bool isSpecialForm(uint32_t c)
{
    const uint32_t f = c & 0xC7;
    return f == 0xC1 || f == 0x41 || f == 0x81;
}

namespace indic {

CTS_ATOM_PREDICATE(akhnClasses, (s->shapeClass(i) & 7) == 1 || (s->shapeClass(i) & 7) == 2)
bool akhand(const AtomStore* store, const int32_t* positions, int32_t count)
{
    return akhnClasses(store, positions, count) && predicate::noJoiner(store, positions, count);
}
CTS_ATOM_PREDICATE(reph, (s->shapeClass(i) & 0x17) == 0x11)
CTS_ATOM_PREDICATE(preBase, (s->shapeClass(i) & 0xC7) == 0xC1)
CTS_ATOM_PREDICATE(belowBase, (s->shapeClass(i) & 0xC7) == 0x41 || (s->shapeClass(i) & 0x37) == 0x35)
CTS_ATOM_PREDICATE(aboveBase, (s->shapeClass(i) & 0x37) == 0x24)
CTS_ATOM_PREDICATE(postBase, (s->shapeClass(i) & 0xC7) == 0x81 || (s->shapeClass(i) & 0x37) == 0x14)

} // namespace indic

#undef CTS_ATOM_PREDICATE
#undef CTS_BOUNDARY_PREDICATE

} // namespace

void FeatureList::add(uint32_t t, FeaturePredicate p)
{
    if (count >= kMaxFeatures)
        return;
    tags[count] = t;
    predicates[count] = p;
    ++count;
}

namespace {

void digitFeatures(uint32_t flags, FeatureList* s)
{
    if (!(flags & kFlagDigitCaseDefault)) {
        s->add(tag("lnum"), predicate::lining);
        s->add(tag("onum"), predicate::oldStyle);
    }
    if (!(flags & kFlagDigitWidthDefault)) {
        s->add(tag("pnum"), predicate::proportional);
        s->add(tag("tnum"), predicate::tabular);
    }
    if (!(flags & kFlagNoSlashedZero))
        s->add(tag("zero"), predicate::slashed);
}

void ligatureFeatures(FeatureList* s)
{
    s->add(tag("rlig"), predicate::ligature1);
    s->add(tag("liga"), predicate::ligature2);
    s->add(tag("clig"), predicate::ligature2);
    s->add(tag("dlig"), predicate::ligature3);
    s->add(tag("hlig"), predicate::ligature4);
}

} // namespace

void genericFeatures(uint32_t flags, FeatureList* s, FeatureList* p)
{
    s->add(tag("ccmp"));
    s->add(tag("locl"));
    s->add(tag("vert"), predicate::vertical);
    digitFeatures(flags, s);
    if (!(flags & kFlagCaseDefault)) {
        s->add(tag("titl"), predicate::title);
        s->add(tag("case"), predicate::capitals);
        s->add(tag("c2sc"), predicate::smallCapitals);
    }
    ligatureFeatures(s);
    if (!(flags & kFlagCaseDefault))
        p->add(tag("cpsp"), predicate::capitals);
    p->add(tag("mark"));
    p->add(tag("mkmk"));
    if (!(flags & kFlagKerningOff))
        p->add(tag("kern"), predicate::kerningOn);
}

void joiningFeatures(uint32_t flags, FeatureList* s, FeatureList* p)
{
    s->add(tag("ccmp"));
    s->add(tag("locl"));
    s->add(tag("vert"), predicate::vertical);
    s->add(tag("init"), predicate::initial);
    s->add(tag("medi"), predicate::medial);
    s->add(tag("fina"), predicate::final);
    s->add(tag("isol"), predicate::isolated);
    digitFeatures(flags, s);
    ligatureFeatures(s);
    s->add(tag("calt"));
    s->add(tag("cswh"));
    s->add(tag("mset"));
    p->add(tag("curs"));
    p->add(tag("mark"));
    p->add(tag("mkmk"));
    p->add(tag("kern"), predicate::kerningOn);
}

void tibetanFeatures(FeatureList* s, FeatureList* p)
{
    s->add(tag("ccmp"));
    s->add(tag("locl"));
    s->add(tag("blws"));
    s->add(tag("abvs"));
    p->add(tag("blwm"));
    p->add(tag("abvm"));
    p->add(tag("kern"), predicate::kerningOn);
}

namespace {

int32_t runFeatureLists(AtomStore* store, int32_t first, int32_t end, int32_t resolution, const FeatureList& s,
                        const FeatureList& p, uint32_t flags)
{
    return applyFeatures(store, first, end, resolution, s.tags, s.predicates, s.count, p.tags, p.predicates, p.count,
                         flags);
}

int32_t shapeGeneric(AtomStore* store, int32_t first, int32_t end, int32_t resolution)
{
    const uint32_t flags = featureFlags(store, first, end);
    FeatureList s, p;
    genericFeatures(flags, &s, &p);
    return runFeatureLists(store, first, end, resolution, s, p, flags);
}

int32_t prepareGeneric(AtomStore* store, int32_t first, int32_t end)
{
    return prepareDefault(store, first, end, kLigatureExotic, kLigatureNone);
}

// Joining forms: initial, medial, final or isolated by the joining types of neighbours.
void markJoiningForms(AtomStore* store, int32_t first, int32_t end)
{
    int32_t previous = -1;
    uint32_t previousType = kJoiningNone;
    bool previousJoined = false;
    auto close = [&]() {
        if (previous >= 0)
            store->set_shapeClass(previous, previousJoined ? 3 : 0);
        previous = -1;
    };
    for (int32_t i = first; i < end; ++i) {
        if (store->kind(i) != kAtomCharacter) {
            close();
            continue;
        }
        const uint32_t type = joiningType(store->code(i));
        if (type == kJoiningTransparent) {
            store->set_shapeClass(i, 4);
            continue;
        }
        const bool joinsBefore = type == kJoiningDual || type == kJoiningCausing || type == kJoiningRight;
        const bool previousJoinsAfter =
            previousType == kJoiningDual || previousType == kJoiningCausing || previousType == kJoiningLeft;
        const bool joins = previous >= 0 && joinsBefore && previousJoinsAfter;
        if (joins)
            store->set_shapeClass(previous, previousJoined ? 2 : 1);
        else
            close();
        previous = i;
        previousType = type;
        previousJoined = joins;
    }
    close();
}

int32_t prepareJoining(AtomStore* store, int32_t first, int32_t end)
{
    markJoiningForms(store, first, end);
    markNonspacing(store, first, end);
    return prepareDefault(store, first, end, kLigatureNone, kLigatureNone);
}

int32_t shapeJoining(AtomStore* store, int32_t first, int32_t end, int32_t resolution)
{
    const uint32_t flags = featureFlags(store, first, end);
    FeatureList s, p;
    joiningFeatures(flags, &s, &p);
    return runFeatureLists(store, first, end, resolution, s, p, flags);
}

int32_t prepareHebrew(AtomStore* store, int32_t first, int32_t end)
{
    markNonspacing(store, first, end);
    return prepareDefault(store, first, end, kLigatureExotic, kLigatureNone);
}

// The canonical decompositions of the two-part vowel signs.
int32_t twoPartDecomposition(uint32_t cp, uint32_t* out)
{
    static const uint16_t table[][4] = {
        {0x09CB, 0x09C7, 0x09BE, 0}, {0x09CC, 0x09C7, 0x09D7, 0}, {0x0B48, 0x0B47, 0x0B56, 0},
        {0x0B4B, 0x0B47, 0x0B3E, 0}, {0x0B4C, 0x0B47, 0x0B57, 0}, {0x0BCA, 0x0BC6, 0x0BBE, 0},
        {0x0BCB, 0x0BC7, 0x0BBE, 0}, {0x0BCC, 0x0BC6, 0x0BD7, 0}, {0x0C48, 0x0C46, 0x0C56, 0},
        {0x0CC0, 0x0CBF, 0x0CD5, 0}, {0x0CC7, 0x0CC6, 0x0CD5, 0}, {0x0CC8, 0x0CC6, 0x0CD6, 0},
        {0x0CCA, 0x0CC6, 0x0CC2, 0}, {0x0CCB, 0x0CC6, 0x0CC2, 0x0CD5}, {0x0D4A, 0x0D46, 0x0D3E, 0},
        {0x0D4B, 0x0D47, 0x0D3E, 0}, {0x0D4C, 0x0D46, 0x0D57, 0}, {0x0DDA, 0x0DD9, 0x0DCA, 0},
        {0x0DDC, 0x0DD9, 0x0DCF, 0}, {0x0DDD, 0x0DD9, 0x0DCF, 0x0DCA}, {0x0DDE, 0x0DD9, 0x0DDF, 0},
    };
    for (const auto& row : table) {
        if (row[0] != cp)
            continue;
        int32_t n = 0;
        for (int32_t k = 1; k < 4 && row[k]; ++k)
            out[n++] = row[k];
        return n;
    }
    return 0;
}

uint32_t indicType(const AtomStore* store, int32_t i)
{
    return indicClass(store->code(i)) & 7;
}

// One syllable of the Indic prepare; the syllable's new end.
int32_t prepareIndicSyllable(AtomStore* store, int32_t s, int32_t e)
{
    if (blankLineBreaks(store, s, e, false))
        return e;
    if (isHidden(store->code(s))) {
        for (int32_t a = s; a < e && !store->error;) {
            if (isHidden(store->code(a)) && hideControl(store, a) < 0) {
                --e;
                continue;
            }
            ++a;
        }
        return e;
    }
    // Two-part vowel signs.
    for (int32_t a = s; a < e && !store->error; ++a) {
        if (!(indicClass(store->code(a)) & 8))
            continue;
        uint32_t parts[3];
        const int32_t n = twoPartDecomposition(store->code(a), parts);
        if (n == 0)
            continue;
        store->expand(a, parts, n);
        e += n - 1;
        a += n - 1;
    }
    if (store->error)
        return e;
    // The consonant part: items of a consonant (or vowel), an optional nukta and an
    // optional virama, joiners taken out into joiner states.
    int32_t k = s;
    int32_t shifter = -1;
    while (k < e) {
        const uint32_t type = indicType(store, k);
        if (type == kIndicOther || type == kIndicVowelSign || type == kIndicSign)
            break;
        store->set_shapeClass(k, 1);
        uint32_t m = 2;
        if (k + 1 < e && isJoiner(store->code(k + 1))) {
            m = store->code(k + 1) == kZWJ ? 1 : 0;
            store->remove(k + 1);
            --e;
        }
        int32_t next = k + 1;
        if (next < e && indicType(store, next) == kIndicNukta) {
            store->set_ligatureLevel(next, 2);
            store->set_ligatureLevel(next + 1, 2);
            const uint32_t c = indicClass(store->code(next));
            store->set_shapeClass(next, m == 0 ? 0x25 : c);
            if ((c & 0x47) == 0x45)
                shifter = next;
            ++next;
        } else {
            store->set_ligatureLevel(next, m);
        }
        if (next < e && indicType(store, next) == kIndicVirama) {
            store->set_shapeClass(next, 2);
            if (next + 1 < e && isJoiner(store->code(next + 1))) {
                const uint32_t joiner = store->code(next + 1);
                store->remove(next + 1);
                --e;
                store->set_ligatureLevel(next, joiner == kZWNJ ? 0 : 1);
                store->set_ligatureLevel(next + 1, 0);
            } else {
                store->set_ligatureLevel(next + 1, 2);
            }
            ++next;
        }
        k = next;
    }
    const int32_t p = k;
    if (p - s >= 2 && indicType(store, p - 1) == kIndicVirama && store->ligatureLevel(p - 1) == 2 &&
        store->ligatureLevel(p) == 2)
        store->set_ligatureLevel(p - 1, 0);
    // Reph.
    int32_t rephEnd = s;
    const uint32_t first = indicClass(store->code(s));
    if (p - s >= 2 && (first & 0x17) == 0x11 && indicType(store, s + 1) == kIndicVirama &&
        store->ligatureLevel(s + 1) == 2) {
        store->set_shapeClass(s, first);
        store->set_shapeClass(s + 1, first);
        rephEnd = s + 2;
    }
    // Special forms from the end.
    for (int32_t j = p; j - rephEnd >= 2; j -= 2) {
        const uint32_t c = indicClass(store->code(j - 1));
        if ((c & 7) != kIndicConsonant || !isSpecialForm(c) || indicType(store, j - 2) != kIndicVirama ||
            store->ligatureLevel(j - 1) != 2)
            break;
        store->set_shapeClass(j - 2, c & ~0x10u);
        store->set_shapeClass(j - 1, c & ~0x10u);
    }
    int32_t movedShifter = -1;
    if (shifter >= 0) {
        moveTo(store, shifter, p - 1);
        movedShifter = p - 1;
    }
    // Vowel signs and signs.
    for (int32_t a = p; a < e; ++a) {
        const uint32_t c = indicClass(store->code(a));
        store->set_shapeClass(a, c);
        if ((c & 0x37) == 0x24 && movedShifter >= 0 && (store->shapeClass(movedShifter) & 0x40))
            store->set_shapeClass(movedShifter, 0x35);
        if (a + 1 < e && isJoiner(store->code(a + 1))) {
            const uint32_t joiner = store->code(a + 1);
            store->remove(a + 1);
            --e;
            store->set_ligatureLevel(a + 1, joiner == kZWJ ? 1 : 0);
        } else {
            store->set_ligatureLevel(a + 1, 2);
        }
    }
    return e;
}

int32_t prepareIndic(AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t s = first; s < end && !store->error;) {
        if (store->kind(s) != kAtomCharacter) {
            ++s;
            continue;
        }
        const int32_t e = characterClusterEnd(store, s, end);
        const int32_t newEnd = prepareIndicSyllable(store, s, e);
        end += newEnd - e;
        s = newEnd > s ? newEnd : s + 1;
    }
    return end;
}

struct Pass {
    uint32_t tag;
    FeaturePredicate predicate;
};

// Substitutions keep to one syllable: a context or ligature that skips base glyphs would
// otherwise join a vowel sign with a sign of the next word. Positioning (kerning across
// syllables, distances) may reach over.
int32_t runPasses(AtomStore* store, int32_t first, int32_t end, Font* font, uint32_t table, uint32_t script,
                  uint32_t language, const Pass* passes, size_t count)
{
    for (size_t k = 0; k < count && !store->error; ++k)
        end = applyFeaturePass(store, first, end, font, table, script, language, &passes[k].tag,
                               &passes[k].predicate, 1, table == kTagGSUB);
    return end;
}

int32_t shapeIndicWith(AtomStore* store, int32_t first, int32_t end, int32_t resolution, uint32_t script,
                       bool oldStyleFallback)
{
    if (first >= end || store->error)
        return end;
    Font* font = store->atoms[first].font;
    if (!font)
        return end;
    const uint32_t language = localeOpenTypeTag(store->atoms[first].locale);
    bool oldStyle = false;
    if (oldStyleFallback && !fontHasScript(&store->error, font, 1, script)) {
        if (uint32_t old = indicFallbackTag(script)) {
            script = old;
            oldStyle = true;
        }
    }
    if (oldStyle) {
        // Old-style fonts match a special form as consonant and virama.
        for (int32_t k = first; k + 1 < end;) {
            const uint32_t c = store->shapeClass(k);
            if (isSpecialForm(c) && (c & 0x17) != 0x11) {
                const uint32_t code = store->code(k);
                store->set_code(k, store->code(k + 1));
                store->set_code(k + 1, code);
                k += 2;
            } else {
                ++k;
            }
        }
    }
    if (fontHasGSUB(font)) {
        const Pass basic[] = {
            {tag("ccmp"), nullptr},
            {tag("locl"), nullptr},
            {tag("vert"), predicate::vertical},
            {tag("nukt"), nullptr},
            {tag("akhn"), indic::akhand},
            {tag("rphf"), indic::reph},
            {tag("rkrf"), predicate::noJoiner},
            {tag("pref"), indic::preBase},
            {tag("blwf"), oldStyle ? predicate::noJoiner : indic::belowBase},
            {tag("abvf"), indic::aboveBase},
            {tag("pstf"), indic::postBase},
            {tag("half"), predicate::noZWNJ},
            {tag("vatu"), nullptr},
            {tag("cjct"), predicate::noJoiner},
        };
        end = runPasses(store, first, end, font, kTagGSUB, script, language, basic, sizeof(basic) / sizeof(basic[0]));
    }
    for (int32_t s = first; s < end && !store->error;) {
        const int32_t e = store->clusterEnd(s, end);
        reorderIndicSyllable(store, s, e);
        s = e;
    }
    if (fontHasGSUB(font)) {
        const Pass presentation[] = {
            {tag("init"), predicate::wordStart},
            {tag("pres"), predicate::noJoiner},
            {tag("clig"), predicate::noJoiner},
            {tag("abvs"), predicate::noZWNJ},
            {tag("blws"), predicate::noZWNJ},
            {tag("psts"), predicate::noZWNJ},
            {tag("haln"), nullptr},
            {tag("lnum"), predicate::lining},
            {tag("onum"), predicate::oldStyle},
            {tag("pnum"), predicate::proportional},
            {tag("tnum"), predicate::tabular},
            {tag("zero"), predicate::slashed},
        };
        end = runPasses(store, first, end, font, kTagGSUB, script, language, presentation,
                        sizeof(presentation) / sizeof(presentation[0]));
    }
    setFontMetrics(store, first, end, font, resolution);
    if (fontHasGPOS(font)) {
        const Pass positioning[] = {
            {tag("abvm"), nullptr},
            {tag("blwm"), nullptr},
            {tag("mark"), nullptr},
            {tag("kern"), predicate::kerningOn},
            {tag("dist"), nullptr},
        };
        end = runPasses(store, first, end, font, kTagGPOS, script, language, positioning,
                        sizeof(positioning) / sizeof(positioning[0]));
    }
    return end;
}

int32_t shapeIndic(AtomStore* store, int32_t first, int32_t end, int32_t resolution)
{
    return shapeIndicWith(store, first, end, resolution, scriptTag(store->script(first)), true);
}

int32_t prepareKhmer(AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end && !store->error; ++i) {
        const uint32_t cp = store->code(i);
        if (store->kind(i) != kAtomCharacter ||
            !(cp == 0x17BE || cp == 0x17BF || cp == 0x17C0 || cp == 0x17C4 || cp == 0x17C5))
            continue;
        const uint32_t parts[2] = {0x17C1, cp};
        store->expand(i, parts, 2);
        ++i;
        ++end;
    }
    return prepareIndic(store, first, end);
}

int32_t shapeKhmer(AtomStore* store, int32_t first, int32_t end, int32_t resolution)
{
    return shapeIndicWith(store, first, end, resolution, tag("khmr"), false);
}

bool isThaiLaoTone(uint32_t cp)
{
    return (cp >= 0x0E48 && cp <= 0x0E4B) || (cp >= 0x0EC8 && cp <= 0x0ECB);
}

int32_t prepareThaiLao(AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end && !store->error; ++i) {
        const uint32_t cp = store->code(i);
        if (store->kind(i) != kAtomCharacter || (cp != 0x0E33 && cp != 0x0EB3))
            continue;
        const uint32_t parts[2] = {cp == 0x0E33 ? 0x0E4Du : 0x0ECDu, cp == 0x0E33 ? 0x0E32u : 0x0EB2u};
        store->expand(i, parts, 2);
        if (store->error)
            break;
        ++end;
        int32_t dest = i;
        while (dest > first && store->kind(dest - 1) == kAtomCharacter && isThaiLaoTone(store->code(dest - 1)))
            --dest;
        moveTo(store, i, dest);
        ++i;
    }
    for (int32_t i = first; i < end; ++i) {
        const uint32_t cp = store->code(i);
        store->set_shapeClass(i, store->kind(i) == kAtomCharacter && cp >= 0x0E01 && cp <= 0x0E4F ? cp - 0x0E00 : 0);
    }
    return prepareDefault(store, first, end, kLigatureExotic, kLigatureNone);
}

uint32_t thaiClass(uint32_t cp)
{
    switch (cp) {
    case 0x0E1B: case 0x0E1D: case 0x0E1F: case 0x0E2C: return 2;
    case 0x0E0E: case 0x0E0F: case 0x0E24: case 0x0E26: return 3;
    case 0x0E0D: case 0x0E10: return 4;
    case 0x0E31: case 0x0E34: case 0x0E35: case 0x0E36: case 0x0E37: case 0x0E47: case 0x0E4D: return 5;
    case 0x0E38: case 0x0E39: case 0x0E3A: return 6;
    case 0x0E48: case 0x0E49: case 0x0E4A: case 0x0E4B: case 0x0E4C: case 0x0E4E: return 7;
    default: return cp >= 0x0E01 && cp <= 0x0E2E ? 1 : 0;
    }
}

int32_t shapeThaiLao(AtomStore* store, int32_t first, int32_t end, int32_t resolution)
{
    Font* font = store->atoms[first].font;
    if (font && !fontHasGSUB(font))
        adjustThaiGlyphs(store, first, end, font);
    return shapeGeneric(store, first, end, resolution);
}

int32_t tibetanDecomposition(uint32_t cp, uint32_t* out)
{
    static const uint16_t table[][4] = {
        {0x0F73, 0x0F71, 0x0F72, 0}, {0x0F75, 0x0F71, 0x0F74, 0}, {0x0F76, 0x0FB2, 0x0F80, 0},
        {0x0F77, 0x0FB2, 0x0F71, 0x0F80}, {0x0F78, 0x0FB3, 0x0F80, 0}, {0x0F79, 0x0FB3, 0x0F71, 0x0F80},
        {0x0F81, 0x0F71, 0x0F80, 0},
    };
    for (const auto& row : table) {
        if (row[0] != cp)
            continue;
        int32_t n = 0;
        for (int32_t k = 1; k < 4 && row[k]; ++k)
            out[n++] = row[k];
        return n;
    }
    return 0;
}

int32_t prepareTibetan(AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end && !store->error; ++i) {
        uint32_t parts[3];
        const int32_t n = store->kind(i) == kAtomCharacter ? tibetanDecomposition(store->code(i), parts) : 0;
        if (n == 0)
            continue;
        store->expand(i, parts, n);
        end += n - 1;
        i += n - 1;
    }
    for (int32_t s = first; s < end && !store->error;) {
        if (store->kind(s) != kAtomCharacter) {
            ++s;
            continue;
        }
        int32_t e = characterClusterEnd(store, s, end);
        bool lineBreak = false;
        for (int32_t a = s; a < e; ++a)
            lineBreak = lineBreak || isLineBreakCharacter(store->code(a));
        if (lineBreak) {
            store->replaceRange(s, e, 0x20);
            end -= e - s - 1;
            ++s;
            continue;
        }
        for (int32_t a = s; a < e;) {
            if (isHidden(store->code(a))) {
                // The cluster keeps its start when its first atom goes.
                const uint32_t start = store->clusterStart(a);
                store->remove(a);
                --e;
                --end;
                if (start)
                    store->set_clusterStart(a, 1);
                continue;
            }
            ++a;
        }
        if (e == s)
            continue;
        if (e - s > 2) {
            // A stable exchange sort of the atoms after the first.
            for (bool swapped = true; swapped;) {
                swapped = false;
                for (int32_t j = s + 1; j + 1 < e; ++j) {
                    if (tibetanOrderingClass(store->code(j)) > tibetanOrderingClass(store->code(j + 1))) {
                        store->move(j + 1, j + 2, j);
                        swapped = true;
                    }
                }
            }
        }
        s = e;
    }
    return prepareDefault(store, first, end, kLigatureNone, kLigatureNone);
}

int32_t shapeTibetan(AtomStore* store, int32_t first, int32_t end, int32_t resolution)
{
    FeatureList s, p;
    tibetanFeatures(&s, &p);
    return runFeatureLists(store, first, end, resolution, s, p, featureFlags(store, first, end));
}

const Shaper kShapers[kShaperCount] = {
    {prepareGeneric, shapeGeneric}, {prepareJoining, shapeJoining}, {prepareHebrew, shapeGeneric},
    {prepareIndic, shapeIndic},     {prepareKhmer, shapeKhmer},     {prepareThaiLao, shapeThaiLao},
    {prepareTibetan, shapeTibetan},
};

} // namespace

void reorderIndicSyllable(AtomStore* store, int32_t s, int32_t e)
{
    auto cls = [store](int32_t i) { return store->shapeClass(i); };
    int32_t r = 0;
    while (r < 2 && s + r < e && (cls(s + r) & 0x17) == 0x11)
        ++r;
    // The base block.
    int32_t k = s + r;
    int32_t g = 0;
    int32_t v = -1;
    for (; k < e; ++k) {
        const uint32_t c = cls(k);
        const uint32_t type = c & 7;
        if (!(c == 1 || type == kIndicOther || type == kIndicVirama || type == kIndicNukta))
            break;
        if (type == kIndicVirama) {
            v = k;
            if (r != 0) {
                g += r;
                r = 0;
            }
        }
        ++g;
    }
    // Special forms.
    int32_t p = 0, b = 0, q = 0;
    for (; k < e; ++k) {
        const uint32_t c = cls(k);
        const uint32_t form = c & 0xC7;
        if (form == 0xC1) {
            if (v >= 0) {
                moveTo(store, k, v + 1);
                ++v;
                ++g;
            } else {
                moveTo(store, k, s + r + p);
                ++p;
            }
        } else if (form == 0x41) {
            moveTo(store, k, s + r + p + g + b);
            ++b;
        } else if (form == 0x81) {
            moveTo(store, k, s + r + p + g + b + q);
            ++q;
        } else if ((c & 7) == kIndicNukta) {
            ++b;
        } else {
            break;
        }
    }
    // Marks, by groups in their order after the base.
    enum {
        kEarlyAbove, kEarlyBelow, kEarlyPost, kBelowForms, kBelowVowel, kBelowSign, kAboveVowel, kPostForms,
        kPostVowel, kAboveSign, kPostSign, kGroups
    };
    int32_t counts[kGroups] = {};
    counts[kBelowForms] = b;
    counts[kPostForms] = q;
    int32_t x = 0;
    for (; k < e; ++k) {
        const uint32_t c = cls(k);
        const uint32_t m = c & 0x37;
        const bool early = (c & 0x40) && (c & 7) == kIndicVowelSign;
        if (m == 0x04) {
            if (v >= 0) {
                moveTo(store, k, v + 1);
                ++v;
                ++g;
            } else {
                moveTo(store, k, s + r + x);
                ++x;
            }
            continue;
        }
        int group = -1;
        switch (m) {
        case 0x24: group = early ? kEarlyAbove : kAboveVowel; break;
        case 0x34: group = early ? kEarlyBelow : kBelowVowel; break;
        case 0x14: group = early ? kEarlyPost : kPostVowel; break;
        case 0x36: group = kBelowSign; break;
        case 0x26: group = kAboveSign; break;
        case 0x16: group = kPostSign; break;
        default: break;
        }
        if (group < 0)
            continue;
        int32_t dest = s + r + x + p + g;
        for (int j = 0; j <= group; ++j)
            dest += counts[j];
        moveTo(store, k, dest);
        ++counts[group];
    }
    // The reph goes past the groups up to the above-base vowel signs.
    if (r != 0) {
        int32_t n = x + p + g;
        for (int j = kEarlyAbove; j <= kAboveVowel; ++j)
            n += counts[j];
        if ((cls(s) & 0x37) == 0x31)
            n += counts[kPostForms] + counts[kPostVowel];
        int32_t dest = s + r + n;
        if (dest > e)
            dest = e;
        store->move(s, s + r, dest);
    }
}

void adjustThaiGlyphs(AtomStore* store, int32_t first, int32_t end, Font* font)
{
    auto replace = [store, font](int32_t i, uint32_t cp) {
        if (uint32_t glyph = fontCharToGlyph(&store->error, font, cp))
            store->set_code(i, glyph);
    };
    uint32_t consonant = 0;
    int32_t consonantIndex = -1;
    bool above = false;
    for (int32_t i = first; i < end; ++i) {
        const uint32_t sc = store->shapeClass(i);
        if (sc == 0) {
            consonant = 0;
            continue;
        }
        const uint32_t cp = 0x0E00 + sc;
        switch (thaiClass(cp)) {
        case 1:
        case 2:
        case 3:
        case 4:
            consonant = thaiClass(cp);
            consonantIndex = i;
            above = false;
            break;
        case 5:
            if (consonant == 2) {
                const uint32_t shifted = cp == 0x0E31   ? 0xF710
                                         : cp == 0x0E4D ? 0xF711
                                         : cp == 0x0E47 ? 0xF712
                                                        : 0xF701 + (cp - 0x0E34);
                replace(i, shifted);
            }
            above = true;
            break;
        case 6:
            if (consonant == 4) {
                replace(consonantIndex, store->shapeClass(consonantIndex) == 0x0D ? 0xF70F : 0xF700);
                consonant = 1;
            } else if (consonant == 3) {
                replace(i, 0xF718 + (cp - 0x0E38));
            }
            break;
        case 7:
            if (cp > 0x0E4C || consonant == 0)
                break;
            if (consonant == 2)
                replace(i, (above ? 0xF713 : 0xF705) + (cp - 0x0E48));
            else if (!above)
                replace(i, 0xF70A + (cp - 0x0E48));
            break;
        default: break;
        }
    }
}

uint32_t tibetanOrderingClass(uint32_t cp)
{
    switch (cp) {
    case 0x0F39: return 1;
    case 0x0F71: return 3;
    case 0x0F74: return 4;
    case 0x0F84: return 5;
    case 0x0F72: case 0x0F7A: case 0x0F7B: case 0x0F7C: case 0x0F7D: case 0x0F7E: case 0x0F80: return 6;
    case 0x0F82: case 0x0F83: return 7;
    case 0x0F86: case 0x0F87: return 8;
    case 0x0F18: case 0x0F35: case 0x0F37: case 0x0F7F: case 0x0FC6: return 9;
    default: return cp >= 0x0F90 && cp <= 0x0FBC ? 2 : 0;
    }
}

uint32_t shaperIndex(uint32_t script)
{
    switch (script) {
    case 1: return kShaperJoining;
    case 26: return kShaperHebrew;
    case 4: case 14: case 21: case 22: case 33: case 38: case 43: case 49: case 55: case 56: return kShaperIndic;
    case 32: return kShaperKhmer;
    case 34: case 60: return kShaperThaiLao;
    case 61: return kShaperTibetan;
    default: return kShaperGeneric;
    }
}

const Shaper& shaperFor(uint32_t script)
{
    return kShapers[shaperIndex(script)];
}

} // namespace cts
