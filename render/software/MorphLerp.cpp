#include "render/software/MorphLerp.h"

namespace render {

void lerpRGBA(const uint8_t (&start)[4], const uint8_t (&end)[4], int32_t ratio, uint8_t (&out)[4])
{
    for (int i = 0; i < 4; ++i) {
        if (ratio <= 0)
            out[i] = start[i];
        else if (ratio >= 0x10000)
            out[i] = end[i];
        else
            out[i] = static_cast<uint8_t>(fixedLerp(start[i], end[i], ratio));
    }
}

void lerpColor16(const uint16_t (&start)[4], const uint16_t (&end)[4], int32_t ratio, uint16_t (&out)[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint16_t>(fixedLerp(start[i], end[i], ratio));
}

void lerpRect(const SRECT& start, const SRECT& end, int32_t ratio, SRECT* out)
{
    *out = SRECT{fixedLerp(start.xmin, end.xmin, ratio), fixedLerp(start.xmax, end.xmax, ratio),
                 fixedLerp(start.ymin, end.ymin, ratio), fixedLerp(start.ymax, end.ymax, ratio)};
}

void morphRect(const SRECT& start, const SRECT& end, int32_t ratio, SRECT* out)
{
    constexpr int32_t kLastRatio = 0xffff;
    if (ratio >= kLastRatio)
        *out = end;
    else if (ratio <= 0)
        *out = start;
    else
        lerpRect(start, end, ratio, out);
}

void lerpMatrix(MATRIX* start, MATRIX* end, int32_t ratio, MATRIX* out, MatrixForm form)
{
    MATRIX result;
    if (form == MatrixForm::kFloat) {
        matrixToFloat(start);
        matrixToFloat(end);
        const float r = static_cast<float>(ratio);
        const auto lerp = [r](float s, float e) { return s + r * (e - s) * (1.0f / 65536.0f); };
        const MATRIX::Float& s = start->_fp;
        const MATRIX::Float& e = end->_fp;
        result._fp = {lerp(s.a, e.a), lerp(s.b, e.b), lerp(s.c, e.c), lerp(s.d, e.d)};
        result.flags = MATRIX::kFloatForm;
    } else {
        matrixToFixed(start);
        matrixToFixed(end);
        const MATRIX::Fixed& s = start->_fixed;
        const MATRIX::Fixed& e = end->_fixed;
        result._fixed = {fixedLerp(s.a, e.a, ratio), fixedLerp(s.b, e.b, ratio), fixedLerp(s.c, e.c, ratio),
                         fixedLerp(s.d, e.d, ratio)};
        result.flags = MATRIX::kFixedForm;
    }
    result.tx = fixedLerp(start->tx, end->tx, ratio);
    result.ty = fixedLerp(start->ty, end->ty, ratio);
    *out = result;
}

} // namespace render
