#include "memory/Locale.h"

#include "platform/SystemInfo.h"

#include <algorithm>
#include <vector>

namespace Gelmo {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool allOf(std::string_view text, bool (*test)(char))
{
    return std::all_of(text.begin(), text.end(), test);
}

bool isAlphanumeric(char c) { return isLetter(c) || isDigit(c); }

std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    for (;;) {
        size_t end = text.find_first_of(separators);
        parts.push_back(text.substr(0, end));
        if (end == text.npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), toLower);
    return out;
}

std::string uppered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), toUpper);
    return out;
}

std::string titled(std::string_view text)
{
    std::string out = lowered(text);
    if (!out.empty())
        out[0] = toUpper(out[0]);
    return out;
}

bool isLanguage(std::string_view part) { return part.size() >= 2 && part.size() <= 3 && allOf(part, isLetter); }
bool isScript(std::string_view part) { return part.size() == 4 && allOf(part, isLetter); }
bool isRegion(std::string_view part)
{
    return (part.size() == 2 && allOf(part, isLetter)) || (part.size() == 3 && allOf(part, isDigit));
}
bool isFurtherSubtag(std::string_view part)
{
    return !part.empty() && part.size() <= 8 && allOf(part, isAlphanumeric);
}

// POSIX locale names carry a code set after '.' and a modifier after '@'; neither
// belongs to the language.
std::string_view withoutPosixSuffixes(std::string_view text)
{
    return text.substr(0, text.find_first_of(".@"));
}

void appendUnique(std::vector<std::string>& list, std::string entry)
{
    if (!entry.empty() && std::find(list.begin(), list.end(), entry) == list.end())
        list.push_back(std::move(entry));
}

const std::optional<std::string>& firstSet(std::initializer_list<const std::optional<std::string>*> values)
{
    static const std::optional<std::string> none;
    for (const std::optional<std::string>* value : values) {
        if (*value && !(*value)->empty())
            return *value;
    }
    return none;
}

}

std::optional<Locale> parseLocale(std::string_view text)
{
    std::vector<std::string_view> parts = split(text, "-_");
    size_t at = 0;
    if (!isLanguage(parts[at]))
        return std::nullopt;
    Locale locale;
    locale.language = lowered(parts[at++]);
    if (at < parts.size() && isScript(parts[at]))
        locale.script = titled(parts[at++]);
    if (at < parts.size() && isRegion(parts[at]))
        locale.region = uppered(parts[at++]);
    for (; at < parts.size(); ++at) {
        if (!isFurtherSubtag(parts[at]))
            return std::nullopt;
    }
    return locale;
}

std::string localeName(const Locale& locale, std::string_view separator)
{
    const std::string& second = locale.script.empty() ? locale.region : locale.script;
    if (second.empty())
        return locale.language;
    return locale.language + std::string(separator) + second;
}

std::string canonicalLocaleIdentifier(std::string_view text)
{
    std::optional<Locale> locale = parseLocale(withoutPosixSuffixes(text));
    if (!locale)
        return std::string();
    std::string identifier = locale->language;
    for (const std::string* part : {&locale->script, &locale->region}) {
        if (!part->empty())
            identifier += "-" + *part;
    }
    return identifier;
}

std::string preferredLanguagesFrom(const LanguageEnvironment& environment)
{
    std::vector<std::string> languages;
    if (environment.language) {
        for (std::string_view entry : split(*environment.language, ":"))
            appendUnique(languages, canonicalLocaleIdentifier(entry));
    }
    if (languages.empty()) {
        const std::optional<std::string>& locale =
            firstSet({&environment.lcAll, &environment.lcMessages, &environment.lang});
        if (locale)
            appendUnique(languages, canonicalLocaleIdentifier(*locale));
    }
    if (languages.empty())
        return "en";

    std::string joined;
    for (const std::string& language : languages) {
        if (!joined.empty())
            joined += ';';
        joined += language;
    }
    return joined;
}

const std::string& preferredLanguages()
{
    static const std::string languages = preferredLanguagesFrom({
        platform::environmentVariable("LANGUAGE"),
        platform::environmentVariable("LC_ALL"),
        platform::environmentVariable("LC_MESSAGES"),
        platform::environmentVariable("LANG"),
    });
    return languages;
}

}
