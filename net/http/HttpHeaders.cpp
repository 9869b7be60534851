#include "net/http/HttpHeaders.h"

#include "net/http/AsciiText_p.h"

#include <cstring>

namespace vello {

namespace {

using http_detail::skipPrefixNoCase;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Whether `text` starts with `name` and a colon, ASCII case ignored.
bool startsWithName(const char* text, const char* name)
{
    const char* const after = skipPrefixNoCase(text, name);
    return after && *after == ':';
}

} // namespace

HttpHeaderName::~HttpHeaderName()
{
    std::unique_ptr<HttpHeaderName> rest = std::move(next);
    while (rest)
        rest = std::move(rest->next);
}

HttpHeaders::HttpHeaders(const char* text, int32_t kind)
{
    if (!text || !*text)
        return;
    std::string block;
    switch (kind) {
    case kHeaderBlock:
        block = text;
        break;
    case kContentType:
        block = std::string("Content-Type: ") + text;
        break;
    case kAfterFirstLine: {
        const char* rest = text + std::strcspn(text, "\r\n");
        while (isLineEnd(*rest))
            ++rest;
        block = rest;
        break;
    }
    default:
        return;
    }
    if (block.empty())
        return;
    if (!isLineEnd(block.back()))
        block += "\r\n";
    m_text.assignChars(block.c_str(), -1);
}

bool HttpHeaders::getValues(const char* name, std::string& out) const
{
    const char* const block = m_text.buffer();
    if (!block || !name)
        return !out.empty();
    const size_t nameLength = std::strlen(name);
    for (const char* at = block; *at;) {
        if (!startsWithName(at, name)) {
            ++at;
            continue;
        }
        const char* value = at + nameLength + 1;
        while (*value == '\t' || *value == ' ' || isLineEnd(*value))
            ++value;
        const char* end = value + std::strcspn(value, "\r\n");
        if (!*end)
            break;
        if (!out.empty())
            out += ", ";
        out.append(value, size_t(end - value));
        at = end;
    }
    return !out.empty();
}

std::unique_ptr<HttpHeaderName> HttpHeaders::getHeaderList() const
{
    const char* at = m_text.buffer();
    if (!at)
        return nullptr;
    std::unique_ptr<HttpHeaderName> list;
    std::unique_ptr<HttpHeaderName>* tail = &list;
    while (*at) {
        const char* const colon = std::strchr(at, ':');
        if (!colon)
            return nullptr;
        *tail = std::make_unique<HttpHeaderName>();
        (*tail)->name.assign(at, size_t(colon - at));
        tail = &(*tail)->next;
        at = colon + std::strcspn(colon, "\r\n");
        while (isLineEnd(*at))
            ++at;
    }
    return list;
}

bool isNetworkOrAppUrl(const char* requestUrl, const char* referrerUrl)
{
    if (skipPrefixNoCase(requestUrl, "https:") && skipPrefixNoCase(referrerUrl, "https:"))
        return true;
    for (const char* scheme : {"http:", "app:", "app-storage:"}) {
        if (skipPrefixNoCase(referrerUrl, scheme))
            return true;
    }
    return false;
}

} // namespace vello
