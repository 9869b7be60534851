#include "render/gpu/triangulation/TriangulationShape.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/gpu/VertexData.h"
#include "render/gpu/triangulation/TriangulationSweep.h"
#include "render/software/Scale9Mapping.h"

#include <algorithm>
#include <cmath>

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

// The stroke width's scale under the matrix (a, b, c, d) for a style's scaling mode.
float strokeScale(const GPUMatrix& m, uint32_t mode, float constant)
{
    switch (mode) {
    case 2:
        return std::fabs(m.a + m.c);
    case 4:
        return std::fabs(m.b + m.d);
    case 6:
        return constant;
    default:
        return std::hypot(m.a + m.c, m.b + m.d) * 0.70710677f;
    }
}

} // namespace

TriangulationShape::TriangulationShape() = default;
TriangulationShape::~TriangulationShape() = default;

bool TriangulationShape::draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
                              const ColorTransform* colour)
{
    return drawShape(renderInterface, matrix, scale9, nullptr, colour);
}

bool TriangulationShape::drawWithFillStyle(IGPURenderInterface* renderInterface, const MATRIX& matrix,
                                           const Scale9Mapping* scale9, const GPUFillStyle* fillStyle)
{
    return drawShape(renderInterface, matrix, scale9, fillStyle, nullptr);
}

bool TriangulationShape::drawShape(IGPURenderInterface* renderInterface, const MATRIX& matrix,
                                   const Scale9Mapping* scale9, const GPUFillStyle* fillStyle,
                                   const ColorTransform* colour)
{
    if (!renderInterface || m_minLevel <= 0)
        return false;
    if ((m_fillBatches.empty() && !hasLineRecords()) || m_edges.empty())
        return true;
    const GPUMatrix m = GPUMatrix::fromMATRIX(matrix);
    // The largest squared deviation, in twips, that stays within two device pixels at
    // the smaller axis scale.
    const float smaller = std::min(m.a * m.a + m.b * m.b, m.c * m.c + m.d * m.d);
    const float wanted = smaller > 0 ? std::min(4.0f / smaller, float(kMaxLevel)) : float(kMaxLevel);
    bool tessellated = false;
    if (tessellateFor(std::max(int32_t(wanted), m_minLevel), &tessellated) < 0)
        return false;
    uploadVertices(*renderInterface, tessellated);
    GPUDrawParameters parameters;
    parameters.matrix = matrix;
    if (colour)
        parameters.colorTransform = *colour;
    drawFills(*renderInterface, parameters, scale9, fillStyle);
    if (!fillStyle && !renderInterface->isDrawingMask() && hasLineRecords() && m.a * m.d - m.b * m.c != 0)
        drawStrokes(*renderInterface, parameters, scale9);
    return true;
}

int32_t TriangulationShape::tessellateFor(int32_t wanted, bool* tessellated)
{
    if (m_level != -1 && int64_t(m_level) * 4 >= wanted && wanted >= (m_level >> 2))
        return m_level;
    int32_t level = wanted;
    while (!tessellate(float(level))) {
        // Coarser flattening from now on; a level past the last retry stays failed.
        if (level >= kLastRetryLevel)
            return -1;
        level *= 2;
        m_minLevel = level;
        if (level >= kLastRetryLevel)
            return -1;
    }
    m_level = level;
    *tessellated = true;
    // Triangle and stroke indexes name the old vertices: each batch and record rebuilds
    // on its next draw, even one skipped by this draw.
    for (const auto& batch : m_fillBatches)
        batch->triangleIndexes.clear();
    for (const auto& record : m_lineRecords) {
        if (record) {
            record->strokeIndexes.clear();
            record->fullWidth = false;
        }
    }
    return level;
}

