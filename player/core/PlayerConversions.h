// The player's small number and text conversions: integer and number parsing of 8- and
// 16-bit text, integer formatting, the digit stepping and power-of-ten scaling of
// number formatting, boolean words, the name-table hash, variable-path splitting,
// level names and the lead-byte test of double-byte code pages.
//
// Every conversion of a double to a 32-bit integer tests the range first: NaN gives 0,
// and values outside the integer range saturate.
#pragma once

#include <cstdint>

namespace vello {

class VelloString;

// Past tabs, spaces, CRs and LFs.
const char* skipBlanks(const char* text);
const char16_t* skipBlanks(const char16_t* text);
// Past one '+' or '-'; '-' sets negative.
const char* readSign8(const char* text, bool& negative);
const char16_t* readSign16(const char16_t* text, bool& negative);
// 0-9 for digits, 10-35 for letters of either case, else -1. (The hexadecimal value of
// a 16-bit unit is hexDigitValue of CString.h, which takes any unit.)
int digitValue36(char16_t unit);

// Text to a 32-bit integer in radix 2..36 after blanks and one sign; digits accumulate
// wrapping. Without strict the digits stop at the first non-digit; with it any non-digit
// fails. True when a digit was read; out untouched on failure. A null text fails.
bool parseIntRadix(const char* text, int32_t& out, int radix, bool strict);
// The same on 16-bit text.
bool parseIntRadix16(const char16_t* text, int32_t& out, int radix, bool strict);
// Blanks, a sign, digits with an optional fraction and exponent. Fails when no mantissa
// digit was seen, or with strict when anything follows the number.
bool parseNumber(const char* text, double& out, bool strict);

// value x 10^exponent by binary exponentiation (division for a negative exponent).
double powerOfTenScale(int exponent, double value);
// Halves away from zero.
int32_t roundHalfAway(double x);
// Takes the integer part of *x as the digit and leaves (*x - digit) x 10.
int32_t nextDigit(double* x);

// Widens each byte and writes the NUL.
void copy8To16(const char* text, char16_t* out);
// The last position holding a or b, or null.
const char* findLastOf2(char a, char b, const char* text);
const char16_t* findLastOf2_16(char a, char b, const char16_t* text);

// A new heap text (freeCString) in radix 2..36, lower-case digits and a leading '-';
// null for another radix.
char* intToString(int32_t value, int radix);
// NaN and the infinities give 0; others the integer part modulo 2^32.
uint32_t toUint32(double x);

// The text of value in radix 2..36 with its NUL (at most 34 digits and a sign); false
// for another radix.
bool intToText16(int32_t value, char16_t* out, int radix);

// A number (non-strict parse) is true when non-zero; otherwise "true" or "yes" in any
// case.
bool parseBoolText(const char* text);

// h = (h >> 28) ^ (h << 4) ^ unit per unit, the right shift sign-extending.
int32_t nameHash16(const char16_t* text);

// The split point of a variable path: without dot syntax the last ':' or '.'; with it
// the last '.' only when ".scroll" or ".maxscroll" follows (in the root movie's case
// rule), else the last ':'.
const char* findPathSeparator(const char* path, bool dotSyntax, bool caseSensitive);

// Appends "_global" for level 15999, else "_level" and the number.
VelloString& levelName(VelloString& buffer, int level);

// Lead bytes of the double-byte code pages, by kind: 1 (Shift-JIS), 2, 3 and 25.
bool isLeadByte(uint8_t byte, int kind);

} // namespace vello
