#include "api/system/globalization/backend/LocaleRecord.h"

#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/TextCopy.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace globalization {

namespace {

// The grammar of a locale ID name, tried in order: a row applies when the state is not
// above its bound and the token has its separator, a length in its range, its first
// class and exactly its rest classes (so a one-character token fits no row).
enum class Action : uint8_t { Language, Script, Region, Variant, KeywordName, KeywordValue };

struct GrammarRow {
    int8_t stateBound;
    char separator;
    uint8_t minLength;
    uint8_t maxLength;
    uint8_t first;
    uint8_t rest;
    Action action;
    int8_t nextState;
};

constexpr uint8_t kLetters = kClassLetter;
constexpr uint8_t kDigits = kClassDigit;
constexpr uint8_t kLettersAndDigits = kClassLetter | kClassDigit;

constexpr GrammarRow kGrammar[] = {
    {0, LocaleToken::kNoSeparator, 2, 8, kLetters, kLetters, Action::Language, 1},
    {1, '-', 4, 4, kLetters, kLetters, Action::Script, 2},
    {2, '-', 2, 2, kLetters, kLetters, Action::Region, 3},
    {2, '-', 3, 3, kDigits, kDigits, Action::Region, 3},
    {3, '-', 5, 8, kLetters, kLetters, Action::Variant, 3},
    {3, '-', 4, 4, kDigits, kLetters, Action::Variant, 3},
    {3, '-', 1, 20, kLetters, kLetters, Action::Variant, 3},
    {3, '@', 1, 20, kLetters, kLetters, Action::KeywordName, 5},
    {4, ';', 1, 20, kLetters, kLetters, Action::KeywordName, 5},
    {5, '=', 1, 20, kLetters, kLetters, Action::KeywordValue, 4},
    {5, '=', 1, 20, kDigits, kDigits, Action::KeywordValue, 4},
    {5, '=', 1, 20, kLetters, kLettersAndDigits, Action::KeywordValue, 4},
};

// The state after which a name that fits no row becomes a language as a whole.
constexpr int32_t kLastComponentState = 3;

struct LanguageRow {
    const char* language;
    const char* script;
    const char* region;
};

// The likely script and region of a language, sorted by language.
constexpr LanguageRow kLanguages[] = {
#include "api/system/globalization/backend/LikelyLanguages_p.inc"
};
static_assert(std::size(kLanguages) == 240);

struct PairRow {
    const char* key;
    const char* value;
};

// Language and script to the likely region.
constexpr PairRow kLanguageScripts[] = {
    {"az_Arab", "IR"}, {"ku_Latn", "TR"}, {"mn_Mong", "CN"}, {"pa_Arab", "PK"},
    {"uz_Arab", "AF"}, {"zh_Hani", "CN"}, {"zh_Hans", "CN"}, {"zh_Hant", "TW"},
};

// Language and region to the likely script.
constexpr PairRow kLanguageRegions[] = {
    {"az_IR", "Arab"}, {"ha_SD", "Arab"}, {"ku_TR", "Latn"}, {"mn_CN", "Mong"}, {"pa_PK", "Arab"},
    {"uz_AF", "Arab"}, {"zh_HK", "Hant"}, {"zh_MO", "Hant"}, {"zh_TW", "Hant"},
};

struct OrientationRow {
    const char* script;
    int32_t character;
    int32_t line;
};

constexpr int32_t kLeftToRight = 1;
constexpr int32_t kRightToLeft = 2;
constexpr int32_t kTopToBottom = 4;

// Scripts not listed run left to right; only the character orientation is read.
constexpr OrientationRow kOrientations[] = {
    {"Arab", kRightToLeft, kTopToBottom}, {"Hebr", kRightToLeft, kTopToBottom},
    {"Syrc", kRightToLeft, kTopToBottom}, {"Syre", kRightToLeft, kTopToBottom},
    {"Syrj", kRightToLeft, kTopToBottom}, {"Syrn", kRightToLeft, kTopToBottom},
    {"Thaa", kRightToLeft, kTopToBottom}, {"Mong", kTopToBottom, kLeftToRight},
};

uint8_t classOf(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return kClassLetter;
    if (c >= '0' && c <= '9')
        return kClassDigit;
    return kClassOther;
}

const LanguageRow* findLanguage(const char* language)
{
    for (const LanguageRow& row : kLanguages) {
        if (std::strcmp(row.language, language) == 0)
            return &row;
    }
    return nullptr;
}

const char* findPair(const PairRow* rows, size_t count, const char* key)
{
    for (size_t index = 0; index < count; ++index) {
        if (std::strcmp(rows[index].key, key) == 0)
            return rows[index].value;
    }
    return "";
}

const GrammarRow* findRow(int32_t state, const LocaleToken& token)
{
    for (const GrammarRow& row : kGrammar) {
        if (state <= row.stateBound && token.m_separator == row.separator && token.m_length >= row.minLength
            && token.m_length <= row.maxLength && token.m_firstClass == row.first && token.m_restClass == row.rest)
            return &row;
    }
    return nullptr;
}

// Grows a span of tokens joined by one separator each.
void growSpan(int32_t& start, int32_t& length, const LocaleToken& token)
{
    if (start < 0) {
        start = token.m_start;
        length = token.m_length;
    } else {
        length += 1 + token.m_length;
    }
}

void perform(LocaleRecord& record, Action action, const LocaleToken& token)
{
    char* text = record.m_name + token.m_start;
    switch (action) {
    case Action::Language:
        asciiToLower(text, token.m_length);
        record.m_languageStart = token.m_start;
        record.m_languageLength = token.m_length;
        break;
    case Action::Script:
        asciiToLower(text, token.m_length);
        asciiToUpper(text, 1);
        record.m_scriptStart = token.m_start;
        record.m_scriptLength = token.m_length;
        break;
    case Action::Region:
        asciiToUpper(text, token.m_length);
        record.m_regionStart = token.m_start;
        record.m_regionLength = token.m_length;
        break;
    case Action::Variant:
        asciiToUpper(text, token.m_length);
        growSpan(record.m_variantStart, record.m_variantLength, token);
        break;
    case Action::KeywordName:
        asciiToLower(text, token.m_length);
        growSpan(record.m_keywordsStart, record.m_keywordsLength, token);
        break;
    case Action::KeywordValue:
        growSpan(record.m_keywordsStart, record.m_keywordsLength, token);
        break;
    }
}

// A name that fits the grammar nowhere is a language as a whole.
void takeWholeNameAsLanguage(LocaleRecord& record)
{
    const int32_t length = int32_t(std::strlen(record.m_name));
    asciiToLower(record.m_name, length);
    record.m_languageStart = 0;
    record.m_languageLength = length;
}

// A span's text into a buffer, all or nothing: too long a span reads as empty.
void spanText(const LocaleRecord& record, int32_t start, int32_t length, char* buffer, int32_t size)
{
    buffer[0] = 0;
    if (start >= 0)
        textCopyN(buffer, size, record.m_name + start, length);
}

void fillLikely(LocaleRecord& record)
{
    char language[12];
    char script[6];
    char region[4];
    spanText(record, record.m_languageStart, record.m_languageLength, language, sizeof(language));
    spanText(record, record.m_scriptStart, record.m_scriptLength, script, sizeof(script));
    spanText(record, record.m_regionStart, record.m_regionLength, region, sizeof(region));
    const LanguageRow* row = findLanguage(language);
    char key[sizeof(language) + 1 + sizeof(script)];

    const char* candidate = script;
    if (region[0]) {
        std::snprintf(key, sizeof(key), "%s_%s", language, region);
        candidate = findPair(kLanguageRegions, std::size(kLanguageRegions), key);
    }
    if (!candidate[0] && row)
        candidate = row->script;
    if (candidate[0]) {
        textCopy(record.m_likelyScript, sizeof(record.m_likelyScript), candidate);
        std::snprintf(key, sizeof(key), "%s_%s", language, script);
        const char* likelyRegion = findPair(kLanguageScripts, std::size(kLanguageScripts), key);
        if (!likelyRegion[0] && row)
            likelyRegion = row->region;
        textCopy(record.m_likelyRegion, sizeof(record.m_likelyRegion), likelyRegion);
    } else if (region[0]) {
        textCopy(record.m_likelyRegion, sizeof(record.m_likelyRegion), region);
    } else if (row) {
        textCopy(record.m_likelyRegion, sizeof(record.m_likelyRegion), row->region);
    }
}

// Sets the status to 0 and answers whether the call may go on.
bool enter(BackendStatus* status)
{
    if (!status)
        return false;
    *status = kStatusNoError;
    return true;
}

// Copies `length` characters of `text` under the component queries' protocol.
int32_t copyComponent(const char* text, int32_t length, char* buffer, int32_t size, BackendStatus* status)
{
    if (size == 0)
        return length + 1;
    if (size < 0 || length + 1 > size) {
        if (size > 0)
            buffer[0] = 0;
        *status = kStatusBufferOverflow;
        return 0;
    }
    std::memcpy(buffer, text, size_t(length));
    buffer[length] = 0;
    return length + 1;
}

// The keyword list is read token by token from its start to the end of the name, which
// may run past the parsed span; the reader rewrites separators, so it reads a copy.
class KeywordReader {
public:
    explicit KeywordReader(const LocaleRecord& record)
        : m_position(record.m_keywordsStart)
    {
        std::memcpy(m_name, record.m_name, sizeof(m_name));
        m_name[sizeof(m_name) - 1] = 0;
    }