void TriangulationShape::uploadVertices(IGPURenderInterface& renderInterface, bool tessellated)
{
    if (m_clientArrays || (!tessellated && m_vertexBuffer))
        return;
    if (!m_vertexBuffer)
        m_vertexBuffer = renderInterface.createVertexData();
    if (!m_normalBuffer && hasLineRecords())
        m_normalBuffer = renderInterface.createVertexData();
    if (m_vertexBuffer)
        m_vertexBuffer->setVertices(2, int32_t(m_positions.size()), &m_positions.data()->x);
    if (m_normalBuffer && !m_normals.empty())
        m_normalBuffer->setVertices(2, int32_t(m_normals.size()), &m_normals.data()->x);
}

void TriangulationShape::drawFills(IGPURenderInterface& renderInterface, const GPUDrawParameters& parameters,
                                   const Scale9Mapping* scale9, const GPUFillStyle* overrideStyle)
{
    // Where the fills can land: the shape's vertices through the matrix (a grid moves them
    // elsewhere, so then nothing is said).
    GPUFloatRect bounds;
    const bool bounded = !scale9 && positionBounds(parameters.matrix, &bounds);
    for (const auto& batch : m_fillBatches) {
        const GPUFillStyle* style = overrideStyle;
        // A record's style index may name a slot past the table.
        if (!style && batch->styleIndex >= 0 && size_t(batch->styleIndex) < m_fillStyles.size())
            style = m_fillStyles[size_t(batch->styleIndex)].get();
        if (!style)
            continue;
        if (batch->triangleIndexes.empty()) {
            batch->triangulate();
            if (!m_clientArrays && !batch->triangleIndexes.empty()) {
                if (!batch->indexBuffer)
                    batch->indexBuffer = renderInterface.createVertexData();
                if (batch->indexBuffer)
                    batch->indexBuffer->setIndices(int32_t(batch->triangleIndexes.size()), batch->triangleIndexes.data());
            }
        }
        if (batch->triangleIndexes.empty())
            continue;
        MATRIX correction;
        const MATRIX* matrix9 = nullptr;
        if (scale9) {
            correction = fillScale9Matrix(*batch, parameters.matrix, *scale9);
            if (!matrixIsIdentity(correction))
                matrix9 = &correction;
        }
        renderInterface.setFillBounds(bounded ? &bounds : nullptr);
        const bool prepared = renderInterface.prepareFill(&parameters, scale9, style, false, 0, 0, 0, matrix9, false);
        renderInterface.setFillBounds(nullptr);
        if (!prepared)
            continue;
        if (m_clientArrays || !batch->indexBuffer || !m_vertexBuffer) {
            renderInterface.drawTriangles(&m_positions.data()->x, nullptr, int32_t(m_positions.size()),
                                          batch->triangleIndexes.data(), int32_t(batch->triangleIndexes.size()));
        } else {
            renderInterface.drawVertexBuffers(m_vertexBuffer.get(), nullptr, batch->indexBuffer.get());
        }
    }
}

bool TriangulationShape::positionBounds(const MATRIX& matrix, GPUFloatRect* bounds) const
{
    if (m_positions.empty())
        return false;
    const FloatPoint* point = m_positions.data();
    float left = point->x, top = point->y, right = left, bottom = top;
    for (size_t i = 1; i < m_positions.size(); ++i) {
        left = std::min(left, point[i].x);
        top = std::min(top, point[i].y);
        right = std::max(right, point[i].x);
        bottom = std::max(bottom, point[i].y);
    }
    const GPUMatrix m = GPUMatrix::fromMATRIX(matrix);
    const float xs[2] = {left, right};
    const float ys[2] = {top, bottom};
    *bounds = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const float x : xs) {
        for (const float y : ys) {
            const float tx = m.a * x + m.c * y + m.tx;
            const float ty = m.b * x + m.d * y + m.ty;
            *bounds = {std::min(bounds->x0, tx), std::min(bounds->y0, ty), std::max(bounds->x1, tx),
                       std::max(bounds->y1, ty)};
        }
    }
    return std::isfinite(bounds->x0) && std::isfinite(bounds->y0) && std::isfinite(bounds->x1) &&
           std::isfinite(bounds->y1);
}

