#include "api/system/globalization/backend/LocaleMatch.h"

#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/TextCopy.h"

#include <cstring>
#include <string>

namespace globalization {

namespace {

bool enter(BackendStatus* status)
{
    if (!status)
        return false;
    *status = kStatusNoError;
    return true;
}

// The texts a score compares, each in a bounded buffer: what does not fit takes part as
// empty text.
struct ScoredTexts {
    char m_language[56];
    char m_script[6];
    char m_region[4];
    char m_variant[50];
    bool m_explicitRegion;
    char m_likelyRegion[4];
};

void readTexts(const LocaleRecord* record, ScoredTexts& texts)
{
    BackendStatus status = kStatusNoError;
    localeGetLanguage(record, texts.m_language, sizeof(texts.m_language), &status);
    localeGetScriptOrLikely(record, texts.m_script, sizeof(texts.m_script), &status);
    localeGetRegionOrLikely(record, texts.m_region, sizeof(texts.m_region), &status);
    // Whether the region is explicit is told by the status of its query.
    texts.m_explicitRegion = status == kStatusNoError;
    localeGetVariant(record, texts.m_variant, sizeof(texts.m_variant), &status);
    localeGetLikelyRegion(record, texts.m_likelyRegion, sizeof(texts.m_likelyRegion), &status);
}

// A keyword's value, empty when it is missing or does not fit.
void keywordValue(const LocaleRecord* record, const char* keyword, char (&value)[50], BackendStatus& found)
{
    value[0] = 0;
    localeGetKeywordValue(record, keyword, value, sizeof(value), &found);
}

// +1 for each keyword name of `names` whose values in both records agree, -1 otherwise.
int32_t keywordAgreement(const LocaleRecord* names, const LocaleRecord* a, const LocaleRecord* b)
{
    BackendStatus status = kStatusNoError;
    const int32_t count = localeCountKeywords(names, &status);
    int32_t points = 0;
    for (int32_t index = 0; index < count; ++index) {
        char name[50];
        localeGetKeywordName(names, index, name, sizeof(name), &status);
        if (status != kStatusNoError)
            continue;
        char valueA[50];
        char valueB[50];
        BackendStatus found = kStatusNoError;
        keywordValue(a, name, valueA, found);
        keywordValue(b, name, valueB, found);
        points += std::strcmp(valueA, valueB) == 0 ? 1 : -1;
    }
    return points;
}

bool isUserInterface(const char* keyword)
{
    return keyword && std::strcmp(keyword, kUserInterfaceKeyword) == 0;
}

// The process-wide list of available locales.
struct AvailableLocaleList {
    static constexpr int32_t kGrowth = 50;
    LocaleRecord** m_records = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;

