// The drawing half of the text-field device: runs of embedded-font glyphs as outline
// edges in the display node's edge list, the field's background and border in its own
// edge list, one-pixel lines, the overlay clip, and the colour records all of them
// paint with; on the GPU path the same go to the node's render interface at once (the
// clips as mask levels) and device-font runs become text images (`TextImageCache`).
#include "player/textfields/EDevice.h"

#include "player/core/CString.h"
#include "player/core/HashTable.h"
#include "player/core/SCharacter.h"
#include "player/core/UtfConverters.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/TextGlyphs.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextImages.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/software/Canvas.h"
#include "render/software/Curve.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/ShapeDrawer.h"
#include "render/software/Stroker.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vello {

namespace {

constexpr uint8_t kWideOffsets = 0x08;
constexpr uint8_t kSmallText = 0x20;
constexpr uint16_t kDefineFont3 = 75;
constexpr uint16_t kMissingGlyph = 0xffff;
constexpr int32_t kFont3Em = 20480;
constexpr int32_t kFont2Em = 1024;
// The field's edge that text keeps off, on every side.
constexpr int32_t kTextGutter = 40;
// Small-text fonts start their runs on whole pixels of the field.
constexpr int32_t kTwipsPerPixel = 20;

// The small-text rounding of a run origin to whole pixels, halves up.
int32_t roundToPixel(int32_t v)
{
    const int64_t down = (int64_t(v) / kTwipsPerPixel) * kTwipsPerPixel;
    const int64_t up = ((int64_t(v) + 10) / kTwipsPerPixel) * kTwipsPerPixel;
    return static_cast<int32_t>(std::clamp<int64_t>(v - down <= 9 ? down : up, INT32_MIN, INT32_MAX));
}

// A glyph origin onto the raster's pixel grid of `k` units a pixel.
int32_t snapToGrid(int32_t v, int32_t k)
{
    const int32_t r = v % k;
    const int64_t half = k / 2;
    const int64_t snapped = r < half ? (int64_t(v) / k) * k : ((half + v) / k) * k;
    return static_cast<int32_t>(std::clamp<int64_t>(snapped, INT32_MIN, INT32_MAX));
}

// ---- Cutting outlines at the text area ----

struct Point {
    double x;
    double y;
};

struct Quad {
    Point p0;
    Point p1;
    Point p2;
};

double along(const Quad& q, double t, bool vertical)
{
    const double a = vertical ? q.p0.y : q.p0.x;
    const double b = vertical ? q.p1.y : q.p1.x;
    const double c = vertical ? q.p2.y : q.p2.x;
    const double u = 1 - t;
    return u * u * a + 2 * t * u * b + t * t * c;
}

void splitQuad(const Quad& q, double t, Quad* first, Quad* second)
{
    auto lerp = [t](const Point& a, const Point& b) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    const Point a = lerp(q.p0, q.p1);
    const Point b = lerp(q.p1, q.p2);
    const Point m = lerp(a, b);
    *first = {q.p0, a, m};
    *second = {m, b, q.p2};
}

// The parameter of the axis's turning point strictly inside the curve, or -1.
double extremum(const Quad& q, bool vertical)
{
    const double a = vertical ? q.p0.y : q.p0.x;
    const double b = vertical ? q.p1.y : q.p1.x;
    const double c = vertical ? q.p2.y : q.p2.x;
    const double d = a - 2 * b + c;
    if (d == 0)
        return -1;
    const double t = (a - b) / d;
    return t > 1e-9 && t < 1 - 1e-9 ? t : -1;
}

// The parameter where a curve monotone on the axis meets `bound`, strictly inside, or -1.
double crossing(const Quad& q, double bound, bool vertical)
{
    const double a = vertical ? q.p0.y : q.p0.x;
    const double c = vertical ? q.p2.y : q.p2.x;
    if ((a - bound) * (c - bound) >= 0)
        return -1;
    double low = 0;
    double high = 1;
    const bool rising = c > a;
    // Bisection keeps the answer inside the curve whatever the rounding.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        if ((along(q, mid, vertical) < bound) == rising)
            low = mid;
        else
            high = mid;
    }
    return (low + high) / 2;
}

// The curve cut into pieces monotone on the axis and split where it meets `low` or
// `high`; each piece's shared ends are set exactly on the bounds they were cut at.
void cutAt(const Quad& q, bool vertical, double low, double high, std::vector<Quad>* out)
{
    Quad halves[2];
    int32_t count = 1;
    halves[0] = q;
    const double t = extremum(q, vertical);
    if (t >= 0) {
        splitQuad(q, t, &halves[0], &halves[1]);
        count = 2;
    }
    for (int32_t h = 0; h < count; ++h) {
        Quad rest = halves[h];
        for (;;) {
            const double tl = crossing(rest, low, vertical);
            const double th = crossing(rest, high, vertical);
            const double tc = tl < 0 ? th : (th < 0 ? tl : std::min(tl, th));
            if (tc < 0)
                break;
            const double bound = tc == tl ? low : high;
            Quad first;
            Quad second;
            splitQuad(rest, tc, &first, &second);
            (vertical ? first.p2.y : first.p2.x) = bound;
            (vertical ? second.p0.y : second.p0.x) = bound;
            out->push_back(first);
            rest = second;
        }
        out->push_back(rest);
    }
}

