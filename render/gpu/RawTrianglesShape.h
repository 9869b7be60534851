// The shape of a drawTriangles drawing command: the triangles are given, not
// triangulated. The request names the caller's arrays for one build; the shape keeps
// its own interleaved copy (x, y, u, v, t per vertex), 16-bit indexes while they can
// name every vertex, and its own bitmap fill, and draws them in one call.
#pragma once

#include "render/gpu/GPUShape.h"

#include <cstdint>
#include <memory>

namespace render {

class GPUBitmapFillStyle;

struct RawTrianglesData {
    // Positions in twips, two floats a vertex.
    const float* vertices = nullptr;
    int32_t vertexCount = 0;
    const float* uvt = nullptr;
    bool uvtHasT = false;
    const int32_t* indices = nullptr;
    int32_t indexCount = 0;
    // 0 culls nothing, a negative value front faces, a positive one back faces.
    int32_t culling = 0;
    const GPUBitmapFillStyle* fill = nullptr;

    void setVertices(const float* points, int32_t count);
    // No array for a count of 0 or less; the count is kept as given.
    void setIndices(const int32_t* values, int32_t count);
    // Two or three values a vertex; no array for fewer.
    void setUVT(const float* values, int32_t components);
    void setCulling(int32_t mode) { culling = mode; }
    void setFill(const GPUBitmapFillStyle* style) { fill = style; }
    void clear() { *this = RawTrianglesData{}; }
};

struct RawTrianglesVertex {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    float t = 1.0f;
};

class RawTrianglesShape final : public IGPUShape {
public:
    // Larger meshes are expanded into unindexed triangles.
    static constexpr int32_t kMaxIndexedVertices = 65534;

    RawTrianglesShape();
    ~RawTrianglesShape() override;

    bool draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
              const ColorTransform* colour = nullptr) override;
    bool drawWithFillStyle(IGPURenderInterface*, const MATRIX&, const Scale9Mapping*, const GPUFillStyle*) override
    {
        return false;
    }
    int32_t getFillStyleCount() const override { return m_fill ? 1 : 0; }
    int32_t getLineStyleCount() const override { return 0; }
    void setFillStyle(int32_t, std::unique_ptr<GPUFillStyle>) override {}
    void setLineStyle(int32_t, std::unique_ptr<GPUStrokeStyle>) override {}
    // The fill is the shape's own.
    std::unique_ptr<GPUFillStyle> takeFillStyle(int32_t) override;
    std::unique_ptr<GPUStrokeStyle> takeLineStyle(int32_t) override;
    bool isEmpty() const override { return m_vertexCount == 0; }
    size_t getMemorySize() const override
    {
        return size_t(m_vertexCount) * sizeof(RawTrianglesVertex) + size_t(m_indexCount) * sizeof(uint16_t);
    }
    void disableVertexBuffers() override {}

    const RawTrianglesVertex* vertices() const { return m_vertices.get(); }
    int32_t vertexCount() const { return m_vertexCount; }
    // Null when the vertices are drawn in order.
    const uint16_t* indices() const { return m_indices.get(); }
    int32_t indexCount() const { return m_indexCount; }
    int32_t culling() const { return m_culling; }
    const GPUBitmapFillStyle* fill() const { return m_fill.get(); }

private:
    friend std::unique_ptr<RawTrianglesShape> buildRawTrianglesShape(RawTrianglesData& request);

    std::unique_ptr<GPUBitmapFillStyle> m_fill;
    int32_t m_culling = 0;
    std::unique_ptr<RawTrianglesVertex[]> m_vertices;
    int32_t m_vertexCount = 0;
    std::unique_ptr<uint16_t[]> m_indices;
    int32_t m_indexCount = 0;
};

// Null without vertices or a fill. An index that is negative or names no vertex ends the
// triangles before it: only whole triangles ahead of it are drawn. Clears the request.
std::unique_ptr<RawTrianglesShape> buildRawTrianglesShape(RawTrianglesData& request);

} // namespace render