    // The next token, false at the end of the list.
    bool next(LocaleToken& token)
    {
        if (m_position < 0)
            return false;
        m_position = localeNextToken(m_name, m_position, &token);
        return m_position >= 0;
    }

    // The next keyword name, false at the end of the list.
    bool nextName(LocaleToken& token)
    {
        while (next(token)) {
            if (token.m_separator == ';' || token.m_separator == LocaleToken::kNoSeparator)
                return true;
        }
        return false;
    }

    const char* text(const LocaleToken& token) const { return m_name + token.m_start; }
    const char* name() const { return m_name; }

private:
    char m_name[LocaleRecord::kNameSize];
    int32_t m_position;
};

bool isValueChar(char c)
{
    return classOf(c) != kClassOther || c == '-';
}

} // namespace

int32_t localeNextToken(char* name, int32_t position, LocaleToken* token)
{
    *token = LocaleToken();
    char& at = name[position];
    if (at == ',')
        at = ';';
    else if (at == '_')
        at = '-';
    int32_t start = position;
    if (at == ';' || at == '=' || at == '@' || at == '-') {
        token->m_separator = at;
        ++start;
    }
    token->m_start = start;
    int32_t end = start;
    while (classOf(name[end]) != kClassOther)
        ++end;
    token->m_length = end - start;
    if (token->m_length == 0)
        return -1;
    token->m_firstClass = classOf(name[start]);
    for (int32_t index = start + 1; index < end; ++index)
        token->m_restClass |= classOf(name[index]);
    return end;
}

