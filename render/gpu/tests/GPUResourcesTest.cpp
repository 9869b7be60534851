// Vertex buffers and their name pool, and gradient ramps with their cache, on the GL test
// context: the texels of a ramp, sharing, registration, rebuilding after a release and
// the probing of the 512 slots.
#include "render/gpu/GradientRamp.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/VertexData.h"

#include "render/gpu/tests/RenderInterfaceFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace render {
namespace {

using Texel = std::array<uint8_t, 4>;

GPUGradient twoStops(uint32_t hash = 0)
{
    GPUGradient g;
    g.stopCount = 2;
    g.ratios[0] = 0;
    g.ratios[1] = 255;
    g.colors[0] = 0xFF000000;
    g.colors[1] = 0xFFFFFFFF;
    g.hash = hash;
    return g;
}

class GPUResourcesTest : public test::RenderInterfaceFixture {
protected:
    std::vector<uint8_t> texels(const GLGPUGradientRamp& ramp) const
    {
        std::vector<uint8_t> out(GLGPUGradientRamp::kWidth * 4);
        ramp.buildTexels(out.data());
        return out;
    }
    static Texel texel(const std::vector<uint8_t>& t, size_t i)
    {
        return {t[4 * i], t[4 * i + 1], t[4 * i + 2], t[4 * i + 3]};
    }
};

TEST_F(GPUResourcesTest, VertexDataFillsBuffersAndRecyclesNames)
{
    auto vertices = m_rendering->createVertexData();
    const float positions[6] = {0, 0, 1, 0, 0, 1};
    vertices->setVertices(2, 3, positions);
    EXPECT_EQ(vertices->getCount(), 3);
    EXPECT_EQ(vertices->getComponents(), 2);
    EXPECT_EQ(vertices->kind(), Opengles2VertexData::kVertices);
    const uint16_t indices[3] = {0, 1, 2};
    auto elements = m_rendering->createVertexData();
    elements->setIndices(3, indices);
    EXPECT_EQ(elements->getComponents(), 1);
    elements->bindBuffer();
    GLint bound = 0;
    gl().GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), elements->buffer());
    GLint size = 0;
    gl().GetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 6);
    elements->unbindBuffer();

    const GLuint name = vertices->buffer();
    EXPECT_NE(name, 0u);
    vertices.reset();
    EXPECT_EQ(m_rendering->bufferNames(), std::vector<GLuint>{name});
    auto next = m_rendering->createVertexData();
    EXPECT_EQ(next->buffer(), name) << "the pooled name is reused";
    next.reset();
    elements.reset();
    EXPECT_EQ(m_rendering->bufferNames().size(), 2u);

    m_log->start();
    m_rendering->releaseResources();
    m_log->stop();
    EXPECT_EQ(m_log->count("DeleteBuffers"), 1u);
    EXPECT_TRUE(m_rendering->bufferNames().empty());
    EXPECT_FALSE(gl().IsBuffer(name));
}

TEST_F(GPUResourcesTest, RampTexelsInterpolateAndPremultiply)
{
    GPUGradient one;
    one.stopCount = 1;
    one.ratios[0] = 100;
    one.colors[0] = 0x80FF0000;
    const std::vector<uint8_t> single = texels(*m_rendering->getGradientRamp(one, nullptr));
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(texel(single, i), Texel({127, 0, 0, 128})) << i;

    const std::vector<uint8_t> ramp = texels(*m_rendering->getGradientRamp(twoStops(), nullptr));
    EXPECT_EQ(texel(ramp, 0), Texel({0, 0, 0, 255}));
    EXPECT_EQ(texel(ramp, 1), Texel({0, 0, 0, 255}));
    EXPECT_EQ(texel(ramp, 128), Texel({127, 127, 127, 255}));
    EXPECT_EQ(texel(ramp, 255), Texel({254, 254, 254, 255}));

    // A transform halving alpha and adding to red.
    ColorTransform t;
    t.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
    t.alphaMultiplier = 128;
    t.redOffset = 10;
    const std::vector<uint8_t> transformed = texels(*m_rendering->getGradientRamp(twoStops(), &t));
    EXPECT_EQ(texel(transformed, 0), Texel({4, 0, 0, 127}));
}

