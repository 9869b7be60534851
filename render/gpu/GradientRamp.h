// Gradient ramps: a 256 × 1 RGBA texture of one gradient's colours after a colour
// transform, premultiplied, which the gradient fill programs and filters sample. The
// render interface keeps them in a 512-slot cache keyed by gradient and transform;
// spread mode and focal point are applied when drawing, so gradients that differ only
// there share a ramp.
#pragma once

#include "render/gpu/GPUTextureInterface.h"
#include "render/gpu/GPUTextureRep.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {

// The gradient part of a gradient fill style.
struct GPUGradient {
    static constexpr int32_t kMaxStops = 16;

    int32_t gradientType = 0;
    int32_t spreadMode = 0;
    bool linearRGB = false;
    float focalPoint = 0;
    int32_t stopCount = 0;
    uint8_t ratios[kMaxStops] = {};
    // 0xAARRGGBB.
    uint32_t colors[kMaxStops] = {};
    // The ramp cache's key, kept by the fill style's setters.
    uint32_t hash = 0;
};

class GLGPUGradientRamp final : public IGPUTextureInterface {
public:
    static constexpr int32_t kWidth = 256;
    // Its texels are bytes R, G, B, A.
    static constexpr int32_t kTextureFormat = 15;

    GLGPUGradientRamp(const GPUGradient& gradient, const ColorTransform& transform);
    // Forgets the GL name and leaves the render interface's registry.
    ~GLGPUGradientRamp() override;
    GLGPUGradientRamp(const GLGPUGradientRamp&) = delete;
    GLGPUGradientRamp& operator=(const GLGPUGradientRamp&) = delete;

    // Registers once, allocates and builds the texels when needed, binds.
    bool bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(IGPURenderInterface* renderInterface, int32_t unit) override;
    void releaseTexture(IGPURenderInterface* renderInterface, bool keepName) override;
    int32_t getTextureWidth() const override { return kWidth; }
    int32_t getTextureHeight() const override { return 1; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return 0; }

    // Another gradient in the same slot: its texels are built on the next bind.
    void reload(const GPUGradient& gradient, const ColorTransform& transform);
    bool matches(const GPUGradient& gradient, const ColorTransform& transform) const;
    // The 256 texels, R, G, B, A each.
    void buildTexels(uint8_t* texels) const;

    const GPUGradient& gradient() const { return m_gradient; }
    const IGPUTextureRepOpengles2* rep() const { return m_rep.get(); }
    IGPURenderInterface* registeredWith() const { return m_registeredWith; }
    int32_t homeSlot = 0;
    bool dirty = true;

private:
    GPUGradient m_gradient;
    ColorTransform m_transform;
    std::unique_ptr<IGPUTextureRepOpengles2> m_rep;
    IGPURenderInterface* m_registeredWith = nullptr;
};

// The 512 slots of the render interface: open addressing with linear probing; each run
// of ramps sharing a home slot is kept most recently used first.
class GradientRampCache {
public:
    static constexpr int32_t kSlots = 512;

    // Never null: when no slot is free, a cached ramp is reloaded.
    GLGPUGradientRamp* get(const GPUGradient& gradient, const ColorTransform& transform);
    void clear();

    static uint32_t hash(const GPUGradient& gradient, const ColorTransform& transform);
    const GLGPUGradientRamp* slot(int32_t index) const { return m_slots[index].get(); }

private:
    std::unique_ptr<GLGPUGradientRamp> m_slots[kSlots];
};

} // namespace render
