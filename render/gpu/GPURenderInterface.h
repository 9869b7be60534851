// The one object through which every GPU draw reaches OpenGL ES 2: it keeps the current
// render target (never one whose GL side has gone), a cache of the GL state it has set,
// the programs, the registry of live textures and the per-view objects of the GPU path.
// The display context creates it on first use and owns it.
//
// Every operation runs on the thread that owns the GL context, inside a pass the display
// context opens with `beginRender` and closes with `endRender`. Coordinates are twips
// unless an operation says pixels; colours are premultiplied.
//
// The operations whose parts come later (shapes, the GPU cache, text images and glyphs,
// the filters themselves) are declared with the types they will take; until their parts
// exist the implementation answers the neutral value (false, null, nothing).
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {

class Canvas;
class IGPUTextureInterface;
class OpenGLES2CompositingCanvas;
// The types of the parts still to come.
class IGPUTextureRepOpengles2;
class Opengles2VertexData;
class IGPUShapeBuilder;
class IGPUMorphShapeBuilder;
class GlyphImageCache;
class GPUCache;
class GPUFillStyle;
class IGPUFilterInterface;
class GPUFilterList;
struct GPUDrawParameters;
struct GPUFloatRect;
struct Scale9Mapping;
struct GPUBitmapSource;
struct GPUFilterRecord;
class IGPUVertexData;

// An entry of the render interface's list of text-image caches. The caches belong to the
// text drawing devices; the render interface destroys every entry still listed when it
// lets its GL objects go, and an entry's destructor takes it off the list.
class TextImageCacheLink {
public:
    virtual ~TextImageCacheLink() = default;
    TextImageCacheLink* next = nullptr;
    TextImageCacheLink* previous = nullptr;
};

class IGPURenderInterface {
public:
    virtual ~IGPURenderInterface() = default;

    // State and lifecycle.
    virtual bool init() = 0;
    // Opens drawing into `target` over the rectangle (pixels); false when the target
    // cannot be bound or the rectangle misses it, and the caller skips the pass.
    virtual bool beginRender(OpenGLES2CompositingCanvas* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
    virtual void endRender() = 0;
    // Clears the current target: the colour to `argb` (premultiplied), and the depth and
    // stencil buffers (asking for either clears both, where they are dirty).
    virtual void clear(uint32_t argb, bool colour, bool depth, bool stencil) = 0;
    virtual void setCoordinateScale(int32_t unitsPerPixel) = 0;
    virtual int32_t getCoordinateScale() const = 0;
    virtual bool setRenderTarget(OpenGLES2CompositingCanvas* target) = 0;
    virtual void makeCurrent() = 0;

    // Draw preparation.
    virtual bool prepareCanvasRegion(Canvas* source, const SRECT& sourceRect, const SRECT& destinationRect,
                                     const GPUDrawParameters* parameters) = 0;
    virtual bool applyFilters(Canvas* source, const SRECT& sourceRect, const SRECT& destinationRect,
                              const GPUFilterList* filters, const GPUDrawParameters* parameters,
                              const float scale[2]) = 0;
    virtual bool prepareFill(const GPUDrawParameters* parameters, const Scale9Mapping* grid, const GPUFillStyle* fill,
                             bool isStroke, float strokeWidth, int32_t strokeScaleMode, int32_t blendMode,
                             const MATRIX* scale9Mapping, bool hairline) = 0;
    virtual bool prepareTextQuads(const MATRIX& matrix, IGPUTextureInterface* texture) = 0;
    virtual void setTextBlendMode(int32_t blendMode) = 0;
    // The blend mode of the node being drawn (a SWF blend mode above layer, else 0): the
    // fills prepared without a mode of their own blend with it, each shape by itself.
    virtual void setNodeBlendMode(int32_t blendMode) = 0;

    // Hairlines drawn later. A run of shapes each filled and outlined would switch programs
    // twice a shape; an interface may instead keep an opaque solid hairline waiting while
    // the fills that follow share no pixel with it. `deferHairline` answers whether the
    // hairline (its positions and indexes copied) was taken. A fill names its bounds, in
    // the units of its matrix's result, before it is prepared (`setFillBounds`; null: not
    // known), and is drawn before the waiting hairlines only when they miss those bounds.
    // Every other drawing, target, clip, mask or read operation draws the waiting
    // hairlines first; `flushDeferred` draws them now.
    virtual bool deferHairline(const GPUDrawParameters& /*parameters*/, uint32_t /*argb*/, float /*width*/,
                               int32_t /*scaleMode*/, const float* /*positions*/, int32_t /*vertexCount*/,
                               const uint16_t* /*indices*/, int32_t /*indexCount*/)
    {
        return false;
    }
    virtual void setFillBounds(const GPUFloatRect* /*bounds*/) {}
    virtual void flushDeferred() {}

    // Drawing.
    virtual void drawUnitQuad() = 0;
    virtual bool drawTriangles(const float* positions, const float* normals, int32_t vertexCount,
                               const uint16_t* indices, int32_t indexCount) = 0;
    virtual bool drawVertexBuffers(IGPUVertexData* positions, IGPUVertexData* normals, IGPUVertexData* indices) = 0;
    virtual bool drawTexturedTriangles(const float* positions, const float* textureCoordinates, const uint32_t* colours,
                                       int32_t vertexCount, const uint16_t* indices, int32_t indexCount) = 0;
    virtual void fillRect(float x0, float y0, float x1, float y1) = 0;
    virtual void strokeRect(float x0, float y0, float x1, float y1, bool hairline) = 0;
    virtual void drawLine(const FloatPoint& from, const FloatPoint& to, bool hairline) = 0;
    virtual bool drawLines(const float* positions, int32_t vertexCount, const uint16_t* indices,
                           int32_t indexCount) = 0;
    virtual bool drawTrianglesUVT(const float* vertices, int32_t vertexCount, const uint16_t* indices,
                                  int32_t indexCount, int32_t culling) = 0;
    virtual bool drawTexture(IGPUTextureInterface* texture, const GPUDrawParameters* parameters, float scale) = 0;
    virtual bool drawBitmapPolygon(IGPUTextureInterface* texture, const MATRIX& matrix, int32_t pointCount,
                                   const FloatPoint* points, const GPUBitmapSource* source) = 0;

    // Textures.
    virtual std::unique_ptr<IGPUTextureRepOpengles2> createTextureRep() = 0;
    // Lists a texture whose GL object the render interface may release; once only.
    virtual void registerTexture(IGPUTextureInterface* texture) = 0;
    virtual void unregisterTexture(IGPUTextureInterface* texture) = 0;
    virtual bool isTextureRegistered(IGPUTextureInterface* texture) const = 0;
    virtual bool formatSwapsRedBlue(int32_t format) const = 0;

    // Masks: each nested level owns one bit of the 8-bit stencil buffer.
    virtual bool isDrawingMask() const = 0;
    virtual int32_t getMaskDepth() const = 0;
    virtual void beginMask() = 0;
    virtual void endMask() = 0;
    virtual void popMask() = 0;
    // A pass into another target (a cached surface's) sets the open levels aside, so that
    // it starts with none and its own masks take the stencil bits from the first; taking
    // them up again, once the target that holds their bits is current once more, tests
    // its drawing against them as before. Pairs nest.
    virtual void setMasksAside() = 0;
    virtual void takeMasksUp() = 0;

    // Cached surfaces, in pixels of the current target. The rectangle's pixels become
    // `argb` (premultiplied), replacing what was there.
    virtual void fillSolidRect(const SRECT& pixels, uint32_t argb) = 0;
    // The masking operation: every channel of the target's pixels over the destination
    // rectangle is multiplied by the alpha of `mask` over the source rectangle; false
    // when the mask cannot be sampled.
    virtual bool maskCanvasRegion(Canvas* mask, const SRECT& sourceRect, const SRECT& destinationRect) = 0;

    // Frees every GL object and cache; the next use rebuilds them.
    virtual void releaseResources() = 0;
    // The player of the display context's view, or null.
    virtual void* getPlayer() const = 0;
    virtual void clampTextureSize(int32_t* width, int32_t* height) const = 0;
    virtual IGPUFilterInterface* createFilter(const GPUFilterRecord* filter) = 0;
    virtual IGPUShapeBuilder* getShapeBuilder() = 0;
    virtual IGPUMorphShapeBuilder* getMorphShapeBuilder() = 0;
    virtual std::unique_ptr<Opengles2VertexData> createVertexData() = 0;
    virtual GlyphImageCache* getGlyphImageCache() = 0;
    // The head of the list of text-image caches (null: none).
    virtual TextImageCacheLink** getTextImageList() = 0;
    virtual GPUCache* getGPUCache() = 0;
};

} // namespace render
