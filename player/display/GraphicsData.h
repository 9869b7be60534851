// Script drawing. A drawing method of a script (the Graphics natives, a script-2 clip's
// drawing methods) draws nothing at once: it appends one command to the drawing's
// command list, `GraphicsData`, one per node drawn into and owned by its attribute
// record. The list keeps its bounds as commands arrive, so that layout and hit tests
// need no rendering; rendering and exact bounds replay it (`buildGraphicsEdges`, in
// GraphicsReplay.cpp) into the node's edge and colour lists through the edge builder
// and the stroker.
//
// Commands are records of 32-bit words in one growing buffer: byte 0 the code, byte 1
// the length in words, then the code's fields. A field that owns a block (a matrix copy,
// a gradient record, a bitmap binding, a shader) holds its pointer in as many words as
// a pointer takes, so lengths follow from `sizeof(void*)`:
//
//   code                   fields
//   0  solid fill          byte 4 no fill; 16 bits at byte 6 alpha × 255; word 2 0xRRGGBB
//   1  gradient fill/line  byte 4 no fill; byte 5 line; 16 bits at byte 6 1 linear, 0
//                          radial; then the matrix, the `GradientStops` and the options
//                          word (bits 0-8 the signed focal ratio × 255, 0x200 linear RGB,
//                          0x800 reflect, 0x1000 repeat)
//   2  move to             byte 2 placeholder; words 1, 2 x, y
//   3  line to             byte 3 the end becomes the current point; words 1, 2 x, y
//   4  curve to            words 1, 2 control; words 3, 4 anchor
//   5  line style          byte 2 no line; 16 bits at byte 4 the mitre factor, at 6 the line
//                          flags, at 8 the width in twips, at 10 alpha × 255; word 3 colour
//   6  end fill
//   7  bitmap fill/line    byte 4 1; byte 5 line; byte 6 clipped; byte 7 smoothed; then
//                          the matrix and the `BitmapUse`
//   8  shader fill/line    byte 4 1; byte 5 line; then the matrix, the shader and its
//                          interpreters (made on first draw)
//   9  draw path           words 1-4 the command and coordinate ranges of the vector
//                          data; word 5 the winding (1 even-odd, 2 non-zero); word 6 1 when
//                          the path continues the draw path before it
//   10 draw triangles      words 1-6 the vertex, index and texture ranges; word 7 culling
//   11 none                (no appender makes it; replay passes it over)
//
// Coordinates are twips. Line flags: bit 0 pixel hinting; bits 1-2 the scale mode
// (0 normal, 2 vertical, 4 horizontal, 6 none); 0x10 bevel and 0x20 mitre joins (else
// round); bits 6-7 and 8-9 the start and end caps (1 none, 2 square, 0 round).
#pragma once

#include "player/bitmaps/BitmapUse.h"
#include "player/core/Counted.h"
#include "player/display/SObject.h"
#include "player/display/VectorData.h"

#include "render/software/Geometry.h"
#include "render/software/RColor.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace render {
class GPUShapeList;
struct EdgeBuilder;
struct SStroker;
class ShaderJob;
}

namespace vello {

struct Scale9Map;
struct TransformBlock;

// STAND-IN for a Shader's record until the shaders land: counted by the shader fill
// commands that use it, and it makes no interpreters, so a shader fill paints its plain
// colour.
class DrawingShader : public Counted {
public:
    // The interpreters one drawing of a shader fill runs (per band thread when asked);
    // null when the shader cannot run.
    virtual render::ShaderJob* createInterpreters(bool perThread);
};

// One command record over its words, read and written field by field.
class GraphicsRecord {
public:
    enum Code : uint8_t {
        kSolidFill = 0,
        kGradientFill = 1,
        kMoveTo = 2,
        kLineTo = 3,
        kCurveTo = 4,
        kLineStyle = 5,
        kEndFill = 6,
        kBitmapFill = 7,
        kShaderFill = 8,
        kDrawPath = 9,
        kDrawTriangles = 10,
        kNone = 11,
        kCodeCount = 12,
    };
    static constexpr uint32_t kPointerWords = sizeof(void*) / sizeof(uint32_t);
    // The words of a record of each code.
    static constexpr uint8_t kLengths[kCodeCount] = {
        3, uint8_t(3 + 2 * kPointerWords), 3, 3, 5, 4, 1, uint8_t(2 + 2 * kPointerWords),
        uint8_t(2 + 3 * kPointerWords), 7, 8, 1};
    static constexpr uint32_t kMaxWords = 8;
    static constexpr uint8_t lengthOf(uint8_t code) { return code < kCodeCount ? kLengths[code] : 1; }

