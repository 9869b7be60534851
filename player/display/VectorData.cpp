#include "player/display/VectorData.h"

#include "player/display/DisplayHost.h"
#include "player/display/GraphicsGPU.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"

#include "render/gpu/RawTrianglesShape.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/RColor.h"
#include "render/software/Stroker.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

using render::CURVE;
using render::FloatPoint;
using render::RColor;
using render::SRECT;

constexpr uint32_t kInitialCapacity = 128;
constexpr uint32_t kMaxValues = 0x3fffffff;

// Coordinate pairs each path command takes.
constexpr uint32_t kPairsOf[] = {0, 1, 1, 2, 2, 2};

template <class T>
void createArray(VectorArray<T>* array)
{
    array->data = static_cast<T*>(Gelmo::systemAlloc(sizeof(T) * kInitialCapacity));
    array->count = 0;
    array->capacity = kInitialCapacity;
}

template <class T>
void clearArray(VectorArray<T>* array)
{
    if (array->data && array->count)
        std::memset(array->data, 0, sizeof(T) * array->count);
    array->count = 0;
}

template <class T>
void destroyArray(VectorArray<T>* array)
{
    clearArray(array);
    Gelmo::systemFree(array->data);
    *array = VectorArray<T>{};
}

template <class T>
void cloneArray(const VectorArray<T>& from, VectorArray<T>* to)
{
    to->capacity = std::max(from.count, 1u);
    to->data = static_cast<T*>(Gelmo::systemAlloc(sizeof(T) * to->capacity));
    to->count = from.count;
    if (from.count)
        std::memcpy(to->data, from.data, sizeof(T) * from.count);
}

template <class T>
T* appendTo(VectorArray<T>* array, uint32_t n, uint32_t* oldCount, uint32_t* newCount)
{
    const uint64_t needed = uint64_t(array->count) + n;
    if (needed > kMaxValues)
        Gelmo::GC::abortTooLarge();
    if (needed > array->capacity) {
        // No headroom: the arrays grow by exactly what a command brings.
        T* grown = static_cast<T*>(Gelmo::systemAlloc(sizeof(T) * size_t(needed)));
        if (array->count)
            std::memcpy(grown, array->data, sizeof(T) * array->count);
        Gelmo::systemFree(array->data);
        array->data = grown;
        array->capacity = uint32_t(needed);
    }
    T* const first = array->data + array->count;
    if (n)
        first[n - 1] = T(0);
    *oldCount = array->count;
    array->count = uint32_t(needed);
    *newCount = array->count;
    return first;
}

// The end of a range, kept inside the array it indexes.
uint32_t endWithin(uint32_t end, uint32_t count)
{
    return std::min(end, count);
}

FloatPoint pairAt(const VectorDataStore& store, uint32_t index)
{
    return {store.coords.data[index], store.coords.data[index + 1]};
}

render::SPOINT rounded(const FloatPoint& p)
{
    return {render::rintEven(p.x), render::rintEven(p.y)};
}

void uniteSegment(const SRECT& segment, int32_t margin, SRECT* geometry, SRECT* strokes)
{
    render::rectUnion(*geometry, segment, geometry);
    SRECT grown = segment;
    render::rectInflate(margin, &grown);
    render::rectUnion(*strokes, grown, strokes);
}

// One command's points as the walks read them: the end (and a curve's control) of a
// drawing command, the new pen of a move.
struct PathStep {
    int32_t command = 0;
    FloatPoint control;
    FloatPoint end;
};

// Walks a path's commands in order; false at the end of a range or at the first command
// without its data.
class PathWalk {
public:
    PathWalk(const VectorDataStore& store, const PathRange& path)
        : m_store(store)
        , m_command(path.commandFirst)
        , m_commandEnd(endWithin(path.commandEnd, store.ints.count))
        , m_pair(path.coordFirst)
        , m_pairEnd(endWithin(path.coordEnd, store.coords.count))
    {
    }

