// The render interface over OpenGL ES 2: its render targets (the screen, offscreen
// canvases drawn through one shared offscreen framebuffer and copied back), the cache of
// the GL state it has sent, the blend states by key, the depth guard that lets one
// translucent stroke blend once, the stencil bits of nested masks, the view transform,
// the registry of live textures, the program cache, the scratch textures, the pool of
// buffer names and the gradient-ramp cache.
//
// GL failures are never reported: a creation step reads `glGetError` and answers false.
// The state cache is trusted only between `beginRender` and `endRender`, and
// `beginRender` resets it.
#pragma once

#include "render/gpu/GPUCache.h"
#include "render/gpu/GlyphImageCache.h"
#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/gpu/GPUTextureInterface.h"
#include "render/gpu/GPUTextureRep.h"
#include "render/gpu/OpenGLES2Canvas.h"
#include "render/gpu/shaders/Shader.h"
#include "render/gpu/shaders/ShaderCache.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace render {

// The uniform of every program that turns twips into clip space: one text, so one key of
// the programs' location caches.
inline constexpr char kViewTransformUniform[] = "u_viewTransform";

class GradientRampCache;
class GLGPUGradientRamp;
struct GPUGradient;

class Opengles2RenderInterface : public IGPURenderInterface {
public:
    static constexpr int32_t kStencilBits = 8;
    // A depth-guarded draw steps the depth by this much; past the limit the depth buffer
    // is cleared first, about a thousand draws after the last clear.
    static constexpr float kDepthStep = 0.001f;
    static constexpr double kDepthLimit = 0.998;
    // Offscreen framebuffers grow from this size in powers of two.
    static constexpr int32_t kOffscreenMinimum = 32;

    using TextureFormat = render::TextureFormat;
    static constexpr int32_t kTextureFormatCount = 17;

    struct ScissorRect {
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t x1 = 0;
        int32_t y1 = 0;
    };
    struct ViewportRect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    // What was last sent for one vertex attribute location.
    struct VertexAttribute {
        const void* pointer = nullptr;
        int32_t components = 0;
        int32_t stride = 0;
        GLenum type = 0;
        bool normalized = false;
        bool enabled = false;
    };
    static constexpr int32_t kVertexAttributeCount = 4;

    explicit Opengles2RenderInterface(GPUCanvasOwner& displayContext);
    ~Opengles2RenderInterface() override;