void localeParse(LocaleRecord* record)
{
    // An owner may write a new name into a parsed record and parse it again.
    record->m_likelyScript[0] = 0;
    record->m_likelyRegion[0] = 0;
    record->m_languageStart = record->m_scriptStart = record->m_regionStart = -1;
    record->m_variantStart = record->m_keywordsStart = -1;
    record->m_languageLength = record->m_scriptLength = record->m_regionLength = 0;
    record->m_variantLength = record->m_keywordsLength = 0;
    LocaleToken token;
    int32_t position = localeNextToken(record->m_name, 0, &token);
    if (position < 0) {
        takeWholeNameAsLanguage(*record);
    } else {
        int32_t state = 0;
        while (position >= 0) {
            const GrammarRow* row = findRow(state, token);
            if (!row) {
                if (state <= kLastComponentState)
                    takeWholeNameAsLanguage(*record);
                break;
            }
            perform(*record, row->action, token);
            state = row->nextState;
            position = localeNextToken(record->m_name, position, &token);
        }
    }
    fillLikely(*record);
}

LocaleRecord* localeRecordOpen(const char* name, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    void* block = backendAlloc(sizeof(LocaleRecord));
    if (!block) {
        *status = kStatusMemoryAllocation;
        return nullptr;
    }
    auto* record = new (block) LocaleRecord();
    // A name that does not fit becomes empty (and parses as an empty language).
    textCopy(record->m_name, LocaleRecord::kNameSize, name ? name : "i-default");
    localeParse(record);
    return record;
}

void localeRecordClose(LocaleRecord* record)
{
    if (!record)
        return;
    record->~LocaleRecord();
    backendFree(record);
}

LocaleRecord* localeRecordCopy(const LocaleRecord* record, BackendStatus* status)
{
    if (!record)
        return localeRecordOpen(nullptr, status);
    if (!enter(status))
        return nullptr;
    void* block = backendAlloc(sizeof(LocaleRecord));
    if (!block) {
        *status = kStatusMemoryAllocation;
        return nullptr;
    }
    // A platform locale never changes once made, so the copy's own reference to it is as
    // good as a copy of it.
    return new (block) LocaleRecord(*record);
}

