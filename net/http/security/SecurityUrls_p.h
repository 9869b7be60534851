// The URL tests the security records share: private to this folder.
#pragma once

#include "net/http/UrlResolution.h"

#include <strings.h>

namespace vello::detail {

// A secure origin: "https:" in any case.
inline bool startsWithHttps(const char* text)
{
    return text && strncasecmp(text, "https:", 6) == 0;
}

// A URL text parsed as it is.
inline UrlResolution parsedUrl(const char* text)
{
    UrlResolution url;
    url.resolveRelative(text, nullptr, false);
    return url;
}

} // namespace vello::detail
