// Text rules of E4X: XML names and the escaping of element text and attribute values.
//
// They work on plain code units, 8-bit (Latin-1) or 16-bit; the core's String-based
// forms convert a value to its string form and call these.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ovrik {

// Whether a unit may begin an XML name: a letter of the XML recommendation's letter
// classes (base characters and ideographs) or "_".
bool isXMLNameStartUnit(char16_t unit);

// Whether a unit may continue an XML name: letters, digits, combining characters,
// extenders, ".", "-" and "_". The colon is not part of a name here.
bool isXMLNameUnit(char16_t unit);

// Whether a text is a valid XML name (an empty text is not).
bool isXMLName(std::span<const uint8_t> units);
bool isXMLName(std::span<const char16_t> units);

// Appends the escaped form of element text to `out` as UTF-8: "&" "&amp;", "<" "&lt;",
// ">" "&gt;", U+0000 "&#x0;"; other units below 128 as themselves and every unit of 128
// or more as the UTF-8 encoding of that unit alone. With `trim`, leading and trailing
// tabs, line feeds, carriage returns and spaces are dropped first.
void escapeElementValue(std::span<const uint8_t> units, bool trim, std::string& out);
void escapeElementValue(std::span<const char16_t> units, bool trim, std::string& out);

// Appends the escaped form of an attribute value to `out`: as element text, but ">"
// stays and tab, line feed, carriage return and the quotation mark become "&#x9;",
// "&#xA;", "&#xD;" and "&quot;". Nothing is trimmed.
void escapeAttributeValue(std::span<const uint8_t> units, std::string& out);
void escapeAttributeValue(std::span<const char16_t> units, std::string& out);

} // namespace ovrik