    bool next(PathStep* step)
    {
        if (m_command >= m_commandEnd)
            return false;
        const int32_t command = m_store.ints.data[m_command];
        if (!pathHasData(m_store, m_pair, m_pairEnd, command))
            return false;
        step->command = command;
        const uint32_t pairs = kPairsOf[command];
        if (command == kPathCurve)
            step->control = pairAt(m_store, m_pair);
        if (pairs)
            step->end = pairAt(m_store, m_pair + 2 * (pairs - 1));
        m_pair += 2 * pairs;
        ++m_command;
        return true;
    }
    // Whether the command just read starts a fill.
    bool startsFill() const { return pathStartsFill(m_store, m_command - 1, m_commandEnd); }

private:
    const VectorDataStore& m_store;
    uint32_t m_command;
    uint32_t m_commandEnd;
    uint32_t m_pair;
    uint32_t m_pairEnd;
};

bool isDrawing(int32_t command)
{
    return command == kPathLine || command == kPathCurve || command == kPathWideLine;
}

bool isMove(int32_t command)
{
    return command == kPathMove || command == kPathWideMove;
}

FloatPoint throughMatrix(const MATRIX& matrix, const FloatPoint& p)
{
    FloatPoint out;
    render::matrixTransformPointFloat(matrix, p, &out);
    return out;
}

