// The shape the shape builder produces: its edges in twips (monotone, left to right), one
// fill batch per fill style used and one line record per line style used, the style
// objects installed by the caller, and the vertex arrays a tessellation fills. The shape
// is kept in this scale-independent form; turning it into GPU triangles at a drawing
// scale belongs to its draw.
#pragma once

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPUShape.h"
#include "render/gpu/triangulation/TriangulationEdge.h"
#include "render/gpu/triangulation/TriangulationFillBatch.h"
#include "render/gpu/triangulation/TriangulationLineRecord.h"
#include "render/gpu/triangulation/TriangulationList.h"

#include <cstdint>
#include <memory>

namespace render {
class IGPUVertexData;
struct GPUDrawParameters;
}

namespace render::Triangulation {

class TriangulationShape final : public IGPUShape {
public:
    // Edge indexes are 16 bits wide.
    static constexpr size_t kMaxEdges = 65536;
    // Vertex indexes are 16 bits wide.
    static constexpr size_t kMaxVertices = 65535;
    // Splits of one curve go no deeper: a monotone piece needs two at most, rounding a
    // few more.
    static constexpr int32_t kMaxSplitDepth = 16;
    // A tessellation holds at most this many vertices, one less than 16-bit indexes name.
    static constexpr size_t kMaxTessellatedVertices = 65534;
    // Levels are squared twips: the coarsest asked for, and the last a failing
    // tessellation doubles towards.
    static constexpr int32_t kMaxLevel = 16777216;
    static constexpr int32_t kLastRetryLevel = 16777215;
    static constexpr int32_t kFlattenDepth = 7;

    TriangulationShape();
    ~TriangulationShape() override;

    // Tessellates when the matrix's scale left the window of the current level, then
    // draws each fill batch and, without an override style or a mask, each stroke.
    // False without a render interface or when no tessellation fits the mesh limit.
    bool draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
              const ColorTransform* colour = nullptr) override;
    bool drawWithFillStyle(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
                           const GPUFillStyle* fillStyle) override;
    int32_t getFillStyleCount() const override { return int32_t(m_fillStyles.size()); }
    int32_t getLineStyleCount() const override { return int32_t(m_lineStyles.size()); }
    // At the table's count the style is appended; within it, it replaces the entry.
    void setFillStyle(int32_t index, std::unique_ptr<GPUFillStyle> style) override;
    void setLineStyle(int32_t index, std::unique_ptr<GPUStrokeStyle> style) override;
    std::unique_ptr<GPUFillStyle> takeFillStyle(int32_t index) override;
    std::unique_ptr<GPUStrokeStyle> takeLineStyle(int32_t index) override;
    bool isEmpty() const override { return m_edges.empty(); }
    size_t getMemorySize() const override;
    void disableVertexBuffers() override;

    // The building side.
    // fillCount + 1 and lineCount + 1 empty style slots (none for a count of 0).
    void setupStyles(int32_t fillCount, int32_t lineCount);
    // The batch of a fill style index, made on first use with the rule it is first given.
    TriangulationFillBatch* findFillBatch(int32_t index, bool evenOdd);
    // The line record of a line style index, made on first use.
    TriangulationLineRecord* getLineRecord(int32_t index);
    void addLine(const SPOINT& from, const SPOINT& to, TriangulationFillBatch* batch0, TriangulationFillBatch* batch1,
                 TriangulationLineRecord* lineRecord, uint16_t flags);
    void addCurve(const SPOINT& from, const SPOINT& control, const SPOINT& to, TriangulationFillBatch* batch0,
                  TriangulationFillBatch* batch1, TriangulationLineRecord* lineRecord, uint16_t flags);
    // Normalises the edge, cuts a curve at its x and y extrema and stores the monotone
    // pieces under the batches and the line record.
    void addEdge(TriangulationEdge edge, TriangulationFillBatch* batch0, TriangulationFillBatch* batch1,
                 TriangulationLineRecord* lineRecord, int32_t depth = 0);
    // Appends a stroke vertex to the positions and normals; its index.
    uint32_t addStrokeVertex(FloatPoint position, FloatPoint normal);
    // Sweeps every fill batch, in batch order.
    void sweepFillBatches();
    void markUntessellated() { m_level = -1; }
    // The vertex arrays at flattening level `level` (squared twips): the corners of every
    // batch's chains, then each edge's points (a stroked edge's twice, with opposite
    // normals). False past the vertex limit.
    bool tessellate(float level);
    bool hasLineRecords() const;
    // More edges came than 16-bit indexes can name: the shape cannot be built.
    bool hasTooManyEdges() const { return m_tooManyEdges; }

