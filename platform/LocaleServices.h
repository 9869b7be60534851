// The platform's locale services, over ICU: which locales exist and which one is current,
// counted locale objects, comparison of text by a locale's rules, case mapping for a
// locale and canonical composition. The globalization back-end asks these and nothing
// else for locale data; an empty answer here is the back-end's "platform interface
// failed". Tests replace the answers that depend on the machine through
// `ScopedLocaleServicesOverrides`.
#pragma once

#include "platform/Ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One locale of the platform, immutable once made; the back-end's records own one each.
class PlatformLocale final : public Object {
public:
    // The locale for an identifier text (en_US, zh-Hant-TW, de@collation=phonebook), or
    // null when the platform cannot read it.
    static Ref<PlatformLocale> create(std::string_view identifier);
    // The current locale (`currentLocaleIdentifier`'s).
    static Ref<PlatformLocale> current();

    // The platform's own identifier of the locale (en_US).
    const std::string& identifier() const { return m_identifier; }

    struct Data;
    const Data& data() const { return *m_data; }

private:
    PlatformLocale(std::string identifier, std::unique_ptr<Data> data);
    ~PlatformLocale() override;

    std::string m_identifier;
    std::unique_ptr<Data> m_data;
};

// The identifiers of the locales the platform offers, in its own order (ICU's: en,
// en_001, ..., zh_Hant_TW).
std::vector<std::string> availableLocaleIdentifiers();

// The current locale's identifier: ICU's default, which it takes from LC_ALL,
// LC_MESSAGES and LANG in that order (the C locale reads as en_US_POSIX).
std::string currentLocaleIdentifier();

// Whether the platform knows the newer calendars (the Republic of China calendar among
// them). ICU knows them.
bool newerCalendarsAvailable();

// The option flags of a comparison. Localized is always given by the callers; the
// diacritic and width flags are honoured because the comparison is by locale
// (`localeCompareAvailable`).
enum CompareFlags : uint32_t {
    kCompareCaseInsensitive = 1,
    kCompareLocalized = 32,
    kCompareNumeric = 64,
    kCompareDiacriticInsensitive = 128,
    kCompareWidthInsensitive = 256,
};

// Whether comparisons take a locale and honour the diacritic and width flags.
constexpr bool localeCompareAvailable() { return true; }

// Compares two UTF-16 texts by the rules of `locale` (the root rules, independent of any
// locale, when it is null): negative, zero or positive; callers read the sign only. The
// flags map onto the collator's strength, case level and numeric ordering; with
// kCompareWidthInsensitive full- and half-width forms are folded to their plain ones
// first.
int compareText(std::u16string_view a, std::u16string_view b, uint32_t flags, const PlatformLocale* locale);

// A comparison by one locale's rules (the root rules for a null locale) under fixed
// flags, made once for many comparisons: making the platform's collator costs many
// times what one comparison does.
class TextCollator final : public Object {
public:
    // Null when the platform has no collator for the locale.
    static Ref<TextCollator> create(uint32_t flags, const PlatformLocale* locale);

    // Negative, zero or positive, as `compareText` answers.
    int compare(std::u16string_view a, std::u16string_view b) const;
    uint32_t flags() const { return m_flags; }

    struct Data;

private:
    TextCollator(uint32_t flags, std::unique_ptr<Data> data);
    ~TextCollator() override;

    uint32_t m_flags;
    std::unique_ptr<Data> m_data;
};

// Lower and upper case of UTF-16 text by the rules of `locale` (the root rules when it is
// null). The result may be longer than the text (ß upper-cases to SS).
std::u16string lowercaseText(std::u16string_view text, const PlatformLocale* locale);
std::u16string uppercaseText(std::u16string_view text, const PlatformLocale* locale);

// The canonical composition (NFC) of UTF-16 text.
std::u16string composeText(std::u16string_view text);
// The same for UTF-8 text; bytes that are not UTF-8 come back as they are.
std::string composeUtf8Text(std::string_view text);

// What tests put in place of the machine's answers. An unset member leaves the
// platform's own answer.
struct LocaleServicesOverrides {
    std::optional<std::vector<std::string>> availableIdentifiers;
    std::optional<std::string> currentIdentifier;
    std::optional<bool> newerCalendars;
    // The stand-alone month names and the very short stand-alone weekday names are
    // answered as absent (`DateFormatter::names`), as an older platform does.
    bool optionalNameListsAbsent = false;
};

// Puts overrides in force for its lifetime (one at a time; tests only).
class ScopedLocaleServicesOverrides {
public:
    explicit ScopedLocaleServicesOverrides(LocaleServicesOverrides overrides);
    ~ScopedLocaleServicesOverrides();
    ScopedLocaleServicesOverrides(const ScopedLocaleServicesOverrides&) = delete;
    ScopedLocaleServicesOverrides& operator=(const ScopedLocaleServicesOverrides&) = delete;

private:
    std::unique_ptr<LocaleServicesOverrides> m_previous;
};

// The overrides in force, or null.
const LocaleServicesOverrides* localeServicesOverrides();

} // namespace platform
