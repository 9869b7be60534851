#include "render/gpu/GPUStyles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace render {

namespace {

constexpr float kFixedOne = 1.0f / 65536.0f;

int32_t ratioFixed(float ratio) { return int32_t(ratio * 65536.0f); }

int32_t lerpWord(int32_t start, int32_t end, int32_t r)
{
    return start + int32_t((int64_t(end - start) * r + 0x8000) >> 16);
}

} // namespace

GPUMatrix GPUMatrix::fromMATRIX(const MATRIX& m)
{
    GPUMatrix out;
    if (matrixIsFloat(m)) {
        out.a = m._fp.a;
        out.b = m._fp.b;
        out.c = m._fp.c;
        out.d = m._fp.d;
    } else {
        out.a = float(m._fixed.a) * kFixedOne;
        out.b = float(m._fixed.b) * kFixedOne;
        out.c = float(m._fixed.c) * kFixedOne;
        out.d = float(m._fixed.d) * kFixedOne;
    }
    out.tx = float(m.tx);
    out.ty = float(m.ty);
    return out;
}

void GPUMatrix::invert()
{
    if (b != 0 || c != 0) {
        const float det = a * d - b * c;
        if (det == 0) {
            *this = identity();
            return;
        }
        const float i = 1.0f / det;
        GPUMatrix inverse;
        inverse.a = d * i;
        inverse.d = a * i;
        inverse.b = -b * i;
        inverse.c = -c * i;
        inverse.tx = -(inverse.a * tx + inverse.c * ty);
        inverse.ty = -(inverse.b * tx + inverse.d * ty);
        *this = inverse;
        return;
    }
    if (a == 0 || d == 0) {
        *this = identity();
        return;
    }
    a = 1.0f / a;
    d = 1.0f / d;
    tx = -a * tx;
    ty = -d * ty;
}

GPUFixedMatrix matrixToFixed(const MATRIX& m)
{
    if (!matrixIsFloat(m))
        return {m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d, m.tx, m.ty};
    const auto fixed = [](float value) { return int32_t(double(value) * 65536.0); };
    return {fixed(m._fp.a), fixed(m._fp.b), fixed(m._fp.c), fixed(m._fp.d), m.tx, m.ty};
}

uint32_t lerpColor(uint32_t start, uint32_t end, int32_t r)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t s = int32_t((start >> shift) & 0xFF);
        const int32_t e = int32_t((end >> shift) & 0xFF);
        const int32_t value = s + ((r * (e - s) + 32768) >> 16);
        out |= (uint32_t(value) & 0xFF) << shift;
    }
    return out;
}

GPUFixedMatrix lerpMatrix(const GPUFixedMatrix& start, const GPUFixedMatrix& end, int32_t r)
{
    return {lerpWord(start.a, end.a, r),   lerpWord(start.b, end.b, r),   lerpWord(start.c, end.c, r),
            lerpWord(start.d, end.d, r),   lerpWord(start.tx, end.tx, r), lerpWord(start.ty, end.ty, r)};
}

// ---- Fills ------------------------------------------------------------------------------

void GPUSolidFillStyle::setColor(uint32_t argb)
{
    color = argb;
    translucent = (argb >> 24) != 0xFF;
}

void GPUBitmapFillStyle::setMatrix(const GPUFixedMatrix& m)
{
    matrix = {float(m.a) * kFixedOne, float(m.b) * kFixedOne, float(m.c) * kFixedOne,
              float(m.d) * kFixedOne, float(m.tx),            float(m.ty)};
    hasTextureMatrix = false;
    textureMatrixCached = false;
}

void GPUBitmapFillStyle::setMatrixFloat(const GPUMatrix& m)
{
    matrix = m;
    hasTextureMatrix = false;
    textureMatrixCached = false;
}

void GPUBitmapFillStyle::setTextureMatrix(const float values[16])
{
    std::memcpy(textureMatrix, values, sizeof textureMatrix);
    hasTextureMatrix = true;
    textureMatrixCached = false;
}

void GPUBitmapFillStyle::cacheTextureMatrix(const float values[16]) const
{
    std::memcpy(textureMatrix, values, sizeof textureMatrix);
    textureMatrixCached = true;
}

