// The older script engine's number to text: a fixed number of significant digits, its
// own exponent estimate and scaling, and its own switch points between plain and
// exponent notation ("1e+15", "0.00001", "1e-6"). It is not the VM's shortest exact
// formatter: the scaling by powers of ten may lose the last digit (1e300 gives
// "9.99999999999999e+299"), and the digits must be these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vello {

// Room for any text of up to kMaxNumberDigits digits.
inline constexpr size_t kNumberTextUnits = 256;
inline constexpr int kMaxNumberDigits = 200;

// Writes the text of value with `digits` significant digits (1..kMaxNumberDigits) into
// out (kNumberTextUnits units), NUL-terminated. Mode 0 is the only mode.
void numberToText(double value, char16_t* out, int mode, int digits);

// The same with 15 digits as a new heap text (freeCString): the 8-bit strings' number
// conversion.
char* numberToHeapText(double value);

} // namespace vello
