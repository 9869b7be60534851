#include "player/script2/RequestHeaderBlock.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

namespace vello {

namespace {

// The headers the transport sets itself, those of its connection and proxy, the method
// names, and those that would let content speak for the user (Referer, Cookie, Origin).
constexpr std::string_view kRefusedNames[] = {
    "Accept-Ranges", "Age", "Allow", "Allowed", "Connection", "Content-Length", "Content-Location",
    "Content-Range", "ETag", "Host", "Last-Modified", "Location", "Max-Forwards", "Proxy-Authenticate",
    "Proxy-Authorization", "Public", "Range", "Retry-After", "Server", "TE", "Trailer", "Transfer-Encoding",
    "Upgrade", "URI", "Vary", "Via", "Warning", "WWW-Authenticate", "Referer", "GET", "POST", "PUT", "DELETE",
    "OPTIONS", "TRACE", "x-vello-version", "Accept-Charset", "Accept-Encoding", "Date", "Expect", "Keep-Alive",
    "User-Agent", "CONNECT", "Cookie", "HEAD", "Request-Range", "Proxy-Connection", "Origin",
    "If-Modified-Since",
};
static_assert(std::size(kRefusedNames) == 49);

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
}

bool isPrintable(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

std::string sentName(const char* name)
{
    std::string sent(name);
    std::replace(sent.begin(), sent.end(), '_', '-');
    return sent;
}

bool isTokenName(std::string_view name)
{
    return !name.empty()
           && std::all_of(name.begin(), name.end(), [](char c) { return c >= '!' && c <= '~' && c != ':'; });
}

} // namespace

bool isAllowedRequestHeaderName(const char* name, CHTTPHeaderFilter* filter)
{
    if (!name)
        return false;
    const std::string sent = sentName(name);
    if (!isTokenName(sent))
        return false;
    if (filter)
        return !filter->shouldFilterHTTPHeader(sent.c_str());
    return std::none_of(std::begin(kRefusedNames), std::end(kRefusedNames),
                        [&](std::string_view refused) { return equalsNoCase(sent, refused); });
}

std::string buildRequestHeaderBlock(const char* contentType, const std::vector<RequestHeaderPair>& headers,
                                    RequestHeaderRefusal* refusal, CHTTPHeaderFilter* filter,
                                    bool* contentTypeGiven)
{
    // Kept headers, the latest new name first.
    std::vector<std::pair<std::string, std::string>> kept;
    for (const RequestHeaderPair& header : headers) {
        if (!header.name || !header.value)
            continue;
        if (!isPrintable(header.value)) {
            if (refusal)
                refusal->refuse(header.value);
            continue;
        }
        if (!isAllowedRequestHeaderName(header.name, filter)) {
            if (refusal)
                refusal->refuse(header.name);
            continue;
        }
        std::string name = sentName(header.name);
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const auto& pair) { return equalsNoCase(pair.first, name); });
        if (same != kept.end())
            same->second = header.value;
        else
            kept.emplace(kept.begin(), std::move(name), header.value);
    }

    std::string type = kDefaultRequestContentType;
    bool given = false;
    if (contentType) {
        if (isPrintable(contentType)) {
            type = contentType;
            given = true;
        } else if (refusal) {
            refusal->refuse(contentType);
        }
    }
    const auto typeHeader = std::find_if(kept.begin(), kept.end(),
                                         [](const auto& pair) { return equalsNoCase(pair.first, "Content-Type"); });
    if (typeHeader != kept.end()) {
        type = typeHeader->second;
        given = true;
    }
    if (contentTypeGiven && given)
        *contentTypeGiven = true;

    std::string block = type;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it == typeHeader)
            continue;
        block += "\r\n";
        block += it->first;
        block += ": ";
        block += it->second;
    }
    return block;
}

} // namespace vello
