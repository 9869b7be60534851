// Private to platform/: what a platform locale holds, for the formatters beside it.
#pragma once

#include "platform/LocaleServices.h"

#include <unicode/locid.h>

namespace platform {

struct PlatformLocale::Data {
    icu::Locale locale;
};

namespace detail {

// The ICU locale of a platform locale; the root locale for null.
inline const icu::Locale& icuLocaleOf(const PlatformLocale* locale)
{
    return locale ? locale->data().locale : icu::Locale::getRoot();
}

inline icu::UnicodeString icuText(std::u16string_view text)
{
    return icu::UnicodeString(text.data(), int32_t(text.size()));
}

inline std::u16string ourText(const icu::UnicodeString& text)
{
    if (text.length() <= 0)
        return {};
    return std::u16string(text.getBuffer(), size_t(text.length()));
}

} // namespace detail
} // namespace platform
