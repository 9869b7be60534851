// The header block of a script's request: the content type on the first line, then one
// "Name: value" line per header the script gave, each line after a CR LF. Both engines'
// requests are built here: the newer engine's URLRequest (api/net/URLRequestObject.h)
// and, later, the older engine's loads with their header arrays.
//
// What a script may not send is refused by name: without a filter, the 49 names the
// transport sets itself or that would change what the request means (Host, Referer,
// Content-Length, Cookie, the methods' names ...); with one (application content), only
// what the filter refuses. Names are printable ASCII without ":", and values printable
// ASCII, so no header can end its line and add another.
#pragma once

#include <string>
#include <vector>

namespace vello {

// Asked for each header name whether it must not be sent.
class CHTTPHeaderFilter {
public:
    virtual ~CHTTPHeaderFilter() = default;
    virtual bool shouldFilterHTTPHeader(const char* name) = 0;
};

// What becomes of a text the builder refuses: the newer engine raises ArgumentError 2096
// naming it. Without one (or when it returns) the header is left out.
class RequestHeaderRefusal {
public:
    virtual ~RequestHeaderRefusal() = default;
    virtual void refuse(const char* text) = 0;
};

// One header as the script gave it; a null name or value is a value that is no String.
struct RequestHeaderPair {
    const char* name = nullptr;
    const char* value = nullptr;
};

inline constexpr const char* kDefaultRequestContentType = "application/x-www-form-urlencoded";

// The name as it is sent ("_" as "-") may be sent: one or more of "!" to "~" without
// ":", and not refused by `filter`, or without one not one of the 49 names (in any case).
bool isAllowedRequestHeaderName(const char* name, CHTTPHeaderFilter* filter);

// The block for `contentType` (null: the form-encoded type) and `headers`. A later header
// of a name given before (in any case) replaces its value; the others come out last
// given first. A "Content-Type" header replaces the content type; that one or a given
// content type sets `*contentTypeGiven`.
std::string buildRequestHeaderBlock(const char* contentType, const std::vector<RequestHeaderPair>& headers,
                                    RequestHeaderRefusal* refusal, CHTTPHeaderFilter* filter,
                                    bool* contentTypeGiven);

} // namespace vello
