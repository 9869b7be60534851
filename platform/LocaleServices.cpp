#include "platform/LocaleServices.h"

#include "platform/LocaleData_p.h"
#include "platform/Utf8.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace platform {

namespace {

std::unique_ptr<LocaleServicesOverrides> g_overrides;

// The full- and half-width forms of a text replaced by their plain forms: the code points
// whose compatibility decomposition is of the wide or narrow kind.
icu::UnicodeString foldWidths(const icu::UnicodeString& text)
{
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* compatibility = icu::Normalizer2::getNFKCInstance(error);
    if (U_FAILURE(error))
        return text;
    icu::UnicodeString folded;
    for (int32_t at = 0; at < text.length();) {
        const UChar32 c = text.char32At(at);
        at += U16_LENGTH(c);
        const int32_t kind = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString plain;
        if ((kind == U_DT_WIDE || kind == U_DT_NARROW) && compatibility->getDecomposition(c, plain))
            folded.append(plain);
        else
            folded.append(c);
    }
    return folded;
}

std::u16string mapCase(std::u16string_view text, const PlatformLocale* locale, bool upper)
{
    if (text.empty())
        return {};
    const char* id = locale ? detail::icuLocaleOf(locale).getName() : "";
    auto convert = upper ? u_strToUpper : u_strToLower;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t needed = convert(nullptr, 0, text.data(), int32_t(text.size()), id, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error))
        return {};
    std::u16string result(size_t(needed), u'\0');
    error = U_ZERO_ERROR;
    convert(result.data(), needed, text.data(), int32_t(text.size()), id, &error);
    if (U_FAILURE(error))
        return {};
    return result;
}

} // namespace

PlatformLocale::PlatformLocale(std::string identifier, std::unique_ptr<Data> data)
    : m_identifier(std::move(identifier))
    , m_data(std::move(data))
{
}

PlatformLocale::~PlatformLocale() = default;

Ref<PlatformLocale> PlatformLocale::create(std::string_view identifier)
{
    const std::string text(identifier);
    icu::Locale locale = icu::Locale::createCanonical(text.c_str());
    if (locale.isBogus())
        return nullptr;
    auto data = std::make_unique<Data>(Data{locale});
    return Ref<PlatformLocale>(new PlatformLocale(locale.getName(), std::move(data)));
}

Ref<PlatformLocale> PlatformLocale::current()
{
    return create(currentLocaleIdentifier());
}

std::vector<std::string> availableLocaleIdentifiers()
{
    if (g_overrides && g_overrides->availableIdentifiers)
        return *g_overrides->availableIdentifiers;
    std::vector<std::string> identifiers;
    const int32_t count = uloc_countAvailable();
    identifiers.reserve(size_t(count));
    for (int32_t index = 0; index < count; ++index) {
        if (const char* id = uloc_getAvailable(index))
            identifiers.emplace_back(id);
    }
    return identifiers;
}

std::string currentLocaleIdentifier()
{
    if (g_overrides && g_overrides->currentIdentifier)
        return *g_overrides->currentIdentifier;
    return uloc_getDefault();
}

bool newerCalendarsAvailable()
{
    if (g_overrides && g_overrides->newerCalendars)
        return *g_overrides->newerCalendars;
    return true;
}

struct TextCollator::Data {
    std::unique_ptr<icu::Collator> collator;
};

TextCollator::TextCollator(uint32_t flags, std::unique_ptr<Data> data)
    : m_flags(flags)
    , m_data(std::move(data))
{
}

TextCollator::~TextCollator() = default;

Ref<TextCollator> TextCollator::create(uint32_t flags, const PlatformLocale* locale)
{
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(detail::icuLocaleOf(locale), error));
    if (U_FAILURE(error) || !collator)
        return nullptr;
    const bool ignoreCase = flags & kCompareCaseInsensitive;
    const bool ignoreDiacritics = flags & kCompareDiacriticInsensitive;
    // Diacritics differ at the secondary level and case at the tertiary one; ignoring
    // diacritics but not case keeps case through the separate case level.
    if (ignoreDiacritics) {
        collator->setStrength(icu::Collator::PRIMARY);
        if (!ignoreCase)
            collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, error);
    } else {
        collator->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    }
    if (flags & kCompareNumeric)
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, error);
    auto data = std::make_unique<Data>();
    data->collator = std::move(collator);
    return Ref<TextCollator>(new TextCollator(flags, std::move(data)));
}

int TextCollator::compare(std::u16string_view a, std::u16string_view b) const
{
    UErrorCode error = U_ZERO_ERROR;
    if (m_flags & kCompareWidthInsensitive) {
        const icu::UnicodeString left = foldWidths(detail::icuText(a));
        const icu::UnicodeString right = foldWidths(detail::icuText(b));
        const UCollationResult result = m_data->collator->compare(left, right, error);
        return U_FAILURE(error) ? left.compare(right) : int(result);
    }
    const UCollationResult result =
        m_data->collator->compare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), error);
    return U_FAILURE(error) ? a.compare(b) : int(result);
}

int compareText(std::u16string_view a, std::u16string_view b, uint32_t flags, const PlatformLocale* locale)
{
    const Ref<TextCollator> collator = TextCollator::create(flags, locale);
    if (!collator) {
        if (!(flags & kCompareWidthInsensitive))
            return a.compare(b);
        return foldWidths(detail::icuText(a)).compare(foldWidths(detail::icuText(b)));
    }
    return collator->compare(a, b);
}

std::u16string lowercaseText(std::u16string_view text, const PlatformLocale* locale)
{
    return mapCase(text, locale, false);
}

std::u16string uppercaseText(std::u16string_view text, const PlatformLocale* locale)
{
    return mapCase(text, locale, true);
}

std::u16string composeText(std::u16string_view text)
{
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(error);
    if (U_FAILURE(error))
        return std::u16string(text);
    const icu::UnicodeString composed = composition->normalize(detail::icuText(text), error);
    if (U_FAILURE(error))
        return std::u16string(text);
    return detail::ourText(composed);
}

std::string composeUtf8Text(std::string_view text)
{
    if (!isValidUtf8(text))
        return std::string(text);
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(error);
    if (U_FAILURE(error))
        return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (composition->isNormalized(source, error) && U_SUCCESS(error))
        return std::string(text);
    error = U_ZERO_ERROR;
    const icu::UnicodeString composed = composition->normalize(source, error);
    if (U_FAILURE(error))
        return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

ScopedLocaleServicesOverrides::ScopedLocaleServicesOverrides(LocaleServicesOverrides overrides)
    : m_previous(std::move(g_overrides))
{
    g_overrides = std::make_unique<LocaleServicesOverrides>(std::move(overrides));
}

ScopedLocaleServicesOverrides::~ScopedLocaleServicesOverrides()
{
    g_overrides = std::move(m_previous);
}

const LocaleServicesOverrides* localeServicesOverrides()
{
    return g_overrides.get();
}

} // namespace platform