bool samePoint(const FloatPoint& a, const FloatPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

// The path walk into builders: one sub-path at a time.
class PathBuild {
public:
    PathBuild(const MATRIX& matrix, const Scale9Map* grid, const PathTargets& targets, PathPen* pen)
        : m_matrix(matrix)
        , m_grid(grid)
        , m_targets(targets)
        , m_pen(*pen)
        , m_out(pen)
    {
    }
    ~PathBuild() { *m_out = m_pen; }

    void step(const PathStep& step, bool startsFill)
    {
        if (isMove(step.command)) {
            closeSubPath();
            m_pen = mapped(step.end);
            return;
        }
        if (!isDrawing(step.command))
            return;
        if (!m_drawn) {
            m_drawn = true;
            if (startsFill && m_targets.fill[0]) {
                m_filling = true;
                m_start = m_pen;
            }
            beginStrokes();
        }
        const PathPen end = mapped(step.end);
        CURVE segments[2];
        if (step.command == kPathCurve) {
            const PathPen control = mapped(step.control);
            render::curveSetFromFloats(&segments[0], m_pen.device, control.device, end.device);
            render::curveSetFromFloats(&segments[1], m_pen.mapped, control.mapped, end.mapped);
        } else {
            render::curveSetLineFromFloats(&segments[0], m_pen.device, end.device);
            render::curveSetLineFromFloats(&segments[1], m_pen.mapped, end.mapped);
        }
        add(segments, m_filling, m_stroking);
        m_pen = end;
    }

    // A move, a bad command and the end of the data: the fill goes back to its start
    // (the strokes do not) and the strokes end.
    void closeSubPath()
    {
        if (m_filling && !(samePoint(m_pen.device, m_start.device) && samePoint(m_pen.mapped, m_start.mapped))) {
            CURVE segments[2];
            render::curveSetLineFromFloats(&segments[0], m_pen.device, m_start.device);
            render::curveSetLineFromFloats(&segments[1], m_pen.mapped, m_start.mapped);
            add(segments, true, false);
        }
        if (m_stroking)
            for (render::SStroker* stroker : m_targets.stroke)
                if (stroker)
                    render::strokerEndPath(stroker);
        m_filling = false;
        m_stroking = false;
        m_drawn = false;
    }

private:
    PathPen mapped(const FloatPoint& twips) const
    {
        PathPen out;
        out.device = throughMatrix(m_matrix, twips);
        if (m_grid)
            scale9MapFloatPoint(*m_grid, twips, &out.mapped);
        return out;
    }

    void beginStrokes()
    {
        render::SStroker* const first = m_targets.stroke[0];
        if (!first)
            return;
        render::strokerBeginPath(first, m_targets.width[0], first->colour0);
        if (m_grid && m_targets.stroke[1])
            render::strokerBeginPath(m_targets.stroke[1], m_targets.width[1], first->colour0);
        m_stroking = true;
    }

    void add(const CURVE (&segments)[2], bool fill, bool stroke)
    {
        const int passes = m_grid ? 2 : 1;
        for (int i = 0; i < passes; ++i) {
            if (fill && m_targets.fill[i])
                m_targets.fill[i]->addCurve(segments[i]);
            if (stroke && m_targets.stroke[i])
                render::strokerAddSegment(m_targets.stroke[i], segments[i]);
        }
    }

    const MATRIX& m_matrix;
    const Scale9Map* m_grid;
    const PathTargets& m_targets;
    PathPen m_pen;
    PathPen* m_out;
    PathPen m_start;
    bool m_drawn = false;
    bool m_filling = false;
    bool m_stroking = false;
};

int32_t cross(const FloatPoint (&t)[3])
{
    const float value = (t[1].x - t[0].x) * (t[2].y - t[1].y) - (t[1].y - t[0].y) * (t[2].x - t[1].x);
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// What a triangle range names inside the store.
struct TriangleCounts {
    uint32_t vertices = 0;
    uint32_t indexes = 0;
    uint32_t uvt = 0;
    // Texture values a vertex: 2, 3, or 0 when the counts do not match.
    uint32_t perVertex = 0;

    TriangleCounts(const VectorDataStore& store, const TriangleRange& triangles)
    {
        const uint32_t vertexEnd = endWithin(triangles.vertexEnd, store.coords.count);
        vertices = vertexEnd > triangles.vertexFirst ? (vertexEnd - triangles.vertexFirst) / 2 : 0;
        const uint32_t indexEnd = endWithin(triangles.indexEnd, store.ints.count);
        indexes = indexEnd > triangles.indexFirst ? indexEnd - triangles.indexFirst : 0;
        const uint32_t uvtEnd = endWithin(triangles.uvtEnd, store.uvt.count);
        uvt = uvtEnd > triangles.uvtFirst ? uvtEnd - triangles.uvtFirst : 0;
        perVertex = uvt && uvt == 3 * vertices ? 3 : uvt && uvt == 2 * vertices ? 2 : 0;
    }
};

// The corners of triangle `k` (indexes or consecutive triples); false at an index outside
// the vertices, which ends the triangles.
bool triangleCorners(const VectorDataStore& store, const TriangleRange& triangles, const TriangleCounts& counts,
                     uint32_t k, uint32_t (&corner)[3])
{
    for (uint32_t j = 0; j < 3; ++j) {
        const int64_t index =
            counts.indexes ? store.ints.data[triangles.indexFirst + 3 * k + j] : int64_t(3 * k + j);
        if (index < 0 || index >= int64_t(counts.vertices))
            return false;
        corner[j] = uint32_t(index);
    }
    return true;
}

// The texture values (u t, v t, t) at the corners.
void cornerTexels(const VectorDataStore& store, const TriangleRange& triangles, const TriangleCounts& counts,
                  const uint32_t (&corner)[3], float (&texture)[3][3])
{
    for (int j = 0; j < 3; ++j) {
        const float* uvt = store.uvt.data + triangles.uvtFirst + counts.perVertex * corner[j];
        const float t = counts.perVertex == 3 ? uvt[2] : 1.0f;
        texture[j][0] = uvt[0] * t;
        texture[j][1] = uvt[1] * t;
        texture[j][2] = t;
    }
}

// The bitmap's size in pixels, decoding it first when it must; 0 by 0 without pixels.
void bitmapSize(render::RBitmapSource* bitmap, int32_t* width, int32_t* height)
{
    *width = *height = 0;
    if (!bitmap || !bitmap->usable())
        return;
    bitmap->lock();
    if (!bitmap->hasPixels())
        bitmap->ensureDecoded();
    if (bitmap->hasPixels() || bitmap->format() == render::kBitmapFrames) {
        const render::RBitmapPixels pixels = bitmap->pixels();
        *width = pixels.width;
        *height = pixels.height;
    }
    bitmap->unlock();
}

} // namespace

// ---- The store ----

VectorDataStore::~VectorDataStore()
{
    vectorDataDestroy(this);
}

void vectorDataCreate(VectorDataStore* store, GraphicsData* owner)
{
    store->owner = owner;
    createArray(&store->ints);
    createArray(&store->coords);
    createArray(&store->uvt);
}

void vectorDataClear(VectorDataStore* store)
{
    clearArray(&store->ints);
    clearArray(&store->coords);
    clearArray(&store->uvt);
}

void vectorDataDestroy(VectorDataStore* store)
{
    destroyArray(&store->ints);
    destroyArray(&store->coords);
    destroyArray(&store->uvt);
    store->owner = nullptr;
}

std::unique_ptr<VectorDataStore> vectorDataClone(const VectorDataStore& store)
{
    auto clone = std::make_unique<VectorDataStore>();
    clone->owner = store.owner;
    cloneArray(store.ints, &clone->ints);
    cloneArray(store.coords, &clone->coords);
    cloneArray(store.uvt, &clone->uvt);
    return clone;
}

int32_t* vectorDataAppendInts(VectorDataStore* store, uint32_t n, uint32_t* oldCount, uint32_t* newCount)
{
    return appendTo(&store->ints, n, oldCount, newCount);
}

float* vectorDataAppendCoords(VectorDataStore* store, uint32_t n, uint32_t* oldCount, uint32_t* newCount)
{
    return appendTo(&store->coords, n, oldCount, newCount);
}

float* vectorDataAppendUvt(VectorDataStore* store, uint32_t n, uint32_t* oldCount, uint32_t* newCount)
{
    return appendTo(&store->uvt, n, oldCount, newCount);
}

// ---- Paths ----

int32_t strokeMargin(int32_t width, int32_t miterFactor)
{
    int32_t margin = (width + 1) / 2;
    if (miterFactor > 0)
        margin = std::max(margin, int32_t(int64_t(width) * (miterFactor + 256) / 512));
    return margin;
}

bool pathStartsFill(const VectorDataStore& store, uint32_t command, uint32_t end)
{
    end = endWithin(end, store.ints.count);
    return command + 1 < end && isDrawing(store.ints.data[command]) && isDrawing(store.ints.data[command + 1]);
}

bool pathHasData(const VectorDataStore&, uint32_t pair, uint32_t end, int32_t command)
{
    if (command < kPathNothing || command > kPathWideLine)
        return false;
    return uint64_t(pair) + 2 * kPairsOf[command] <= end;
}

void pathBounds(const VectorDataStore& store, const PathRange& path, int32_t width, int32_t miterFactor,
                SRECT* geometry, SRECT* strokes)
{
    render::rectSetEmpty(geometry);
    render::rectSetEmpty(strokes);
    const int32_t margin = strokeMargin(width, miterFactor);
    FloatPoint pen;
    PathWalk walk(store, path);
    PathStep step;
    while (walk.next(&step)) {
        if (isMove(step.command)) {
            pen = step.end;
            continue;
        }
        if (!isDrawing(step.command))
            continue;
        SRECT segment;
        if (step.command == kPathCurve) {
            CURVE curve;
            render::curveSetFromFloats(&curve, pen, step.control, step.end);
            render::curveTightBounds(&segment, curve);
        } else {
            render::rectFromPoints(rounded(pen), rounded(step.end), &segment);
        }
        uniteSegment(segment, margin, geometry, strokes);
        pen = step.end;
    }
}

void pathPointBounds(const VectorDataStore& store, const TriangleRange& triangles, int32_t width,
                     int32_t miterFactor, SRECT* geometry, SRECT* strokes)
{
    const uint32_t end = endWithin(triangles.vertexEnd, store.coords.count);
    for (uint32_t i = triangles.vertexFirst; i + 2 <= end; i += 2) {
        const render::SPOINT point = rounded(pairAt(store, i));
        render::rectUnionPoint(point, geometry);
        render::rectUnionPoint(point, strokes);
    }
    if (!render::rectIsEmpty(*strokes))
        render::rectInflate(strokeMargin(width, miterFactor), strokes);
}

void pathToBuilders(const VectorDataStore& store, const PathRange& path, const MATRIX& matrix, const Scale9Map* grid,
                    const PathTargets& targets, PathPen* pen)
{
    PathBuild build(matrix, grid, targets, pen);
    PathWalk walk(store, path);
    PathStep step;
    while (walk.next(&step))
        build.step(step, isDrawing(step.command) && walk.startsFill());
    build.closeSubPath();
}

// ---- Triangles ----

void triangleEdges(const FloatPoint (&triangle)[3], const FloatPoint (*second)[3], const PathTargets& targets)
{
    const FloatPoint(*const triangles[2])[3] = {&triangle, second};
    for (int i = 0; i < 2; ++i) {
        if (!triangles[i])
            continue;
        const FloatPoint(&t)[3] = *triangles[i];
        CURVE sides[3];
        for (int k = 0; k < 3; ++k)
            render::curveSetLineFromFloats(&sides[k], t[k], t[(k + 1) % 3]);
        if (render::EdgeBuilder* fill = targets.fill[i])
            for (const CURVE& side : sides)
                fill->addCurve(side);
        if (render::SStroker* stroker = targets.stroke[i]) {
            render::strokerBeginPath(stroker, targets.width[i], stroker->colour0);
            for (const CURVE& side : sides)
                render::strokerAddSegment(stroker, side);
            render::strokerEndPath(stroker);
        }
    }
}

void triangleTextureMapping(const FloatPoint (&screen)[3], const float (&texture)[3][3], int32_t width,
                            int32_t height, render::PerspectiveMapping* out, bool normalised)
{
    *out = render::PerspectiveMapping{};
    const auto inRange = [](int32_t size, int32_t limit) { return size >= 2 && size <= limit; };
    double su;
    double sv;
    if (normalised) {
        su = sv = 65536.0;
        out->maxU = inRange(width, 8191) ? width - 1 : 0;
        out->maxV = inRange(height, 8191) ? height - 1 : 0;
    } else {
        su = inRange(width, 32767) ? double(width - 1) * 65536.0 : 1.0;
        sv = inRange(height, 32767) ? double(height - 1) * 65536.0 : 1.0;
        out->maxU = inRange(width, 32767) ? (width - 1) * 65536 - 1 : 0;
        out->maxV = inRange(height, 32767) ? (height - 1) * 65536 - 1 : 0;
    }
    const double x0 = screen[0].x, y0 = screen[0].y;
    const double dx1 = screen[1].x - x0, dy1 = screen[1].y - y0;
    const double dx2 = screen[2].x - x0, dy2 = screen[2].y - y0;
    const double det = dx1 * dy2 - dy1 * dx2;
    // A flat triangle covers no pixel: its mapping stays zero.
    if (det == 0)
        return;
    const double f = 1.0 / det;
    const double scales[3] = {su, sv, 1.0};
    float* const rows[3] = {out->u, out->v, out->w};
    for (int c = 0; c < 3; ++c) {
        const double q0 = texture[0][c];
        const double dq1 = texture[1][c] - q0;
        const double dq2 = texture[2][c] - q0;
        const double dqdx = f * (dy2 * dq1 - dy1 * dq2);
        const double dqdy = f * (dx1 * dq2 - dx2 * dq1);
        const double origin = q0 - x0 * dqdx - y0 * dqdy;
        rows[c][0] = float(scales[c] * dqdx);
        rows[c][1] = float(scales[c] * dqdy);
        rows[c][2] = float(scales[c] * origin);
    }
}

RColor* triangleTextureColour(const TriangleDrawing& drawing, const FloatPoint (&screen)[3],
                              const float (&texture)[3][3])
{
    SObject* const owner = drawing.owner;
    const render::BitmapFillRecord& fill = *drawing.fill->bitmapRecord();
    render::RRaster* const raster = owner->getRaster();
    auto* colour = new RColor(raster, raster == nullptr);
    colour->setKind(RColor::kProjectedBitmap);
    render::ProjectedBitmapRecord* record = colour->projectedRecord();
    record->bitmap = fill.bitmap;
    record->fillType = fill.fillType;
    record->quality = fill.quality;
    record->transform = fill.transform;
    // Bit 1 of the fill type: not smoothed, so the texel coordinates stay normalised.
    record->normalised = (fill.fillType & 0x2) != 0;
    int32_t width = 0;
    int32_t height = 0;
    bitmapSize(fill.bitmap, &width, &height);
    triangleTextureMapping(screen, texture, width, height, &record->mapping, record->normalised);
    colour->m_blend = drawing.fill->m_blend;
    colour->m_order = (*drawing.order)++;
    colour->m_link = owner->colors;
    owner->colors = colour;
    if (drawing.prepare)
        colour->prepare();
    return colour;
}

void trianglesToBuilders(const VectorDataStore& store, const TriangleRange& triangles, const MATRIX& matrix,
                         const Scale9Map* grid, const PathTargets& targets, const TriangleDrawing& drawing)
{
    DisplayHost* const player = drawing.owner ? drawing.owner->player() : nullptr;
    if (!player)
        return;
    const TriangleCounts counts(store, triangles);
    const uint32_t n = counts.vertices;
    RColor* const fill = targets.fill[0] ? drawing.fill : nullptr;
    if (counts.uvt && fill && fill->m_kind != RColor::kBitmap)
        return;
    const bool textured = fill && fill->m_kind == RColor::kBitmap && counts.perVertex != 0;

    FloatPoint* const device = player->scratchPoints(grid ? 2 * n : n);
    FloatPoint* const mapped = grid ? device + n : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const FloatPoint twips = pairAt(store, triangles.vertexFirst + 2 * i);
        device[i] = throughMatrix(matrix, twips);
        if (grid)
            scale9MapFloatPoint(*grid, twips, &mapped[i]);
    }

    const uint32_t count = counts.indexes ? counts.indexes / 3 : n / 3;
    const float toPixels = 1.0f / float(std::max(drawing.sampleFactor, 1));
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t corner[3];
        if (!triangleCorners(store, triangles, counts, k, corner))
            break;
        const FloatPoint screen[3] = {device[corner[0]], device[corner[1]], device[corner[2]]};
        if (triangles.culling != 0 && triangles.culling * cross(screen) >= 0)
            continue;
        if (fill) {
            RColor* colour = nullptr;
            if (textured) {
                FloatPoint pixels[3];
                for (int j = 0; j < 3; ++j)
                    pixels[j] = {screen[j].x * toPixels, screen[j].y * toPixels};
                float texture[3][3];
                cornerTexels(store, triangles, counts, corner, texture);
                colour = triangleTextureColour(drawing, pixels, texture);
            } else if (fill->m_kind == RColor::kClip) {
                // A mask cuts with its one clip colour, whichever triangle covers a pixel.
                colour = fill;
            } else {
                colour = cloneGraphicsColour(drawing.owner, *fill, drawing.prepare, drawing.order);
            }
            for (render::EdgeBuilder* builder : targets.fill)
                if (builder)
                    builder->colour0 = colour;
        }
        if (grid) {
            const FloatPoint second[3] = {mapped[corner[0]], mapped[corner[1]], mapped[corner[2]]};
            triangleEdges(screen, &second, targets);
        } else {
            triangleEdges(screen, nullptr, targets);
        }
    }
    for (render::EdgeBuilder* builder : targets.fill)
        if (builder)
            builder->colour0 = fill;
}

