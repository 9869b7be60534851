// The paint matrix of a bitmap fill: from device (grid) coordinates back into the
// fill's own space, the inverse of the fill matrix followed by the object's matrix and a
// scale of 1 / level. Movies with the SWF 8 feature set get it from float arithmetic,
// older ones from the 16.16 path they were drawn with.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace render {

// `form` is the matrix form of the player in force (kFloat with the SWF 8 features).
// Answers true when the float path made `out`, false for the 16.16 path. A fill that
// cannot be inverted on the float path gives the identity.
bool computeFillMatrix(const MATRIX& object, const MATRIX& fill, int32_t level, MATRIX* out, MatrixForm form);

// The form word of a fill's inverse once it is ready for the span painters (16.16).
inline constexpr uint32_t kPreparedMatrixForm = 2;

// A fill's inverse brought to the painters' form: float coefficients to 16.16 (rounded
// half away from zero, saturated), the form word kPreparedMatrixForm.
void prepareFillInverse(MATRIX* inverse);

// The inverse of a float fill matrix whose translations carry 16 fraction bits, the
// identity when it has none. Not `matrixInvert`, whose results differ: this one divides
// in double precision (the translations are wider than a float's 24 bits), takes the
// translation as -tx / a rather than a float product, rounds it half away from zero
// rather than to even, saturates it rather than wrapping, and inverts denormal or tiny
// coefficients that the float determinant treats as singular.
void invertFillMatrixFloat(const MATRIX& m, MATRIX* out);

} // namespace render
