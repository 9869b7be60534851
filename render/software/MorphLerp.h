// The in-between versions of a morph shape's colours, bounds and fill matrices. The
// ratio is a 16.16 fraction: 0 is the start, 0x10000 the end.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace render {

// Four byte channels, each interpolated alike; a ratio outside (0, 0x10000) gives an
// end colour unchanged.
void lerpRGBA(const uint8_t (&start)[4], const uint8_t (&end)[4], int32_t ratio, uint8_t (&out)[4]);
// Four 16-bit channels; the ratio is not clamped (it extrapolates).
void lerpColor16(const uint16_t (&start)[4], const uint16_t (&end)[4], int32_t ratio, uint16_t (&out)[4]);
// Every edge as a number: no clamping, no empty-marker test.
void lerpRect(const SRECT& start, const SRECT& end, int32_t ratio, SRECT* out);
// A morph's bounds at a placement ratio of 0 to 65535: the ratio's own scale, whose top
// is the end shape itself (lerpRect's 0x10000), not one step short of it.
void morphRect(const SRECT& start, const SRECT& end, int32_t ratio, SRECT* out);
// Both inputs are converted in place to the wanted form first.
void lerpMatrix(MATRIX* start, MATRIX* end, int32_t ratio, MATRIX* out, MatrixForm form);

} // namespace render
