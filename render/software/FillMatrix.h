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

} // namespace render
