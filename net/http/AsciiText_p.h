// Private to net/http: the ASCII case folding its texts compare under.
#pragma once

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

} // namespace vello::http_detail