GPUGradientFillStyle::GPUGradientFillStyle(int32_t type) : GPUFillStyle(kGradient)
{
    gradientType = type;
    rehash();
}

void GPUGradientFillStyle::setStops(int32_t count, const uint32_t* stopColors, const uint8_t* stopRatios)
{
    const int32_t n = std::clamp(count, 0, int32_t(kMaxStops));
    translucent = false;
    for (int32_t i = 0; i < n; ++i) {
        colors[i] = stopColors[i];
        ratios[i] = stopRatios[i];
        translucent |= (stopColors[i] >> 24) != 0xFF;
    }
    stopCount = n;
    rehash();
}

void GPUGradientFillStyle::setSpreadMode(int32_t mode)
{
    spreadMode = mode;
    rehash();
}

void GPUGradientFillStyle::setInterpolation(bool linear)
{
    linearRGB = linear;
    rehash();
}

void GPUGradientFillStyle::setFocalPoint(float focal) { focalPoint = std::clamp(focal, -kFocalLimit, kFocalLimit); }

void GPUGradientFillStyle::setGradientMatrix(const GPUFixedMatrix& m)
{
    // Shifting left by 7 then dividing by 256 halves the 16.16 value read as an integer.
    const int shift = gradientType == 0 ? 7 : 6;
    const auto scaled = [shift](int32_t value) { return float(int32_t(uint32_t(value) << shift)) / 256.0f; };
    matrix.a = scaled(m.a);
    matrix.b = scaled(m.b);
    matrix.c = scaled(m.c);
    matrix.d = scaled(m.d);
    if (gradientType == 0) {
        matrix.tx = float(m.tx - ((m.a + m.c) >> 2));
        matrix.ty = float(m.ty - ((m.b + m.d) >> 2));
    } else {
        matrix.tx = float(m.tx);
        matrix.ty = float(m.ty);
    }
}

void GPUGradientFillStyle::rehash()
{
    uint32_t h = (uint32_t(linearRGB) << 6) ^ (uint32_t(gradientType) << 4) ^ uint32_t(stopCount);
    for (int32_t i = 0; i < stopCount; ++i)
        h ^= std::rotr(colors[i], i);
    h ^= h >> 16;
    h ^= (h >> 8) & 0xFF;
    hash = h;
}

// ---- Morph forms ------------------------------------------------------------------------

void GPUSolidMorphFillStyle::setMorphRatio(float ratio)
{
    setColor(lerpColor(startColor, endColor, int32_t(std::lround(ratio * 65536.0f))));
}

void GPUBitmapMorphFillStyle::setMorphRatio(float ratio)
{
    setMatrix(lerpMatrix(startMatrix, endMatrix, ratioFixed(ratio)));
}

void GPUGradientMorphFillStyle::setMorphStops(int32_t count, const uint32_t* fromColors, const uint8_t* fromRatios,
                                              const uint32_t* toColors, const uint8_t* toRatios)
{
    morphStopCount = std::clamp(count, 0, int32_t(kMaxStops));
    std::copy_n(fromColors, morphStopCount, startColors);
    std::copy_n(fromRatios, morphStopCount, startRatios);
    std::copy_n(toColors, morphStopCount, endColors);
    std::copy_n(toRatios, morphStopCount, endRatios);
}

void GPUGradientMorphFillStyle::setMorphRatio(float ratio)
{
    if (ratio == lastRatio)
        return;
    const int32_t r = ratioFixed(ratio);
    translucent = false;
    for (int32_t i = 0; i < morphStopCount; ++i) {
        ratios[i] = uint8_t(startRatios[i] + (((endRatios[i] - startRatios[i]) * r + 32768) >> 16));
        colors[i] = lerpColor(startColors[i], endColors[i], r);
        translucent |= (colors[i] >> 24) != 0xFF;
    }
    stopCount = morphStopCount;
    rehash();
    lastRatio = ratio;
    setGradientMatrix(lerpMatrix(startMatrix, endMatrix, r));
}

void GPUMorphStrokeStyle::setMorphRatio(float ratio)
{
    const int32_t r = ratioFixed(ratio);
    setWidth(uint16_t(lerpWord(startWidth, endWidth, r)));
    if (fill)
        fill->setMorphRatio(ratio);
}

} // namespace render
