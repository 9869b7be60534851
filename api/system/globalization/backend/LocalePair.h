// The actual and requested locale that every back-end collator, case mapper and
// formatter keeps, and the enumeration of the locales a service can serve.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include <cstdint>

namespace globalization {

// Both records owned; the pair's memory is its owner's.
struct LocalePair {
    LocaleRecord* m_actual = nullptr;
    LocaleRecord* m_requested = nullptr;
};

// The types of `localePairGetLocale`.
enum : int32_t { kLocaleActual = 1, kLocaleRequested = 2 };

// Fills the pair for `requested` (null, or "i-default", is served by the current
// locale); false leaves both members null. The status is that of choosing the actual one.
bool localePairOpen(LocalePair* pair, const LocaleRecord* requested, const char* service, BackendStatus* status);
// Closes the requested record, then the actual one, and leaves both null.
void localePairClose(LocalePair* pair);
// A copy the caller closes: type 0 or 1 the actual record, 2 the requested one.
LocaleRecord* localePairGetLocale(const LocalePair* pair, int32_t type, BackendStatus* status);

// The available locales that are their own best match for a service.
struct LocaleEnumeration {
    int32_t m_index = -1;
    // Borrowed from the available list; null before the first step.
    const LocaleRecord* m_current = nullptr;
    const char* m_service = nullptr;
};

// Loads the available list first; status 14 when the enumeration cannot be allocated.
LocaleEnumeration* localeEnumerationOpen(const char* service, BackendStatus* status);
// Steps to the next locale; status 10 and false past the last one.
bool localeEnumerationNext(LocaleEnumeration* enumeration, BackendStatus* status);
// A copy of the current locale; status 6 before the first step.
LocaleRecord* localeEnumerationCurrent(const LocaleEnumeration* enumeration, BackendStatus* status);
void localeEnumerationClose(LocaleEnumeration* enumeration);

} // namespace globalization