    bool append(LocaleRecord* record)
    {
        if (m_count == m_capacity) {
            const size_t bytes = sizeof(LocaleRecord*) * size_t(m_capacity + kGrowth);
            auto** grown = static_cast<LocaleRecord**>(backendAlloc(bytes));
            if (!grown)
                return false;
            if (m_count)
                std::memcpy(grown, m_records, sizeof(LocaleRecord*) * size_t(m_count));
            backendFree(m_records);
            m_records = grown;
            m_capacity += kGrowth;
        }
        m_records[m_count++] = record;
        return true;
    }
};

AvailableLocaleList g_available;

// The calendar names of older platforms and their newer spellings.
struct CalendarRename {
    const char* oldName;
    const char* newName;
};
constexpr CalendarRename kCalendarRenames[] = {
    {"arabic", "islamic"},
    {"civil-arabic", "islamic-civil"},
    {"thai-buddhist", "buddhist"},
};
// The calendars an older platform accepts.
constexpr const char* kOlderPlatformCalendars[] = {"gregorian", "islamic", "islamic-civil",
                                                   "hebrew", "japanese", "buddhist"};

const char* renamedCalendar(const char* value)
{
    for (const CalendarRename& rename : kCalendarRenames) {
        if (std::strcmp(rename.oldName, value) == 0)
            return rename.newName;
    }
    return nullptr;
}

bool olderPlatformAccepts(const char* value)
{
    for (const char* calendar : kOlderPlatformCalendars) {
        if (std::strcmp(calendar, value) == 0)
            return true;
    }
    return false;
}

// Replaces an old calendar name written as calendar=<old> in `name`; false when that
// text is not there.
bool renameCalendar(char* name, const char* oldName, const char* newName)
{
    char written[LocaleRecord::kNameSize];
    textCopy(written, sizeof(written), "calendar=");
    textAppend(written, sizeof(written), oldName);
    char* found = std::strstr(name, written);
    if (!found)
        return false;
    char* valueAt = found + std::strlen("calendar=");
    char rest[100];
    textCopy(rest, sizeof(rest), valueAt + std::strlen(oldName));
    char renamed[100];
    textCopy(renamed, sizeof(renamed), newName);
    *valueAt = 0;
    textAppend(name, LocaleRecord::kNameSize, renamed);
    textAppend(name, LocaleRecord::kNameSize, rest);
    return true;
}

// Removes calendar=<value> after the name's '@', and the '@' when nothing is left behind it.
void removeCalendar(char* name, const char* value)
{
    char* at = std::strchr(name, '@');
    if (!at)
        return;
    char* found = std::strstr(at, "calendar");
    if (!found)
        return;
    const size_t keywordLength = std::strlen("calendar");
    const size_t valueLength = std::strlen(value);
    if (found[keywordLength] != '=' || std::strncmp(found + keywordLength + 1, value, valueLength) != 0)
        return;
    const char* after = found + keywordLength + 1 + valueLength;
    std::memmove(found, after, std::strlen(after) + 1);
    if (!*found && found == at + 1)
        *at = 0;
}

// The name the actual locale gets when the requested one has keywords: the best match's
// name followed by the requested keywords, the calendar adjusted for the platform.
void nameWithKeywords(const LocaleRecord* best, const LocaleRecord* requested, char (&name)[LocaleRecord::kNameSize])
{
    textCopy(name, sizeof(name), best->m_name);
    if (!textAppend(name, sizeof(name), requested->m_name + requested->m_keywordsStart - 1))
        textCopy(name, sizeof(name), best->m_name);

    char value[LocaleRecord::kNameSize];
    BackendStatus status = kStatusNoError;
    localeGetKeywordValue(requested, "calendar", value, sizeof(value), &status);
    if (status != kStatusNoError || !value[0])
        return;
    if (const char* renamed = renamedCalendar(value); renamed && renameCalendar(name, value, renamed))
        return;
    if (!platform::newerCalendarsAvailable() && !olderPlatformAccepts(value))
        removeCalendar(name, value);
}

} // namespace

MatchScore localeMatchScore(const LocaleRecord* requested, const LocaleRecord* candidate, const char* keyword,
                            BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!requested || !candidate) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    ScoredTexts a;
    ScoredTexts b;
    readTexts(requested, a);
    readTexts(candidate, b);
    if (std::strcmp(a.m_language, b.m_language) != 0)
        return 0;
    const bool userInterface = isUserInterface(keyword);
    MatchScore score = kScoreLanguage;
    if (std::strcmp(a.m_script, b.m_script) == 0)
        score += kScoreScript;
    if (std::strcmp(a.m_region, b.m_region) == 0)
        score += kScoreRegion;
    if (!userInterface && b.m_explicitRegion)
        score += kScoreExplicitRegion;
    if (std::strcmp(a.m_variant, b.m_variant) == 0)
        score += kScoreVariant;
    // Under "userinterface" both or neither region is explicit; otherwise B's region is
    // the one its language makes likely.
    if (userInterface ? a.m_explicitRegion == b.m_explicitRegion : std::strcmp(b.m_likelyRegion, b.m_region) == 0)
        score += kScoreRegionKind;
    if (keyword && !userInterface) {
        char valueA[50];
        char valueB[50];
        BackendStatus foundA = kStatusNoError;
        BackendStatus foundB = kStatusNoError;
        keywordValue(requested, keyword, valueA, foundA);
        keywordValue(candidate, keyword, valueB, foundB);
        if (foundB == kStatusNoError && std::strcmp(valueA, valueB) == 0)
            score += kScoreServiceKeyword;
    }
    score += MatchScore(keywordAgreement(requested, requested, candidate));
    score += MatchScore(keywordAgreement(candidate, requested, candidate));
    return score;
}

MatchScore localeMatchScoreByName(const char* requestedName, const char* candidateName, const char* keyword,
                                  BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!requestedName && !candidateName)
        return kScoreExact;
    LocaleRecord* requested = localeRecordOpen(requestedName, status);
    LocaleRecord* candidate = requested ? localeRecordOpen(candidateName, status) : nullptr;
    MatchScore score = 0;
    if (requested && candidate)
        score = localeMatchScore(requested, candidate, keyword, status);
    localeRecordClose(candidate);
    localeRecordClose(requested);
    return score;
}

