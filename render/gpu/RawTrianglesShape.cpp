#include "render/gpu/RawTrianglesShape.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"

namespace render {

namespace {

RawTrianglesVertex vertexAt(const RawTrianglesData& request, int32_t i)
{
    RawTrianglesVertex v;
    v.x = request.vertices[2 * size_t(i)];
    v.y = request.vertices[2 * size_t(i) + 1];
    if (request.uvt && request.uvtHasT) {
        v.u = request.uvt[3 * size_t(i)];
        v.v = request.uvt[3 * size_t(i) + 1];
        v.t = request.uvt[3 * size_t(i) + 2];
    } else if (request.uvt) {
        v.u = request.uvt[2 * size_t(i)];
        v.v = request.uvt[2 * size_t(i) + 1];
    }
    return v;
}

// How many whole triangles' worth of the first `copied` indexes a bad index leaves.
int32_t wholeTriangles(int32_t copied) { return copied - copied % 3; }

} // namespace

void RawTrianglesData::setVertices(const float* points, int32_t count)
{
    vertices = points;
    vertexCount = count;
}

void RawTrianglesData::setIndices(const int32_t* values, int32_t count)
{
    indices = count > 0 ? values : nullptr;
    indexCount = count;
}

void RawTrianglesData::setUVT(const float* values, int32_t components)
{
    uvtHasT = components == 3;
    uvt = components >= 2 ? values : nullptr;
}

RawTrianglesShape::RawTrianglesShape() = default;
RawTrianglesShape::~RawTrianglesShape() = default;

std::unique_ptr<GPUFillStyle> RawTrianglesShape::takeFillStyle(int32_t) { return nullptr; }
std::unique_ptr<GPUStrokeStyle> RawTrianglesShape::takeLineStyle(int32_t) { return nullptr; }

bool RawTrianglesShape::draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping*,
                             const ColorTransform* colour)
{
    if (!renderInterface)
        return false;
    GPUDrawParameters parameters;
    parameters.matrix = matrix;
    if (colour)
        parameters.colorTransform = *colour;
    if (!renderInterface->prepareFill(&parameters, nullptr, m_fill.get(), false, 0, 0, 0, nullptr, false))
        return false;
    return renderInterface->drawTrianglesUVT(&m_vertices[0].x, m_vertexCount, m_indices.get(), m_indexCount,
                                             m_culling);
}

std::unique_ptr<RawTrianglesShape> buildRawTrianglesShape(RawTrianglesData& request)
{
    if (request.vertexCount <= 0 || !request.vertices || !request.fill)
        return nullptr;
    auto shape = std::make_unique<RawTrianglesShape>();
    const bool indexed = request.indices && request.indexCount > 0;
    const int32_t count = request.vertexCount;
    const auto valid = [count](int32_t index) { return index >= 0 && index < count; };
    const auto copyInOrder = [&]() {
        shape->m_vertices = std::make_unique<RawTrianglesVertex[]>(size_t(count));
        shape->m_vertexCount = count;
        for (int32_t i = 0; i < count; ++i)
            shape->m_vertices[size_t(i)] = vertexAt(request, i);
    };
    if (count <= RawTrianglesShape::kMaxIndexedVertices) {
        if (indexed) {
            shape->m_indices = std::make_unique<uint16_t[]>(size_t(request.indexCount));
            shape->m_indexCount = request.indexCount;
            for (int32_t i = 0; i < request.indexCount; ++i) {
                if (!valid(request.indices[i])) {
                    shape->m_indexCount = wholeTriangles(i);
                    break;
                }
                shape->m_indices[size_t(i)] = uint16_t(request.indices[i]);
            }
        }
        copyInOrder();
    } else if (indexed) {
        // 16-bit indexes cannot name every vertex: each index becomes its own vertex.
        shape->m_vertices = std::make_unique<RawTrianglesVertex[]>(size_t(request.indexCount));
        shape->m_vertexCount = request.indexCount;
        for (int32_t i = 0; i < request.indexCount; ++i) {
            if (!valid(request.indices[i])) {
                shape->m_vertexCount = wholeTriangles(i);
                break;
            }
            shape->m_vertices[size_t(i)] = vertexAt(request, request.indices[i]);
        }
    } else {
        copyInOrder();
    }
    auto fill = std::make_unique<GPUBitmapFillStyle>();
    fill->bitmap = request.fill->bitmap;
    fill->repeat = request.fill->repeat;
    fill->smooth = request.fill->smooth;
    fill->translucent = request.fill->translucent;
    fill->textureMatrixCached = false;
    if (request.uvt) {
        static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        fill->perVertexUV = true;
        fill->setTextureMatrix(kIdentity);
    } else {
        fill->setMatrixFloat(request.fill->matrix);
    }
    shape->m_fill = std::move(fill);
    shape->m_culling = request.culling;
    request.clear();
    return shape;
}

} // namespace render