void TriangulationShape::drawStrokes(IGPURenderInterface& renderInterface, const GPUDrawParameters& parameters,
                                     const Scale9Mapping* scale9)
{
    const GPUMatrix m = GPUMatrix::fromMATRIX(parameters.matrix);
    const int32_t unitsPerPixel = std::max(1, renderInterface.getCoordinateScale());
    const float s = float(unitsPerPixel);
    const float constant = s * 0.05f;
    // Twips to device pixels, and back.
    const TriangulationLinearMap device{m.a / s, m.b / s, m.c / s, m.d / s};
    const float det = device.a * device.d - device.b * device.c;
    const TriangulationLinearMap inverse{device.d / det, -device.b / det, -device.c / det, device.a / det};
    TriangulationScreenGeometry geometry;
    for (const auto& record : m_lineRecords) {
        if (!record || record->styleIndex < 0 || size_t(record->styleIndex) >= m_lineStyles.size())
            continue;
        const GPUStrokeStyle* style = m_lineStyles[size_t(record->styleIndex)].get();
        if (!style)
            continue;
        const float scale = scale9 ? constant : strokeScale(m, style->noScaleFlags, constant);
        const bool hairline = 2 * s >= scale * style->width;
        const TriangulationStrokeParameters stroke = TriangulationStrokeParameters::fromStyle(*style);
        // Kept only while their kind matches: the hairline operation takes pairs, never
        // triangles.
        if (record->strokeIndexes.empty() || record->fullWidth == hairline)
            record->tessellate(stroke, float(m_level), hairline);
        if (record->strokeIndexes.empty() || !style->fill)
            continue;
        const auto vertexCount = int32_t(m_positions.size());
        const auto indexCount = int32_t(record->strokeIndexes.size());
        // A solid hairline may wait for the fills after it (the render interface decides).
        if (hairline && !scale9 && style->fill->kind == GPUFillStyle::kSolid &&
            renderInterface.deferHairline(parameters, static_cast<const GPUSolidFillStyle&>(*style->fill).color,
                                          style->width, int32_t(style->noScaleFlags), &m_positions.data()->x,
                                          vertexCount, record->strokeIndexes.data(), indexCount))
            continue;
        MATRIX correction;
        if (scale9)
            correction = record->scale9Matrix(parameters.matrix, *scale9, style->width);
        if (!renderInterface.prepareFill(&parameters, scale9, style->fill.get(), true, style->width,
                                         int32_t(style->noScaleFlags), 0, scale9 ? &correction : nullptr, hairline))
            continue;
        if (hairline) {
            renderInterface.drawLines(&m_positions.data()->x, vertexCount, record->strokeIndexes.data(), indexCount);
            continue;
        }
        renderInterface.drawTriangles(&m_positions.data()->x, &m_normals.data()->x, vertexCount,
                                      record->strokeIndexes.data(), indexCount);
        geometry.clear();
        record->addSquareCapsAndMiters(stroke, scale / s, device, inverse, geometry);
        if (!geometry.indexes.empty()) {
            renderInterface.drawTriangles(&geometry.positions.data()->x, &geometry.normals.data()->x,
                                          int32_t(geometry.positions.size()), geometry.indexes.data(),
                                          int32_t(geometry.indexes.size()));
        }
    }
}