    explicit GraphicsRecord(uint32_t* words)
        : m_words(words)
    {
    }
    // A new record of `code` over `image` (kMaxWords words), zeroed.
    static GraphicsRecord make(uint32_t* image, uint8_t code);

    uint32_t* words() const { return m_words; }
    uint8_t code() const { return byteAt(0); }
    // Never 0, so that a walk always moves on.
    uint8_t length() const { return byteAt(1) ? byteAt(1) : 1; }
    GraphicsRecord next() const { return GraphicsRecord(m_words + length()); }
    bool isFill() const
    {
        const uint8_t c = code();
        return c == kSolidFill || c == kGradientFill || c == kBitmapFill || c == kShaderFill;
    }

    // Fills (codes 0, 1, 7, 8).
    bool noFill() const { return (code() == kSolidFill || code() == kGradientFill) && byteAt(4); }
    bool lineFlag() const { return code() != kSolidFill && byteAt(5); }
    uint16_t fillAlpha() const { return halfAt(6); }
    uint32_t fillColour() const { return word(2); }
    bool linear() const { return halfAt(6) != 0; }
    MATRIX* fillMatrix() const { return pointer<MATRIX>(2); }
    render::GradientStops* gradient() const { return pointer<render::GradientStops>(2 + kPointerWords); }
    uint32_t gradientOptions() const { return word(2 + 2 * kPointerWords); }
    bool clipped() const { return byteAt(6); }
    bool smoothed() const { return byteAt(7); }
    BitmapUse* bitmapUse() const { return pointer<BitmapUse>(2 + kPointerWords); }
    DrawingShader* shader() const { return pointer<DrawingShader>(2 + kPointerWords); }
    render::ShaderJob* interpreters() const { return pointer<render::ShaderJob>(2 + 2 * kPointerWords); }
    void setInterpreters(render::ShaderJob* job) { setPointer(2 + 2 * kPointerWords, job); }

    // Moves, lines and curves.
    bool placeholder() const { return byteAt(2); }
    bool updatesPoint() const { return byteAt(3); }
    int32_t x() const { return int32_t(word(1)); }
    int32_t y() const { return int32_t(word(2)); }
    int32_t anchorX() const { return int32_t(word(3)); }
    int32_t anchorY() const { return int32_t(word(4)); }

    // Line styles.
    bool noLine() const { return byteAt(2); }
    uint16_t miterFactor() const { return halfAt(4); }
    uint16_t lineFlags() const { return halfAt(6); }
    uint16_t lineWidth() const { return halfAt(8); }
    uint16_t lineAlpha() const { return halfAt(10); }
    uint32_t lineColour() const { return word(3); }

    // Draw path and draw triangles.
    PathRange path() const { return {word(1), word(2), word(3), word(4)}; }
    int32_t winding() const { return int32_t(word(5)); }
    bool continuation() const { return word(6) != 0; }
    TriangleRange triangles() const { return {word(1), word(2), word(3), word(4), word(5), word(6), int32_t(word(7))}; }

    // Raw access, by byte offset or word index.
    uint8_t byteAt(int offset) const { return reinterpret_cast<const uint8_t*>(m_words)[offset]; }
    void setByte(int offset, uint32_t value) { reinterpret_cast<uint8_t*>(m_words)[offset] = uint8_t(value); }
    uint16_t halfAt(int offset) const
    {
        uint16_t value;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(m_words) + offset, sizeof value);
        return value;
    }
    void setHalf(int offset, uint32_t value)
    {
        const uint16_t half = uint16_t(value);
        std::memcpy(reinterpret_cast<uint8_t*>(m_words) + offset, &half, sizeof half);
    }
    uint32_t word(int index) const { return m_words[index]; }
    void setWord(int index, uint32_t value) { m_words[index] = value; }
    template <class T>
    T* pointer(int index) const
    {
        T* value;
        std::memcpy(&value, m_words + index, sizeof value);
        return value;
    }
    void setPointer(int index, const void* value) { std::memcpy(m_words + index, &value, sizeof value); }

private:
    uint32_t* m_words;
};