    TriangulationList<TriangulationEdge>& edges() { return m_edges; }
    const TriangulationList<TriangulationEdge>& edges() const { return m_edges; }
    const TriangulationList<std::unique_ptr<TriangulationFillBatch>>& fillBatches() const { return m_fillBatches; }
    const TriangulationList<std::unique_ptr<TriangulationLineRecord>>& lineRecords() const { return m_lineRecords; }
    const TriangulationList<std::unique_ptr<GPUFillStyle>>& fillStyles() const { return m_fillStyles; }
    const TriangulationList<std::unique_ptr<GPUStrokeStyle>>& lineStyles() const { return m_lineStyles; }
    TriangulationList<FloatPoint>& positions() { return m_positions; }
    TriangulationList<FloatPoint>& normals() { return m_normals; }
    bool clientArrays() const { return m_clientArrays; }
    int32_t level() const { return m_level; }
    int32_t minLevel() const { return m_minLevel; }

private:
    // The drawing of both: with `fillStyle` for every fill and no strokes, else the
    // shape's own styles through `colour` when given.
    bool drawShape(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
                   const GPUFillStyle* fillStyle, const ColorTransform* colour);
    // The level the draw tessellated at, or -1 when no tessellation fits.
    int32_t tessellateFor(int32_t wanted, bool* tessellated);
    void uploadVertices(IGPURenderInterface& renderInterface, bool tessellated);
    void drawFills(IGPURenderInterface& renderInterface, const GPUDrawParameters& parameters,
                   const Scale9Mapping* scale9, const GPUFillStyle* overrideStyle);
    // The box of the shape's vertices through `matrix`; false when there are none or the
    // box is not finite.
    bool positionBounds(const MATRIX& matrix, GPUFloatRect* bounds) const;
    // Under a scale-9 grid a batch draws with one affine correction instead of every
    // vertex mapped through the grid: the matrix that carries the grid-mapped corners of
    // its bounds onto the matrix-mapped ones; the identity for a batch without triangles.
    MATRIX fillScale9Matrix(const TriangulationFillBatch& batch, const MATRIX& matrix,
                            const Scale9Mapping& scale9) const;
    void drawStrokes(IGPURenderInterface& renderInterface, const GPUDrawParameters& parameters,
                     const Scale9Mapping* scale9);
    void addCornerVertices(TriangulationFillBatch& batch);
    void storeEdge(TriangulationEdge& edge, TriangulationFillBatch* batch0, TriangulationFillBatch* batch1,
                   TriangulationLineRecord* lineRecord);

    TriangulationList<std::unique_ptr<GPUFillStyle>> m_fillStyles;
    TriangulationList<std::unique_ptr<GPUStrokeStyle>> m_lineStyles;
    TriangulationList<TriangulationEdge> m_edges;
    TriangulationList<std::unique_ptr<TriangulationFillBatch>> m_fillBatches;
    // By line style index; null where a style has no edges.
    TriangulationList<std::unique_ptr<TriangulationLineRecord>> m_lineRecords;
    TriangulationList<FloatPoint> m_positions;
    TriangulationList<FloatPoint> m_normals;
    std::unique_ptr<IGPUVertexData> m_vertexBuffer;
    std::unique_ptr<IGPUVertexData> m_normalBuffer;
    bool m_clientArrays = false;
    bool m_tooManyEdges = false;
    // The flattening level of the vertex data, -1 before the first tessellation.
    int32_t m_level = -1;
    int32_t m_minLevel = 1;
};

} // namespace render::Triangulation