// The glyph records as the drawers read them, every edge cut at the text area: what
// lies above or below it is dropped, what lies left or right of it is laid onto its
// side, which keeps every crossing inside the area as it was. The glyph is read whole
// first, so that one wholly outside gives no edges at all.
class TextAreaSource final : public render::ShapeRecordSource {
public:
    TextAreaSource(ShapeParser& inner, const render::SRECT& area)
        : m_inner(inner)
        , m_area(area)
    {
    }

    bool readStyleArrays() override { return m_inner.readStyleArrays(); }
    bool readMorphStyleArrays(int32_t endEdgesOffset) override { return m_inner.readMorphStyleArrays(endEdgesOffset); }
    void readIndexWidths() override { m_inner.readIndexWidths(); }
    int32_t nextRecord(render::CURVE* plain, render::CURVE* mapped) override
    {
        if (!m_read)
            readAll();
        if (m_next == m_records.size())
            return kEnd;
        m_current = &m_records[m_next++];
        if (m_current->result == kEdge) {
            *plain = m_current->curve;
            if (mapped)
                *mapped = *plain;
        }
        return m_current->result;
    }
    int32_t fill0Index() const override { return m_current ? m_current->fill0 : m_inner.fill0Index(); }
    int32_t fill1Index() const override { return m_current ? m_current->fill1 : m_inner.fill1Index(); }
    int32_t lineIndex() const override { return m_current ? m_current->line : m_inner.lineIndex(); }
    render::RColor* fillColour(int32_t index) const override { return m_inner.fillColour(index); }
    render::ShapeLineStyle lineStyle(int32_t index) const override { return m_inner.lineStyle(index); }
    void resetStyles(bool clip) override { m_inner.resetStyles(clip); }
    void finishColour(render::RColor* colour, const MATRIX* extra, bool extraInDevice) override
    {
        m_inner.finishColour(colour, extra, extraInDevice);
    }
    void finishRecords() override { m_inner.finishRecords(); }
    bool failed() const override { return m_inner.failed(); }
    void setFailed() override { m_inner.setFailed(); }
    bool hasScale9() const override { return false; }
    const MATRIX& objectMatrix() const override { return m_inner.objectMatrix(); }
    bool nonZeroWinding() const override { return m_inner.nonZeroWinding(); }
    render::RColor* const* colourList() const override { return m_inner.colourList(); }
    int32_t ratio() const override { return 0; }
    uint32_t readEndEdgesOffset() override { return m_inner.readEndEdgesOffset(); }
    int64_t dataLength() const override { return m_inner.dataLength(); }
    std::unique_ptr<render::ShapeRecordSource> openEndEdges(uint32_t offset) override
    {
        return m_inner.openEndEdges(offset);
    }
    void markBadData() override { m_inner.markBadData(); }

private:
    struct Record {
        int32_t result = kEdge;
        render::CURVE curve{};
        int32_t fill0 = 0;
        int32_t fill1 = 0;
        int32_t line = 0;
    };

    void readAll()
    {
        m_read = true;
        bool inside = false;
        for (;;) {
            Record record;
            render::CURVE mapped;
            record.result = m_inner.nextRecord(&record.curve, &mapped);
            record.fill0 = m_inner.fill0Index();
            record.fill1 = m_inner.fill1Index();
            record.line = m_inner.lineIndex();
            if (record.result == kEdge)
                inside |= cut(record);
            else
                m_records.push_back(record);
            // Reads past the glyph's data fail and end it.
            if (record.result == kEnd || m_inner.failed())
                break;
        }
        if (!inside) {
            std::erase_if(m_records, [](const Record& r) { return r.result == kEdge; });
            if (m_records.empty() || m_records.back().result != kEnd)
                m_records.push_back(Record{kEnd});
        }
    }

