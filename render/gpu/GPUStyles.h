// What a GPU shape paints with: fill styles (one colour, a bitmap through a matrix, a
// gradient of up to 16 stops through a matrix) and stroke styles (a width, caps, a join
// and a miter limit over a fill of their own), with morph forms that compute their state
// from a morph ratio, and the float matrix of the GPU path.
//
// The setters never fail: out-of-range values are clamped where a limit exists and are
// otherwise kept as given.
#pragma once

#include "render/gpu/GradientRamp.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {

class IGPUTextureInterface;

// A matrix in 16.16 fixed form: a to d 16.16, tx and ty twips.
struct GPUFixedMatrix {
    int32_t a = 0x10000;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0x10000;
    int32_t tx = 0;
    int32_t ty = 0;
};

// (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct GPUMatrix {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float tx = 0;
    float ty = 0;

    static GPUMatrix fromMATRIX(const MATRIX& m);
    static GPUMatrix identity() { return GPUMatrix{}; }
    // In place; a singular matrix becomes the identity.
    void invert();
};

// The fixed form of either form: a float coefficient truncates value x 65536.
GPUFixedMatrix matrixToFixed(const MATRIX& m);
// Each channel s + ((r (e - s) + 32768) >> 16), r a 16.16 ratio from 0 to 65536.
uint32_t lerpColor(uint32_t start, uint32_t end, int32_t r);
// Each word s + (e - s) r / 65536, rounded half up.
GPUFixedMatrix lerpMatrix(const GPUFixedMatrix& start, const GPUFixedMatrix& end, int32_t r);

class GPUFillStyle {
public:
    enum Kind : int32_t { kSolid = 0, kBitmap = 1, kGradient = 2 };

    virtual ~GPUFillStyle() = default;
    // Morph forms compute their state at `ratio` (normally 0 to 1); the others ignore it.
    virtual void setMorphRatio(float) {}

    // Whether drawing may leave the destination partly visible.
    bool translucent = false;
    Kind kind;

protected:
    explicit GPUFillStyle(Kind fillKind) : kind(fillKind) {}
};

class GPUSolidFillStyle : public GPUFillStyle {
public:
    GPUSolidFillStyle() : GPUFillStyle(kSolid) { setColor(0xFF000000); }
    // Translucent exactly when the alpha byte is not 255.
    void setColor(uint32_t argb);

    uint32_t color = 0xFF000000;
};

class GPUBitmapFillStyle : public GPUFillStyle {
public:
    GPUBitmapFillStyle() : GPUFillStyle(kBitmap) {}
    // Both forget a texture matrix given or cached.
    void setMatrix(const GPUFixedMatrix& m);
    void setMatrixFloat(const GPUMatrix& m);
    // Used unchanged from now on.
    void setTextureMatrix(const float values[16]);
    // The render interface's derivation of `matrix`, kept until the matrix changes: a
    // cache, so a const fill keeps it too.
    void cacheTextureMatrix(const float values[16]) const;

    IGPUTextureInterface* bitmap = nullptr;
    bool repeat = false;
    bool smooth = false;
    bool hasTextureMatrix = false;
    mutable bool textureMatrixCached = false;
    // The vertices carry their own texture coordinates.
    bool perVertexUV = false;
    // Bitmap pixels to shape twips.
    GPUMatrix matrix;
    mutable float textureMatrix[16] = {};
};

// The gradient fields are those of `GPUGradient`, which the ramp cache reads.
class GPUGradientFillStyle : public GPUFillStyle, public GPUGradient {
public:
    static constexpr float kFocalLimit = 0.9765625f;

    // 0 linear, 1 radial, 2 focal radial.
    explicit GPUGradientFillStyle(int32_t type);
    // Keeps the first 16 stops.
    void setStops(int32_t count, const uint32_t* stopColors, const uint8_t* stopRatios);
    void setSpreadMode(int32_t mode);
    void setInterpolation(bool linear);
    // Clamped to +-kFocalLimit.
    void setFocalPoint(float focal);
    // The SWF gradient square (-16384 to 16384) onto the shader's unit range: 0 to 1 along
    // a linear gradient, -1 to 1 from the centre of a radial one.
    void setGradientMatrix(const GPUFixedMatrix& m);
    void rehash();

    // Gradient space to shape space.
    GPUMatrix matrix;
};

class GPUSolidMorphFillStyle final : public GPUSolidFillStyle {
public:
    // Rounds ratio x 65536 to the nearest integer.
    void setMorphRatio(float ratio) override;

    uint32_t startColor = 0xFF000000;
    uint32_t endColor = 0xFF000000;
};

class GPUBitmapMorphFillStyle final : public GPUBitmapFillStyle {
public:
    void setMorphRatio(float ratio) override;

    GPUFixedMatrix startMatrix;
    GPUFixedMatrix endMatrix;
};

class GPUGradientMorphFillStyle final : public GPUGradientFillStyle {
public:
    using GPUGradientFillStyle::GPUGradientFillStyle;
    // Nothing happens for the ratio of the last call (a new style's is -1).
    void setMorphRatio(float ratio) override;
    void setMorphStops(int32_t count, const uint32_t* fromColors, const uint8_t* fromRatios, const uint32_t* toColors,
                       const uint8_t* toRatios);

    int32_t morphStopCount = 0;
    uint32_t startColors[kMaxStops] = {};
    uint32_t endColors[kMaxStops] = {};
    uint8_t startRatios[kMaxStops] = {};
    uint8_t endRatios[kMaxStops] = {};
    GPUFixedMatrix startMatrix;
    GPUFixedMatrix endMatrix;
    float lastRatio = -1.0f;
};

class GPUStrokeStyle {
public:
    virtual ~GPUStrokeStyle() = default;
    virtual void setMorphRatio(float) {}

    void setFill(std::unique_ptr<GPUFillStyle> paint) { fill = std::move(paint); }
    void setWidth(uint16_t twips) { width = float(twips); }
    // 8.8 fixed; below 1.0 counts as 1.0.
    void setMiterLimit(uint16_t limit) { miterLimit = limit < 256 ? 1.0f : float(limit) / 256.0f; }

    std::unique_ptr<GPUFillStyle> fill;
    float width = 0;
    float miterLimit = 4.0f;
    // 0 round, 1 none, 2 square.
    int32_t startCap = 0;
    int32_t endCap = 0;
    // 0 round, 1 bevel, 2 miter.
    int32_t join = 0;
    // Bit 2: the width does not scale horizontally; bit 1: vertically.
    uint32_t noScaleFlags = 0;
};

class GPUMorphStrokeStyle final : public GPUStrokeStyle {
public:
    // The width at the ratio, then the fill's state.
    void setMorphRatio(float ratio) override;

    uint16_t startWidth = 1;
    uint16_t endWidth = 1;
};

} // namespace render