// ---- The GPU rows ----

namespace {

render::SPOINT rintPoint(const FloatPoint& p)
{
    return rounded(p);
}

// A path's sub-paths into a GPU shape builder, as `PathBuild` does into the software
// builders.
class GpuPathBuild {
public:
    GpuPathBuild(render::IGPUShapeBuilder* builder, int32_t fillIndex, uint8_t fillRule, int32_t lineIndex,
                 render::SPOINT pen)
        : m_builder(builder)
        , m_fillIndex(fillIndex)
        , m_fillRule(fillRule)
        , m_lineIndex(lineIndex)
        , m_fillSelected(fillIndex != 0)
        , m_pen(pen)
    {
    }

    render::SPOINT pen() const { return m_pen; }

    void step(const PathStep& step, bool startsFill)
    {
        if (isMove(step.command)) {
            closeSubPath();
            m_pen = rintPoint(step.end);
            m_builder->moveTo(m_pen.x, m_pen.y);
            return;
        }
        if (!isDrawing(step.command))
            return;
        if (!m_drawn) {
            m_drawn = true;
            m_filling = startsFill && m_fillIndex != 0;
            if (m_filling != m_fillSelected) {
                m_builder->setFillStyle1(m_filling ? m_fillIndex : 0, m_filling ? m_fillRule : 1);
                m_fillSelected = m_filling;
            }
            m_start = m_pen;
        }
        if (!m_filling && m_lineIndex == 0) {
            m_pen = rintPoint(step.end);
            return;
        }
        const render::SPOINT end = rintPoint(step.end);
        if (step.command == kPathCurve) {
            const render::SPOINT control = rintPoint(step.control);
            m_builder->curveTo(control.x, control.y, end.x, end.y);
        } else {
            m_builder->lineTo(end.x, end.y);
        }
        m_pen = end;
    }