    // Adds the pieces of the record's curve; whether any lies inside the area.
    bool cut(const Record& record)
    {
        const render::CURVE& curve = record.curve;
        render::SRECT box;
        render::curveControlBounds(&box, curve);
        if (box.xmin >= m_area.xmin && box.xmax <= m_area.xmax && box.ymin >= m_area.ymin && box.ymax <= m_area.ymax) {
            m_records.push_back(record);
            return true;
        }
        const Quad q{{double(curve.anchor1.x), double(curve.anchor1.y)},
                     {double(curve.control.x), double(curve.control.y)},
                     {double(curve.anchor2.x), double(curve.anchor2.y)}};
        std::vector<Quad> rows;
        cutAt(q, true, m_area.ymin, m_area.ymax, &rows);
        std::vector<Quad> pieces;
        for (const Quad& row : rows) {
            const double midY = along(row, 0.5, true);
            if (midY < m_area.ymin || midY > m_area.ymax)
                continue;
            cutAt(row, false, m_area.xmin, m_area.xmax, &pieces);
        }
        bool inside = false;
        for (const Quad& piece : pieces) {
            const double midX = along(piece, 0.5, false);
            const bool beside = midX < m_area.xmin || midX > m_area.xmax;
            const render::SPOINT start = rounded(piece.p0);
            const render::SPOINT end = rounded(piece.p2);
            if (start.y == end.y && beside)
                continue;
            Record out = record;
            if (beside) {
                const int32_t side = midX < m_area.xmin ? m_area.xmin : m_area.xmax;
                render::curveSetLine(&out.curve, {side, start.y}, {side, end.y});
            } else if (curve.isLine) {
                render::curveSetLine(&out.curve, start, end);
                inside = true;
            } else {
                render::curveSet(&out.curve, start, rounded(piece.p1), end);
                inside = true;
            }
            m_records.push_back(out);
        }
        return inside;
    }

    static render::SPOINT rounded(const Point& p)
    {
        return {static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
    }

    ShapeParser& m_inner;
    render::SRECT m_area;
    std::vector<Record> m_records;
    size_t m_next = 0;
    const Record* m_current = nullptr;
    bool m_read = false;
};

// One glyph's outline, filled with `colour`, into the node's edge list inside `area`.
void addGlyphEdges(SObject* node, SCharacter* font, int32_t offset, const MATRIX& glyphMatrix, render::RColor* colour,
                   const render::SRECT& area, render::RRaster* raster)
{
    DisplayHost* const owner = node->player();
    auto* const movie = static_cast<ScriptPlayer*>(font->movie);
    if (!owner || !movie)
        return;
    ShapeTarget target;
    target.antiAliasScale = raster ? std::max(raster->m_antiAlias, 1) : 1;
    ShapeParser parser(movie, &target, font->data, offset, font->length, size_t(font->length), glyphMatrix);
    parser.setTagCode(font->tagCode);
    parser.raster = raster;
    parser.colourAnchor = &node->colors;
    // The fill table of a glyph: no fill, then the text colour.
    parser.fills[1].color = colour;
    parser.fillCount = 1;

    render::ShapeDrawTarget draw;
    draw.swfVersion = movie->getSwfVersion();
    draw.allocator = &owner->m_edgeAllocator;
    if (DisplayList* const list = node->getDisplayList()) {
        list->edgeSettings.sampleFactor = target.antiAliasScale;
        draw.settings = &list->edgeSettings;
    }
    draw.edgeList = &node->edges;
    TextAreaSource clipped(parser, area);
    render::buildShapeEdges(&clipped, draw, false, true);
}

// Where a glyph lies against `area`, by its box through `glyphMatrix`: the box is its
// advance by the font's ascent and descent, grown on both sides by a quarter of its height
// for ink that leans or hangs past the advance. A font without a layout gives no box: its
// glyphs are taken as reaching across.
enum class GlyphReach { kOutside, kInside, kAcross };

GlyphReach glyphReach(const SCharacter& font, uint16_t glyph, const MATRIX& glyphMatrix, const render::SRECT& area)
{
    render::SRECT box;
    if (!SObject::glyphBox(&font, glyph, &box))
        return GlyphReach::kAcross;
    const int32_t overhang = (box.ymax - box.ymin) / 4;
    box.xmin -= overhang;
    box.xmax += overhang;
    render::SRECT placed;
    render::matrixTransformRect(glyphMatrix, box, &placed);
    if (!render::rectTestOverlap(placed, area))
        return GlyphReach::kOutside;
    const bool inside = placed.xmin >= area.xmin && placed.xmax <= area.xmax && placed.ymin >= area.ymin
                        && placed.ymax <= area.ymax;
    return inside ? GlyphReach::kInside : GlyphReach::kAcross;
}

// The shape offset of glyph `index` from the font's offset table, or -1 when it lies
// outside the font's data.
int64_t glyphShapeOffset(const SCharacter& font, uint16_t index)
{
    const bool wide = font.area.font.fontFlags & kWideOffsets;
    const int64_t at = int64_t(index) * (wide ? 4 : 2);
    if (!font.data || at + (wide ? 4 : 2) > font.length)
        return -1;
    const uint8_t* const p = font.data + at;
    const int64_t offset = wide ? int64_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                          | uint32_t(p[3]) << 24)
                                : int64_t(p[0] | p[1] << 8);
    return offset < font.length ? offset : -1;
}

} // namespace

EDevice::~EDevice()
{
    delete m_textImageCache;
}