class GraphicsData final : public DisplayAttachment {
public:
    // The first buffer's words; each growth adds half.
    static constexpr uint32_t kFirstCapacity = 280;

    explicit GraphicsData(SObject* owner) { init(owner); }
    ~GraphicsData() override { destroy(); }
    GraphicsData(const GraphicsData&) = delete;
    GraphicsData& operator=(const GraphicsData&) = delete;

    // A new list for `owner`, cleared with notification; what the list held is freed.
    void init(SObject* owner);
    static void initEntry(GraphicsData* list, SObject* owner) { list->init(owner); }

    // ---- The appenders. Alphas are percentages, clamped to 0..100.
    void beginFill(uint32_t colour, float alphaPercent, bool noFill);
    // Nothing when `count` exceeds 16 or a ratio exceeds 255; `alphaPercents` are clamped
    // in place.
    void beginGradientFill(bool linear, int32_t count, const uint32_t* colours, float* alphaPercents,
                           const int32_t* ratios, MATRIX matrix, bool noFill, uint32_t options, bool lineFlag);
    // Takes `use` over (made from the plain allocator and initialised).
    void beginBitmapFill(BitmapUse* use, const MATRIX& matrix, bool clipped, bool smoothed, bool lineFlag);
    void moveTo(int32_t x, int32_t y, bool placeholder);
    void lineTo(int32_t x, int32_t y, bool updatePoint);
    void curveTo(int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY);
    void endFill();
    // `thickness` in whole pixels; `miterLimit` × 256, used with the mitre join.
    void lineStyle(int32_t thickness, uint32_t colour, float alphaPercent, bool noLine, uint16_t lineFlags,
                   int32_t miterLimit);
    // Coordinates in pixels, two a pair; nothing with fewer than two or no command.
    void drawPath(const int32_t* commands, uint32_t commandCount, const double* coordinates, uint32_t coordinateCount,
                  int32_t winding);
    void drawTriangles(const double* vertices, uint32_t vertexCount, const int32_t* indexes, uint32_t indexCount,
                       const double* uvt, uint32_t uvtCount, int32_t culling);

    // Appends a copy of `record` (its owned blocks taken over) and keeps the bounds.
    void addCommand(const uint32_t* record);
    // Frees every command's blocks and empties the list, its data and bounds, keeping the
    // buffer; `notify` marks the owner changed.
    void clear(bool notify);
    // Clears quietly and frees the buffer and the vector data.
    void destroy();
    // A copy for `owner` that draws and measures as the source does.
    static GraphicsData* copy(const GraphicsData& source, SObject* owner);
    // Deletes the GPU shape lists made from the list (which leave the GPU cache).
    void releaseGpuCache();
    // The GPU shape list of a mask state (slot 1 while a mask is drawn), or null; a list
    // put in a slot is the slot's until the GPU cache takes it.
    render::GPUShapeList* gpuShapeList(int slot) const { return m_gpuCache[slot]; }
    void setGpuShapeList(int slot, render::GPUShapeList* list);
    // The eviction notice of a cached list: the first slot holding it is emptied.
    void forgetShapeList(const render::GPUShapeList* list);

