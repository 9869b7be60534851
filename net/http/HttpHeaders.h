// A block of HTTP header lines (a name, a colon and a value, each line ended by CR LF),
// kept as one text and queried by header name, and the test of whether a request may
// name the calling content's URL as its referrer.
//
// A request's header text starts with a line that is no header (its content type, or
// its request line): kind 2 drops it. A response's headers arrive as a block (kind 0),
// and a bare content type becomes a one-line block (kind 1).
#pragma once

#include "net/http/UrlText.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

// One header name of a block, and the rest of the block's names after it.
struct HttpHeaderName {
    HttpHeaderName() = default;
    // The rest of the list goes one node at a time: a long list does not recurse.
    ~HttpHeaderName();
    HttpHeaderName(const HttpHeaderName&) = delete;
    HttpHeaderName& operator=(const HttpHeaderName&) = delete;

    std::string name;
    std::unique_ptr<HttpHeaderName> next;
};

class HttpHeaders {
public:
    static constexpr int32_t kHeaderBlock = 0;
    static constexpr int32_t kContentType = 1;
    static constexpr int32_t kAfterFirstLine = 2;

    // The block `text` makes for `kind`; an unknown kind, a null or empty text, or a
    // kind-2 text with nothing after its first line gives no headers. A block that does
    // not end in CR or LF is ended with CR LF.
    HttpHeaders(const char* text, int32_t kind);
    HttpHeaders(const HttpHeaders&) = default;
    HttpHeaders& operator=(const HttpHeaders&) = default;
    virtual ~HttpHeaders() = default;

    bool hasHeaders() const { return m_text.buffer() != nullptr; }
    // The block, or null without headers.
    const char* text() const { return m_text.buffer(); }

    // Appends to `out` the value of every header called `name` (ASCII case ignored),
    // ", " between values, in block order; true when `out` is not empty. The name is
    // searched from every position of the block, so a name that ends another header's
    // name finds that header too; a value that runs to the end of the block without a
    // line end is not taken.
    bool getValues(const char* name, std::string& out) const;
    // The names of the block's headers in order, or null without headers or when a name
    // has no colon after it (a malformed block gives no list, never a partial one).
    std::unique_ptr<HttpHeaderName> getHeaderList() const;

private:
    UrlText m_text;
};

// Whether a request to `requestUrl` may name `referrerUrl` as its referrer: both secure
// ("https:"), or a referrer of "http:", "app:" or "app-storage:" (ASCII case ignored).
bool isNetworkOrAppUrl(const char* requestUrl, const char* referrerUrl);

} // namespace vello
