// A render interface without GL that records what the shapes ask of it: the fills and
// strokes prepared and the draws issued. It makes no buffer objects, so shapes draw
// from client arrays.
#pragma once

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/gpu/GPUTextureRep.h"
#include "render/gpu/VertexData.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace render::test {

class RecordingRenderInterface final : public IGPURenderInterface {
public:
    enum class Draw { kTriangles, kBuffers, kLines, kTrianglesUVT, kTexturedTriangles };
    struct Prepared {
        const GPUFillStyle* fill = nullptr;
        bool stroke = false;
        float width = 0;
        bool hairline = false;
        const Scale9Mapping* grid = nullptr;
        std::optional<MATRIX> mapping;
        // A solid fill's colour, read while the fill lives.
        uint32_t solidColor = 0;
        // A bitmap fill's texture and matrix, and the draw's matrix and colour transform.
        IGPUTextureInterface* bitmap = nullptr;
        GPUMatrix bitmapMatrix;
        bool smooth = false;
        std::optional<MATRIX> matrix;
        ColorTransform colorTransform;
    };
    struct Call {
        Draw kind = Draw::kTriangles;
        int32_t vertexCount = 0;
        std::vector<uint16_t> indices;
        bool withNormals = false;
        int32_t culling = 0;
    };

    bool init() override { return true; }
    bool beginRender(OpenGLES2CompositingCanvas*, int32_t, int32_t, int32_t, int32_t) override { return true; }
    void endRender() override {}
    void clear(uint32_t, bool, bool, bool) override {}
    void setCoordinateScale(int32_t unitsPerPixel) override { coordinateScale = unitsPerPixel; }
    int32_t getCoordinateScale() const override { return coordinateScale; }
    bool setRenderTarget(OpenGLES2CompositingCanvas*) override { return true; }
    void makeCurrent() override {}
    bool prepareCanvasRegion(Canvas*, const SRECT&, const SRECT&, const GPUDrawParameters*) override { return false; }
    bool applyFilters(Canvas*, const SRECT&, const SRECT&, const GPUFilterList*, const GPUDrawParameters*,
                      const float*) override
    {
        return false;
    }
    bool prepareFill(const GPUDrawParameters* parameters, const Scale9Mapping* grid, const GPUFillStyle* fill,
                     bool isStroke, float strokeWidth, int32_t, int32_t, const MATRIX* mapping, bool hairline) override
    {
        Prepared& record = prepared.emplace_back();
        record.fill = fill;
        record.stroke = isStroke;
        record.width = strokeWidth;
        record.hairline = hairline;
        record.grid = grid;
        if (mapping)
            record.mapping = *mapping;
        if (fill && fill->kind == GPUFillStyle::kSolid)
            record.solidColor = static_cast<const GPUSolidFillStyle*>(fill)->color;
        if (fill && fill->kind == GPUFillStyle::kBitmap) {
            const auto* bitmapFill = static_cast<const GPUBitmapFillStyle*>(fill);
            record.bitmap = bitmapFill->bitmap;
            record.bitmapMatrix = bitmapFill->matrix;
            record.smooth = bitmapFill->smooth;
        }
        if (parameters) {
            record.matrix = parameters->matrix;
            record.colorTransform = parameters->colorTransform;
        }
        return prepareSucceeds;
    }
    bool prepareTextQuads(const MATRIX&, IGPUTextureInterface* texture) override
    {
        textTextures.push_back(texture);
        return prepareSucceeds;
    }
    void setTextBlendMode(int32_t) override {}
    void setNodeBlendMode(int32_t blendMode) override { nodeBlendModes.push_back(blendMode); }
    void drawUnitQuad() override {}
    bool drawTriangles(const float*, const float* normals, int32_t vertexCount, const uint16_t* indices,
                       int32_t indexCount) override
    {
        calls.push_back({Draw::kTriangles, vertexCount, {indices, indices + indexCount}, normals != nullptr, 0});
        sequence += 'd';
        return true;
    }
    bool drawVertexBuffers(IGPUVertexData*, IGPUVertexData*, IGPUVertexData*) override
    {
        Call call;
        call.kind = Draw::kBuffers;
        calls.push_back(call);
        sequence += 'd';
        return true;
    }
    bool drawTexturedTriangles(const float* positions, const float* texels, const uint32_t*, int32_t vertexCount,
                               const uint16_t* indices, int32_t indexCount) override
    {
        calls.push_back({Draw::kTexturedTriangles, vertexCount, {indices, indices + indexCount}});
        quadPositions.assign(positions, positions + 2 * vertexCount);
        quadTexels.assign(texels, texels + 2 * vertexCount);
        return true;
    }
    void fillRect(float x0, float y0, float x1, float y1) override
    {
        filledRects.push_back({x0, y0, x1, y1});
        sequence += 'r';
    }
    void strokeRect(float x0, float y0, float x1, float y1, bool) override { strokedRects.push_back({x0, y0, x1, y1}); }
    void drawLine(const FloatPoint&, const FloatPoint&, bool) override {}
    bool drawLines(const float*, int32_t vertexCount, const uint16_t* indices, int32_t indexCount) override
    {
        calls.push_back({Draw::kLines, vertexCount, {indices, indices + indexCount}});
        return true;
    }
    bool drawTrianglesUVT(const float*, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                          int32_t culling) override
    {
        Call call;
        call.kind = Draw::kTrianglesUVT;
        call.vertexCount = vertexCount;
        if (indices)
            call.indices.assign(indices, indices + indexCount);
        call.culling = culling;
        calls.push_back(call);
        return true;
    }
    bool drawTexture(IGPUTextureInterface*, const GPUDrawParameters*, float) override { return false; }
    bool drawBitmapPolygon(IGPUTextureInterface*, const MATRIX&, int32_t, const FloatPoint*,
                           const GPUBitmapSource*) override
    {
        return false;
    }
    std::unique_ptr<IGPUTextureRepOpengles2> createTextureRep() override
    {
        return textureSource ? textureSource->createTextureRep() : nullptr;
    }
    void registerTexture(IGPUTextureInterface*) override { ++registeredTextures; }
    void unregisterTexture(IGPUTextureInterface*) override { --registeredTextures; }
    bool isTextureRegistered(IGPUTextureInterface*) const override { return false; }
    bool formatSwapsRedBlue(int32_t) const override { return false; }
    bool isDrawingMask() const override { return drawingMask; }
    int32_t getMaskDepth() const override { return 0; }
    void beginMask() override { sequence += 'b'; }
    void endMask() override { sequence += 'e'; }
    void popMask() override { sequence += 'p'; }
    void setMasksAside() override {}
    void takeMasksUp() override {}
    void fillSolidRect(const SRECT&, uint32_t) override {}
    bool maskCanvasRegion(Canvas*, const SRECT&, const SRECT&) override { return false; }
    // The text-image caches go as a real render interface's do.
    void releaseResources() override
    {
        while (textImageCaches)
            delete textImageCaches;
    }
    void* getPlayer() const override { return nullptr; }
    void clampTextureSize(int32_t*, int32_t*) const override {}
    IGPUFilterInterface* createFilter(const GPUFilterRecord*) override { return nullptr; }
    IGPUShapeBuilder* getShapeBuilder() override { return shapeBuilder; }
    IGPUMorphShapeBuilder* getMorphShapeBuilder() override { return morphShapeBuilder; }
    std::unique_ptr<Opengles2VertexData> createVertexData() override { return nullptr; }
    GlyphImageCache* getGlyphImageCache() override { return glyphImageCache; }
    TextImageCacheLink** getTextImageList() override { return &textImageCaches; }
    GPUCache* getGPUCache() override { return gpuCache; }