    // ---- What the bounds and the replay read.
    SObject* owner() const { return m_owner; }
    uint32_t commandCount() const { return m_count; }
    // The first record, and the end of the last one; walk with `GraphicsRecord::next`.
    uint32_t* begin() const { return m_begin; }
    uint32_t* end() const { return m_last ? m_last + GraphicsRecord(m_last).length() : m_begin; }
    uint32_t capacity() const { return uint32_t(m_limit - m_begin); }
    const VectorDataStore* vectorData() const { return m_vectorData.get(); }
    const render::SRECT& strokeBounds() const { return m_strokeBounds; }
    const render::SRECT& geometryBounds() const { return m_geometryBounds; }
    // Whether some line style scales with the node, and whether some keeps its width
    // or scales on one axis only.
    bool scalingLines() const { return m_scalingLine; }
    bool nonNormalScale() const { return m_nonNormalScale; }
    uint16_t largestMiterFactor() const { return m_largestMiter; }
    // Set while mitre joins may reach past the bounds the commands keep: a reader
    // measures the drawing (`SObject::refreshBoundsCache`), which clears it.
    bool miterFlag() const { return m_miterFlag; }
    void clearMiterFlag() { m_miterFlag = false; }
    void setStrokeBounds(const render::SRECT& bounds) { m_strokeBounds = bounds; }

private:
    int32_t ownerVersion() const;
    void notifyOwner();
    // Room for `words` more after the last record.
    uint32_t* reserve(uint32_t words);
    // Step 3 of an append: the current point, the bounds and the line state.
    void trackCommand(const GraphicsRecord& record);
    void uniteSegment(const render::CURVE& segment, bool tight);
    VectorDataStore* vectorStore();
    // The placeholder move and the path record of a draw path.
    void appendPath(const PathRange& range, int32_t winding);

    // The GPU shape lists of the two mask states.
    uint8_t m_gpuCachePresent = 0;
    render::GPUShapeList* m_gpuCache[2] = {};
    std::unique_ptr<VectorDataStore> m_vectorData;
    uint32_t* m_begin = nullptr;
    uint32_t* m_last = nullptr;
    uint32_t* m_limit = nullptr;
    uint32_t m_count = 0;
    render::SRECT m_strokeBounds;
    render::SRECT m_geometryBounds;
    SObject* m_owner = nullptr;
    render::SPOINT m_point;
    int32_t m_width = 0;
    int32_t m_miterFactor = 0;
    uint16_t m_largestMiter = 0;
    bool m_notify = false;
    bool m_miterFlag = false;
    bool m_nonNormalScale = false;
    bool m_scalingLine = false;
};

// ---- The replay (GraphicsReplay.cpp) ----

// The list's commands into its owner's edge and colour lists for the render state
// (matrix from twips to the anti-alias grid, colour transform). `noPrepare`: colours are
// made but not prepared for the canvas; `noStrokes`: lines are not stroked; `measure`:
// no edges, every colour gathers its bounds (first slot). Under a scale-9 grid the
// geometry is drawn through the grid.
void buildGraphicsEdges(const GraphicsData& list, const TransformBlock& state, bool noPrepare, bool noStrokes,
                        const Scale9Map* scale9, bool measure);
// The drawing's bounds through the state for movies below SWF 10: draw path and draw
// triangles do not count.
void measureGraphicsBounds(const GraphicsData& list, const TransformBlock& state, render::SRECT* out);
// A colour painting what `colour` paints, on the owner's raster, pushed on its colour
// list with the next order number, prepared when asked.
render::RColor* cloneGraphicsColour(SObject* owner, const render::RColor& colour, bool prepare, uint32_t* order);
// A line width in twips as device widths: through the matrix by the line's scale mode,
// and through the scale-9 grid into the second.
void setGraphicsLineWidth(const Scale9Map* scale9, int32_t width, uint16_t lineFlags, const TransformBlock& state,
                          SObject* owner, int32_t out[2]);
// A gradient or bitmap (or shader) colour's inverse matrix from the canvas for the state,
// `extra` (a device-space map, or null) applied after the state's matrix.
void setGraphicsGradientMatrix(render::RColor* colour, SObject* owner, const TransformBlock& state,
                               const MATRIX* extra);
void setGraphicsBitmapMatrix(render::RColor* colour, SObject* owner, const TransformBlock& state, const MATRIX* extra);
// Under a scale-9 grid, after the replay: each gradient and bitmap colour made since
// `before` gets its inverse matrix, mapped from its plain bounds onto its mapped bounds
// when it has both, and with `prepare` every colour made is prepared.
void fixScale9FillMatrices(SObject* owner, render::RColor* before, const TransformBlock& state, bool prepare);

} // namespace vello
