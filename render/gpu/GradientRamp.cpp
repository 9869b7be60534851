#include "render/gpu/GradientRamp.h"

#include "render/gpu/GPURenderInterface.h"
#include "render/software/GradientSpans.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace render {

namespace {

static_assert(sizeof(ColorTransform) == 20, "the transform is compared byte for byte");

struct Channels {
    int32_t c[4] = {}; // red, green, blue, alpha

    bool operator==(const Channels&) const = default;
};

// A stop's colour, in linear light when asked, after the transform.
Channels stopColor(uint32_t argb, bool linearRGB, const ColorTransform& t)
{
    Channels out{{int32_t((argb >> 16) & 0xFF), int32_t((argb >> 8) & 0xFF), int32_t(argb & 0xFF),
                  int32_t(argb >> 24)}};
    if (linearRGB) {
        for (int i = 0; i < 3; ++i)
            out.c[i] = srgbToLinear(uint8_t(out.c[i]));
    }
    if (t.flags) {
        const int16_t terms[4][2] = {{t.redMultiplier, t.redOffset},
                                     {t.greenMultiplier, t.greenOffset},
                                     {t.blueMultiplier, t.blueOffset},
                                     {t.alphaMultiplier, t.alphaOffset}};
        for (int i = 0; i < 4; ++i) {
            const int16_t value = int16_t(terms[i][1] + ((terms[i][0] * out.c[i]) >> 8));
            out.c[i] = std::clamp<int32_t>(value, 0, 255);
        }
    }
    return out;
}

} // namespace

GLGPUGradientRamp::GLGPUGradientRamp(const GPUGradient& gradient, const ColorTransform& transform)
    : m_gradient(gradient)
    , m_transform(transform)
{
}

GLGPUGradientRamp::~GLGPUGradientRamp()
{
    m_rep.reset();
    if (m_registeredWith)
        m_registeredWith->unregisterTexture(this);
}

void GLGPUGradientRamp::reload(const GPUGradient& gradient, const ColorTransform& transform)
{
    m_gradient = gradient;
    m_transform = transform;
    dirty = true;
}

bool GLGPUGradientRamp::matches(const GPUGradient& g, const ColorTransform& t) const
{
    const GPUGradient& mine = m_gradient;
    if (mine.stopCount != g.stopCount || mine.gradientType != g.gradientType || mine.linearRGB != g.linearRGB)
        return false;
    const size_t stops = size_t(std::clamp(g.stopCount, 0, GPUGradient::kMaxStops));
    return std::equal(g.ratios, g.ratios + stops, mine.ratios) && std::equal(g.colors, g.colors + stops, mine.colors) &&
           std::memcmp(&m_transform, &t, sizeof t) == 0;
}

void GLGPUGradientRamp::buildTexels(uint8_t* texels) const
{
    const GPUGradient& g = m_gradient;
    const int32_t stops = std::clamp(g.stopCount, 0, GPUGradient::kMaxStops);
    const auto color = [&](int32_t j) { return stopColor(g.colors[j], g.linearRGB, m_transform); };
    Channels prev = stops ? color(0) : Channels{};
    Channels next = prev;
    int32_t start = 0;
    int32_t end = stops ? g.ratios[0] : 255;
    int32_t j = 1;
    uint32_t e = 0;
    for (int32_t i = 0; i < kWidth; ++i, texels += 4) {
        if (i > end) {
            prev = next;
            const int32_t oldEnd = end;
            if (j < stops) {
                next = color(j);
                end = std::max<int32_t>(g.ratios[j], end);
                ++j;
            } else {
                end = 255;
            }
            start = oldEnd;
            e = prev == next || end == start ? 0 : 65536u / uint32_t(end - start);
        }
        Channels texel = prev;
        if (e) {
            for (int k = 0; k < 4; ++k)
                texel.c[k] = int32_t(
                    (e * (uint32_t(prev.c[k]) * uint32_t(end - i) + uint32_t(next.c[k]) * uint32_t(i - start)) +
                     32768u) >>
                    16);
        }
        if (g.linearRGB) {
            for (int k = 0; k < 3; ++k)
                texel.c[k] = linearToSrgb(uint8_t(texel.c[k]));
        }
        const int32_t a = texel.c[3];
        for (int k = 0; k < 3; ++k)
            texels[k] = uint8_t((texel.c[k] * a) >> 8);
        texels[3] = uint8_t(a);
    }
}

bool GLGPUGradientRamp::bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t)
{
    if (m_registeredWith != renderInterface) {
        m_registeredWith = renderInterface;
        renderInterface->registerTexture(this);
    }
    if (!m_rep)
        m_rep = renderInterface->createTextureRep();
    if (!m_rep)
        return false;
    if (!m_rep->hasTexture()) {
        if (!m_rep->allocate(renderInterface, kWidth, 1, kTextureFormat))
            return false;
        dirty = true;
    }
    if (dirty) {
        uint8_t texels[kWidth * 4];
        buildTexels(texels);
        if (!m_rep->upload(renderInterface, 0, 0, kWidth, 1, texels, kWidth * 4, kTextureFormat, nullptr))
            return false;
        dirty = false;
    }
    return m_rep->bind(renderInterface, unit);
}

void GLGPUGradientRamp::unbindTexture(IGPURenderInterface* renderInterface, int32_t unit)
{
    if (m_rep)
        m_rep->unbind(renderInterface, unit);
}

void GLGPUGradientRamp::releaseTexture(IGPURenderInterface* renderInterface, bool keepName)
{
    if (m_rep)
        m_rep->release(renderInterface, keepName);
}

// ---- The cache ----------------------------------------------------------------------------

uint32_t GradientRampCache::hash(const GPUGradient& gradient, const ColorTransform& t)
{
    if (t.flags == 0)
        return gradient.hash;
    uint32_t w[4];
    std::memcpy(w, &t.alphaMultiplier, sizeof w);
    uint32_t x = (w[2] << 4) ^ (w[1] << 2) ^ w[0] ^ (w[3] << 8);
    x ^= x >> 16;
    return x ^ gradient.hash ^ ((x << 16) >> 24);
}

GLGPUGradientRamp* GradientRampCache::get(const GPUGradient& gradient, const ColorTransform& transform)
{
    const int32_t home = int32_t(hash(gradient, transform) & (kSlots - 1));
    int32_t target = home;
    bool found = false;
    bool empty = false;
    for (int32_t n = 0; n < kSlots; ++n) {
        const int32_t s = (home + n) & (kSlots - 1);
        const GLGPUGradientRamp* ramp = m_slots[s].get();
        if (!ramp || ramp->matches(gradient, transform)) {
            target = s;
            found = ramp != nullptr;
            empty = ramp == nullptr;
            break;
        }
        if (ramp->homeSlot != home) {
            // The end of this run, its least recently used ramp, makes room.
            target = s == home ? home : (s - 1) & (kSlots - 1);
            break;
        }
    }
    if (empty || !m_slots[target])
        m_slots[target] = std::make_unique<GLGPUGradientRamp>(gradient, transform);
    else if (!found)
        m_slots[target]->reload(gradient, transform);
    m_slots[target]->homeSlot = home;
    for (int32_t i = target; i != home; i = (i - 1) & (kSlots - 1))
        std::swap(m_slots[i], m_slots[(i - 1) & (kSlots - 1)]);
    return m_slots[home].get();
}

void GradientRampCache::clear()
{
    for (std::unique_ptr<GLGPUGradientRamp>& ramp : m_slots)
        ramp.reset();
}

} // namespace render