TextImageCache* EDevice::textImageCache(render::IGPURenderInterface* renderInterface)
{
    if (m_textImageCache && m_textImageCache->renderInterface() != renderInterface)
        delete m_textImageCache;
    if (!m_textImageCache && renderInterface)
        m_textImageCache = new TextImageCache(this, renderInterface);
    return m_textImageCache;
}

void EDevice::forgetTextImageCache(TextImageCache* cache)
{
    if (m_textImageCache == cache)
        m_textImageCache = nullptr;
}

render::RColor* EDevice::solidColor(render::SRGB color, render::RColor** colorList)
{
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    if (!node || !colorList)
        return nullptr;
    const render::SRGB transformed = transformColor(color, m_richEdit->m_colorTransform);
    const int32_t a = int32_t(transformed.argb >> 24);
    const int32_t r = int32_t(transformed.argb >> 16 & 0xff);
    const int32_t g = int32_t(transformed.argb >> 8 & 0xff);
    const int32_t b = int32_t(transformed.argb & 0xff);
    // The record holds its channels premultiplied.
    const auto premultiplied = [a](int32_t c) { return a < 255 ? (c * (a + 1)) >> 8 : c; };
    const render::RPixel wanted{uint16_t(premultiplied(b)), uint16_t(premultiplied(g)), uint16_t(premultiplied(r)),
                                uint16_t(a)};
    uint32_t largest = 0;
    for (render::RColor* c = *colorList; c; c = c->m_link) {
        if (c->m_kind == render::RColor::kSolid && c->m_colour == wanted)
            return c;
        largest = std::max(largest, c->m_order);
    }
    if (node->attr().clipDepth != 0)
        return nullptr;
    render::RRaster* const raster = node->getRaster();
    auto* const made = new render::RColor(raster, raster == nullptr);
    made->setSolid(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b), nullptr);
    made->m_order = largest + 1;
    made->m_link = *colorList;
    made->m_shapeLink = *colorList;
    *colorList = made;
    if (raster && raster->m_canvas)
        made->prepare();
    return made;
}

render::SStroker* EDevice::makeStroker(std::unique_ptr<render::SStroker>& slot, render::REdge** edges)
{
    if (!slot)
        slot = std::make_unique<render::SStroker>();
    // The stroker takes the player's items and the settings of the list the node is in
    // now, for every line it strokes.
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    DisplayHost* const owner = node ? node->player() : nullptr;
    DisplayList* const list = node ? node->getDisplayList() : nullptr;
    if (list) {
        render::RRaster* const raster = node->getRaster();
        list->edgeSettings.sampleFactor = raster ? std::max(raster->m_antiAlias, 1) : 1;
    }
    render::strokerInit(slot.get(), owner ? owner->version().currentSwfVersion() : 0,
                        owner ? &owner->m_edgeAllocator : nullptr, list ? &list->edgeSettings : nullptr, edges, 0,
                        render::SStroker::kDefaultMitreLimit);
    return slot.get();
}

render::SStroker* EDevice::fieldStroker()
{
    return makeStroker(m_fieldStroker, m_richEdit ? &m_richEdit->m_backgroundEdges.edges : nullptr);
}

render::SStroker* EDevice::nodeStroker()
{
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    return makeStroker(m_nodeStroker, node ? &node->edges : nullptr);
}

void EDevice::strokeSegment(render::SStroker* stroker, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            render::RColor* colour)
{
    if (!stroker || !stroker->edgeList || !colour || !stroker->allocator)
        return;
    render::SPOINT p;
    render::SPOINT q;
    render::matrixTransformPoint(m_richEdit->m_toPixels, {x1, y1}, &p);
    render::matrixTransformPoint(m_richEdit->m_toPixels, {x2, y2}, &q);
    render::CURVE segment;
    render::curveSetLine(&segment, p, q);
    render::strokerBeginPath(stroker, 1, colour);
    render::strokerAddSegment(stroker, segment);
    render::strokerEndPath(stroker);
}

