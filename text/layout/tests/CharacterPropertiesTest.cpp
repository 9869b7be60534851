// The character database: class numbers of chosen characters, the alternation and
// Hangul rules that derive classes, mirroring, composition and case mapping.
#include "text/layout/CharacterProperties.h"

#include <gtest/gtest.h>

#include <vector>

namespace cts {
namespace {

struct PropertyCase {
    const char* what;
    uint32_t (*lookup)(uint32_t);
    uint32_t cp;
    uint32_t expected;
};

TEST(CharacterProperties, ClassesOfChosenCharacters)
{
    const PropertyCase cases[] = {
        {"A is Lu", generalCategory, 0x41, kCategoryLu},
        {"a is Ll", generalCategory, 0x61, kCategoryLl},
        {"U+0100 is Lu by alternation", generalCategory, 0x100, kCategoryLu},
        {"U+0101 is Ll by alternation", generalCategory, 0x101, kCategoryLl},
        {"U+0900 is unassigned in 5.1", generalCategory, 0x900, kCategoryCn},
        {"U+0378 is unassigned", generalCategory, 0x378, kCategoryCn},
        {"U+08A0 (added after 5.1) is unassigned", generalCategory, 0x8A0, kCategoryCn},
        {"digit zero is Nd", generalCategory, 0x30, kCategoryNd},
        {"space is Zs", generalCategory, 0x20, kCategoryZs},
        {"combining grave is Mn", generalCategory, 0x300, kCategoryMn},
        {"a high surrogate is Cs", generalCategory, 0xD800, kCategoryCs},
        {"private use is Co", generalCategory, 0xE000, kCategoryCo},
        {"past the last plane is Cn", generalCategory, 0x110000, kCategoryCn},
        {"U+AC00 grapheme LV", graphemeClass, 0xAC00, kGraphemeLV},
        {"U+AC01 grapheme LVT", graphemeClass, 0xAC01, kGraphemeLVT},
        {"U+AC1C grapheme LV", graphemeClass, 0xAC1C, kGraphemeLV},
        {"U+1100 grapheme L", graphemeClass, 0x1100, kGraphemeL},
        {"CR grapheme CR", graphemeClass, 0x0D, kGraphemeCR},
        {"ZWJ grapheme Extend", graphemeClass, 0x200D, kGraphemeExtend},
        {"Thai sara e is Prepend", graphemeClass, 0x0E40, kGraphemePrepend},
        {"Devanagari virama", graphemeClass, 0x094D, kGraphemeVirama},
        {"Devanagari ka is a consonant", graphemeClass, 0x0915, kGraphemeIndicConsonant},
        {"Balinese adeg adeg", graphemeClass, 0x1B44, kGraphemeAdegAdeg},
        {"Devanagari sign visarga is a spacing mark", graphemeClass, 0x0903, kGraphemeSpacingMark},
        {"U+AC00 line break H2", lineBreakClass, 0xAC00, kBreakH2},
        {"U+AC01 line break H3", lineBreakClass, 0xAC01, kBreakH3},
        {"space is SP", lineBreakClass, 0x20, kBreakSP},
        {"hebrew alef folds to AL", lineBreakClass, 0x05D0, kBreakAL},
        {"small hiragana a folds to NS", lineBreakClass, 0x3041, kBreakNS},
        {"ideograph is ID", lineBreakClass, 0x4E00, kBreakID},
        {"U+0300 script Common", scriptCode, 0x300, kScriptCommon},
        {"A script Latin", scriptCode, 0x41, kScriptLatin},
        {"alef script Arabic", scriptCode, 0x627, kScriptArabic},
        {"ideograph script Han", scriptCode, 0x4E00, kScriptHan},
        {"U+0900 takes its block's script", scriptCode, 0x900, 14},
        {"apostrophe word MidNumLet", wordBreakClass, 0x27, kWordMidNumLet},
        {"full stop word MidNumLet", wordBreakClass, 0x2E, kWordMidNumLet},
        {"hebrew alef word ALetter", wordBreakClass, 0x05D0, kWordALetter},
        {"digit word Numeric", wordBreakClass, 0x33, kWordNumeric},
        {"katakana word Katakana", wordBreakClass, 0x30A2, kWordKatakana},
        {"alef bidi AL", bidiClass, 0x627, kBidiAL},
        {"hebrew alef bidi R", bidiClass, 0x5D0, kBidiR},
        {"A bidi L", bidiClass, 0x41, kBidiL},
        {"U+2066 (added after 5.1) bidi L", bidiClass, 0x2066, kBidiL},
        {"tatweel joins causing", joiningType, 0x640, kJoiningCausing},
        {"ZWJ joins causing", joiningType, 0x200D, kJoiningCausing},
        {"beh joins dual", joiningType, 0x628, kJoiningDual},
        {"alef joins right", joiningType, 0x627, kJoiningRight},
        {"fatha is transparent", joiningType, 0x64E, kJoiningTransparent},
        {"A does not join", joiningType, 0x41, kJoiningNone},
    };
    for (const PropertyCase& c : cases)
        EXPECT_EQ(c.lookup(c.cp), c.expected) << c.what;
}

TEST(CharacterProperties, FlagsOfChosenCharacters)
{
    struct FlagCase {
        const char* what;
        bool (*lookup)(uint32_t);
        uint32_t cp;
        bool expected;
    };
    const FlagCase cases[] = {
        {"combining grave is a nonspacing mark", isNonspacingMark, 0x300, true},
        {"A is no mark", isNonspacingMark, 0x41, false},
        {"ideograph upright", isUprightInVertical, 0x4E00, true},
        {"A not upright", isUprightInVertical, 0x41, false},
        {"space is white", isWhitespace, 0x20, true},
        {"ideographic space is white", isWhitespace, 0x3000, true},
        {"A is not white", isWhitespace, 0x41, false},
        {"soft hyphen is default-ignorable", isDefaultIgnorable, 0xAD, true},
        {"ZWJ is default-ignorable", isDefaultIgnorable, 0x200D, true},
        {"A is not ignorable", isDefaultIgnorable, 0x41, false},
        {"VS16 is a variation selector", isVariationSelector, 0xFE0F, true},
        {"VS17 is a variation selector", isVariationSelector, 0xE0100, true},
        {"ZWJ is no variation selector", isVariationSelector, 0x200D, false},
        {"U+1100 leads", isHangulLeading, 0x1100, true},
        {"U+1113 does not lead", isHangulLeading, 0x1113, false},
        {"U+1175 is a vowel", isHangulVowel, 0x1175, true},
        {"U+11A7 trails", isHangulTrailing, 0x11A7, true},
        {"U+11C3 does not trail", isHangulTrailing, 0x11C3, false},
    };
    for (const FlagCase& c : cases)
        EXPECT_EQ(c.lookup(c.cp), c.expected) << c.what;
}

TEST(CharacterProperties, RangeLookupFindsEveryRangeInItsWindow)
{
    // A table of four ranges: below 128, straddling 128 and 256, and a sentinel.
    const uint32_t entries[] = {0x10 | 1u << 21, 0x70 | 2u << 21, 0xF0 | 3u << 21, 0x300 | 4u << 21, 0x400};
    const RangeTable table{entries, 5, 2, 3};
    const struct {
        uint32_t cp;
        uint32_t expected;
    } cases[] = {{0x0F, 0}, {0x10, 1}, {0x6F, 1}, {0x70, 2}, {0x90, 2}, {0xF0, 3},
                 {0x1FF, 3}, {0x2FF, 3}, {0x300, 4}, {0x3FF, 4}, {0x400, 0}, {0x10FFFF, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(lookupRange(table, c.cp), c.expected) << std::hex << c.cp;
}

TEST(CharacterProperties, MirrorsPairsBothWays)
{
    const struct {
        uint32_t cp;
        uint32_t mirror;
    } cases[] = {{'(', ')'}, {')', '('}, {'<', '>'}, {'>', '<'}, {'[', ']'}, {'{', '}'},
                 {0xAB, 0xBB}, {0xBB, 0xAB}, {0x2208, 0x220B}, {0x220B, 0x2208}, {'A', 'A'},
                 {0x1D6DB, 0x1D6DB}};
    for (const auto& c : cases)
        EXPECT_EQ(mirrorChar(c.cp), c.mirror) << std::hex << c.cp;
}

TEST(CharacterProperties, ComposesCanonicalAndHangulSequences)
{
    const struct {
        const char* what;
        std::vector<uint32_t> cps;
        int32_t expected;
    } cases[] = {
        {"A grave", {0x41, 0x300}, 0xC0},
        {"e acute", {0x65, 0x301}, 0xE9},
        {"A diaeresis macron in one sequence", {0x41, 0x308, 0x304}, 0x1DE},
        {"A-diaeresis then macron", {0xC4, 0x304}, 0x1DE},
        {"an exclusion stays apart", {0x915, 0x93C}, -1},
        {"a singleton never composes", {0x3A9}, -1},
        {"unknown pair", {0x41, 0x42}, -1},
        {"prefix without result", {0x41}, -1},
        {"Hangul L V", {0x1100, 0x1161}, 0xAC00},
        {"Hangul L V T", {0x1100, 0x1161, 0x11A8}, 0xAC01},
        {"Hangul LV T", {0xAC00, 0x11A8}, 0xAC01},
        {"Hangul LVT T does not compose", {0xAC01, 0x11A8}, -1},
        {"empty", {}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(composeCanonical(c.cps.data(), static_cast<uint32_t>(c.cps.size())), c.expected) << c.what;
    const uint32_t lvt[] = {0x1112, 0x1175, 0x11C2};
    EXPECT_EQ(composeHangul(lvt, 3), 0xD7A3);
    const uint32_t trailingNothing[] = {0x1100, 0x1161, 0x11A7};
    EXPECT_EQ(composeHangul(trailingNothing, 3), 0xAC00);
}

TEST(CharacterProperties, MapsCaseWithSpecialAndTurkicRules)
{
    const struct {
        const char* what;
        bool upper;
        uint32_t cp;
        uint32_t flags;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"a up", true, 'a', 0, {'A'}},
        {"A down", false, 'A', 0, {'a'}},
        {"A up stays", true, 'A', 0, {'A'}},
        {"digit stays", true, '1', 0, {'1'}},
        {"U+0101 up by pairs", true, 0x101, 0, {0x100}},
        {"U+0100 down by pairs", false, 0x100, 0, {0x101}},
        {"U+0139 down by odd pairs", false, 0x139, 0, {0x13A}},
        {"U+013A up by odd pairs", true, 0x13A, 0, {0x139}},
        {"y diaeresis up", true, 0xFF, 0, {0x178}},
        {"Y diaeresis down", false, 0x178, 0, {0xFF}},
        {"dz caron title up", true, 0x1C5, 0, {0x1C4}},
        {"dz caron title down", false, 0x1C5, 0, {0x1C6}},
        {"DZ caron down", false, 0x1C4, 0, {0x1C6}},
        {"Lj title down", false, 0x1C8, 0, {0x1C9}},
        {"sharp s up is two", true, 0xDF, 0, {'S', 'S'}},
        {"sharp s down stays", false, 0xDF, 0, {0xDF}},
        {"ffi up is three", true, 0xFB03, 0, {'F', 'F', 'I'}},
        {"i up", true, 'i', 0, {'I'}},
        {"i up Turkic", true, 'i', kCaseTurkic, {0x130}},
        {"I down", false, 'I', 0, {'i'}},
        {"I down Turkic", false, 'I', kCaseTurkic, {0x131}},
        {"dotted I down", false, 0x130, 0, {'i', 0x307}},
        {"dotted I down Turkic", false, 0x130, kCaseTurkic, {'i'}},
        {"dotless i up", true, 0x131, 0, {'I'}},
        {"omega down", false, 0x3A9, 0, {0x3C9}},
        {"Deseret long i down", false, 0x10400, 0, {0x10428}},
        {"Deseret long i up", true, 0x10428, 0, {0x10400}},
    };
    for (const auto& c : cases) {
        uint32_t out[3] = {};
        uint32_t n = c.upper ? toUpper(c.cp, c.flags, out) : toLower(c.cp, c.flags, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.expected) << c.what;
    }
    uint32_t out[3] = {};
    EXPECT_EQ(toUpper(0x10FFFF, 0, out), 0u) << "past the case table";
}

} // namespace
} // namespace cts