TEST_F(GPUResourcesTest, RampsAreSharedRegisteredOnceAndRebuiltAfterRelease)
{
    GPUGradient pad = twoStops(7);
    GPUGradient repeat = pad;
    repeat.spreadMode = 2;
    GLGPUGradientRamp* ramp = m_rendering->getGradientRamp(pad, nullptr);
    EXPECT_EQ(m_rendering->getGradientRamp(repeat, nullptr), ramp) << "spread mode is applied when drawing";
    ColorTransform identity;
    EXPECT_EQ(m_rendering->getGradientRamp(pad, &identity), ramp);

    ASSERT_TRUE(ramp->bindTexture(m_rendering.get(), 0, 0));
    ASSERT_TRUE(ramp->bindTexture(m_rendering.get(), 0, 0));
    EXPECT_EQ(m_rendering->registeredTextures(), std::vector<IGPUTextureInterface*>{ramp});
    const std::vector<uint8_t> uploaded = readTexture(ramp->rep()->name(), 256, 1);
    EXPECT_EQ(uploaded, texels(*ramp));

    m_rendering->releaseResources();
    EXPECT_FALSE(ramp->rep()->hasTexture());
    m_log->start();
    ASSERT_TRUE(ramp->bindTexture(m_rendering.get(), 0, 0));
    m_log->stop();
    EXPECT_EQ(m_log->count("TexImage2D"), 1u);
    EXPECT_EQ(m_log->count("TexSubImage2D"), 1u);
}

TEST_F(GPUResourcesTest, RampCacheProbesRunsAndReusesTheirEnds)
{
    // Ramps of one home slot form a run, most recently used first.
    std::vector<GLGPUGradientRamp*> ramps;
    for (uint32_t i = 0; i < 3; ++i) {
        GPUGradient g = twoStops(5);
        g.colors[1] = 0xFF000000 | i;
        ramps.push_back(m_rendering->getGradientRamp(g, nullptr));
    }
    const GradientRampCache& cache = m_rendering->gradientRamps();
    EXPECT_EQ(cache.slot(5), ramps[2]);
    EXPECT_EQ(cache.slot(6), ramps[1]);
    EXPECT_EQ(cache.slot(7), ramps[0]);
    GPUGradient first = twoStops(5);
    first.colors[1] = 0xFF000000;
    EXPECT_EQ(m_rendering->getGradientRamp(first, nullptr), ramps[0]);
    EXPECT_EQ(cache.slot(5), ramps[0]) << "found and moved to the home slot";

    // A foreign ramp after the run: the run's last ramp is reloaded.
    m_rendering->getGradientRamp(twoStops(8), nullptr);
    GPUGradient fourth = twoStops(5);
    fourth.colors[1] = 0xFF0000FF;
    GLGPUGradientRamp* reused = m_rendering->getGradientRamp(fourth, nullptr);
    EXPECT_EQ(reused, ramps[1]) << "the least recently used of the run";
    EXPECT_TRUE(reused->matches(fourth, ColorTransform()));
    EXPECT_EQ(cache.slot(5), reused);
}

TEST_F(GPUResourcesTest, FullyProbedCacheReusesTheHomeSlot)
{
    for (uint32_t i = 0; i < GradientRampCache::kSlots; ++i) {
        GPUGradient g = twoStops(0);
        g.colors[1] = 0xFF000000 | i;
        m_rendering->getGradientRamp(g, nullptr);
    }
    const GLGPUGradientRamp* home = m_rendering->gradientRamps().slot(0);
    GPUGradient another = twoStops(0);
    another.colors[0] = 0xFF123456;
    EXPECT_EQ(m_rendering->getGradientRamp(another, nullptr), home);
    EXPECT_TRUE(home->matches(another, ColorTransform()));
}

} // namespace
} // namespace render
