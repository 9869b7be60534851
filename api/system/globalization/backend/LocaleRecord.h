// Locale identifiers: a locale ID name (zh_hant_tw, de-DE@collation=phonebook) parsed
// into a `LocaleRecord` with its canonical name, the spans of its language, script,
// region, variants and keywords, a likely script and region where the name gives none,
// and the writing direction of its script. Everything is ASCII over fixed buffers; the
// only platform object is the record's own platform locale.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "platform/LocaleServices.h"

#include <cstdint>

namespace globalization {

struct LocaleRecord {
    static constexpr int32_t kNameSize = 200;

    // Rewritten in place by the parser into canonical form.
    char m_name[kNameSize] = {};
    char m_likelyScript[6] = {};
    char m_likelyRegion[4] = {};
    // Spans in m_name; a start of -1 is an absent component.
    int32_t m_languageStart = -1;
    int32_t m_languageLength = 0;
    int32_t m_scriptStart = -1;
    int32_t m_scriptLength = 0;
    int32_t m_regionStart = -1;
    int32_t m_regionLength = 0;
    // All variants, with the separators between them.
    int32_t m_variantStart = -1;
    int32_t m_variantLength = 0;
    // From the first keyword name to the last recognised value, with separators.
    int32_t m_keywordsStart = -1;
    int32_t m_keywordsLength = 0;
    platform::Ref<platform::PlatformLocale> m_platformLocale;
};

// The classes of a token's characters.
enum LocaleCharClass : uint8_t { kClassOther = 0, kClassLetter = 1, kClassDigit = 2 };

struct LocaleToken {
    int32_t m_start = 0;
    int32_t m_length = 0;
    // The character before the token: '-', '=', '@' or ';'; kNoSeparator for none.
    char m_separator = kNoSeparator;
    uint8_t m_firstClass = kClassOther;
    // The classes of the other characters, or-ed (0 for a one-character token).
    uint8_t m_restClass = kClassOther;

    static constexpr char kNoSeparator = '>';
};

// Reads the token at `position` of `name`, rewriting ',' to ';' and '_' to '-' there.
// Answers the position after it, or -1 when the token is empty.
int32_t localeNextToken(char* name, int32_t position, LocaleToken* token);

// Parses the record's name in place: spans, canonical case, likely script and region.
void localeParse(LocaleRecord* record);

// A new record for `name` (null is "i-default"), parsed; null with status 14 when it
// cannot be allocated.
LocaleRecord* localeRecordOpen(const char* name, BackendStatus* status);
// Releases the platform locale and frees the record; null is ignored.
void localeRecordClose(LocaleRecord* record);
// An independent copy sharing no storage (a null source gives a new "i-default" record).
LocaleRecord* localeRecordCopy(const LocaleRecord* record, BackendStatus* status);

// The components a query names.
enum LocaleComponent : int32_t {
    kComponentName = 0,
    kComponentLanguage = 1,
    kComponentScript = 2,
    kComponentLikelyScript = 3,
    kComponentRegion = 4,
    kComponentLikelyRegion = 5,
    kComponentVariant = 6,
};

// Copies a component into the buffer: the length plus one (1 for an absent component),
// status 13 and 0 when it does not fit, the size needed for size 0, status 6 for a null
// record, a null buffer with a size or an unknown component.
int32_t localeGetComponent(const LocaleRecord* record, int32_t component, char* buffer, int32_t size,
                           BackendStatus* status);
int32_t localeGetName(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status);
int32_t localeGetLanguage(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status);
int32_t localeGetVariant(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status);
int32_t localeGetLikelyRegion(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status);
// The explicit component, else the likely one with status -127 (also when it is empty).
int32_t localeGetScriptOrLikely(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status);
int32_t localeGetRegionOrLikely(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status);

int32_t localeCountKeywords(const LocaleRecord* record, BackendStatus* status);
// The keyword name number `index`: status 10 past the last, 13 when it does not fit
// (also for size 0).
int32_t localeGetKeywordName(const LocaleRecord* record, int32_t index, char* buffer, int32_t size,
                             BackendStatus* status);
// The value of a keyword (letters, digits and '-'): status 10 when the keyword is absent,
// 2 when it has no '='; 0 with an empty buffer and no status when it does not fit.
int32_t localeGetKeywordValue(const LocaleRecord* record, const char* keyword, char* buffer, int32_t size,
                              BackendStatus* status);

// The character orientation of the record's script: 1 left to right, 2 right to left,
// 4 top to bottom; 1 for a null record. The status ends 0.
int32_t localeGetCharacterOrientation(const LocaleRecord* record, BackendStatus* status);

} // namespace globalization