    // An open filled sub-path is closed, without a stroke along the closing line.
    void closeSubPath()
    {
        if (m_filling && (m_pen.x != m_start.x || m_pen.y != m_start.y)) {
            if (m_lineIndex)
                m_builder->setLineStyle(0);
            m_builder->lineTo(m_start.x, m_start.y);
            if (m_lineIndex)
                m_builder->setLineStyle(m_lineIndex);
            m_pen = m_start;
        }
        m_filling = false;
        m_drawn = false;
    }

private:
    render::IGPUShapeBuilder* m_builder;
    int32_t m_fillIndex;
    uint8_t m_fillRule;
    int32_t m_lineIndex;
    bool m_fillSelected;
    render::SPOINT m_pen;
    render::SPOINT m_start{0, 0};
    bool m_drawn = false;
    bool m_filling = false;
};

} // namespace

void pathToGpuBuilder(const VectorDataStore& store, const PathRange& path, render::IGPUShapeBuilder* builder,
                      int32_t fillIndex, uint8_t fillRule, int32_t lineIndex, render::SPOINT* pen)
{
    GpuPathBuild build(builder, fillIndex, fillRule, lineIndex, *pen);
    PathWalk walk(store, path);
    PathStep step;
    while (walk.next(&step))
        build.step(step, isDrawing(step.command) && walk.startsFill());
    build.closeSubPath();
    *pen = build.pen();
}