int32_t localeGetComponent(const LocaleRecord* record, int32_t component, char* buffer, int32_t size,
                           BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!record || (!buffer && size != 0) || component < kComponentName || component > kComponentVariant) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    int32_t start = 0;
    int32_t length = 0;
    const char* text = record->m_name;
    switch (component) {
    case kComponentName:
        length = int32_t(std::strlen(record->m_name));
        break;
    case kComponentLanguage:
        start = record->m_languageStart;
        length = record->m_languageLength;
        break;
    case kComponentScript:
        start = record->m_scriptStart;
        length = record->m_scriptLength;
        break;
    case kComponentRegion:
        start = record->m_regionStart;
        length = record->m_regionLength;
        break;
    case kComponentVariant:
        start = record->m_variantStart;
        length = record->m_variantLength;
        break;
    case kComponentLikelyScript:
        text = record->m_likelyScript;
        length = int32_t(std::strlen(text));
        break;
    case kComponentLikelyRegion:
        text = record->m_likelyRegion;
        length = int32_t(std::strlen(text));
        break;
    }
    if (start < 0)
        length = 0;
    else
        text += start;
    return copyComponent(text, length, buffer, size, status);
}

int32_t localeGetName(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status)
{
    return localeGetComponent(record, kComponentName, buffer, size, status);
}

int32_t localeGetLanguage(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status)
{
    return localeGetComponent(record, kComponentLanguage, buffer, size, status);
}

int32_t localeGetVariant(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status)
{
    return localeGetComponent(record, kComponentVariant, buffer, size, status);
}

int32_t localeGetLikelyRegion(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status)
{
    return localeGetComponent(record, kComponentLikelyRegion, buffer, size, status);
}

namespace {

int32_t explicitOrLikely(const LocaleRecord* record, int32_t component, int32_t likely, char* buffer,
                         int32_t size, BackendStatus* status)
{
    const int32_t result = localeGetComponent(record, component, buffer, size, status);
    if (!status || result > 1)
        return result;
    const int32_t fallback = localeGetComponent(record, likely, buffer, size, status);
    statusMerge(status, kStatusUsingFallback);
    return fallback;
}

} // namespace

int32_t localeGetScriptOrLikely(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status)
{
    return explicitOrLikely(record, kComponentScript, kComponentLikelyScript, buffer, size, status);
}

int32_t localeGetRegionOrLikely(const LocaleRecord* record, char* buffer, int32_t size, BackendStatus* status)
{
    return explicitOrLikely(record, kComponentRegion, kComponentLikelyRegion, buffer, size, status);
}

int32_t localeCountKeywords(const LocaleRecord* record, BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!record) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    KeywordReader reader(*record);
    LocaleToken token;
    int32_t count = 0;
    while (reader.nextName(token))
        ++count;
    return count;
}

int32_t localeGetKeywordName(const LocaleRecord* record, int32_t index, char* buffer, int32_t size,
                             BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!record || (!buffer && size != 0)) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    KeywordReader reader(*record);
    LocaleToken token;
    for (int32_t at = 0; reader.nextName(token); ++at) {
        if (at != index)
            continue;
        // Unlike the other queries, a size of 0 is a buffer too small.
        if (size <= 0 || token.m_length + 1 > size) {
            if (size > 0)
                buffer[0] = 0;
            *status = kStatusBufferOverflow;
            return 0;
        }
        return copyComponent(reader.text(token), token.m_length, buffer, size, status);
    }
    *status = kStatusIndexOutOfBounds;
    return 0;
}

int32_t localeGetKeywordValue(const LocaleRecord* record, const char* keyword, char* buffer, int32_t size,
                              BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!record || !keyword || (!buffer && size != 0)) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    if (size > 0)
        buffer[0] = 0;
    const int32_t keywordLength = int32_t(std::strlen(keyword));
    KeywordReader reader(*record);
    LocaleToken token;
    while (reader.nextName(token)) {
        if (token.m_length != keywordLength || std::memcmp(reader.text(token), keyword, size_t(keywordLength)) != 0)
            continue;
        if (!reader.next(token) || token.m_separator != '=') {
            *status = kStatusUnexpectedToken;
            return 0;
        }
        // The value runs over letters, digits and '-' (islamic-civil is one value).
        const char* value = reader.text(token);
        int32_t length = 0;
        while (isValueChar(value[length]))
            ++length;
        if (token.m_length >= size || length + 1 > size)
            return 0;
        std::memcpy(buffer, value, size_t(length));
        buffer[length] = 0;
        return length + 1;
    }
    *status = kStatusIndexOutOfBounds;
    return 0;
}

int32_t localeGetCharacterOrientation(const LocaleRecord* record, BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!record)
        return kLeftToRight;
    char script[6];
    localeGetScriptOrLikely(record, script, sizeof(script), status);
    *status = kStatusNoError;
    for (const OrientationRow& row : kOrientations) {
        if (std::strcmp(row.script, script) == 0)
            return row.character;
    }
    return kLeftToRight;
}

} // namespace globalization
