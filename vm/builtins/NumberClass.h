// The class object of Number: `Number(x)` and `new Number(x)` convert x to a number
// (0 without an argument), and the three private natives the compiled methods of
// Number, int and uint turn numbers into text with.
#pragma once

#include "vm/builtins/CoreClasses.h"

#include <cstdint>

namespace ovrik {

class NumberClass : public RegisteredClass<BuiltinClassId::Number, builtin::slots::Number_class> {
public:
    using RegisteredClass::RegisteredClass;

    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    // `value` in `radix`: the ordinary decimal text for radix 10 and for NaN and the
    // infinities whatever the radix, else the integral part in radix 2 to 36;
    // RangeError 1003 for any other radix.
    String* _numberToString(double value, int32_t radix);
    // `value` in mode 1 (fixed), 2 (precision) or 3 (exponential) with `precision`
    // digits; RangeError 1002 when the precision is out of the mode's range, checked
    // before NaN and the infinities.
    String* _convert(double value, int32_t precision, int32_t mode);
    // The smallest positive double, or the smallest normal one where subnormals
    // compare equal to zero.
    double _minValue();
};

// The decimal text of `value` for an error message argument.
String* intArgumentText(AvmCore* core, int32_t value);

} // namespace ovrik
