// The pull tokenizer of XML text.
//
// Each `getNext` yields the next token of the source (a start or end tag with its
// attributes, text, a CDATA section, a comment, a processing instruction, a DOCTYPE
// declaration or the XML declaration) or a status: the end of the input, or the kind of
// construct that is not terminated or malformed. The tokenizer raises nothing; its users
// (the XML class, the player's XML documents) turn statuses into errors. It reads 8-bit
// and 16-bit Strings alike, by code unit, and every read stays inside the source: the
// text comes from movies, the network and files.
//
// Whitespace is exactly the units 9, 10, 13 and 32.
#pragma once

#include "vm/core/ListImpl.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class String;

struct XMLToken {
    // The token types.
    enum Type : int32_t {
        kNone = 0,
        // A start or end tag; the text is the name as written, interned, with "/" first
        // for an end tag.
        kTag = 1,
        // Text with its references decoded.
        kText = 3,
        // The content of a CDATA section, raw.
        kCDATA = 4,
        // The content between "<?" and "?>", raw.
        kProcessingInstruction = 7,
        // The content between "<!--" and "-->", raw.
        kComment = 8,
        // The whole declaration from "<" to its closing ">".
        kDoctype = 10,
        // The content between "<?" and "?>" of an XML declaration, raw.
        kXMLDeclaration = 13,
    };

    explicit XMLToken(Gelmo::GC* gc)
        : attributes(gc, 0)
    {
    }

    String* text = nullptr;
    int32_t type = kNone;
    // A start tag closed by "/>".
    bool empty = false;
    // Names (interned) and values, alternately, in source order.
    RCList<String> attributes;
};

class XMLTokenizer {
public:
    // The statuses of getNext.
    enum Status : int32_t {
        kToken = 0,
        kEnd = -1,
        kUnterminatedCDATA = -2,
        kUnterminatedXMLDeclaration = -3,
        kUnterminatedDoctype = -4,
        kUnterminatedComment = -5,
        kMalformedElement = -6,
        kUnterminatedAttribute = -8,
        kUnterminatedProcessingInstruction = -11,
    };

    // A tokenizer at the start of `source`. Unless the calling code's compatibility
    // switches keep the whole text (CompatibilityFlag::XMLTokenizer), the source ends at
    // its first U+0000.
    XMLTokenizer(AvmCore* core, String* source);

    // Back to the start, with whitespace before tokens skipped or not.
    void restart(bool skipWhite)
    {
        position = 0;
        ignoreWhite = skipWhite;
    }

    // Clears `token` and reads the next token into it; one of the statuses.
    int32_t getNext(XMLToken& token);

    // The attribute pair at `index` of `token`, and `index` moved past it; false when
    // there is none.
    static bool nextAttribute(const XMLToken& token, uint32_t& index, String*& name, String*& value);

    // The units [start, end) of the source with character and entity references
    // decoded; interned when asked.
    String* decodeText(int32_t start, int32_t end, bool intern);

    AvmCore* core;
    String* source;
    int32_t position = 0;
    // Whitespace before a token is skipped, and a whitespace-only rest ends the input.
    bool ignoreWhite = false;
    // With ignoreWhite, text tokens lose leading and trailing whitespace.
    bool trimText = false;

private:
    int32_t readMarkup(XMLToken& token);
    int32_t readTag(XMLToken& token);
    // A construct that ends at the first `terminator` from `searchFrom`: its content from
    // `contentStart` as a token of `type`; `unterminated` when the terminator is missing.
    int32_t readDelimited(XMLToken& token, int32_t contentStart, int32_t searchFrom, const char* terminator,
                          int32_t type, int32_t unterminated);
};

} // namespace ovrik