    bool init() override;
    bool beginRender(OpenGLES2CompositingCanvas* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void endRender() override;
    void clear(uint32_t argb, bool colour, bool depth, bool stencil) override;
    void setCoordinateScale(int32_t unitsPerPixel) override;
    int32_t getCoordinateScale() const override { return m_coordinateScale; }
    bool setRenderTarget(OpenGLES2CompositingCanvas* target) override;
    void makeCurrent() override { m_displayContext.makeCurrent(); }

    bool prepareCanvasRegion(Canvas* source, const SRECT& sourceRect, const SRECT& destinationRect,
                             const GPUDrawParameters* parameters) override;
    bool applyFilters(Canvas* source, const SRECT& sourceRect, const SRECT& destinationRect,
                      const GPUFilterList* filters, const GPUDrawParameters* parameters, const float scale[2]) override;
    bool prepareFill(const GPUDrawParameters* parameters, const Scale9Mapping* grid, const GPUFillStyle* fill,
                     bool isStroke, float strokeWidth, int32_t strokeScaleMode, int32_t blendMode,
                     const MATRIX* scale9Mapping, bool hairline) override;
    bool prepareTextQuads(const MATRIX& matrix, IGPUTextureInterface* texture) override;
    void setTextBlendMode(int32_t blendMode) override { m_textBlendMode = blendMode; }
    void setNodeBlendMode(int32_t blendMode) override { m_nodeBlendMode = blendMode; }
    bool deferHairline(const GPUDrawParameters& parameters, uint32_t argb, float width, int32_t scaleMode,
                       const float* positions, int32_t vertexCount, const uint16_t* indices,
                       int32_t indexCount) override;
    void setFillBounds(const GPUFloatRect* bounds) override;
    void flushDeferred() override;
    size_t deferredHairlineCount() const { return m_deferredHairlines.size(); }

    void drawUnitQuad() override;
    bool drawTriangles(const float* positions, const float* normals, int32_t vertexCount, const uint16_t* indices,
                       int32_t indexCount) override;
    bool drawVertexBuffers(IGPUVertexData* positions, IGPUVertexData* normals, IGPUVertexData* indices) override;
    bool drawTexturedTriangles(const float* positions, const float* textureCoordinates, const uint32_t* colours,
                               int32_t vertexCount, const uint16_t* indices, int32_t indexCount) override;
    void fillRect(float x0, float y0, float x1, float y1) override;
    void strokeRect(float x0, float y0, float x1, float y1, bool hairline) override;
    void drawLine(const FloatPoint& from, const FloatPoint& to, bool hairline) override;
    bool drawLines(const float* positions, int32_t vertexCount, const uint16_t* indices, int32_t indexCount) override;
    bool drawTrianglesUVT(const float* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                          int32_t culling) override;
    bool drawTexture(IGPUTextureInterface* texture, const GPUDrawParameters* parameters, float scale) override;
    bool drawBitmapPolygon(IGPUTextureInterface* texture, const MATRIX& matrix, int32_t pointCount,
                           const FloatPoint* points, const GPUBitmapSource* source) override;

    std::unique_ptr<IGPUTextureRepOpengles2> createTextureRep() override;
    void registerTexture(IGPUTextureInterface* texture) override;
    void unregisterTexture(IGPUTextureInterface* texture) override;
    bool isTextureRegistered(IGPUTextureInterface* texture) const override;
    bool formatSwapsRedBlue(int32_t format) const override;

    bool isDrawingMask() const override { return m_drawingMask; }
    int32_t getMaskDepth() const override { return m_maskDepth; }
    void beginMask() override;
    void endMask() override;
    void popMask() override;
    void setMasksAside() override;
    void takeMasksUp() override;

    void fillSolidRect(const SRECT& pixels, uint32_t argb) override;
    bool maskCanvasRegion(Canvas* mask, const SRECT& sourceRect, const SRECT& destinationRect) override;

    void releaseResources() override;
    void* getPlayer() const override { return m_displayContext.player(); }
    void clampTextureSize(int32_t* width, int32_t* height) const override;
    // The GPU filter of a record (GPUFilters.h), null for a kind without one.
    IGPUFilterInterface* createFilter(const GPUFilterRecord* filter) override;
    IGPUShapeBuilder* getShapeBuilder() override { return m_shapeBuilder.get(); }
    IGPUMorphShapeBuilder* getMorphShapeBuilder() override { return m_morphShapeBuilder.get(); }
    std::unique_ptr<Opengles2VertexData> createVertexData() override;
    // The glyph atlas, made on first use.
    GlyphImageCache* getGlyphImageCache() override;
    // The glyph rasteriser's reference counts, which the atlas keeps its glyphs by.
    void setGlyphReferences(GlyphReferences* references) { m_glyphReferences = references; }
    TextImageCacheLink** getTextImageList() override { return &m_textImageCaches; }
    // Twenty megabytes of cached geometry.
    static constexpr uint32_t kGPUCacheLimit = 20971520;
    GPUCache* getGPUCache() override { return &m_gpuCache; }

    // Slots of the OpenGL ES 2 interface itself.
    virtual void setColorTransform(const ColorTransform& transform);
    virtual void setTargetSize(int32_t width, int32_t height);
    virtual void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void setScale9Uniforms(const Scale9Mapping* grid, const MATRIX* mapping);

    // Binds the target's framebuffer and sizes the viewport to it: an offscreen target
    // (flag 0x10) draws into the shared offscreen framebuffer, the screen into the
    // surface's, any other target into its own framebuffer.
    bool bindTarget(OpenGLES2CompositingCanvas* target);
    // The shared offscreen framebuffer, grown to hold `target`; false while a pass
    // already draws into it.
    bool ensureOffscreenFramebuffer(OpenGLES2CompositingCanvas* target);
    bool createOffscreenFramebuffer();
    // Copies a pending offscreen pass back into its target; no target is current after.
    void resolveTarget();
    // A target whose GL side goes (its canvas is deleted, releases its objects or is
    // detached) stops being current: the hairlines waiting for it and its copy-back go
    // with it. Nothing for a target that is not current.
    void dropTarget(const OpenGLES2CompositingCanvas& target);
    // The GL blend state of a blend mode of the movie; mode 0 and modes above 14 blend
    // nothing.
    void setBlendMode(int32_t mode);
    // The depth guard of translucent strokes: each guarded draw gets a larger depth and
    // passes only where no fragment of it was drawn yet.
    void setDepthMasking(bool on);
    // Sends "u_viewTransform" to `program`: twips of the current viewport to clip space,
    // row 0 at the top on the screen and at the bottom in textures.
    void setViewTransform(shaders::IShader& program);

    // The program cache: a cached program or null, and a built program added (a null one
    // is not cached). The fill, canvas-region and text-quad programs of a key, built on
    // first use.
    shaders::ShaderGLSLES2* lookupProgram(const shaders::ShaderCacheHelper::Key& key) const
    {
        return m_programs.lookup(key);
    }
    shaders::ShaderGLSLES2* insertProgram(const shaders::ShaderCacheHelper::Key& key,
                                          std::unique_ptr<shaders::ShaderGLSLES2> program)
    {
        return m_programs.insert(key, std::move(program));
    }
    shaders::ShaderGLSLES2* fillProgram(uint32_t kind, uint32_t flags);
    shaders::ShaderGLSLES2* canvasRegionProgram(uint32_t flags);
    shaders::ShaderGLSLES2* textQuadProgram();
    const shaders::ProgramCache& programCache() const { return m_programs; }

    // The texture format table, filled by `init`.
    const TextureFormat& textureFormat(int32_t index) const { return m_textureFormats[index]; }
    const TextureFormat* textureFormats() const { return m_textureFormats; }
    // The table as `init` starts from, before the fallbacks' swap bytes are copied.
    static const TextureFormat* defaultTextureFormats();

    // The scratch render textures of the filters; `applyFilters` swaps the last two.
    Opengles2Texture* scratchTexture0() { return m_scratchTexture0; }
    Opengles2Texture* filterTextureA() { return m_filterTextureA; }
    Opengles2Texture* filterTextureB() { return m_filterTextureB; }
    GLuint* scratchFramebuffer() { return &m_framebuffer; }
    void swapFilterTextures() { std::swap(m_filterTextureA, m_filterTextureB); }

    // What the filter passes set beside the draws: the program made current (false for
    // null), the current program forgotten after a build, the scissor test, and the
    // offscreen pass of the current target taken up again by a final filter pass.
    bool useFilterProgram(shaders::ShaderGLSLES2* program)
    {
        flushDeferred();
        return useProgram(program);
    }
    void forgetCurrentProgram() { m_currentProgram = nullptr; }
    void setScissorTest(bool on);
    void clearCopyBackPending() { m_copyBackPending = false; }

    // The pool of GL buffer names behind every vertex data.
    GLuint takeBufferName();
    void returnBufferName(GLuint name);
    const std::vector<GLuint>& bufferNames() const { return m_bufferNames; }

    // The ramp of a gradient under a transform (null: the identity); never null.
    GLGPUGradientRamp* getGradientRamp(const GPUGradient& gradient, const ColorTransform* transform);
    // Deletes every cached ramp.
    void releaseGradientRamps();
    const GradientRampCache& gradientRamps() const { return *m_ramps; }

    const platform::GLFunctions& glFunctions() const { return gl(); }

    // The state, for the canvases and the tests.
    OpenGLES2CompositingCanvas* currentTarget() const { return m_currentTarget; }
    bool copyBackPending() const { return m_copyBackPending; }
    const ScissorRect& scissorRect() const { return m_scissorRect; }
    GLuint offscreenFramebuffer() const { return m_offscreenFramebuffer; }
    int32_t offscreenWidth() const { return m_offscreenWidth; }
    int32_t offscreenHeight() const { return m_offscreenHeight; }
    float depthValue() const { return m_depthValue; }
    int32_t coordinateScaleLog2() const { return m_coordinateScaleLog2; }
    int32_t blendKey() const { return m_blendKey; }
    int32_t stencilBit() const { return m_stencilBit; }
    bool hasFramebufferFetch() const { return m_hasFramebufferFetch; }
    int32_t maxTextureSize() const { return m_maxTextureSize; }
    const ViewportRect& viewport() const { return m_viewport; }
    const std::vector<IGPUTextureInterface*>& registeredTextures() const { return m_textures; }
    bool destroying() const { return m_destroying; }
    const VertexAttribute& vertexAttribute(int32_t location) const { return m_vertexAttributes[location]; }
    shaders::ShaderGLSLES2* currentProgram() const { return m_currentProgram; }

private:
    const platform::GLFunctions& gl() const { return m_displayContext.gl(); }
    // Makes `program` current unless it is; false for a null program.
    bool useProgram(shaders::ShaderGLSLES2* program);
    void setModelTransform(const MATRIX& matrix, float z);
    void setSolidColorUniform(uint32_t argb, const ColorTransform* transform);
    void setStrokeUniforms(const GPUMatrix& model, float scale, float width, int32_t mode, bool hairline);
    bool setupBitmapFill(const GPUBitmapFillStyle& fill, const ColorTransform* transform, const GPUMatrix& model,
                         bool worldSpace);
    void setupGradientFill(const GPUGradientFillStyle& fill, const ColorTransform* transform, const GPUMatrix& model,
                           bool worldSpace);
    void setGradientTextureMatrix(const GPUMatrix& gradient, const GPUMatrix& model, bool worldSpace, bool linear,
                                  bool radial);
    void setTextureMatrix(const float matrix[16]);
    // The attribute cache: a pointer sent only when it differs, an array enabled only when
    // it is not; after a draw only location 0 stays enabled.
    void setVertexAttribute(int32_t location, const void* pointer, int32_t components, int32_t stride, GLenum type,
                            bool normalized);
    void disableExtraAttributes();
    void setScissor(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void resetStateCache();
    void enableCached(GLenum capability, bool& cached, bool on);
    void setDepthWrites(bool on);
    void setStencilWrites(bool on);
    // The one setter of the current target, which keeps the target's link back to the
    // render interface.
    void setCurrentTarget(OpenGLES2CompositingCanvas* target);
    void dropDeferred();
    void deleteOffscreenFramebuffer();
    bool attachDepthAndStencil();
    void releaseTextures();
    // Whether a fill may be drawn before the waiting hairlines: its bounds are known and
    // meet none of theirs.
    bool fillPassesDeferred(bool isStroke, const Scale9Mapping* grid) const;

    GLuint m_framebuffer = 0;
    // Never left pointing at a canvas that is gone: the canvas drops itself, and the
    // render interface cuts the canvas's link when it goes first.
    OpenGLES2CompositingCanvas* m_currentTarget = nullptr;
    GPUCanvasOwner& m_displayContext;
    bool m_copyBackPending = false;
    ScissorRect m_scissorRect;

    GLuint m_offscreenFramebuffer = 0;
    GLuint m_offscreenColorRenderbuffer = 0;
    GLuint m_offscreenStencilRenderbuffer = 0;
    GLuint m_offscreenDepthRenderbuffer = 0;
    int32_t m_offscreenWidth = 0;
    int32_t m_offscreenHeight = 0;

    // The GL state last sent.
    int32_t m_nodeBlendMode = 0;
    bool m_drawingMask = false;
    bool m_stencilDirty = true;
    bool m_stencilWritesOn = false;
    bool m_depthDirty = true;
    bool m_depthWritesOn = false;
    bool m_depthTestOn = false;
    bool m_scissorOn = false;
    bool m_blendOn = false;

    int32_t m_targetWidth = 0;
    int32_t m_targetHeight = 0;
    ViewportRect m_viewport;
    float m_depthValue = 0;
    int32_t m_maskDepth = 0;
    int32_t m_stencilBit = 0;
    // The levels set aside by passes into other targets, innermost last: depth and bit.
    std::vector<std::pair<int32_t, int32_t>> m_masksAside;
    int32_t m_blendKey = -1;
    int32_t m_textBlendMode = 1;
    int32_t m_coordinateScale = 0;
    int32_t m_coordinateScaleLog2 = 0;
    shaders::ShaderGLSLES2* m_currentProgram = nullptr;
    bool m_hasFramebufferFetch = false;
    int32_t m_maxTextureSize = 0;
    VertexAttribute m_vertexAttributes[kVertexAttributeCount];
    std::vector<IGPUTextureInterface*> m_textures;
    bool m_destroying = false;
    TextureFormat m_textureFormats[kTextureFormatCount] = {};
    shaders::ProgramCache m_programs;
    Opengles2Texture m_scratchTexture{m_displayContext.gl()};
    Opengles2Texture m_filterTexture1{m_displayContext.gl()};
    Opengles2Texture m_filterTexture2{m_displayContext.gl()};
    Opengles2Texture* m_scratchTexture0 = &m_scratchTexture;
    Opengles2Texture* m_filterTextureA = &m_filterTexture1;
    Opengles2Texture* m_filterTextureB = &m_filterTexture2;
    std::vector<GLuint> m_bufferNames;
    // Cached shape geometry; emptied before the buffer names go.
    GPUCache m_gpuCache;
    GlyphReferences* m_glyphReferences = nullptr;
    std::unique_ptr<GlyphImageCache> m_glyphImageCache;
    TextImageCacheLink* m_textImageCaches = nullptr;
    std::unique_ptr<GradientRampCache> m_ramps;
    // Made with the render interface and kept for its whole life; the morph-shape builder
    // comes with the morph shapes.
    std::unique_ptr<IGPUShapeBuilder> m_shapeBuilder;
    std::unique_ptr<IGPUMorphShapeBuilder> m_morphShapeBuilder;
    ColorTransform m_identityTransform;
    // What a fill becomes while a mask is drawn.
    GPUSolidFillStyle m_maskFill;

    // The hairlines waiting to be drawn, in their order, with the state they were drawn
    // under; their positions and indexes lie in the two arrays, kept between frames.
    struct DeferredHairline {
        GPUDrawParameters parameters;
        uint32_t argb = 0;
        float width = 0;
        int32_t scaleMode = 0;
        int32_t nodeBlendMode = 0;
        float depthValue = 0;
        GPUFloatRect bounds;
        size_t firstPosition = 0;
        int32_t vertexCount = 0;
        size_t firstIndex = 0;
        int32_t indexCount = 0;
    };
    std::vector<DeferredHairline> m_deferredHairlines;
    std::vector<float> m_deferredPositions;
    std::vector<uint16_t> m_deferredIndices;
    // A run of alike hairlines' points on the target and their indexes, drawn as one.
    std::vector<float> m_batchPositions;
    std::vector<uint16_t> m_batchIndices;
    // The line width a deferred hairline draws with, in pixels.
    float hairlineWidth(const DeferredHairline& hairline) const;
    GPUFloatRect m_fillBounds;
    bool m_hasFillBounds = false;
    bool m_flushingDeferred = false;
};

} // namespace render