std::unique_ptr<render::GPUBitmapFillStyle> triangleGpuFillStyle(const render::GPUBitmapFillStyle& fill,
                                                                 const FloatPoint (&screen)[3],
                                                                 const float (&texture)[3][3])
{
    auto style = std::make_unique<render::GPUBitmapFillStyle>();
    style->bitmap = fill.bitmap;
    style->smooth = fill.smooth;
    style->repeat = fill.repeat;
    style->translucent = fill.translucent;
    const double x0 = screen[0].x, y0 = screen[0].y;
    const double dx1 = screen[1].x - x0, dy1 = screen[1].y - y0;
    const double dx2 = screen[2].x - x0, dy2 = screen[2].y - y0;
    const double area = dx1 * dy2 - dy1 * dx2;
    // Column-major: row c maps (x, y, 0, 1) to texture component c.
    float values[16] = {};
    values[15] = 1.0f;
    if (area != 0) {
        for (int c = 0; c < 3; ++c) {
            const double q0 = texture[0][c];
            const double dq1 = texture[1][c] - q0;
            const double dq2 = texture[2][c] - q0;
            const double a = dy1 * dq2 - dy2 * dq1;
            const double b = dx2 * dq1 - dx1 * dq2;
            values[c] = float(-a / area);
            values[4 + c] = float(-b / area);
            values[12 + c] = float((x0 * a + y0 * b + area * q0) / area);
        }
    }
    style->setTextureMatrix(values);
    return style;
}

