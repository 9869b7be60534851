// Geometry helpers private to the stage, bounds and coordinate code of the display list.
#pragma once

#include "render/software/Geometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vello::detail {

// The matrix that maps through `first`, then through `then`. The inputs are copied:
// matrixConcat converts a 16.16 operand in place when the other is float.
inline render::MATRIX concat(const render::MATRIX& first, const render::MATRIX& then)
{
    render::MATRIX a = first;
    render::MATRIX b = then;
    render::MATRIX out;
    render::matrixConcat(&a, &b, &out);
    return out;
}

inline int32_t saturate32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace vello::detail