namespace {

int32_t countOf(const char* const* names)
{
    int32_t count = 0;
    while (names[count])
        ++count;
    return count;
}

MatchScore scoreNames(const char* requested, const char* candidate, const char* keyword)
{
    BackendStatus status = kStatusNoError;
    return localeMatchScoreByName(requested, candidate, keyword, &status);
}

// From `first` on, places at each position the best-scoring remaining entry of `have`
// that reaches the threshold (the earliest on a tie), the entries it passes keeping their
// order; answers the count of placed entries.
int32_t promoteMatches(const char** have, int32_t haveCount, const char* wanted, int32_t first,
                       MatchScore threshold, const char* keyword)
{
    for (int32_t position = first; position < haveCount; ++position) {
        int32_t best = -1;
        MatchScore bestScore = 0;
        for (int32_t entry = position; entry < haveCount; ++entry) {
            const MatchScore score = scoreNames(wanted, have[entry], keyword);
            if (score >= threshold && (best < 0 || score > bestScore)) {
                best = entry;
                bestScore = score;
            }
        }
        if (best < 0)
            return position;
        const char* chosen = have[best];
        for (int32_t entry = best; entry > position; --entry)
            have[entry] = have[entry - 1];
        have[position] = chosen;
    }
    return haveCount;
}

} // namespace

int32_t sortPreferredLocales(const char* const* want, const char** have, const char* keyword,
                             BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!want || !have) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    const int32_t wantCount = countOf(want);
    const int32_t haveCount = countOf(have);
    if (!wantCount || !haveCount)
        return 0;
    constexpr MatchScore kPasses[] = {kScoreExact, kScoreClose, kScoreLanguageAndScript};
    int32_t placed = 0;
    for (int32_t groupStart = 0; groupStart < wantCount;) {
        // A group is a wanted name and the ones after it that share its language and script.
        int32_t groupEnd = groupStart + 1;
        while (groupEnd < wantCount && scoreNames(want[groupStart], want[groupEnd], keyword) >= kScoreLanguageAndScript)
            ++groupEnd;
        for (MatchScore threshold : kPasses) {
            for (int32_t wanted = groupStart; wanted < groupEnd; ++wanted)
                placed = promoteMatches(have, haveCount, want[wanted], placed, threshold, keyword);
        }
        groupStart = groupEnd;
    }
    return placed;
}

void loadAvailableLocales()
{
    if (g_available.m_count)
        return;
    for (const std::string& identifier : platform::availableLocaleIdentifiers()) {
        char name[1024];
        textCopy(name, sizeof(name), identifier.c_str());
        BackendStatus status = kStatusNoError;
        LocaleRecord* record = localeRecordOpen(name, &status);
        if (!record)
            continue;
        record->m_platformLocale = platform::PlatformLocale::create(identifier);
        if (!g_available.append(record))
            localeRecordClose(record);
    }
}

void releaseAvailableLocales()
{
    for (int32_t index = 0; index < g_available.m_count; ++index)
        localeRecordClose(g_available.m_records[index]);
    backendFree(g_available.m_records);
    g_available = AvailableLocaleList();
}

int32_t availableLocaleCount()
{
    return g_available.m_count;
}

const LocaleRecord* availableLocaleAt(int32_t index)
{
    if (index < 0 || index >= g_available.m_count)
        return nullptr;
    return g_available.m_records[index];
}

LocaleRecord* localeOpenCurrent(const char* service, BackendStatus* status)
{
    LocaleRecord* record = localeRecordOpen("i-default", status);
    if (!record)
        return nullptr;
    textCopy(record->m_name, LocaleRecord::kNameSize, platform::currentLocaleIdentifier().c_str());
    localeParse(record);
    // Collation by the current locale follows the platform's rules that no locale changes.
    if (service != kCollationService)
        record->m_platformLocale = platform::PlatformLocale::current();
    return record;
}

LocaleRecord* localeOpenBestMatch(const LocaleRecord* requested, const char* service, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    if (!requested) {
        *status = kStatusIllegalArgument;
        return nullptr;
    }
    loadAvailableLocales();
    if (!requested->m_name[0])
        return localeOpenCurrent(service, status);

    const LocaleRecord* best = nullptr;
    MatchScore bestScore = 0;
    for (int32_t index = 0; index < g_available.m_count; ++index) {
        BackendStatus scoreStatus = kStatusNoError;
        const MatchScore score = localeMatchScore(requested, g_available.m_records[index], service, &scoreStatus);
        if (!best || score > bestScore) {
            best = g_available.m_records[index];
            bestScore = score;
        }
    }
    if (!best || bestScore < kScoreLanguageAndScript) {
        LocaleRecord* current = localeOpenCurrent(service, status);
        if (current)
            statusMerge(status, kStatusUsingDefault);
        return current;
    }
    if (requested->m_keywordsStart < 0) {
        LocaleRecord* actual = localeRecordCopy(best, status);
        if (actual && bestScore < kScoreClose)
            statusMerge(status, kStatusUsingFallback);
        return actual;
    }
    char name[LocaleRecord::kNameSize];
    nameWithKeywords(best, requested, name);
    LocaleRecord* actual = localeRecordOpen(name, status);
    if (actual)
        actual->m_platformLocale = platform::PlatformLocale::create(actual->m_name);
    return actual;
}

} // namespace globalization