MATRIX TriangulationShape::fillScale9Matrix(const TriangulationFillBatch& batch, const MATRIX& matrix,
                                            const Scale9Mapping& scale9) const
{
    MATRIX correction;
    if (batch.triangleIndexes.empty())
        return correction;
    float xmin = m_positions[batch.triangleIndexes[0]].x;
    float xmax = xmin;
    float ymin = m_positions[batch.triangleIndexes[0]].y;
    float ymax = ymin;
    for (const uint16_t index : batch.triangleIndexes) {
        const FloatPoint& p = m_positions[index];
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const SRECT bounds{sat_cast<int32_t>(std::floor(xmin)), sat_cast<int32_t>(std::ceil(xmax)),
                       sat_cast<int32_t>(std::floor(ymin)), sat_cast<int32_t>(std::ceil(ymax))};
    SPOINT mapped[3];
    matrixTransformRectCorners(matrix, bounds, &mapped[0], &mapped[1], &mapped[2]);
    SPOINT gridded[3];
    scale9.mapRectCorners(bounds, &gridded[0], &gridded[1], &gridded[2]);
    FloatPoint from[3];
    FloatPoint to[3];
    for (int i = 0; i < 3; ++i) {
        from[i] = {float(gridded[i].x), float(gridded[i].y)};
        to[i] = {float(mapped[i].x), float(mapped[i].y)};
    }
    matrixFromTriangles(from, to, &correction);
    return correction;
}

bool TriangulationShape::hasLineRecords() const
{
    return std::any_of(m_lineRecords.begin(), m_lineRecords.end(), [](const auto& record) { return bool(record); });
}

void TriangulationShape::addCornerVertices(TriangulationFillBatch& batch)
{
    const auto corner = [this](const TriangulationEdge* edge, int32_t x) {
        m_positions.push_back({float(x), TriangulationSweep::edgeYAtFloat(*edge, x)});
    };
    for (TriangulationTrapezoid& t : batch.trapezoids) {
        t.firstVertex = TriangulationTrapezoid::kNoLink;
        if (t.leftLink == TriangulationTrapezoid::kNoLink) {
            t.firstVertex = uint16_t(m_positions.size());
            corner(t.upperEdge, t.xLeft);
            corner(t.lowerEdge, t.xLeft);
        }
        if (t.rightLink == TriangulationTrapezoid::kNoLink) {
            if (t.firstVertex == TriangulationTrapezoid::kNoLink)
                t.firstVertex = uint16_t(m_positions.size());
            corner(t.upperEdge, t.xRight);
            corner(t.lowerEdge, t.xRight);
        }
        if (m_positions.size() > kMaxTessellatedVertices)
            return;
    }
}

bool TriangulationShape::tessellate(float level)
{
    m_positions.clear();
    m_normals.clear();
    for (const auto& batch : m_fillBatches) {
        addCornerVertices(*batch);
        if (m_positions.size() > kMaxTessellatedVertices)
            return false;
    }
    const bool strokes = hasLineRecords();
    if (strokes)
        m_normals.resize(m_positions.size());
    for (TriangulationEdge& edge : m_edges) {
        const size_t first = m_positions.size();
        m_positions.reserve(first + 512);
        edge.firstVertex = uint32_t(first);
        if (strokes && (edge.flags & kEdgeStroked)) {
            TriangulationSweep::flattenEdgeWithNormals(edge, level, kFlattenDepth, m_positions, m_normals);
            const size_t count = m_positions.size() - first;
            for (size_t i = 0; i < count; ++i) {
                m_positions.push_back(m_positions[first + i]);
                m_normals.push_back({-m_normals[first + i].x, -m_normals[first + i].y});
            }
            edge.pointCount = uint16_t(count);
        } else {
            TriangulationSweep::flattenEdge(edge, level, kFlattenDepth, m_positions);
            edge.pointCount = uint16_t(m_positions.size() - first);
            if (strokes)
                m_normals.resize(m_positions.size());
        }
        if (m_positions.size() > kMaxTessellatedVertices)
            return false;
    }
    return true;
}

void TriangulationShape::setFillStyle(int32_t index, std::unique_ptr<GPUFillStyle> style)
{
    installStyle(m_fillStyles, index, std::move(style));
}

void TriangulationShape::setLineStyle(int32_t index, std::unique_ptr<GPUStrokeStyle> style)
{
    installStyle(m_lineStyles, index, std::move(style));
}

std::unique_ptr<GPUFillStyle> TriangulationShape::takeFillStyle(int32_t index)
{
    return index >= 0 && size_t(index) < m_fillStyles.size() ? std::move(m_fillStyles[size_t(index)]) : nullptr;
}

std::unique_ptr<GPUStrokeStyle> TriangulationShape::takeLineStyle(int32_t index)
{
    return index >= 0 && size_t(index) < m_lineStyles.size() ? std::move(m_lineStyles[size_t(index)]) : nullptr;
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
