// Locale identifiers and the user's preferred languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Gelmo {

// The parts of a locale identifier such as "zh-Hant-TW", "pt_BR" or "es-419":
// language (lower case), script (title case) and region (upper case), the last two
// possibly empty.
struct Locale {
    std::string language;
    std::string script;
    std::string region;
};

// Parses a locale identifier with "-" or "_" between its parts: a language of 2 or 3
// letters, an optional script of 4 letters, an optional region of 2 letters or 3
// digits, then any further subtags (variants, extensions) of 1 to 8 letters or digits,
// which are accepted and dropped. Empty when the text is no locale identifier.
std::optional<Locale> parseLocale(std::string_view text);

// The language, followed by `separator` and the locale's second part (its script,
// else its region) when it has one: "zh-Hant", "pt_BR".
std::string localeName(const Locale& locale, std::string_view separator);

// The canonical form of a locale identifier, POSIX forms included: "de_DE.UTF-8@euro"
// gives "de-DE", "zh_hant_tw" gives "zh-Hant-TW". Empty when the text is no locale
// (also for the POSIX "C" locale).
std::string canonicalLocaleIdentifier(std::string_view text);

// The environment that names the user's languages: the list in LANGUAGE (entries
// separated by ':'), else the first set of LC_ALL, LC_MESSAGES and LANG.
struct LanguageEnvironment {
    std::optional<std::string> language = std::nullopt;
    std::optional<std::string> lcAll = std::nullopt;
    std::optional<std::string> lcMessages = std::nullopt;
    std::optional<std::string> lang = std::nullopt;
};

// The preferred languages that environment names, canonical, without repeats, joined
// with ";"; "en" when it names none.
std::string preferredLanguagesFrom(const LanguageEnvironment& environment);

// The process's preferred languages, read from its environment on first use and kept.
const std::string& preferredLanguages();

}
