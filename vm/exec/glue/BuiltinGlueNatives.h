// The package-level natives of the built-in block that its generated thunks call by
// name: the compatibility query, the number tests and parsers, the XML name test and the
// URI and escape codings.
// Each takes the global object of the calling script first.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {
class ScriptObject;
class String;
} // namespace ovrik

namespace ovrik::glue {

// The code that bugCompat answers about: the vector concat order.
inline constexpr int32_t kConcatOrderBug = 504525;

// Whether the innermost running content code (built-in code is skipped) has the concat
// order switch on; false for any other number.
bool bugCompat(ScriptObject* global, int32_t bug);

// The number tests; an absent argument arrives as NaN (its declared default, undefined).
bool isNaN(ScriptObject* global, double n);
bool isFinite(ScriptObject* global, double n);
// Whether the value's text is an XML name; undefined (an absent argument) and null are not.
bool isXMLName(ScriptObject* global, Atom name);

// The number the text starts with in `radix` (0: decimal, or hexadecimal after "0x");
// a null text reads as "null".
double parseInt(ScriptObject* global, String* text, int32_t radix);
// The decimal number the text starts with, NaN when it starts with none; a null text
// reads as "null".
double parseFloat(ScriptObject* global, String* text);

// Percent-encoding: every unit but letters, digits and "@*_+-./" becomes %XX below 256
// and %uXXXX above; unescape reads both forms back and leaves any other "%" as it is.
String* escape(ScriptObject* global, String* text);
String* unescape(ScriptObject* global, String* text);

// URI encoding as UTF-8 percent escapes. encodeURIComponent leaves letters, digits and
// "-_.!~*'()"; encodeURI also leaves ";/?:@&=+$,#". The decoders read the escapes
// back; decodeURI keeps the escapes of the characters encodeURI leaves (other than the
// letters, digits and marks). A bad escape, a bad UTF-8 sequence or a lone surrogate
// raises URIError 1052 naming the function.
String* encodeURI(ScriptObject* global, String* text);
String* encodeURIComponent(ScriptObject* global, String* text);
String* decodeURI(ScriptObject* global, String* text);
String* decodeURIComponent(ScriptObject* global, String* text);

} // namespace ovrik::glue