void EDevice::fillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color)
{
    if (render::IGPURenderInterface* const gpu = nodeRenderInterface()) {
        SObject* const node = m_richEdit->m_displayNode.value();
        // A masking node draws nothing of its own, as in software.
        if (node->attr().clipDepth != 0)
            return;
        render::GPUDrawParameters parameters;
        gpuParameters(&parameters);
        render::GPUSolidFillStyle fill;
        fill.setColor(color.argb);
        if (gpu->prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
            gpu->fillRect(float(std::min(x1, x2)), float(std::min(y1, y2)), float(std::max(x1, x2)),
                          float(std::max(y1, y2)));
        return;
    }
    if (m_mode == kDeviceFonts) {
        fillDeviceRect(x1, y1, x2, y2, color);
        return;
    }
    if (!m_richEdit)
        return;
    render::RColor* const colour = solidColor(color, &m_richEdit->m_backgroundEdges.colors);
    SObject* const node = m_richEdit->m_displayNode.value();
    if (!colour || !node || !node->player())
        return;
    render::SRECT rect;
    render::rectSet(x1, y1, x2, y2, &rect);
    DisplayList::addRectEdges(rect, m_richEdit->m_toPixels, colour, node->getDisplayList(),
                              &m_richEdit->m_backgroundEdges.edges, node->player(), nullptr);
}

void EDevice::drawBackgroundAndBorder(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB borderColor,
                                      render::SRGB backgroundColor, bool hasBorder, bool hasBackground)
{
    if (!hasBorder && !hasBackground)
        return;
    if (render::IGPURenderInterface* const gpu = nodeRenderInterface()) {
        if (m_richEdit->m_displayNode.value()->attr().clipDepth != 0)
            return;
        render::GPUDrawParameters parameters;
        gpuParameters(&parameters);
        // Device pixels are centred on their coordinates.
        const float inset = m_mode == kDeviceFonts ? 0.5f : 0.0f;
        const float left = float(x1) + inset;
        const float top = float(y1) + inset;
        const float right = float(x2) + inset;
        const float bottom = float(y2) + inset;
        render::GPUSolidFillStyle fill;
        if (hasBackground) {
            fill.setColor(backgroundColor.argb);
            if (gpu->prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
                gpu->fillRect(left, top, right, bottom);
        }
        if (hasBorder) {
            // One pixel wide, as the software stroke's narrowest.
            fill.setColor(borderColor.argb);
            if (gpu->prepareFill(&parameters, nullptr, &fill, true, 1.0f, 0, 0, nullptr, true))
                gpu->strokeRect(left, top, right, bottom, true);
        }
        return;
    }
    // Into a GPU canvas without a render interface (a field's temporary canvas), its
    // target fills the frame: its last row and column take the border.
    render::CanvasGpuTarget* const target = m_mode == kDeviceFonts && m_canvas ? m_canvas->gpuTarget() : nullptr;
    if (target) {
        target->fillFieldFrame(render::SRECT{x1, x2 + 1, y1, y2 + 1}, borderColor.argb | 0xFF000000u,
                               backgroundColor.argb | 0xFF000000u, hasBorder, hasBackground);
        return;
    }
    if (m_mode == kDeviceFonts) {
        if (hasBackground)
            fillRect(x1, y1, x2, y2, backgroundColor);
        if (hasBorder) {
            drawLine(x1, y1, x2, y1, borderColor, false);
            drawLine(x2, y1, x2, y2, borderColor, false);
            drawLine(x2, y2, x1, y2, borderColor, false);
            drawLine(x1, y2, x1, y1, borderColor, false);
        }
        return;
    }
    if (!m_richEdit)
        return;
    if (hasBackground)
        fillRect(x1, y1, x2, y2, backgroundColor);
    if (!hasBorder)
        return;
    render::RColor* const colour = solidColor(borderColor, &m_richEdit->m_backgroundEdges.colors);
    if (!colour)
        return;
    render::SStroker* const stroker = fieldStroker();
    if (!stroker->allocator)
        return;
    const render::SPOINT corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    render::SPOINT mapped[4];
    for (int32_t i = 0; i < 4; ++i)
        render::matrixTransformPoint(m_richEdit->m_toPixels, corners[i], &mapped[i]);
    // One closed outline, so the corners join.
    render::strokerBeginPath(stroker, 1, colour);
    for (int32_t i = 0; i < 4; ++i) {
        render::CURVE side;
        render::curveSetLine(&side, mapped[i], mapped[(i + 1) % 4]);
        render::strokerAddSegment(stroker, side);
    }
    render::strokerEndPath(stroker);
}

void EDevice::drawRun(double x, int32_t y, const EChar* chars, int32_t count, render::SRGB color, uint16_t nextCode)
{
    const int32_t swf = m_richEdit ? m_richEdit->getSwfVersion() : 10;
    if (m_mode == kDeviceFonts) {
        if (render::IGPURenderInterface* const gpu = nodeRenderInterface()) {
            // On the GPU the run is a text image: rasterised once on the pass's canvas (the
            // player's text scratch), then a quad each time it is drawn.
            TextImageCache* const cache = textImageCache(gpu);
            if (cache && m_canvas)
                cache->drawText(m_canvas, static_cast<int32_t>(x), y, chars, count, color, swf, m_clip,
                                gpuPixelFactor(), &m_richEdit->m_colorTransform, m_passOrigin);
            return;
        }
        drawDeviceText(static_cast<int32_t>(x), y, chars, count, color, swf);
        return;
    }
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    if (m_mode != kEmbeddedFonts || count <= 0 || !chars || !node)
        return;
    int32_t table = 0;
    SCharacter* const font = currentEmbeddedFont(&table);
    if (!font)
        return;
    const std::unique_ptr<uint16_t[]> indexes = currentGlyphIndexes(chars, count);
    if (!indexes)
        return;
    const FontFields& fields = font->area.font;
    auto advanceOf = [&](uint16_t glyph) { return glyphAdvance(*font, table, glyph); };
    const HashTable* const kerning = swf >= 8 && currentKerning() ? currentKerningTable() : nullptr;
    const int32_t spacing = swf >= 8 && currentLetterSpacing() != 0 ? m_richEdit->toDevice(currentLetterSpacing(), false)
                                                                    : 0;
    const bool pixelAligned = swf >= 7 && (fields.fontFlags & kSmallText);
    resolveCurrentFormat(swf);

    render::SRECT area = m_richEdit->m_bounds;
    render::rectDeflate(kTextGutter, &area);
    render::SRECT textArea;
    render::matrixTransformRect(m_richEdit->m_toPixels, area, &textArea);

    int32_t y0 = y;
    // The pen in 64 bits: a long run of wide glyphs passes the 32-bit range.
    int64_t x0 = render::sat_cast<int32_t>(x);
    if (pixelAligned) {
        x0 = roundToPixel(static_cast<int32_t>(x0));
        y0 = roundToPixel(y0);
    }
    const int64_t height = std::abs(int64_t(currentFontHeight()));
    const int64_t em = font->tagCode == kDefineFont3 ? kFont3Em : kFont2Em;
    MATRIX run;
    TextFieldHost* const owner = m_richEdit->player();
    if (owner && owner->useSwf8Features()) {
        const float s = float(height) * (1.0f / float(em));
        render::matrixSetScaleFloat(s, s, &run);
    } else {
        // The quotient first, in integers: 64 for the older fonts, 3 for DefineFont3.
        const auto s = static_cast<int32_t>(height * (65536 / em));
        render::matrixSetScaleFixed(s, s, &run);
    }

    // On the GPU each glyph draws its cached outline at once: a glyph wholly outside the
    // text area is left out, and the text area's mask cuts one across its edge.
    render::IGPURenderInterface* const gpu = node->renderInterface();
    render::RColor* const colour = gpu ? nullptr : solidColor(color, &node->colors);
    render::RRaster* const raster = node->getRaster();
    const int32_t k = raster ? std::max(raster->m_antiAlias, 1) : 1;
    // Glyph images take the colour through the field's transform, premultiplied for the
    // painters (the GPU's quads take it straight).
    const bool rendered = m_glyphRenderer
                          && float(height) * m_glyphRenderer->scale() <= StaticTextRenderer::kMaxRenderedHeight;
    const uint32_t renderedArgb = rendered ? glyphColour(color.argb, m_richEdit->m_colorTransform, !gpu) : 0;
    // Rendered glyphs advance in floats as `measureRun` measures them, fitted widths under
    // pixel grid fitting.
    const int32_t gridFit = rendered ? m_glyphRenderer->gridFitType() : 0;
    double pen = static_cast<double>(x0);
    // The text area less the pixel a glyph's image may reach past its outline.
    render::SRECT imageArea = textArea;
    render::rectInflate(-k, &imageArea);
    // The run's glyphs go out as one batch when it ends (on the GPU; the painters meet
    // them in software), drawn so far when damaged data cuts it short.
    struct FlushRun {
        StaticTextRenderer* renderer;
        ~FlushRun()
        {
            if (renderer)
                renderer->flushGlyphs();
        }
    } flushRun{rendered ? m_glyphRenderer : nullptr};
    if (rendered)
        m_glyphRenderer->reserveGlyphs(count);
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t glyph = indexes[i];
        if (glyph == kMissingGlyph)
            continue;
        int64_t advance = advanceOf(glyph);
        if (kerning) {
            const uint16_t next = i + 1 < count ? chars[i + 1].code : nextCode;
            HashTable::Word value = 0;
            if (next && kerning->lookup((HashTable::Word(chars[i].code) << 16) | next, &value))
                advance += static_cast<int64_t>(static_cast<intptr_t>(value));
        }
        const int64_t w = height * advance / em;
        if (rendered) {
            // On the GPU nothing else cuts the glyph images: as outlines do, a glyph
            // wholly outside the text area is left out, and one across its edge (its image
            // a pixel wider than its outline) masks the pass to it.
            GlyphReach reach = GlyphReach::kInside;
            if (gpu) {
                MATRIX placed = run;
                placed.tx = static_cast<int32_t>(std::clamp<double>(pen, INT32_MIN, INT32_MAX));
                placed.ty = y0;
                MATRIX toPixels = m_richEdit->m_toPixels;
                MATRIX glyphMatrix;
                render::matrixConcat(&placed, &toPixels, &glyphMatrix);
                reach = glyphReach(*font, glyph, glyphMatrix, textArea);
                if (reach == GlyphReach::kInside && glyphReach(*font, glyph, glyphMatrix, imageArea) != reach)
                    reach = GlyphReach::kAcross;
                if (reach == GlyphReach::kAcross && !m_textAreaMasked)
                    m_textAreaMasked = pushClipMask(gpu, area.xmin, area.ymin, area.xmax, area.ymax);
            }
            if (reach != GlyphReach::kOutside
                && !m_glyphRenderer->drawGlyph(font, glyph, renderedArgb, int32_t(height), float(pen), float(y0)))
                return;
            float fw = float(height) * float(advance) / float(em);
            float transform[6] = {};
            if (gridFit == 1 && glyph != 0 && !isGridFitSpace(chars[i].code)
                && m_glyphRenderer->placeGlyph(font, glyph, int32_t(height), float(pen), float(y0), transform))
                fw = fw * transform[2] / transform[0] + transform[4] * 20;
            pen += double(fw) + spacing;
            continue;
        }
        MATRIX placed = run;
        placed.tx = static_cast<int32_t>(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX));
        placed.ty = y0;
        MATRIX toPixels = m_richEdit->m_toPixels;
        MATRIX glyphMatrix;
        render::matrixConcat(&placed, &toPixels, &glyphMatrix);
        if (pixelAligned && k > 1) {
            glyphMatrix.tx = snapToGrid(glyphMatrix.tx, k);
            glyphMatrix.ty = snapToGrid(glyphMatrix.ty, k);
        }
        const int64_t offset = glyphShapeOffset(*font, glyph);
        if (offset < 0) {
            // The font is damaged or cut short: the glyphs drawn so far stay.
            if (owner)
                owner->render().markFontsChanged();
            return;
        }
        if (gpu) {
            const GlyphReach reach = glyphReach(*font, glyph, glyphMatrix, textArea);
            if (reach == GlyphReach::kAcross && !m_textAreaMasked) {
                m_textAreaMasked = pushClipMask(gpu, area.xmin, area.ymin, area.xmax, area.ymax);
            }
            if (reach != GlyphReach::kOutside)
                node->drawGlyphOutlineGpu(font, static_cast<int32_t>(offset), glyphMatrix, color.argb,
                                          m_richEdit->m_colorTransform);
        } else if (colour)
            addGlyphEdges(node, font, static_cast<int32_t>(offset), glyphMatrix, colour, textArea, raster);
        x0 += pixelAligned ? ((w + spacing + 19) / 20) * 20 : w + spacing;
    }
}

