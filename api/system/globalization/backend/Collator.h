// The collator: strings compared by a locale's rules for sorting or matching, with six
// options that become the platform comparison's flags. The flag word is derived from the
// options and recomputed after every change.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocalePair.h"
#include "api/system/globalization/backend/LocaleRecord.h"
#include "platform/LocaleServices.h"

#include <cstdint>

namespace globalization {

// The option bits; any other value is an illegal argument.
enum CollatorOption : int32_t {
    kCollatorIgnoreCase = 1,
    kCollatorIgnoreSymbols = 2,
    kCollatorIgnoreKanaType = 4,
    kCollatorIgnoreDiacritics = 8,
    kCollatorIgnoreCharacterWidth = 16,
    kCollatorNumericComparison = 32,
};

struct CollatorHandle {
    int32_t m_options = 0;
    // Opened for the collation service.
    LocalePair m_pair;
    // The platform comparison flags of `m_options`, a word of its own.
    uint32_t* m_compareFlags = nullptr;
    // The platform's collator for the flags and the actual locale, remade whenever
    // either changes: making one costs many comparisons.
    platform::Ref<platform::TextCollator> m_comparator;
};

// Null with status 14 when memory runs out, or with the pair's status when no locale
// can serve the request.
CollatorHandle* collatorOpen(const LocaleRecord* requested, BackendStatus* status);
// Closes the pair, frees the flag word and the handle; null is ignored.
void collatorClose(CollatorHandle* handle);
// Status 12 for the options the platform cannot honour (symbols, kana type), the value
// still stored; status 6 for a null handle or a value that is no option bit.
void collatorSetOption(CollatorHandle* handle, int32_t option, bool on, BackendStatus* status);
// 1 when the option is set, else 0.
int32_t collatorGetOption(const CollatorHandle* handle, int32_t option, BackendStatus* status);
// Matching (1) turns the five ignore options on, sorting (0) off; both turn numeric
// comparison off. Status 6 for another mode or a null handle.
void collatorSetMode(CollatorHandle* handle, int32_t matching, BackendStatus* status);
// -1, 0 or 1; lengths in units, -1 up to the terminator. An empty text compares below
// any other without a platform call. Status 6 for a null handle or text.
int32_t collatorCompare(const CollatorHandle* handle, const char16_t* text1, int32_t length1, const char16_t* text2,
                        int32_t length2, BackendStatus* status);
// 1 when collatorCompare gives 0, else 0.
int32_t collatorEquals(const CollatorHandle* handle, const char16_t* text1, int32_t length1, const char16_t* text2,
                       int32_t length2, BackendStatus* status);
// A copy of the handle's actual (1) or requested (2) record, which the caller closes.
LocaleRecord* collatorGetLocale(const CollatorHandle* handle, int32_t type, BackendStatus* status);
// The locales the collation service can serve.
LocaleEnumeration* collationLocalesOpen(BackendStatus* status);
// Whether comparisons take a locale and honour the diacritic and width options.
bool localeCompareAvailable();

} // namespace globalization
