#include "net/http/ResponseUrl.h"

#include "net/http/AsciiText_p.h"

#include <cstring>

namespace vello {

std::string responseWorkingCopy(const char* response, const char* targetRequest, const char* cacheSource)
{
    if (cacheSource)
        return cacheSource;
    std::string copy = response ? response : "";
    if (const char* query = targetRequest ? std::strchr(targetRequest, '?') : nullptr)
        copy = withoutQuery(copy) + query;
    if (const char* wrapped = http_detail::skipPrefixNoCase(copy.c_str(), "mhtml:")) {
        const std::string inner(wrapped, std::strcspn(wrapped, "!"));
        copy = inner;
    }
    return copy;
}

std::string withoutQuery(const std::string& url)
{
    return url.substr(0, url.find('?'));
}

} // namespace vello
