// The class object of Math: it refuses to be called or constructed, carries the state
// of the random-number generator, and holds Math's natives over doubles.
#pragma once

#include "vm/core/ClassClosure.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class MathClass : public ClassClosure {
public:
    // The feedback mask of the generator's shift register.
    static constexpr uint32_t kTapMask = 0x48000000;
    // Stored beside the tap mask whenever the generator is seeded; nothing reads it.
    static constexpr uint32_t kSecondMask = 0x7FFFFFFF;

    // Math has no prototype: nothing constructs it.
    explicit MathClass(VTable* cvtable);

    // TypeError 1075 and 1076.
    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    // The two-argument helpers; which of two zeros wins follows the calling code's
    // compatibility flags.
    double _min(double x, double y);
    double _max(double x, double y);

    double abs(double x);
    double acos(double x);
    double asin(double x);
    double atan(double x);
    double ceil(double x);
    double cos(double x);
    double exp(double x);
    double floor(double x);
    double log(double x);
    double round(double x);
    double sin(double x);
    double sqrt(double x);
    double tan(double x);
    double atan2(double y, double x);
    double pow(double x, double y);
    // A NaN argument is the result at once: later rest arguments are not converted.
    double max(double x, double y, const Atom* rest, uint32_t restCount);
    double min(double x, double y, const Atom* rest, uint32_t restCount);
    // A value in [0, 1) with 31 bits from the generator. Not a security source.
    double random();

    // The generator state; 0 means not seeded yet.
    uint32_t m_seed = 0;
    uint32_t m_tapMask = 0;
    uint32_t m_secondMask = 0;
    builtin::slots::Math_class m_slots;

private:
    void seedFromClock();
};

} // namespace ovrik
