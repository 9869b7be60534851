#include "text/layout/Locale.h"

#include "text/layout/CharacterProperties.h"

#include <cstring>

namespace cts {

namespace {

// Entry 0 is the default record; lookups search from the last entry down.
const LocaleRecord kLocales[] = {
    {"", {0, 0, 0, 0}, kDefaultLanguageTag},
    {"af", {0, 0, 0, 0}, openTypeTag('A', 'F', 'K', ' ')},
    {"am", {0, 0, 0, 0}, openTypeTag('A', 'M', 'H', ' ')},
    {"ar", {0, 0, 0, kLocaleRightToLeft}, openTypeTag('A', 'R', 'A', ' ')},
    {"arn", {0, 0, 0, 0}, openTypeTag('M', 'A', 'P', ' ')},
    {"as", {0, 0, 0, 0}, openTypeTag('A', 'S', 'M', ' ')},
    {"az", {0, 0, 0, kLocaleTurkicCasing}, openTypeTag('A', 'Z', 'E', ' ')},
    {"ba", {0, 0, 0, 0}, openTypeTag('B', 'S', 'H', ' ')},
    {"be", {0, 0, 0, 0}, openTypeTag('B', 'E', 'L', ' ')},
    {"bg", {0, 0, 0, 0}, openTypeTag('B', 'G', 'R', ' ')},
    {"bin", {0, 0, 0, 0}, openTypeTag('E', 'D', 'O', ' ')},
    {"bn", {0, 0, 0, 0}, openTypeTag('B', 'E', 'N', ' ')},
    {"bo", {0, 0, 0, 0}, openTypeTag('T', 'I', 'B', ' ')},
    {"br", {0, 0, 0, 0}, openTypeTag('B', 'R', 'E', ' ')},
    {"bs", {0, 0, 0, 0}, openTypeTag('B', 'O', 'S', ' ')},
    {"ca", {0, 0, 0, 0}, openTypeTag('C', 'A', 'T', ' ')},
    {"chr", {0, 0, 0, 0}, openTypeTag('C', 'H', 'R', ' ')},
    {"co", {0, 0, 0, 0}, openTypeTag('C', 'O', 'S', ' ')},
    {"cs", {0, 0, 0, 0}, openTypeTag('C', 'S', 'Y', ' ')},
    {"cy", {0, 0, 0, 0}, openTypeTag('W', 'E', 'L', ' ')},
    {"da", {0, 0, 0, 0}, openTypeTag('D', 'A', 'N', ' ')},
    {"de", {0, 0, 0, 0}, openTypeTag('D', 'E', 'U', ' ')},
    {"dsb", {0, 0, 0, 0}, openTypeTag('S', 'O', 'R', ' ')},
    {"dv", {0, 0, 0, kLocaleRightToLeft}, openTypeTag('D', 'H', 'V', ' ')},
    {"dz", {0, 0, 0, 0}, openTypeTag('D', 'Z', 'N', ' ')},
    {"el", {0, 0, 0, 0}, openTypeTag('E', 'L', 'L', ' ')},
    {"en", {0, 0, 0, 0}, openTypeTag('E', 'N', 'G', ' ')},
    {"es", {0, 0, 0, 0}, openTypeTag('E', 'S', 'P', ' ')},
    {"et", {0, 0, 0, 0}, openTypeTag('E', 'T', 'I', ' ')},
    {"eu", {0, 0, 0, 0}, openTypeTag('E', 'U', 'Q', ' ')},
    {"fa", {0, 0, 0, 0}, openTypeTag('F', 'A', 'R', ' ')},
    {"fi", {0, 0, 0, 0}, openTypeTag('F', 'I', 'N', ' ')},
    {"fil", {0, 0, 0, 0}, openTypeTag('P', 'I', 'L', ' ')},
    {"fo", {0, 0, 0, 0}, openTypeTag('F', 'O', 'S', ' ')},
    {"fr", {0, 0, 0, 0}, openTypeTag('F', 'R', 'A', ' ')},
    {"fy", {0, 0, 0, 0}, openTypeTag('F', 'R', 'I', ' ')},
    {"ga", {0, 0, 0, 0}, openTypeTag('G', 'A', 'E', ' ')},
    {"gd", {0, 0, 0, 0}, openTypeTag('G', 'A', 'E', ' ')},
    {"gl", {0, 0, 0, 0}, openTypeTag('G', 'A', 'L', ' ')},
    {"gn", {0, 0, 0, 0}, openTypeTag('G', 'U', 'A', ' ')},
    {"gu", {0, 0, 0, 0}, openTypeTag('G', 'U', 'J', ' ')},
    {"ha", {0, 0, 0, 0}, openTypeTag('H', 'A', 'U', ' ')},
    {"haw", {0, 0, 0, 0}, openTypeTag('H', 'A', 'W', ' ')},
    {"he", {0, 0, 0, kLocaleRightToLeft}, openTypeTag('I', 'W', 'R', ' ')},
    {"hi", {0, 0, 0, 0}, openTypeTag('H', 'I', 'N', ' ')},
    {"hr", {0, 0, 0, 0}, openTypeTag('H', 'R', 'V', ' ')},
    {"hsb", {0, 0, 0, 0}, openTypeTag('S', 'O', 'R', ' ')},
    {"hu", {0, 0, 0, 0}, openTypeTag('H', 'U', 'N', ' ')},
    {"hy", {0, 0, 0, 0}, openTypeTag('H', 'Y', 'E', ' ')},
    {"id", {0, 0, 0, 0}, openTypeTag('I', 'N', 'D', ' ')},
    {"ig", {0, 0, 0, 0}, openTypeTag('I', 'B', 'O', ' ')},
    {"ii", {0, 0, 0, 0}, openTypeTag('M', 'Y', 'I', ' ')},
    {"is", {0, 0, 0, 0}, openTypeTag('I', 'S', 'L', ' ')},
    {"it", {0, 0, 0, 0}, openTypeTag('I', 'T', 'A', ' ')},
    {"iu", {0, 0, 0, 0}, openTypeTag('I', 'N', 'U', ' ')},
    {"iw", {0, 0, 0, kLocaleRightToLeft}, openTypeTag('I', 'W', 'R', ' ')},
    {"ja", {0, 0, 0, 0}, openTypeTag('J', 'A', 'N', ' ')},
    {"ji", {0, 0, 0, 0}, openTypeTag('J', 'I', 'I', ' ')},
    {"ka", {0, 0, 0, 0}, openTypeTag('K', 'A', 'T', ' ')},
    {"kk", {0, 0, 0, 0}, openTypeTag('K', 'A', 'Z', ' ')},
    {"kl", {0, 0, 0, 0}, openTypeTag('G', 'R', 'N', ' ')},
    {"km", {0, 0, 0, 0}, openTypeTag('K', 'H', 'M', ' ')},
    {"kn", {0, 0, 0, 0}, openTypeTag('K', 'A', 'N', ' ')},
    {"ko", {0, 0, 0, 0}, openTypeTag('K', 'O', 'R', ' ')},
    {"kok", {0, 0, 0, 0}, openTypeTag('K', 'O', 'K', ' ')},
    {"kr", {0, 0, 0, 0}, openTypeTag('K', 'N', 'R', ' ')},
    {"ks", {0, 0, 0, 0}, openTypeTag('K', 'S', 'H', ' ')},
    {"ky", {0, 0, 0, 0}, openTypeTag('K', 'I', 'R', ' ')},
    {"la", {0, 0, 0, 0}, openTypeTag('L', 'A', 'T', ' ')},
    {"lb", {0, 0, 0, 0}, openTypeTag('L', 'T', 'Z', ' ')},
    {"lo", {0, 0, 0, 0}, openTypeTag('L', 'A', 'O', ' ')},
    {"lt", {0, 0, 0, 0}, openTypeTag('L', 'T', 'H', ' ')},
    {"lv", {0, 0, 0, 0}, openTypeTag('L', 'V', 'I', ' ')},
    {"mg", {0, 0, 0, 0}, openTypeTag('M', 'L', 'G', ' ')},
    {"mi", {0, 0, 0, 0}, openTypeTag('M', 'R', 'I', ' ')},
    {"mk", {0, 0, 0, 0}, openTypeTag('M', 'K', 'D', ' ')},
    {"ml", {0, 0, 0, 0}, openTypeTag('M', 'A', 'L', ' ')},
    {"mn", {0, 0, 0, 0}, openTypeTag('M', 'N', 'G', ' ')},
    {"mni", {0, 0, 0, 0}, openTypeTag('M', 'N', 'I', ' ')},
    {"mo", {0, 0, 0, 0}, openTypeTag('M', 'O', 'L', ' ')},
    {"mr", {0, 0, 0, 0}, openTypeTag('M', 'A', 'R', ' ')},
    {"ms", {0, 0, 0, 0}, openTypeTag('M', 'L', 'Y', ' ')},
    {"mt", {0, 0, 0, 0}, openTypeTag('M', 'T', 'S', ' ')},
    {"my", {0, 0, 0, 0}, openTypeTag('B', 'R', 'M', ' ')},
    {"ne", {0, 0, 0, 0}, openTypeTag('N', 'E', 'P', ' ')},
    {"nl", {0, 0, 0, 0}, openTypeTag('N', 'L', 'D', ' ')},
    {"no", {0, 0, 0, 0}, openTypeTag('N', 'O', 'R', ' ')},
    {"nso", {0, 0, 0, 0}, openTypeTag('S', 'O', 'T', ' ')},
    {"oc", {0, 0, 0, 0}, openTypeTag('O', 'C', 'I', ' ')},
    {"om", {0, 0, 0, 0}, openTypeTag('O', 'R', 'O', ' ')},
    {"or", {0, 0, 0, 0}, openTypeTag('O', 'R', 'I', ' ')},
    {"pa", {0, 0, 0, 0}, openTypeTag('P', 'A', 'N', ' ')},
    {"pap", {0, 0, 0, 0}, openTypeTag('P', 'A', 'P', ' ')},
    {"pl", {0, 0, 0, 0}, openTypeTag('P', 'L', 'K', ' ')},
    {"ps", {0, 0, 0, 0}, openTypeTag('P', 'A', 'S', ' ')},
    {"pt", {0, 0, 0, 0}, openTypeTag('P', 'T', 'G', ' ')},
    {"qu", {0, 0, 0, 0}, openTypeTag('Q', 'U', 'B', ' ')},
    {"rm", {0, 0, 0, 0}, openTypeTag('R', 'M', 'S', ' ')},
    {"ro", {0, 0, 0, 0}, openTypeTag('R', 'O', 'M', ' ')},
    {"ru", {0, 0, 0, 0}, openTypeTag('R', 'U', 'S', ' ')},
    {"rw", {0, 0, 0, 0}, openTypeTag('K', 'I', 'N', ' ')},
    {"sa", {0, 0, 0, 0}, openTypeTag('S', 'A', 'N', ' ')},
    {"sah", {0, 0, 0, 0}, openTypeTag('Y', 'A', 'K', ' ')},
    {"sd", {0, 0, 0, 0}, openTypeTag('S', 'N', 'D', ' ')},
    {"se", {0, 0, 0, 0}, openTypeTag('N', 'S', 'M', ' ')},
    {"si", {0, 0, 0, 0}, openTypeTag('S', 'N', 'H', ' ')},
    {"sk", {0, 0, 0, 0}, openTypeTag('S', 'K', 'Y', ' ')},
    {"sl", {0, 0, 0, 0}, openTypeTag('S', 'L', 'V', ' ')},
    {"sma", {0, 0, 0, 0}, openTypeTag('S', 'S', 'M', ' ')},
    {"smj", {0, 0, 0, 0}, openTypeTag('L', 'S', 'M', ' ')},
    {"smn", {0, 0, 0, 0}, openTypeTag('I', 'S', 'M', ' ')},
    {"sms", {0, 0, 0, 0}, openTypeTag('S', 'K', 'S', ' ')},
    {"so", {0, 0, 0, 0}, openTypeTag('S', 'M', 'L', ' ')},
    {"sq", {0, 0, 0, 0}, openTypeTag('S', 'Q', 'I', ' ')},
    {"sr", {0, 0, 0, 0}, openTypeTag('S', 'R', 'B', ' ')},
    {"st", {0, 0, 0, 0}, openTypeTag('S', 'X', 'T', ' ')},
    {"sv", {0, 0, 0, 0}, openTypeTag('S', 'V', 'E', ' ')},
    {"sw", {0, 0, 0, 0}, openTypeTag('S', 'W', 'K', ' ')},
    {"syr", {0, 0, 0, kLocaleRightToLeft}, openTypeTag('S', 'Y', 'R', ' ')},
    {"ta", {0, 0, 0, 0}, openTypeTag('T', 'A', 'M', ' ')},
    {"te", {0, 0, 0, 0}, openTypeTag('T', 'E', 'L', ' ')},
    {"tg", {0, 0, 0, 0}, openTypeTag('T', 'A', 'J', ' ')},
    {"th", {0, 0, 0, 0}, openTypeTag('T', 'H', 'A', ' ')},
    {"ti", {0, 0, 0, 0}, openTypeTag('T', 'G', 'Y', ' ')},
    {"tk", {0, 0, 0, 0}, openTypeTag('T', 'K', 'M', ' ')},
    {"tn", {0, 0, 0, 0}, openTypeTag('T', 'N', 'A', ' ')},
    {"tr", {0, 0, 0, kLocaleTurkicCasing}, openTypeTag('T', 'R', 'K', ' ')},
    {"ts", {0, 0, 0, 0}, openTypeTag('T', 'S', 'G', ' ')},
    {"tt", {0, 0, 0, 0}, openTypeTag('T', 'A', 'T', ' ')},
    {"ug", {0, 0, 0, 0}, openTypeTag('U', 'Y', 'G', ' ')},
    {"uk", {0, 0, 0, 0}, openTypeTag('U', 'K', 'R', ' ')},
    {"ur", {0, 0, 0, kLocaleRightToLeft}, openTypeTag('U', 'R', 'D', ' ')},
    {"uz", {0, 0, 0, 0}, openTypeTag('U', 'Z', 'B', ' ')},
    {"ve", {0, 0, 0, 0}, openTypeTag('V', 'E', 'N', ' ')},
    {"vi", {0, 0, 0, 0}, openTypeTag('V', 'I', 'T', ' ')},
    {"wo", {0, 0, 0, 0}, openTypeTag('W', 'L', 'F', ' ')},
    {"xh", {0, 0, 0, 0}, openTypeTag('X', 'H', 'S', ' ')},
    {"yo", {0, 0, 0, 0}, openTypeTag('Y', 'B', 'A', ' ')},
    {"zh", {0, 0, 0, 0}, openTypeTag('Z', 'H', 'S', ' ')},
    {"zh", {'C', 'N', 0, 0}, openTypeTag('Z', 'H', 'S', ' ')},
    {"zh", {'H', 'K', 0, 0}, openTypeTag('Z', 'H', 'S', ' ')},
    {"zh", {'M', 'O', 0, 0}, openTypeTag('Z', 'H', 'S', ' ')},
    {"zh", {'T', 'W', 0, 0}, openTypeTag('Z', 'H', 'T', ' ')},
    {"zu", {0, 0, 0, 0}, openTypeTag('Z', 'U', 'L', ' ')},
};

constexpr size_t kLocaleCount = sizeof(kLocales) / sizeof(kLocales[0]);

bool isSeparator(char c)
{
    return c == '-' || c == '_';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the subtag at `at`, up to the next separator or the end.
size_t subtagLength(const char* name, size_t at, size_t length)
{
    size_t end = at;
    while (end < length && !isSeparator(name[end]))
        ++end;
    return end - at;
}

bool allLetters(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (!isLetter(text[i]))
            return false;
    }
    return true;
}

bool languageEquals(const LocaleRecord& record, const char* text, size_t length)
{
    if (length >= sizeof(record.language))
        return false;
    return (length == 0 || std::memcmp(record.language, text, length) == 0) && record.language[length] == '\0';
}

// The region's fourth byte is the flags, so a three-letter region has no terminator.
bool regionEquals(const LocaleRecord& record, const char* text, size_t length)
{
    if (length > 3)
        return false;
    if (length != 0 && std::memcmp(record.region, text, length) != 0)
        return false;
    return length == 3 || record.region[length] == '\0';
}

} // namespace

const LocaleRecord* defaultLocale()
{
    return &kLocales[0];
}

const LocaleRecord* lookupLocale(const char* language, size_t languageLength, const char* region,
                                 size_t regionLength)
{
    for (size_t i = kLocaleCount; i-- > 1;) {
        const LocaleRecord& record = kLocales[i];
        if (languageEquals(record, language, languageLength) && regionEquals(record, region, regionLength))
            return &record;
    }
    return defaultLocale();
}

const LocaleRecord* findLocale(const char* name, size_t length)
{
    size_t languageLength = subtagLength(name, 0, length);
    const char* region = nullptr;
    size_t regionLength = 0;
    size_t at = languageLength + 1;
    if (at < length) {
        size_t subtag = subtagLength(name, at, length);
        if (subtag == 4 && allLetters(name + at, subtag)) {
            at += subtag + 1;
            subtag = at < length ? subtagLength(name, at, length) : 0;
        }
        if (at < length && (subtag == 2 || subtag == 3)) {
            region = name + at;
            regionLength = subtag;
        }
    }
    return lookupLocale(name, languageLength, region, regionLength);
}

const LocaleRecord* findLocale(const char* name)
{
    return name ? findLocale(name, std::strlen(name)) : defaultLocale();
}

const LocaleRecord* parentLocale(const LocaleRecord* record)
{
    if (!record || record == defaultLocale())
        return nullptr;
    if (record->region[0] != '\0')
        return lookupLocale(record->language, std::strlen(record->language), nullptr, 0);
    return defaultLocale();
}

uint32_t localeOpenTypeTag(const LocaleRecord* record)
{
    return record ? record->openTypeTag : kDefaultLanguageTag;
}

uint32_t localeTurkicCasing(const LocaleRecord* record)
{
    return record && (localeFlags(*record) & kLocaleTurkicCasing) ? uint32_t(kCaseTurkic) : 0u;
}

bool localeIsRightToLeft(const LocaleRecord* record)
{
    return record && (localeFlags(*record) & kLocaleRightToLeft);
}

} // namespace cts
