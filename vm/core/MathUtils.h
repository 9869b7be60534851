// Number formatting and parsing, and the number helpers of the virtual machine.
//
// The conversions work on plain character data: the formatters write into a
// `NumberText` on the caller's stack and the parsers read a span of 8-bit or 16-bit
// code units, so the String forms are thin layers over them. All results are exact:
// the ordinary form writes the shortest digits that read back as the same double,
// the fixed, precision and exponential forms round the exact value half up, and the
// parsers round to the nearest double. The digits and the decimal reading come from
// the standard library's `std::to_chars` and `std::from_chars`, with our own exact
// big-natural arithmetic where the library would answer otherwise (a tie, a value out
// of the double range); the `...Exact` forms use only the latter, as the reference.
#pragma once

#include "vm/core/NumberText.h"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <span>

namespace Gelmo {
class GC;
}

namespace ovrik {

class String;

template <typename Unit>
concept TextCodeUnit = std::same_as<Unit, char> || std::same_as<Unit, uint8_t> || std::same_as<Unit, char16_t>;

class MathUtils {
public:
    // The modes of convertDoubleToText, as Number's DTOSTR_ constants name them.
    enum DoubleToStringMode : int32_t {
        DTOSTR_NORMAL = 0,      // shortest digits, plain or exponential by size
        DTOSTR_FIXED = 1,       // `precision` digits after the point (toFixed)
        DTOSTR_PRECISION = 2,   // `precision` significant digits (toPrecision)
        DTOSTR_EXPONENTIAL = 3, // `precision` digits after the mantissa's point (toExponential)
    };
    // The precision ranges the callers enforce before converting.
    static constexpr int32_t kMaxFixedPrecision = 20;     // fixed and exponential: 0 to 20
    static constexpr int32_t kMinSignificantPrecision = 1; // precision mode: 1 to 21
    static constexpr int32_t kMaxSignificantPrecision = 21;
    static constexpr int32_t kMinRadix = 2;
    static constexpr int32_t kMaxRadix = 36;

    // The text of a double: "NaN", "Infinity" and "-Infinity" in every mode; in the
    // ordinary mode an integral value in the int range (negative zero included) as a
    // plain integer, other values as their shortest digits.
    static void convertDoubleToText(double value, DoubleToStringMode mode, int32_t precision, NumberText& out);
    static void convertDoubleToTextExact(double value, DoubleToStringMode mode, int32_t precision, NumberText& out);
    // The integral part of a finite double in a radix from 2 to 36; false (and no
    // text) for any other radix.
    static bool convertDoubleToTextRadix(double value, int32_t radix, NumberText& out);

    // A decimal number (optional sign, digits with an optional point, an optional
    // exponent) or "Infinity", after optional white space. Lenient: the number may be
    // followed by anything. Strict: only white space may follow, and a text of white
    // space alone reads as 0. False, with `out` untouched, when no number is there.
    template <TextCodeUnit Unit>
    static bool convertTextToDouble(std::span<const Unit> text, double& out, bool strict);
    template <TextCodeUnit Unit>
    static bool convertTextToDoubleExact(std::span<const Unit> text, double& out, bool strict);

    // An integer in a radix from 2 to 36, after optional white space and one sign.
    // Radix 0 reads a "0x" or "0X" prefix as hexadecimal and anything else as
    // decimal; radix 16 also accepts the prefix. Lenient: stops at the first unit that
    // is no digit. Strict: only white space may follow the digits. NaN when no digit
    // is read, in strict mode when anything else follows, or for any other radix.
    template <TextCodeUnit Unit>
    static double parseIntText(std::span<const Unit> text, int32_t radix, bool strict);

    // The String forms of the conversions above. The radix form answers null for a
    // radix outside 2 to 36.
    static String* convertDoubleToString(Gelmo::GC* gc, double value, DoubleToStringMode mode = DTOSTR_NORMAL,
                                         int32_t precision = 15);
    static String* convertDoubleToStringRadix(Gelmo::GC* gc, double value, int32_t radix);
    static bool convertStringToDouble(const String* s, double& out, bool strict = false);
    static double parseInt(const String* s, int32_t radix, bool strict = false);

    // Math.pow: a NaN exponent gives NaN and a zero exponent 1 before anything else;
    // an int exponent is applied by repeated squaring; the other special bases and
    // exponents follow the language (pow(1, Infinity) is NaN, a negative base with a
    // fractional exponent NaN); everything else is the C library's pow.
    static double pow(double x, double y);

    static bool isNaN(double value) { return std::isnan(value); }
    static bool isInfinite(double value) { return std::isinf(value); }
    // Truncation toward zero.
    static double toInteger(double value) { return std::trunc(value); }
};

} // namespace ovrik
