// A shape builder that logs every command it passes on to the GPU path's own builder,
// one line a command ("begin 0 0", "fill1 1 1", "M x y", "L x y", "Q cx cy ax ay", ...).
#pragma once

#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace render::test {

class LoggingShapeBuilder final : public render::IGPUShapeBuilder {
public:
    void beginShape(int32_t fills, int32_t lines) override
    {
        log.push_back("begin " + std::to_string(fills) + " " + std::to_string(lines));
        real.beginShape(fills, lines);
    }
    std::unique_ptr<render::IGPUShape> endShape() override
    {
        log.push_back("end");
        return real.endShape();
    }
    void setFillStyle0(int32_t index, uint8_t evenOdd) override
    {
        log.push_back("fill0 " + std::to_string(index) + " " + std::to_string(evenOdd));
        real.setFillStyle0(index, evenOdd);
    }
    void setFillStyle1(int32_t index, uint8_t evenOdd) override
    {
        log.push_back("fill1 " + std::to_string(index) + " " + std::to_string(evenOdd));
        real.setFillStyle1(index, evenOdd);
    }
    void setLineStyle(int32_t index) override
    {
        log.push_back("line " + std::to_string(index));
        real.setLineStyle(index);
    }
    void moveTo(int32_t x, int32_t y) override
    {
        log.push_back("M " + std::to_string(x) + " " + std::to_string(y));
        real.moveTo(x, y);
    }
    void lineTo(int32_t x, int32_t y) override
    {
        log.push_back("L " + std::to_string(x) + " " + std::to_string(y));
        real.lineTo(x, y);
    }
    void curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) override
    {
        log.push_back("Q " + std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(ax) + " "
                      + std::to_string(ay));
        real.curveTo(cx, cy, ax, ay);
    }
    void setLargeCoordinates(bool on) override { real.setLargeCoordinates(on); }
    void setMaskMode(bool on) override { real.setMaskMode(on); }
    void setFillRuleOverride(bool override, uint8_t evenOdd) override { real.setFillRuleOverride(override, evenOdd); }
    void setStreamingMode(bool on) override { real.setStreamingMode(on); }

    std::vector<std::string> log;
    render::Triangulation::TriangulationShapeBuilder real;
};

} // namespace render::test
