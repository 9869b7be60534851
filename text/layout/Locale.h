// The engine's locale records: a language, an optional region, a right-to-left and a
// Turkic-casing flag and the OpenType language system tag, in one fixed table whose
// entry 0 is the default record. Locale names ("zh-TW", "sr_Latn_CS") map to a record;
// a name whose region has no entry gives the default record, not the language's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cts {

struct LocaleRecord {
    char language[4];
    // Up to three letters, NUL-terminated in the first three bytes; the fourth byte is
    // the flags.
    char region[4];
    uint32_t openTypeTag;
};

enum LocaleFlags : uint8_t {
    kLocaleRightToLeft = 1,
    kLocaleTurkicCasing = 2,
};

constexpr uint32_t openTypeTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

constexpr uint32_t kDefaultLanguageTag = openTypeTag('d', 'f', 'l', 't');

inline uint8_t localeFlags(const LocaleRecord& record)
{
    return static_cast<uint8_t>(record.region[3]);
}

// The record of a locale name: the language up to the first '-' or '_', a four-letter
// script subtag skipped, a two- or three-letter region after it.
const LocaleRecord* findLocale(const char* name, size_t length);
const LocaleRecord* findLocale(const char* name);
// The entry whose language and region (empty for none) match exactly, searched from the
// last entry down; the default record when none does.
const LocaleRecord* lookupLocale(const char* language, size_t languageLength, const char* region,
                                 size_t regionLength);
// For a record with a region its language's record, for a language the default record,
// for the default record null.
const LocaleRecord* parentLocale(const LocaleRecord* record);
const LocaleRecord* defaultLocale();
uint32_t localeOpenTypeTag(const LocaleRecord* record);
// kCaseTurkic (1) for a locale with the Turkic casing rules, else 0; 0 for null.
uint32_t localeTurkicCasing(const LocaleRecord* record);
bool localeIsRightToLeft(const LocaleRecord* record);

} // namespace cts