bool EDevice::pushClipMask(render::IGPURenderInterface* renderInterface, int32_t xmin, int32_t ymin, int32_t xmax,
                           int32_t ymax)
{
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    if (!node || !node->player() || !renderInterface || renderInterface->isDrawingMask())
        return false;
    render::GPUDrawParameters parameters;
    gpuParameters(&parameters);
    // The mask takes the rectangle's shape only.
    parameters.colorTransform = render::ColorTransform{};
    render::GPUSolidFillStyle black;
    black.setColor(0xFF000000);
    renderInterface->beginMask();
    if (renderInterface->prepareFill(&parameters, nullptr, &black, false, 0, 0, 0, nullptr, false))
        renderInterface->fillRect(float(xmin), float(ymin), float(xmax), float(ymax));
    renderInterface->endMask();
    ++m_clipMaskCount;
    return true;
}

void EDevice::popClipMasks()
{
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    if (render::IGPURenderInterface* const renderInterface = node ? node->renderInterface() : nullptr) {
        for (int32_t i = 0; i < m_clipMaskCount; ++i)
            renderInterface->popMask();
    }
    m_clipMaskCount = 0;
    m_textAreaMasked = false;
}

render::IGPURenderInterface* EDevice::nodeRenderInterface() const
{
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    return node && node->player() ? node->renderInterface() : nullptr;
}