void trianglesToGpuBuilder(const VectorDataStore& store, const TriangleRange& triangles,
                           render::IGPUShapeBuilder* builder, const render::GPUBitmapFillStyle* bitmapFill,
                           bool hasFill, uint8_t fillRule, GPUStyleArray<render::GPUFillStyle>& fills,
                           render::SPOINT* pen)
{
    const TriangleCounts counts(store, triangles);
    if (counts.uvt && hasFill && !bitmapFill)
        return;
    const bool textured = hasFill && bitmapFill && counts.perVertex != 0;
    const uint32_t n = counts.vertices;
    const uint32_t count = counts.indexes ? counts.indexes / 3 : n / 3;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t corner[3];
        if (!triangleCorners(store, triangles, counts, k, corner))
            break;
        const FloatPoint screen[3] = {pairAt(store, triangles.vertexFirst + 2 * corner[0]),
                                      pairAt(store, triangles.vertexFirst + 2 * corner[1]),
                                      pairAt(store, triangles.vertexFirst + 2 * corner[2])};
        if (triangles.culling != 0 && triangles.culling * cross(screen) >= 0)
            continue;
        if (textured) {
            float texture[3][3];
            cornerTexels(store, triangles, counts, corner, texture);
            fills.append(triangleGpuFillStyle(*bitmapFill, screen, texture));
            builder->setFillStyle1(fills.count(), fillRule);
        }
        const render::SPOINT p[3] = {rintPoint(screen[0]), rintPoint(screen[1]), rintPoint(screen[2])};
        builder->moveTo(p[0].x, p[0].y);
        builder->lineTo(p[1].x, p[1].y);
        builder->lineTo(p[2].x, p[2].y);
        builder->lineTo(p[0].x, p[0].y);
        *pen = p[0];
    }
}

std::unique_ptr<render::RawTrianglesShape> trianglesToRawShape(const VectorDataStore& store,
                                                               const TriangleRange& triangles,
                                                               const render::GPUBitmapFillStyle* fill)
{
    const TriangleCounts counts(store, triangles);
    if (counts.vertices == 0 || !fill)
        return nullptr;
    render::RawTrianglesData request;
    request.setVertices(store.coords.data + triangles.vertexFirst, int32_t(counts.vertices));
    if (counts.indexes)
        request.setIndices(store.ints.data + triangles.indexFirst, int32_t(counts.indexes / 3 * 3));
    if (counts.perVertex)
        request.setUVT(store.uvt.data + triangles.uvtFirst, int32_t(counts.perVertex));
    request.setCulling(triangles.culling);
    request.setFill(fill);
    return render::buildRawTrianglesShape(request);
}

} // namespace vello
