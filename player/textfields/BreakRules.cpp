#include "player/textfields/BreakRules.h"

#include <algorithm>
#include <iterator>

namespace vello {

namespace {

struct CodeRange {
    uint16_t first;
    uint16_t last;
};

// Sorted; single codes are ranges of one.
constexpr CodeRange kNoBreakAfter[] = {
    {0x0028, 0x0028}, {0x005B, 0x005B}, {0x007B, 0x007B}, {0x00A0, 0x00A0}, {0x0F0C, 0x0F0C}, {0x0F3A, 0x0F3A},
    {0x0F3C, 0x0F3C}, {0x169B, 0x169B}, {0x2007, 0x2007}, {0x2011, 0x2011}, {0x201A, 0x201A}, {0x201E, 0x201E},
    {0x202F, 0x202F}, {0x2045, 0x2045}, {0x207D, 0x207D}, {0x208D, 0x208D}, {0x2329, 0x2329}, {0x3008, 0x3008},
    {0x300A, 0x300A}, {0x300C, 0x300C}, {0x300E, 0x300E}, {0x3010, 0x3010}, {0x3014, 0x3014}, {0x3016, 0x3016},
    {0x3018, 0x3018}, {0x301A, 0x301A}, {0x301D, 0x301D}, {0xFD3E, 0xFD3E}, {0xFE35, 0xFE35}, {0xFE37, 0xFE37},
    {0xFE39, 0xFE39}, {0xFE3B, 0xFE3B}, {0xFE3D, 0xFE3D}, {0xFE3F, 0xFE3F}, {0xFE41, 0xFE41}, {0xFE43, 0xFE43},
    {0xFE59, 0xFE59}, {0xFE5B, 0xFE5B}, {0xFE5D, 0xFE5D}, {0xFEFF, 0xFEFF}, {0xFF08, 0xFF08}, {0xFF3B, 0xFF3B},
    {0xFF5B, 0xFF5B}, {0xFF62, 0xFF62},
};

constexpr CodeRange kNoBreakBefore[] = {
    {0x0021, 0x0021}, {0x0029, 0x0029}, {0x002C, 0x002C}, {0x002E, 0x002E}, {0x003A, 0x003A}, {0x003B, 0x003B},
    {0x003F, 0x003F}, {0x005D, 0x005D}, {0x007D, 0x007D}, {0x00A0, 0x00A0}, {0x0589, 0x0589}, {0x0E5A, 0x0E5A},
    {0x0E5B, 0x0E5B}, {0x0F0C, 0x0F0C}, {0x0F3B, 0x0F3B}, {0x0F3D, 0x0F3D}, {0x169C, 0x169C}, {0x17D4, 0x17D4},
    {0x17D6, 0x17DA}, {0x2007, 0x2007}, {0x2011, 0x2011}, {0x202F, 0x202F}, {0x203C, 0x203C}, {0x2044, 0x2044},
    {0x2046, 0x2046}, {0x207E, 0x207E}, {0x208E, 0x208E}, {0x232A, 0x232A}, {0x3001, 0x3002}, {0x3005, 0x3005},
    {0x3009, 0x3009}, {0x300B, 0x300B}, {0x300D, 0x300D}, {0x300F, 0x300F}, {0x3011, 0x3011}, {0x3015, 0x3015},
    {0x3017, 0x3017}, {0x3019, 0x3019}, {0x301B, 0x301C}, {0x301E, 0x301F}, {0x3041, 0x3041}, {0x3043, 0x3043},
    {0x3045, 0x3045}, {0x3047, 0x3047}, {0x3049, 0x3049}, {0x3063, 0x3063}, {0x3083, 0x3083}, {0x3085, 0x3085},
    {0x3087, 0x3087}, {0x308E, 0x308E}, {0x309B, 0x309E}, {0x30A1, 0x30A1}, {0x30A3, 0x30A3}, {0x30A5, 0x30A5},
    {0x30A7, 0x30A7}, {0x30A9, 0x30A9}, {0x30C3, 0x30C3}, {0x30E3, 0x30E3}, {0x30E5, 0x30E5}, {0x30E7, 0x30E7},
    {0x30EE, 0x30EE}, {0x30F5, 0x30F6}, {0x30FB, 0x30FB}, {0x30FD, 0x30FD}, {0xFD3F, 0xFD3F}, {0xFE36, 0xFE36},
    {0xFE38, 0xFE38}, {0xFE3A, 0xFE3A}, {0xFE3C, 0xFE3C}, {0xFE3E, 0xFE3E}, {0xFE40, 0xFE40}, {0xFE42, 0xFE42},
    {0xFE44, 0xFE44}, {0xFE50, 0xFE50}, {0xFE52, 0xFE52}, {0xFE54, 0xFE57}, {0xFE5A, 0xFE5A}, {0xFE5C, 0xFE5C},
    {0xFE5E, 0xFE5E}, {0xFEFF, 0xFEFF}, {0xFF01, 0xFF01}, {0xFF09, 0xFF09}, {0xFF0C, 0xFF0C}, {0xFF0E, 0xFF0E},
    {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF1F}, {0xFF3D, 0xFF3D}, {0xFF5D, 0xFF5D}, {0xFF61, 0xFF61}, {0xFF63, 0xFF65},
    {0xFF67, 0xFF70}, {0xFF9E, 0xFF9F},
};

constexpr CodeRange kPrefix[] = {
    {0x0024, 0x0024}, {0x002B, 0x002B}, {0x002D, 0x002D}, {0x005C, 0x005C}, {0x00A3, 0x00A5}, {0x00B1, 0x00B1},
    {0x09F2, 0x09F3}, {0x0E3F, 0x0E3F}, {0x17DB, 0x17DB}, {0x20A0, 0x20A6}, {0x20A8, 0x20AF}, {0x2116, 0x2116},
    {0x2212, 0x2213}, {0xFE69, 0xFE69}, {0xFF04, 0xFF04}, {0xFFE1, 0xFFE1}, {0xFFE5, 0xFFE6},
};

constexpr CodeRange kPostfix[] = {
    {0x0025, 0x0025}, {0x00A2, 0x00A2}, {0x00B0, 0x00B0}, {0x2030, 0x2037}, {0x20A7, 0x20A7}, {0x2103, 0x2103},
    {0x2109, 0x2109}, {0x2126, 0x2126}, {0xFE6A, 0xFE6A}, {0xFF05, 0xFF05}, {0xFFE0, 0xFFE0},
};

template <size_t N>
bool inSet(const CodeRange (&set)[N], uint16_t code)
{
    const CodeRange* const end = std::end(set);
    const CodeRange* const found
        = std::lower_bound(std::begin(set), end, code, [](const CodeRange& r, uint16_t c) { return r.last < c; });
    return found != end && found->first <= code;
}

// Double-byte code values as byte strings: 1 and a byte set the high byte of the codes
// that follow, 2 and two bytes are a range of low bytes, any other byte is one low byte;
// 0 ends.
constexpr char kDoubleByteNoBreakAfter[] = "\x24\x28\x5B\x5C\x7B\xA2"
                                           "\x01\x81\x65\x67\x69\x6B\x6D\x6F\x71\x73\x75\x77\x79\x8F\x90\x92";
constexpr char kDoubleByteNoBreakBefore[]
    = "\x21\x25\x29\x2C\x2E\x3F\x5D\x7D\xA1\x02\xA3\xB0\xDE\xDF"
      "\x01\x81\x02\x41\x4B\x02\x52\x55\x58\x5B\x66\x68\x6A\x6C\x6E\x70\x72\x74\x76\x78\x7A\x02\x8B\x8E\x91\x93\xF1"
      "\x01\x82\x9F\xA1\xA3\xA5\xA7\xC1\xE1\xE3\xE5\xEC"
      "\x01\x83\x40\x42\x44\x46\x48\x62\x83\x85\x87\x8E\x95\x96";
constexpr char kDoubleBytePrefix[] = "\x01\x81\x60\x8F\x90\x91\x92\x97\x02\xE5\xE8";
constexpr char kDoubleBytePostfix[] = "\x01\x81\x02\x8B\x8E\x93\x01\x87\x02\x9F\xB5\x02\xBD\xC1";

bool inByteString(const char* set, uint16_t code)
{
    const auto* p = reinterpret_cast<const uint8_t*>(set);
    uint16_t high = 0;
    while (*p) {
        if (*p == 1) {
            if (!p[1])
                return false;
            high = static_cast<uint16_t>(p[1] << 8);
            p += 2;
        } else if (*p == 2) {
            if (!p[1] || !p[2])
                return false;
            if (code >= (high | p[1]) && code <= (high | p[2]))
                return true;
            p += 3;
        } else {
            if (code == (high | *p))
                return true;
            ++p;
        }
    }
    return false;
}

bool isDigit(uint16_t code)
{
    return code >= '0' && code <= '9';
}

bool breaksAfter(uint16_t ch)
{
    return ch == '-' || ch == ' ';
}

} // namespace

bool isWesternCode(uint16_t code)
{
    return code < 1280 || (code >= 1328 && code <= 1535) || (code >= 7680 && code <= 8959);
}

bool isTableBreak(uint16_t ch, uint16_t next)
{
    if (isWesternCode(ch) && isWesternCode(next))
        return breaksAfter(ch) || next == '-' || next == ' ';
    if (inSet(kNoBreakAfter, ch) || inSet(kNoBreakBefore, next) || (isDigit(next) && inSet(kPrefix, ch)))
        return false;
    return !(isDigit(ch) && inSet(kPostfix, next));
}

bool isDoubleByteBreak(uint16_t ch, uint16_t next, bool doubleByteText)
{
    if (!doubleByteText || (ch < 128 && next < 128))
        return breaksAfter(ch);
    if (inByteString(kDoubleByteNoBreakAfter, ch) || inByteString(kDoubleByteNoBreakBefore, next)
        || (isDigit(next) && inByteString(kDoubleBytePrefix, ch)))
        return false;
    return !(isDigit(ch) && inByteString(kDoubleBytePostfix, next));
}

bool isBreakSwf8(uint16_t ch, uint16_t next, bool unicode, bool)
{
    if (!unicode)
        return isDoubleByteBreak(ch, next, false);
    if (!isWesternCode(ch) || !isWesternCode(next))
        return isTableBreak(ch, next);
    return breaksAfter(ch) || next == ' ';
}

bool isBreakLegacy(uint16_t ch, uint16_t next, bool unicode, bool doubleByteText)
{
    if (!unicode)
        return isDoubleByteBreak(ch, next, doubleByteText);
    if (!isWesternCode(ch) || !isWesternCode(next))
        return isTableBreak(ch, next);
    return breaksAfter(ch) || next == '-' || next == ' ';
}

} // namespace vello
