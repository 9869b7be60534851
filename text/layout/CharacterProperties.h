// The engine's own character database: general category, script, grapheme, line-break,
// word-break and bidirectional classes, joining type, vertical orientation, mirroring,
// case mapping and canonical composition, for the repertoire of Unicode 5.1.
//
// Each property lives in a sorted range table of 32-bit entries: bits 0-20 the first
// code point of a range, bits 21-31 the property bits; a range ends where the next entry
// begins, and the last entry is a sentinel. The class numbers below are the engine's
// interface: atoms store script codes and the layout code branches on class numbers.
#pragma once

#include <cstdint>

namespace cts {

struct RangeTable {
    const uint32_t* entries;
    uint32_t count;
    // Code points below 128 search entries 0 to `below128`, below 256 entries
    // `below128` - 1 to `below256`, the rest `below256` - 1 to the end.
    uint32_t below128;
    uint32_t below256;
};

// The property bits (entry >> 21) of the range holding `cp`; 0 for a code point in no
// range.
uint32_t lookupRange(const RangeTable& table, uint32_t cp);

enum GeneralCategory : uint32_t {
    kCategoryCc = 9, kCategoryCf = 10, kCategoryCn = 11, kCategoryCo = 12, kCategoryCs = 13,
    kCategoryLl = 17, kCategoryLm = 18, kCategoryLo = 19, kCategoryLt = 20, kCategoryLu = 21,
    kCategoryMc = 25, kCategoryMe = 26, kCategoryMn = 27,
    kCategoryNd = 33, kCategoryNl = 34, kCategoryNo = 35,
    kCategoryPc = 41, kCategoryPd = 42, kCategoryPe = 43, kCategoryPf = 44, kCategoryPi = 45,
    kCategoryPo = 46, kCategoryPs = 47,
    kCategorySc = 49, kCategorySk = 50, kCategorySm = 51, kCategorySo = 52,
    kCategoryZl = 57, kCategoryZp = 58, kCategoryZs = 59,
};

// Script codes that other parts of the engine name; the rest follow the same numbering
// (1 Arabic ... 77 Vai).
enum ScriptCode : uint32_t {
    kScriptArabic = 1,
    kScriptCyrillic = 13,
    kScriptGreek = 20,
    kScriptHangul = 23,
    kScriptHan = 24,
    kScriptHebrew = 26,
    kScriptHiragana = 27,
    kScriptKatakana = 30,
    kScriptLatin = 35,
    kScriptThai = 60,
    kScriptCommon = 126,
    // Not yet resolved: an atom's script before itemisation decides it.
    kScriptUnresolved = 127,
};

enum GraphemeClass : uint32_t {
    kGraphemeOther = 0, kGraphemeCR = 1, kGraphemeLF = 2, kGraphemeControl = 3,
    kGraphemeExtend = 4, kGraphemeL = 5, kGraphemeV = 6, kGraphemeT = 7, kGraphemeLV = 8,
    kGraphemeLVT = 9, kGraphemePrepend = 10, kGraphemeSpacingMark = 11,
    kGraphemeAdegAdeg = 12, kGraphemeVirama = 13, kGraphemeIndicConsonant = 14,
};

enum LineBreakClass : uint32_t {
    kBreakOP, kBreakCL, kBreakQU, kBreakGL, kBreakNS, kBreakEX, kBreakSY, kBreakIS,
    kBreakPR, kBreakPO, kBreakNU, kBreakAL, kBreakID, kBreakIN, kBreakHY, kBreakBA,
    kBreakBB, kBreakB2, kBreakZW, kBreakCM, kBreakWJ, kBreakH2, kBreakH3, kBreakJL,
    kBreakJV, kBreakJT, kBreakCB, kBreakBK, kBreakCR, kBreakLF, kBreakNL, kBreakSP,
    kBreakAI, kBreakSA, kBreakSG, kBreakXX,
};

enum WordBreakClass : uint32_t {
    kWordExtendNumLet, kWordFormat, kWordKatakana, kWordALetter, kWordMidLetter,
    kWordMidNum, kWordNumeric, kWordOther, kWordCR, kWordLF, kWordExtend, kWordMidNumLet,
    kWordNewline,
};

enum BidiClass : uint32_t {
    kBidiAL, kBidiAN, kBidiB, kBidiBN, kBidiCS, kBidiEN, kBidiES, kBidiET, kBidiL,
    kBidiLRE, kBidiLRO, kBidiNSM, kBidiON, kBidiPDF, kBidiR, kBidiRLE, kBidiRLO, kBidiS,
    kBidiWS,
};

enum JoiningType : uint32_t {
    kJoiningNone = 0, kJoiningCausing = 1, kJoiningTransparent = 2, kJoiningDual = 3,
    kJoiningLeft = 4, kJoiningRight = 5,
};

uint32_t generalCategory(uint32_t cp);
bool isNonspacingMark(uint32_t cp);
uint32_t graphemeClass(uint32_t cp);
uint32_t scriptCode(uint32_t cp);
uint32_t lineBreakClass(uint32_t cp);
uint32_t wordBreakClass(uint32_t cp);
uint32_t bidiClass(uint32_t cp);
// The mirrored form of `cp`, or `cp` itself.
uint32_t mirrorChar(uint32_t cp);
bool isUprightInVertical(uint32_t cp);
uint32_t joiningType(uint32_t cp);
bool isWhitespace(uint32_t cp);
bool isDefaultIgnorable(uint32_t cp);
bool isVariationSelector(uint32_t cp);

inline bool isHangulLeading(uint32_t cp)
{
    return cp >= 0x1100 && cp <= 0x1112;
}
inline bool isHangulVowel(uint32_t cp)
{
    return cp >= 0x1161 && cp <= 0x1175;
}
inline bool isHangulTrailing(uint32_t cp)
{
    return cp >= 0x11A7 && cp <= 0x11C2;
}

// The precomposed syllable of L V (T) or of LV T, or -1; `count` is 2 or 3.
int32_t composeHangul(const uint32_t* cps, uint32_t count);
// The canonical composite of the whole sequence (composition exclusions left out),
// falling back to Hangul composition; -1 when there is none.
int32_t composeCanonical(const uint32_t* cps, uint32_t count);

// Flags of the case mappings: the Turkic rules of dotted and dotless i.
enum CaseFlags : uint32_t {
    kCaseTurkic = 1,
};

// Writes the upper (lower) case of `cp` into `out`, which holds three code points, and
// answers how many it wrote: 1, up to 3 for the special mappings, 0 for a code point
// past the case table (nothing written).
uint32_t toUpper(uint32_t cp, uint32_t flags, uint32_t* out);
uint32_t toLower(uint32_t cp, uint32_t flags, uint32_t* out);

} // namespace cts