    void reset()
    {
        prepared.clear();
        calls.clear();
        filledRects.clear();
        strokedRects.clear();
        sequence.clear();
    }
    size_t count(Draw kind) const
    {
        size_t n = 0;
        for (const Call& call : calls)
            n += call.kind == kind;
        return n;
    }

    int32_t coordinateScale = 20;
    // The node blend modes set, in order.
    std::vector<int32_t> nodeBlendModes;
    bool drawingMask = false;
    // What the shape walks build with and cache in; none by default.
    IGPUShapeBuilder* shapeBuilder = nullptr;
    IGPUMorphShapeBuilder* morphShapeBuilder = nullptr;
    GPUCache* gpuCache = nullptr;
    GlyphImageCache* glyphImageCache = nullptr;
    // Where texture reps come from (a GL render interface); none by default.
    IGPURenderInterface* textureSource = nullptr;
    int32_t registeredTextures = 0;
    TextImageCacheLink* textImageCaches = nullptr;
    // The textures text quads were prepared with, and the last textured draw's corners.
    std::vector<IGPUTextureInterface*> textTextures;
    std::vector<float> quadPositions;
    std::vector<float> quadTexels;
    bool prepareSucceeds = true;
    std::vector<Prepared> prepared;
    // In order: 'b', 'e' and 'p' for a mask begun, ended and popped, 'r' for a rectangle
    // filled, 'd' for triangles or buffers drawn.
    std::string sequence;
    std::vector<std::array<float, 4>> strokedRects;
    std::vector<std::array<float, 4>> filledRects;
    std::vector<Call> calls;
};

} // namespace render::test
