#include "render/gpu/triangulation/TriangulationShape.h"

#include "render/gpu/GPUStyles.h"
#include "render/gpu/VertexData.h"

namespace render::Triangulation {

namespace {

bool between(int32_t v, int32_t a, int32_t b) { return a <= b ? a <= v && v <= b : b <= v && v <= a; }

// At the table's count the style is appended; within it, it replaces the entry.
template <typename Style>
void installStyle(TriangulationList<std::unique_ptr<Style>>& table, int32_t index, std::unique_ptr<Style> style)
{
    if (index < 0 || size_t(index) > table.size())
        return;
    if (size_t(index) == table.size())
        table.push_back(std::move(style));
    else
        table[size_t(index)] = std::move(style);
}

} // namespace

TriangulationShape::TriangulationShape() = default;
TriangulationShape::~TriangulationShape() = default;

bool TriangulationShape::draw(IGPURenderInterface*, const MATRIX&, const Scale9Mapping*) { return false; }

bool TriangulationShape::drawWithFillStyle(IGPURenderInterface*, const MATRIX&, const Scale9Mapping*,
                                           const GPUFillStyle*)
{
    return false;
}

void TriangulationShape::setFillStyle(int32_t index, std::unique_ptr<GPUFillStyle> style)
{
    installStyle(m_fillStyles, index, std::move(style));
}

void TriangulationShape::setLineStyle(int32_t index, std::unique_ptr<GPUStrokeStyle> style)
{
    installStyle(m_lineStyles, index, std::move(style));
}

size_t TriangulationShape::getMemorySize() const
{
    size_t bytes = sizeof(*this) + sizeof(TriangulationEdge) * m_edges.capacity() +
                   sizeof(FloatPoint) * (m_positions.capacity() + m_normals.capacity()) +
                   sizeof(void*) * (m_fillBatches.capacity() + m_lineRecords.capacity());
    for (const auto& batch : m_fillBatches) {
        bytes += sizeof(TriangulationFillBatch) +
                 sizeof(uint16_t) * (batch->edgeIndexes.capacity() + batch->triangleIndexes.capacity()) +
                 sizeof(TriangulationTrapezoid) * batch->trapezoids.capacity();
    }
    for (const auto& record : m_lineRecords) {
        if (record) {
            bytes += sizeof(TriangulationLineRecord) +
                     sizeof(uint16_t) * (record->edgeIndexes.capacity() + record->strokeIndexes.capacity());
        }
    }
    return bytes;
}

void TriangulationShape::disableVertexBuffers()
{
    m_clientArrays = true;
    m_vertexBuffer.reset();
    m_normalBuffer.reset();
}

void TriangulationShape::setupStyles(int32_t fillCount, int32_t lineCount)
{
    if (fillCount > 0) {
        m_fillStyles.resize(size_t(fillCount) + 1);
        m_fillBatches.reserveExact(size_t(fillCount) + 1);
    }
    if (lineCount > 0) {
        m_lineStyles.resize(size_t(lineCount) + 1);
        m_lineRecords.resize(size_t(lineCount) + 1);
    }
}

TriangulationFillBatch* TriangulationShape::findFillBatch(int32_t index, bool evenOdd)
{
    for (const auto& batch : m_fillBatches) {
        if (batch->styleIndex == index)
            return batch.get();
    }
    m_fillBatches.push_back(std::make_unique<TriangulationFillBatch>(this, index, evenOdd));
    return m_fillBatches.back().get();
}

TriangulationLineRecord* TriangulationShape::getLineRecord(int32_t index)
{
    if (size_t(index) >= m_lineRecords.size())
        m_lineRecords.resize(size_t(index) + 1);
    auto& record = m_lineRecords[size_t(index)];
    if (!record)
        record = std::make_unique<TriangulationLineRecord>(this, index);
    return record.get();
}

void TriangulationShape::addLine(const SPOINT& from, const SPOINT& to, TriangulationFillBatch* batch0,
                                 TriangulationFillBatch* batch1, TriangulationLineRecord* lineRecord, uint16_t flags)
{
    // A line's control point is a copy of its start.
    addCurve(from, from, to, batch0, batch1, lineRecord, flags | kEdgeStraight);
}

void TriangulationShape::addCurve(const SPOINT& from, const SPOINT& control, const SPOINT& to,
                                  TriangulationFillBatch* batch0, TriangulationFillBatch* batch1,
                                  TriangulationLineRecord* lineRecord, uint16_t flags)
{
    TriangulationEdge edge;
    edge.x0 = from.x;
    edge.y0 = from.y;
    edge.x1 = to.x;
    edge.y1 = to.y;
    edge.cx = control.x;
    edge.cy = control.y;
    edge.flags = flags;
    addEdge(edge, batch0, batch1, lineRecord);
}

void TriangulationShape::addEdge(TriangulationEdge edge, TriangulationFillBatch* batch0,
                                 TriangulationFillBatch* batch1, TriangulationLineRecord* lineRecord, int32_t depth)
{
    normalizeEdgeDirection(edge);
    if (!edge.straight() && isFlatCurve(edge))
        edge.flags |= kEdgeStraight;
    if (!edge.straight() && depth >= kMaxSplitDepth)
        edge.flags |= kEdgeStraight;
    if (!edge.straight()) {
        const bool xMonotone = between(edge.cx, edge.x0, edge.x1);
        if (!xMonotone || !between(edge.cy, edge.y0, edge.y1)) {
            TriangulationEdge second;
            const ExtremumSplit split =
                xMonotone ? splitAtYExtremum(edge, &second) : splitAtXExtremum(edge, &second);
            if (split == ExtremumSplit::kClamped) {
                addEdge(edge, batch0, batch1, lineRecord, depth + 1);
            } else if (edge.reversed()) {
                // Stroked pieces are stored in path order.
                addEdge(second, batch0, batch1, lineRecord, depth + 1);
                addEdge(edge, batch0, batch1, lineRecord, depth + 1);
            } else {
                addEdge(edge, batch0, batch1, lineRecord, depth + 1);
                addEdge(second, batch0, batch1, lineRecord, depth + 1);
            }
            return;
        }
    }
    storeEdge(edge, batch0, batch1, lineRecord);
}

void TriangulationShape::storeEdge(TriangulationEdge& edge, TriangulationFillBatch* batch0,
                                   TriangulationFillBatch* batch1, TriangulationLineRecord* lineRecord)
{
    if (edge.x0 == edge.x1 && edge.y0 == edge.y1)
        return;
    if (m_edges.size() >= kMaxEdges) {
        m_tooManyEdges = true;
        return;
    }
    const auto index = uint16_t(m_edges.size());
    // An edge with one style on both sides borders no region of it.
    if (batch0 != batch1) {
        if (batch0)
            batch0->edgeIndexes.push_back(index);
        if (batch1)
            batch1->edgeIndexes.push_back(index);
    }
    if (lineRecord) {
        edge.flags |= kEdgeStroked;
        lineRecord->edgeIndexes.push_back(index);
    }
    m_edges.push_back(edge);
}

uint32_t TriangulationShape::addStrokeVertex(FloatPoint position, FloatPoint normal)
{
    m_positions.push_back(position);
    m_normals.push_back(normal);
    return uint32_t(m_positions.size() - 1);
}

void TriangulationShape::sweepFillBatches()
{
    for (const auto& batch : m_fillBatches)
        batch->sweep();
}

} // namespace render::Triangulation
