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

// `v` rounded down, and up, to a multiple of `step` (above 0).
inline int32_t floorTo(int32_t v, int32_t step)
{
    return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
}

inline int32_t ceilTo(int32_t v, int32_t step)
{
    return -floorTo(-v, step);
}

} // namespace vello::detail
