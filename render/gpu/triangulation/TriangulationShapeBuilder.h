// The shape builder of the GPU path: path commands in, a triangulated shape out. It holds
// back the latest segment so that, when it emits it, it knows whether the segment starts
// or ends its subpath (where the caps go) and can record the join to the next segment
// with both tangent directions. Edges are filed under the fill batches of the current
// left and right fill styles and the record of the current line style; `endShape`
// sweeps every fill batch into trapezoids.
#pragma once

#include "render/gpu/GPUShape.h"
#include "render/gpu/triangulation/TriangulationShape.h"

#include <cstdint>
#include <memory>

namespace render::Triangulation {

class TriangulationShapeBuilder final : public IGPUShapeBuilder {
public:
    // SWF style indexes have at most 16 bits; a line index beyond selects no line, and a
    // style count is taken up to it.
    static constexpr int32_t kMaxStyleIndex = 65535;

    TriangulationShapeBuilder();
    ~TriangulationShapeBuilder() override;

    // A shape left unfinished by an earlier `beginShape` is deleted.
    void beginShape(int32_t fillStyleCount, int32_t lineStyleCount) override;
    // Null without a shape begun, and for a shape of more edges than 16-bit indexes name.
    std::unique_ptr<IGPUShape> endShape() override;
    void setFillStyle0(int32_t index, uint8_t evenOdd) override;
    void setFillStyle1(int32_t index, uint8_t evenOdd) override;
    void setLineStyle(int32_t index) override;
    void moveTo(int32_t x, int32_t y) override;
    void lineTo(int32_t x, int32_t y) override;
    void curveTo(int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY) override;
    // The edges are 32-bit throughout: nothing changes.
    void setLargeCoordinates(bool) override {}
    void setMaskMode(bool on) override { m_maskMode = on; }
    void setFillRuleOverride(bool override, uint8_t evenOdd) override
    {
        m_ruleOverride = override;
        m_ruleOverrideValue = evenOdd;
    }
    void setStreamingMode(bool on) override { m_streaming = on; }

    // The shape under construction, null outside begin and end.
    TriangulationShape* shape() { return m_shape.get(); }

private:
    void resetPathState();
    void selectFillStyle(TriangulationFillBatch*& batch, int32_t index, uint8_t evenOdd);
    void emitPendingSegment();
    // Ends the subpath: caps or, when it closed, the join at its start.
    void flushSegment();
    // Emits the pending segment before a new one towards `next` (its end or control
    // point), recording the join between them, or the subpath's first far point.
    void startSegment(const SPOINT& next);

    std::unique_ptr<TriangulationShape> m_shape;
    TriangulationFillBatch* m_fillBatch0 = nullptr;
    TriangulationFillBatch* m_fillBatch1 = nullptr;
    TriangulationLineRecord* m_lineRecord = nullptr;
    SPOINT m_current;
    SPOINT m_pendingStart;
    // A pending line's start, or a pending curve's control point.
    SPOINT m_pendingPoint;
    SPOINT m_subpathStart;
    // The end of the subpath's first line or the control point of its first curve.
    SPOINT m_firstFarPoint;
    bool m_pendingIsLine = false;
    bool m_noPending = true;
    bool m_maskMode = false;
    bool m_ruleOverride = false;
    uint8_t m_ruleOverrideValue = 1;
    bool m_streaming = false;
    uint16_t m_edgeFlags = kEdgeSubpathStart;
};

} // namespace render::Triangulation
