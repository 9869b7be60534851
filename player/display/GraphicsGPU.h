// Script drawing on the GPU path. A drawing's command list (`GraphicsData`) is walked
// once into a `GPUShapeList` through the render interface's shape builder: each command
// moves the builder's pen, or makes the GPU style of a fill or line record and selects it
// by its 1-based index in the styles collected since the last shape. A shape ends (its
// styles handed to it, the shape appended to the list) where a fill starts after another,
// a lone line starts a sub-path, or path or triangle data set a new part. The list is
// cached in the drawing's two slots, one per mask state, and belongs to the render
// interface's GPU cache, whose eviction empties the slot that held it.
#pragma once

#include "player/display/GraphicsData.h"

#include "render/gpu/GPUCache.h"
#include "render/gpu/GPUShape.h"
#include "render/gpu/GPUStyles.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace render {
class IGPURenderInterface;
class RawTrianglesShape;
}

namespace vello {

// The room of a style array after `capacity` is full: 128 at first, then doubling below
// 16 entries, else growing by half.
int32_t nextGPUStyleCapacity(int32_t capacity);

// The styles made since the last shape; entry i is style i + 1.
template <class Style>
struct GPUStyleArray {
    std::vector<std::unique_ptr<Style>> items;
    int32_t capacity = 0;

    int32_t count() const { return int32_t(items.size()); }
    Style* last() const { return items.empty() ? nullptr : items.back().get(); }
    void append(std::unique_ptr<Style> style)
    {
        if (count() == capacity) {
            capacity = nextGPUStyleCapacity(capacity);
            items.reserve(size_t(capacity));
        }
        items.push_back(std::move(style));
    }
};

// The state of one walk over a drawing's commands. Records are the words of the drawing's
// own commands.
struct GPUStyleCollection {
    static constexpr uint8_t kPathStart = 0;
    static constexpr uint8_t kPathDrawing = 1;
    // After path or triangle data: the next move, line or curve begins a new part.
    static constexpr uint8_t kPathAfterData = 2;

    GPUStyleCollection();

    GPUStyleArray<render::GPUFillStyle> fills;
    GPUStyleArray<render::GPUStrokeStyle> lines;
    render::GPUShapeList* shapeList = nullptr;
    const uint32_t* currentFill = nullptr;
    const uint32_t* currentLine = nullptr;
    const uint32_t* currentLineFill = nullptr;
    uint8_t pathState = kPathStart;
    // An end fill closed the last fill.
    bool fillEnded = false;
    render::SPOINT start{0, 0};
    render::SPOINT pen{0, 0};
    // Handed with each fill selection: 1 even-odd, 0 non-zero winding.
    uint8_t fillRule = 1;
};

// The GPU style of a fill record (codes 0, 1, 7 and 8), null for any other code: solid
// alpha is (alpha × 255) / 100, a shader fill draws opaque cyan (the GPU path runs no
// shaders), a bitmap without pixels leaves the style unbound.
std::unique_ptr<render::GPUFillStyle> gpuFillStyleFromRecord(const GraphicsRecord& record);
// The GPU style of a line-style record: width, mitre limit, joins, caps and scale mode;
// with `withColour` its solid fill of the record's colour.
std::unique_ptr<render::GPUStrokeStyle> gpuLineStyleFromRecord(const GraphicsRecord& record, bool withColour);

// The style steps of the walk over the render interface's builder.
class GPUShapeBuilder {
public:
    // Ends the shape in progress: an open fill is closed back to its start, the shape
    // takes the collected styles and joins the list (a failed build frees them), and both
    // arrays are emptied.
    static void flushStyles(render::IGPUShapeBuilder* builder, GPUStyleCollection& collection);
    // The current fill's and line's styles made again and selected.
    static void useFill(render::IGPUShapeBuilder* builder, GPUStyleCollection& collection);
    static void useLine(render::IGPUShapeBuilder* builder, GPUStyleCollection& collection);
    static void applyStyles(render::IGPUShapeBuilder* builder, GPUStyleCollection& collection)
    {
        useFill(builder, collection);
        useLine(builder, collection);
    }
    // After path or triangle data the part is ended and a new one begun with the current
    // styles; in every case the walk is drawing with them afterwards.
    static void restartPath(render::IGPUShapeBuilder* builder, GPUStyleCollection& collection);
};

// The drawing's commands into a new shape list; null without a builder or commands.
std::unique_ptr<render::GPUShapeList> buildGPUShapeList(const GraphicsData& data, render::IGPUShapeBuilder* builder);
// Draws the drawing's cached list of the render interface's mask state (through `colour`
// when given), building it first when the slot is empty.
void drawGraphicsGPU(GraphicsData& data, render::IGPURenderInterface* renderInterface, const render::MATRIX& matrix,
                     const render::Scale9Mapping* scale9, const render::ColorTransform* colour = nullptr);

// ---- The GPU rows of the vector data (VectorData.cpp) ----

// A path's segments into the builder in twips (rint). A fill starts, with `fillIndex` and
// `fillRule`, on a sub-path whose first drawing command is followed by another and stops
// on one where it is not; segments pass while a fill is started or `lineIndex` is set;
// a move closes an open filled sub-path with the line off for the closing line. The pen
// comes in and goes out.
void pathToGpuBuilder(const VectorDataStore& store, const PathRange& path, render::IGPUShapeBuilder* builder,
                      int32_t fillIndex, uint8_t fillRule, int32_t lineIndex, render::SPOINT* pen);
// The triangles into the builder as closed paths of three lines (rint), an index outside
// the vertices ending them and culling skipping by the cross product. With a bitmap fill
// and two or three texture values a vertex each triangle gets its own mapped bitmap style,
// appended to `fills` and selected; texture values without a bitmap fill draw nothing.
void trianglesToGpuBuilder(const VectorDataStore& store, const TriangleRange& triangles,
                           render::IGPUShapeBuilder* builder, const render::GPUBitmapFillStyle* bitmapFill,
                           bool hasFill, uint8_t fillRule, GPUStyleArray<render::GPUFillStyle>& fills,
                           render::SPOINT* pen);
// The triangles as one raw triangle shape of `fill`; null without vertices.
std::unique_ptr<render::RawTrianglesShape> trianglesToRawShape(const VectorDataStore& store,
                                                               const TriangleRange& triangles,
                                                               const render::GPUBitmapFillStyle* fill);
// A bitmap style of `fill`'s bitmap and settings whose texture matrix maps the screen
// triangle (twips) onto the texture triangle (u, v, t).
std::unique_ptr<render::GPUBitmapFillStyle> triangleGpuFillStyle(const render::GPUBitmapFillStyle& fill,
                                                                 const render::FloatPoint (&screen)[3],
                                                                 const float (&texture)[3][3]);

} // namespace vello
