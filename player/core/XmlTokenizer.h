// A small pull tokenizer for XML-like text: each `next` answers the next token (a tag
// with its attributes, a run of text, a CDATA section, an XML declaration or a DOCTYPE)
// and passes comments over. It builds no tree, checks no nesting and matches no end
// tags: its callers do that (the policy-file reader, the HTML text reader of classic
// text fields, the older engine's XML parser).
//
//   XmlTokenizer    NUL-terminated 8-bit text; each token is its own NUL-terminated copy
//                   with its entities decoded through the caller's entity table
//   XmlTokenizer16  NUL-terminated 16-bit text; a token is its place in the source, and
//                   only attribute names and values are copied (and decoded, with the
//                   six entity names built in)
//
// Both read the same grammar with the same result codes. After an error the cursor
// stays where the error was found: a caller must not call `next` again.
#pragma once

#include "memory/SystemAlloc.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {

// Result codes of `next`.
struct XmlResult {
    static constexpr int32_t kToken = 0;
    static constexpr int32_t kEnd = -1;
    static constexpr int32_t kUnclosedCData = -2;
    static constexpr int32_t kUnclosedDeclaration = -3;
    static constexpr int32_t kUnclosedDoctype = -4;
    static constexpr int32_t kUnclosedComment = -5;
    static constexpr int32_t kMalformedTag = -6;
    static constexpr int32_t kOutOfMemory = -7;
    static constexpr int32_t kBadAttributeValue = -8;
};

enum class XmlTokenType : int32_t {
    None = 0,
    // The name as written; an end tag's begins with "/".
    Tag = 1,
    // The text, entities decoded (8-bit form).
    Text = 3,
    // "<?xml" through "?>".
    Declaration = 4,
    // "<!DOCTYPE" through its closing ">".
    Doctype = 5,
    // The content between "<![CDATA[" and "]]>", not decoded.
    CData = 6,
};

// The entity table of the player's globals: entries of one replacement byte and the
// NUL-terminated name ("amp", "quot", "apos", "lt", "gt", "nbsp" for byte A0), ended by
// an empty entry. Names are matched without regard to ASCII case.
extern const char kPlayerEntityTable[];

struct XmlAttribute {
    std::unique_ptr<XmlAttribute> m_next;
    Gelmo::SystemBlock<char> m_name;
    Gelmo::SystemBlock<char> m_value;
};

// One token of the 8-bit form; the caller keeps one and passes it to every `next`.
class XmlTag {
public:
    static constexpr size_t kInlineSize = 32;

    XmlTag() = default;
    ~XmlTag() { clear(); }
    XmlTag(const XmlTag&) = delete;
    XmlTag& operator=(const XmlTag&) = delete;

    // Frees the text and every attribute: type 0, not self-closing.
    void clear();
    // The value of the last occurrence of the attribute (names without regard to ASCII
    // case), or null.
    const char* getAttribute(const char* name) const;
    // The value read as a decimal integer or a number; false when absent or no number.
    bool getAttributeInt(const char* name, int32_t& out) const;
    bool getAttributeDouble(const char* name, double& out) const;

    // Holds a token text shorter than 32 bytes.
    char m_inline[kInlineSize] = {};
    // The token text: `m_inline` or a heap copy; null when there is none.
    char* m_text = nullptr;
    XmlTokenType m_type = XmlTokenType::None;
    // The tag ended with "/>".
    bool m_selfClosing = false;
    // From the last attribute of the tag to the first.
    std::unique_ptr<XmlAttribute> m_attributes;
};

class XmlTokenizer {
public:
    XmlTokenizer() = default;
    XmlTokenizer(const XmlTokenizer&) = delete;
    XmlTokenizer& operator=(const XmlTokenizer&) = delete;

    // Reads `text` from its start (a private copy with `copyText`, which a later `init`
    // frees). Up to SWF 5 text is in code page 6; from 6 on `useCodepage` (the player's
    // code-page setting) decides how character numbers are written. With `skipWhite`
    // text made only of blanks before a tag or the end is dropped.
    void init(const char* text, int32_t swfVersion, bool useCodepage, bool copyText, bool skipWhite);
    // Clears `tag` and fills it with the next token: a result code (XmlResult).
    int32_t next(XmlTag& tag, const char* entities);
    // Decodes the entities of `text` in place: character numbers and the names of the
    // table; anything else stays as written.
    void decodeEntities(char* text, const char* entities) const;

    const char* m_text = nullptr;
    const char* m_cursor = nullptr;
    bool m_skipWhite = false;
    int32_t m_swfVersion = 0;
    // The code page of the text for a conversion to UTF-8 (0: none).
    int32_t m_codePage = 0;
    bool m_useCodepage = false;
    // Collapse blank runs in text tokens; set by callers after `init`.
    bool m_condenseWhite = false;

private:
    // A new copy of the span, its entities decoded and converted; null when out of
    // memory.
    char* copyToken(const char* begin, const char* end, const char* entities, bool condense) const;
    Gelmo::SystemBlock<char> m_copy;
};

// Every run of tab, space, CR and LF becomes one space, in place.
void condenseBlanks(char* text);

struct XmlAttribute16 {
    std::unique_ptr<XmlAttribute16> m_next;
    Gelmo::SystemBlock<char16_t> m_name;
    Gelmo::SystemBlock<char16_t> m_value;
};

// One token of the 16-bit form: its place in the source, in code units.
class XmlTag16 {
public:
    XmlTag16() = default;
    ~XmlTag16() { clear(); }
    XmlTag16(const XmlTag16&) = delete;
    XmlTag16& operator=(const XmlTag16&) = delete;

    void clear();
    const char16_t* getAttribute(const char* name) const;

    int32_t m_start = 0;
    int32_t m_length = 0;
    XmlTokenType m_type = XmlTokenType::None;
    bool m_selfClosing = false;
    // The tag is an end tag (its name still begins with "/").
    bool m_endTag = false;
    // A text token holds "&": decoding is left to the caller.
    bool m_hasEntities = false;
    std::unique_ptr<XmlAttribute16> m_attributes;
};

class XmlTokenizer16 {
public:
    XmlTokenizer16() = default;
    XmlTokenizer16(const XmlTokenizer16&) = delete;
    XmlTokenizer16& operator=(const XmlTokenizer16&) = delete;

    // The source stays the caller's and must outlive the tokenizer's use of it.
    void init(const char16_t* text, int32_t swfVersion, bool useCodepage, bool skipWhite);
    int32_t next(XmlTag16& tag);
    // Decodes in place with the built-in names (compared with case); a character number
    // is one code unit, or from SWF 6 with the code-page setting its one or two bytes
    // read in code page 6.
    void decodeEntities(char16_t* text) const;

    const char16_t* m_text = nullptr;
    const char16_t* m_cursor = nullptr;
    bool m_skipWhite = false;
    int32_t m_swfVersion = 0;
    bool m_useCodepage = false;
};

} // namespace vello
