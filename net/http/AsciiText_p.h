// Private to net/http: the ASCII case folding its texts compare under, and the line-end
// rule of header texts.
#pragma once

#include <string>
#include <string_view>

namespace vello::http_detail {

// A-Z to a-z; every other byte as it is.
inline char foldLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The position in `text` just past a leading `prefix`, ASCII case ignored; null when it
// does not start so or either is null.
inline const char* skipPrefixNoCase(const char* text, const char* prefix)
{
    if (!text || !prefix)
        return nullptr;
    for (; *prefix; ++text, ++prefix) {
        if (foldLower(*text) != foldLower(*prefix))
            return nullptr;
    }
    return text;
}

// A header name or value as it may be kept: a CR or LF inside it would start a header
// line of its own (a user agent or a referrer comes from content, a response line from a
// server), so none is kept.
inline std::string withoutLineEnds(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n')
            kept += c;
    }
    return kept;
}

} // namespace vello::http_detail
