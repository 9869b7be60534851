// A text of the URL record and its functions: the bytes of a C text up to its first NUL,
// or no text at all.
//
// A text never set, or cleared, has no buffer (`buffer()` is null) and reads as ""; the
// empty text has one. The record keeps the two apart: a host parsed empty makes a URL
// hierarchical, a host never parsed does not.
#pragma once

#include "platform/Assert.h"

#include <climits>
#include <cstring>
#include <string>

namespace vello {

class UrlText {
public:
    UrlText() = default;
    // The text up to its first NUL; a null text gives the empty text.
    explicit UrlText(const char* text) { assignCString(text); }

    // Leaves no buffer.
    void clear()
    {
        m_text.clear();
        m_held = false;
    }
    // At most n bytes of the text, which ends at its first NUL (n < 0: all of it); a null
    // text gives the empty text.
    UrlText& assignChars(const char* text, int n)
    {
        size_t length = text ? std::strlen(text) : 0;
        if (n >= 0 && static_cast<size_t>(n) < length)
            length = static_cast<size_t>(n);
        TARMO_ASSERT(length < static_cast<size_t>(INT_MAX));
        m_text.assign(text ? text : "", length);
        m_held = true;
        return *this;
    }
    UrlText& assignCString(const char* text) { return assignChars(text, -1); }

    // The text, or null without a buffer.
    const char* buffer() const { return m_held ? m_text.c_str() : nullptr; }
    // The text, or "" without a buffer.
    const char* c_str() const { return m_text.c_str(); }
    int length() const { return static_cast<int>(m_text.size()); }

private:
    std::string m_text;
    bool m_held = false;
};

} // namespace vello
