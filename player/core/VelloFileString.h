// File paths and the text converters used when loading text.
//
// A path travels between the platform (UTF-8 or the platform's 8-bit encoding), the
// virtual machine (VM strings) and the file and process services (sometimes UTF-16).
// `VelloFileString` holds one path in up to three forms, remembers which one it was
// assigned in (its source form) and makes the others on first request; they are caches
// kept until the next assignment. The separator is '/'.
#pragma once

#include <cstdint>

namespace ovrik {
class String;
}

namespace vello {

class VelloFileString {
public:
    // The empty UTF-8 path.
    VelloFileString();
    explicit VelloFileString(const char* utf8);
    explicit VelloFileString(const ovrik::String* string);
    VelloFileString(const VelloFileString& other);
    // a followed by b: in UTF-8 when `utf8` is set, else in the 8-bit encoding.
    VelloFileString(const VelloFileString& a, const VelloFileString& b, bool utf8);
    ~VelloFileString();
    VelloFileString& operator=(const VelloFileString& other);

    void setUTF8(const char* text);
    void setEmpty() { setUTF8(""); }
    void setMBCS(const char* text);
    // In the path's source encoding.
    void set(const char* text);
    void setString(const ovrik::String* string);
    void setUTF16(const char16_t* units);
    // This path followed by other, kept in this path's source encoding.
    void append(const VelloFileString& other);

    const char* utf8() const;
    const char16_t* utf16() const;
    const char* mbcs() const;
    // The source form as a writable buffer (never the shared empty text).
    char* mutableUTF8();
    bool isEmpty() const;
    bool operator==(const VelloFileString& other) const;

    // Appends c unless the path already ends with it; c <= 0 does nothing. True when
    // appended: an empty path becomes "/".
    bool ensureTrailingChar(char c);
    void appendPathComponent(const VelloFileString& component);
    void appendPathComponent(const char* utf8);
    // Cuts the path at its last '/': this path keeps what is before, `name` (when
    // given) receives what is after. Without a '/' the path stays and `name` receives
    // all of it; the answer is false.
    bool splitPath(VelloFileString* name);

    bool utf8IsSource() const { return m_original != 0; }
    // Whether a form is present (made or assigned), for inspection.
    bool hasMBCS() const { return m_mbcs != nullptr; }
    bool hasUTF8() const { return m_utf8 != nullptr; }
    bool usesSharedEmpty() const { return m_utf8 == kEmptyUTF8; }

private:
    static const char kEmptyUTF8[1];

    void clear();
    void copyFrom(const VelloFileString& other);

    mutable char* m_mbcs = nullptr;
    mutable char* m_utf8 = nullptr;
    mutable char16_t* m_utf16 = nullptr;
    uint32_t m_original = 1;
};

// Converters answering new heap C strings (freeCString). Encoding ids are those of
// Gelmo::TextEncoding; for ids 1 and 2 the text runs to its first zero 16-bit unit.
char* convertToUTF8(const char* text, int encoding, bool windowsFlag);
// Null for null; a plain copy below SWF 6, else convertToUTF8.
char* toUTF8ForVersion(const char* text, int swfVersion, int encoding, bool windowsFlag);
// Null for null; a plain copy above SWF 5, else the platform's 8-bit form.
char* fromUTF8ForVersion(const char* text, int swfVersion, bool windowsFlag);
// Loaded text to UTF-8: ASCII is copied; below SWF 6 or with `useCodePage` the text is
// read in the platform's default 8-bit encoding from SWF 6 on; otherwise it is already
// UTF-8. Never null.
char* textToUTF8UseCodepage(const char* text, int swfVersion, bool useCodePage);

} // namespace vello
