// XML text and the older engine's node tree: parsing text into a document, decoding the
// entity references of text values, escaping markup characters and serialising nodes
// and documents.
//
// Parsing never fails loudly: it stops at the first bad token, keeps what it built and
// leaves its code in the document's status:
//
//     0  the whole text was read and every element closed
//    -2  unterminated CDATA          -6  malformed element
//    -3  unterminated XML declaration -7  out of memory
//    -4  unterminated DOCTYPE        -8  unterminated attribute value
//    -5  unterminated comment        -9  an element never closed, or an end tag for the
//                                        parent of the open element
//   -10  an end tag that matches neither the open element nor its parent
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class StringRep16;
class XMLDoc;
class XMLNode;

struct XMLStatus {
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kUnterminatedElement = -9;
    static constexpr int32_t kElementNeverBegun = -10;
};

// Replaces the document's content with the tree of `text` (null: the empty text).
void parseXML(XMLDoc& document, StringRep16* text);

// The value with its references decoded: the five names of markup, "nbsp", decimal
// "&#n;" and lowercase-hexadecimal "&#xn;" numbers (from SWF 6 under the code-page
// setting a number is a character of the code page); anything else stays as written.
StringRep16* decodeEntities(Script2Host& player, StringRep16* value);

// The text with '"', '&', '\'', '<' and '>' escaped; a text without them itself.
StringRep16* escapeXML(Script2Host& player, StringRep16* text);

// The serialisation of a node; for a document its declarations first.
StringRep16* serializeXML(XMLNode& node);

} // namespace vello
