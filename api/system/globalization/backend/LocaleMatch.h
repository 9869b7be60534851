// Locale matching: how alike two locales are (`MatchScore`), the list of locales the
// platform offers (`AvailableLocaleList`, built once and parsed once), the actual locale
// that serves a requested one for a service, the current locale, and the ordering of
// offered locales by wanted ones.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include <cstdint>

namespace globalization {

// The service keywords: a service is told by the identity of its keyword text, so
// callers pass these very arrays.
inline constexpr char kCollationService[] = "collation";
inline constexpr char kCalendarService[] = "calendar";
inline constexpr char kNumberFormatService[] = "numberformat";
// The keyword of the preference ordering of user-interface languages.
inline constexpr char kUserInterfaceKeyword[] = "userinterface";

// How alike a candidate B is to a requested locale A: 0 when the languages differ, else
// 0x8100 plus the parts of the table below and one point up or down per keyword.
using MatchScore = uint32_t;

enum : MatchScore {
    kScoreLanguage = 0x8100,
    kScoreScript = 0x4000,
    kScoreRegion = 0x2000,
    kScoreExplicitRegion = 0x1000,  // B has an explicit region (not under "userinterface")
    kScoreRegionKind = 0x800,       // see localeMatchScore
    kScoreVariant = 0x400,
    kScoreServiceKeyword = 0x200,   // B carries the service keyword with A's value

    // Language and script agree.
    kScoreLanguageAndScript = 0xC000,
    // Language, script and region agree, and one of the three parts below them holds.
    kScoreClose = 0xE400,
    kScoreExact = 0xFE00,
};

// The score of `candidate` for `requested` under the keyword (null for none); fixed
// stack buffers, no allocation.
MatchScore localeMatchScore(const LocaleRecord* requested, const LocaleRecord* candidate, const char* keyword,
                            BackendStatus* status);
// Both names parsed (null is "i-default"), scored and closed; two null names give 0xFE00.
MatchScore localeMatchScoreByName(const char* requestedName, const char* candidateName, const char* keyword,
                                  BackendStatus* status);

// Reorders `have` in place by `want` (both null-terminated arrays of names) and answers
// how many of its leading entries were matched; status 6 for a null list.
int32_t sortPreferredLocales(const char* const* want, const char** have, const char* keyword,
                             BackendStatus* status);

// The process-wide list of the platform's locales, each record with its own platform
// locale, filled once and kept until `releaseAvailableLocales` (the teardown of the
// runtime's globals with the last player). Main thread only.
void loadAvailableLocales();
void releaseAvailableLocales();
int32_t availableLocaleCount();
// Borrowed from the list; null past the end.
const LocaleRecord* availableLocaleAt(int32_t index);

// The current locale for a service: its record keeps the platform's current locale,
// except for the collation service, whose record has none (the platform's root rules).
LocaleRecord* localeOpenCurrent(const char* service, BackendStatus* status);
// The available locale that serves `requested` for a service: -127 when it matches only
// loosely, the current locale with -126 when nothing matches; the requested keywords
// follow the chosen name, an old calendar name renamed.
LocaleRecord* localeOpenBestMatch(const LocaleRecord* requested, const char* service, BackendStatus* status);

} // namespace globalization
