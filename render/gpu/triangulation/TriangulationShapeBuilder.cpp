#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include <algorithm>

namespace render::Triangulation {

namespace {

bool samePoint(const SPOINT& p, const SPOINT& q) { return p.x == q.x && p.y == q.y; }

} // namespace

TriangulationShapeBuilder::TriangulationShapeBuilder() { resetPathState(); }

TriangulationShapeBuilder::~TriangulationShapeBuilder() = default;

void TriangulationShapeBuilder::resetPathState()
{
    m_noPending = true;
    m_current = {};
    m_edgeFlags = kEdgeSubpathStart;
    m_shape.reset();
    m_fillBatch0 = nullptr;
    m_fillBatch1 = nullptr;
    m_lineRecord = nullptr;
}

void TriangulationShapeBuilder::beginShape(int32_t fillStyleCount, int32_t lineStyleCount)
{
    resetPathState();
    m_shape = std::make_unique<TriangulationShape>();
    m_shape->setupStyles(std::clamp(fillStyleCount, 0, kMaxStyleIndex), std::clamp(lineStyleCount, 0, kMaxStyleIndex));
    if (m_streaming)
        m_shape->disableVertexBuffers();
}

std::unique_ptr<IGPUShape> TriangulationShapeBuilder::endShape()
{
    if (!m_shape)
        return nullptr;
    flushSegment();
    std::unique_ptr<TriangulationShape> shape = std::move(m_shape);
    m_fillBatch0 = nullptr;
    m_fillBatch1 = nullptr;
    m_lineRecord = nullptr;
    // Edges past the 16-bit indexes would be drawn from the wrong ones: nothing of such a
    // shape is drawn.
    if (shape->hasTooManyEdges())
        return nullptr;
    shape->sweepFillBatches();
    shape->markUntessellated();
    return shape;
}

// ---- Segments -------------------------------------------------------------------------

void TriangulationShapeBuilder::startSegment(const SPOINT& next)
{
    if (m_noPending) {
        m_firstFarPoint = next;
        return;
    }
    emitPendingSegment();
    // The previous segment's start or control point, the vertex, the next segment's end
    // or control point: both tangents at the vertex.
    if (m_lineRecord)
        m_lineRecord->addJoin(m_pendingPoint, m_current, next);
}

void TriangulationShapeBuilder::emitPendingSegment()
{
    if (m_noPending)
        return;
    if (m_shape) {
        if (m_pendingIsLine) {
            m_shape->addLine(m_pendingPoint, m_current, m_fillBatch0, m_fillBatch1, m_lineRecord, m_edgeFlags);
        } else {
            m_shape->addCurve(m_pendingStart, m_pendingPoint, m_current, m_fillBatch0, m_fillBatch1, m_lineRecord,
                              m_edgeFlags);
        }
    }
    m_edgeFlags = 0;
}

void TriangulationShapeBuilder::flushSegment()
{
    if (m_noPending)
        return;
    if (m_lineRecord) {
        if (samePoint(m_current, m_subpathStart)) {
            // Closed: no caps; the subpath's first edge loses its start flag, unless the
            // pending segment is that first edge.
            if (m_edgeFlags == 0) {
                auto& indexes = m_lineRecord->edgeIndexes;
                auto& edges = m_shape->edges();
                for (size_t i = indexes.size(); i-- > 0;) {
                    TriangulationEdge& edge = edges[indexes[i]];
                    if (edge.flags & kEdgeSubpathStart) {
                        edge.flags &= uint16_t(~kEdgeSubpathStart);
                        break;
                    }
                }
            }
            m_edgeFlags = 0;
            m_lineRecord->addJoin(m_pendingPoint, m_current, m_firstFarPoint);
        } else {
            m_edgeFlags |= kEdgeSubpathEnd;
        }
    }
    emitPendingSegment();
    m_edgeFlags = kEdgeSubpathStart;
    m_noPending = true;
}

void TriangulationShapeBuilder::moveTo(int32_t x, int32_t y)
{
    flushSegment();
    m_edgeFlags = kEdgeSubpathStart;
    m_current = m_subpathStart = {x, y};
    m_noPending = true;
}

void TriangulationShapeBuilder::lineTo(int32_t x, int32_t y)
{
    const SPOINT to{x, y};
    if (samePoint(to, m_current))
        return;
    startSegment(to);
    m_pendingPoint = m_current;
    m_current = to;
    m_pendingIsLine = true;
    m_noPending = false;
}

void TriangulationShapeBuilder::curveTo(int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY)
{
    const SPOINT control{controlX, controlY};
    const SPOINT to{anchorX, anchorY};
    if (samePoint(control, m_current) || samePoint(control, to)) {
        lineTo(anchorX, anchorY);
        return;
    }
    startSegment(control);
    m_pendingStart = m_current;
    m_pendingPoint = control;
    m_current = to;
    m_pendingIsLine = false;
    m_noPending = false;
}

// ---- Styles ---------------------------------------------------------------------------

void TriangulationShapeBuilder::selectFillStyle(TriangulationFillBatch*& batch, int32_t index, uint8_t evenOdd)
{
    if (index != 0 && m_maskMode) {
        index = 1;
        if (m_ruleOverride)
            evenOdd = m_ruleOverrideValue;
    }
    // A style change starts a new subpath for closing purposes.
    flushSegment();
    m_subpathStart = m_current;
    if (index == 0 || !m_shape) {
        batch = nullptr;
        return;
    }
    if (batch && batch->styleIndex == index)
        return;
    batch = m_shape->findFillBatch(index, evenOdd != 0);
}

void TriangulationShapeBuilder::setFillStyle0(int32_t index, uint8_t evenOdd)
{
    selectFillStyle(m_fillBatch0, index, evenOdd);
}

void TriangulationShapeBuilder::setFillStyle1(int32_t index, uint8_t evenOdd)
{
    selectFillStyle(m_fillBatch1, index, evenOdd);
}

void TriangulationShapeBuilder::setLineStyle(int32_t index)
{
    if (index != 0 && m_maskMode)
        return;
    flushSegment();
    m_subpathStart = m_current;
    if (index <= 0 || index > kMaxStyleIndex || !m_shape) {
        m_lineRecord = nullptr;
        return;
    }
    m_lineRecord = m_shape->getLineRecord(index);
}

} // namespace render::Triangulation
