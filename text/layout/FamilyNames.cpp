#include "text/layout/FamilyNames.h"

#include <cstring>

namespace cts {

namespace {

struct FamilyRow {
    const char* family;
    // Regular, bold, italic, bold italic; null for a face the family lacks.
    const char* faces[4];
};

// Sorted by family (byte order) for the binary search.
const FamilyRow kFamilies[] = {
    {"American Typewriter", {"AmericanTypewriter", "AmericanTypewriter-Bold", nullptr, nullptr}},
    {"Arial", {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"}},
    {"Arial Hebrew", {"ArialHebrew", "ArialHebrew-Bold", nullptr, nullptr}},
    {"Arial Rounded MT Bold", {"ArialRoundedMTBold", nullptr, nullptr, nullptr}},
    {"Arial Unicode MS", {"ArialUnicodeMS", nullptr, nullptr, nullptr}},
    {"Courier", {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}},
    {"Courier New", {"CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"}},
    {"DB LCD Temp", {"DBLCDTempBlack", nullptr, nullptr, nullptr}},
    {"Geeza Pro", {"GeezaPro", "GeezaPro-Bold", nullptr, nullptr}},
    {"Georgia", {"Georgia", "Georgia-Bold", "Georgia-Italic", "Georgia-BoldItalic"}},
    {"Heiti J", {"STHeitiJ-Light", "STHeitiJ-Medium", nullptr, nullptr}},
    {"Heiti K", {"STHeitiK-Light", "STHeitiK-Medium", nullptr, nullptr}},
    {"Heiti SC", {"STHeitiSC-Light", "STHeitiSC-Medium", nullptr, nullptr}},
    {"Heiti TC", {"STHeitiTC-Light", "STHeitiTC-Medium", nullptr, nullptr}},
    {"Helvetica", {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"}},
    {"Helvetica Neue", {"HelveticaNeue", "HelveticaNeue-Bold", nullptr, nullptr}},
    {"Hiragino Kaku Gothic ProN", {"HiraKakuProN-W3", "HiraKakuProN-W6", nullptr, nullptr}},
    {"Marker Felt", {"MarkerFelt-Thin", "MarkerFelt-Wide", nullptr, nullptr}},
    {"Thonburi", {"Thonburi", "Thonburi-Bold", nullptr, nullptr}},
    {"Times New Roman",
     {"TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT"}},
    {"Trebuchet MS", {"TrebuchetMS", "TrebuchetMS-Bold", "TrebuchetMS-Italic", "Trebuchet-BoldItalic"}},
    {"Verdana", {"Verdana", "Verdana-Bold", "Verdana-Italic", "Verdana-BoldItalic"}},
};

constexpr size_t kFamilyCount = sizeof(kFamilies) / sizeof(kFamilies[0]);

// Byte order of `name` (not terminated) against a terminated family.
int compareFamily(const char* name, size_t length, const char* family)
{
    size_t familyLength = std::strlen(family);
    size_t shorter = length < familyLength ? length : familyLength;
    int order = shorter ? std::memcmp(name, family, shorter) : 0;
    if (order != 0)
        return order;
    return length < familyLength ? -1 : (length > familyLength ? 1 : 0);
}

} // namespace

const char* lookupPostScriptName(const char* family, size_t length, bool bold, bool italic)
{
    size_t lo = 0;
    size_t hi = kFamilyCount;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int order = compareFamily(family, length, kFamilies[mid].family);
        if (order == 0)
            return kFamilies[mid].faces[(bold ? 1 : 0) + (italic ? 2 : 0)];
        if (order < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

const char* lookupPostScriptName(const char* family, bool bold, bool italic)
{
    return family ? lookupPostScriptName(family, std::strlen(family), bold, italic) : nullptr;
}

bool familyOfPostScriptName(const char* name, size_t length, const char** family, bool* bold, bool* italic)
{
    for (const FamilyRow& row : kFamilies) {
        for (int face = 0; face < 4; ++face) {
            const char* candidate = row.faces[face];
            if (candidate && compareFamily(name, length, candidate) == 0) {
                *family = row.family;
                *bold = (face & 1) != 0;
                *italic = (face & 2) != 0;
                return true;
            }
        }
    }
    return false;
}

const char* postScriptNameOrFamily(const char* family, bool bold, bool italic)
{
    const char* name = lookupPostScriptName(family, bold, italic);
    return name ? name : family;
}

} // namespace cts
