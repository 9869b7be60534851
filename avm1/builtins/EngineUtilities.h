// Small routines the older engine's built-in families and the player share: the numeric
// text scanners of number conversion and parseInt, the search for the first button of a
// display subtree, the bits per pixel of the canvas pixel formats and the array of
// numbers made from floats.
#pragma once

#include <cstdint>

namespace vello {

class ObjectHost;
class ScriptAtom;
class SObject;

// `result` becomes a new array of the `count` floats as numbers, in order (the filters'
// matrices); undefined when no array can be made.
void makeNumberArray(ScriptAtom& result, ObjectHost& player, const float* values, int32_t count);

// True when the text, after an optional sign, is "0" followed only by the digits 0 to 7
// ("0" alone counts).
bool isOctalText(const char* text);

// True when the text, after an optional sign, begins with "0x" or "0X".
bool hasHexPrefix(const char* text);

// The integer the text starts with in `radix` (2 to 36, else NaN): leading white space
// and an optional sign skipped, then digits (0-9, then letters of either case) read while
// their value is below the radix. No digit at all gives NaN; a leading "-" negates.
double parseIntegerText(const char* text, int radix);

// The node itself when it is null or shows a button, otherwise the first button of a
// depth-first search over its children in list order; null when there is none.
SObject* firstButtonIn(SObject* node);

// Bits per pixel of the canvas pixel formats 0 to 10; 0 outside them.
int8_t pixelFormatBits(int format);

} // namespace vello