int32_t EDevice::gpuPixelFactor() const
{
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    render::RRaster* const raster = node ? node->getRaster() : nullptr;
    return raster ? std::max(raster->m_antiAlias, 1) : 1;
}

void EDevice::gpuParameters(render::GPUDrawParameters* out) const
{
    if (m_mode == kDeviceFonts) {
        const int32_t k = gpuPixelFactor();
        render::matrixSetScaleFixed(k << 16, k << 16, &out->matrix);
        out->matrix.tx = -m_passOrigin.x;
        out->matrix.ty = -m_passOrigin.y;
    } else if (m_richEdit) {
        out->matrix = m_richEdit->m_toPixels;
    }
    if (m_richEdit)
        out->colorTransform = m_richEdit->m_colorTransform;
}

void EDevice::drawLineGPU(render::IGPURenderInterface* renderInterface, float width, int32_t x1, int32_t y1,
                          int32_t x2, int32_t y2, render::SRGB color)
{
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    if (!node || !node->player() || !renderInterface || node->attr().clipDepth != 0)
        return;
    render::GPUDrawParameters parameters;
    gpuParameters(&parameters);
    render::FloatPoint from{float(x1), float(y1)};
    render::FloatPoint to{float(x2), float(y2)};
    if (m_mode == kDeviceFonts) {
        // A line of device pixels runs through their centres.
        if (x1 == x2) {
            from.x += 0.5f;
            to.x += 0.5f;
        } else if (y1 == y2) {
            from.y += 0.5f;
            to.y += 0.5f;
        }
    }
    render::GPUSolidFillStyle fill;
    fill.setColor(color.argb);
    if (renderInterface->prepareFill(&parameters, nullptr, &fill, true, width, 0, 0, nullptr, true))
        renderInterface->drawLine(from, to, true);
}

