// Gradient ramps built on request, as the player's cache would, and kept until the
// source goes: for tests and benchmarks that paint gradients without a player's cache.
#pragma once

#include "render/software/RColor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello::test {

class BuiltRamps final : public render::GradientRampSource {
public:
    const uint32_t* acquireRamp(const render::GradientStops& stops, uint8_t flags) override
    {
        m_ramps.push_back(std::make_unique<uint32_t[]>(render::kGradientRampSize));
        render::buildGradientRamp(m_ramps.back().get(), stops, flags);
        return m_ramps.back().get();
    }
    void releaseRamp(const uint32_t*) override {}

private:
    std::vector<std::unique_ptr<uint32_t[]>> m_ramps;
};

} // namespace vello::test