char* EDevice::runToCString(const EChar* chars, int32_t count)
{
    const int32_t n = chars ? std::max(count, 0) : 0;
    if (m_richEdit && m_richEdit->getSwfVersion() < 6) {
        auto* const bytes = static_cast<char*>(Gelmo::systemAlloc(size_t(n) * 2 + 1, Gelmo::AllocFlags::CanFail));
        if (!bytes)
            return nullptr;
        char* out = bytes;
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t code = chars[i].code;
            if (code > 255)
                *out++ = static_cast<char>(code >> 8);
            *out++ = static_cast<char>(code & 0xff);
        }
        *out = 0;
        return bytes;
    }
    const std::unique_ptr<uint16_t[]> units = copyRunChars(chars, n);
    return utf16ToUTF8(reinterpret_cast<const char16_t*>(units.get()), false);
}

namespace {

// One channel through a colour transform: 16-bit arithmetic, clamped to a byte.
uint32_t transformChannel(uint32_t c, int32_t multiplier, int32_t offset)
{
    const auto v = static_cast<int16_t>(offset + ((multiplier * int32_t(c)) >> 8));
    if (v & 0xff00)
        return v <= 0 ? 0 : 255;
    return uint32_t(v);
}

} // namespace

render::SRGB transformColor(render::SRGB color, const render::ColorTransform& cx)
{
    if (cx.flags == 0)
        return color;
    const uint32_t a = transformChannel(color.argb >> 24, cx.alphaMultiplier, cx.alphaOffset);
    const uint32_t r = transformChannel(color.argb >> 16 & 0xff, cx.redMultiplier, cx.redOffset);
    const uint32_t g = transformChannel(color.argb >> 8 & 0xff, cx.greenMultiplier, cx.greenOffset);
    const uint32_t b = transformChannel(color.argb & 0xff, cx.blueMultiplier, cx.blueOffset);
    return render::SRGB{a << 24 | r << 16 | g << 8 | b};
}

// ---- CTEDevice ----

void CTEDevice::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color, bool onFieldEdges)
{
    if (render::IGPURenderInterface* const gpu = nodeRenderInterface()) {
        drawLineGPU(gpu, 1.0f, x1, y1, x2, y2, color);
        return;
    }
    if (m_mode == kDeviceFonts) {
        // The pixels of a horizontal or vertical line, from its first to its last.
        fillDeviceRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1, color);
        return;
    }
    if (!m_richEdit)
        return;
    SObject* const node = m_richEdit->m_displayNode.value();
    if (!node)
        return;
    render::RColor** const colours = onFieldEdges ? &m_richEdit->m_backgroundEdges.colors : &node->colors;
    render::RColor* const colour = solidColor(color, colours);
    if (!colour)
        return;
    render::SStroker* const stroker = onFieldEdges ? fieldStroker() : nodeStroker();
    strokeSegment(stroker, x1, y1, x2, y2, colour);
}

void CTEDevice::clipText(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax)
{
    // On the GPU the rest of the pass draws inside a mask of the rectangle.
    if (render::IGPURenderInterface* const gpu = nodeRenderInterface()) {
        pushClipMask(gpu, xmin, ymin, xmax, ymax);
        return;
    }
    if (m_mode == kDeviceFonts) {
        if (platform::BitmapContext* const context = platformContext()) {
            const double height = context->height();
            context->clipToRect(platform::makeRect(xmin, height - ymin, xmax - xmin, ymin - ymax));
        }
        return;
    }
    if (!m_richEdit)
        return;
    SObject* const node = m_richEdit->m_displayNode.value();
    if (!node || !node->player())
        return;
    DisplayList* const list = node->getDisplayList();
    render::RColor* const clip = DisplayList::newClipColour(list, &m_richEdit->m_overlayEdges.colors);
    render::SRECT rect;
    render::rectSet(xmin, ymin, xmax, ymax, &rect);
    DisplayList::addRectEdges(rect, m_richEdit->m_toPixels, clip, list, &m_richEdit->m_overlayEdges.edges,
                              node->player(), nullptr);
}

} // namespace vello
