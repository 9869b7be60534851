#include "player/glyphs/SADFPath.h"

#include "player/core/FontRuntime.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayMovie.h"
#include "render/software/Curve.h"
#include "text/layout/Font.h"

#include <algorithm>
#include <limits>

namespace saffron {

namespace {

constexpr uint16_t kDefineFont3 = 75;
constexpr uint16_t kDefineFont4 = 91;
constexpr uint8_t kFontWideCodes = 0x04;
constexpr uint8_t kFontWideOffsets = 0x08;
// DefineFont3 coordinates are twenty times finer than the 1,024-unit em.
constexpr int32_t kFont3Scale = 20;

uint32_t readLittleEndian(const uint8_t* p, int32_t width)
{
    return width == 4 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                      : uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

int32_t offsetWidth(const vello::SCharacter* font)
{
    return (font->area.font.fontFlags & kFontWideOffsets) ? 4 : 2;
}

// The offset-table entry at `index`, or -1 when it lies outside the data or outside it
// points (a 32-bit entry with its top bit set is negative).
int64_t offsetEntry(const vello::SCharacter* font, int64_t index)
{
    const int32_t width = offsetWidth(font);
    const int64_t at = index * width;
    if (!font->data || !font->hasData() || at + width > font->length)
        return -1;
    const uint32_t raw = readLittleEndian(font->data + at, width);
    const int64_t offset = width == 4 ? int64_t(int32_t(raw)) : int64_t(raw);
    return offset < 0 || offset > font->length ? -1 : offset;
}

// The code of glyph `index` in the code table at `codeTable`; false when it lies past the
// font's data.
bool codeAt(const vello::SCharacter* font, int64_t codeTable, int32_t index, uint32_t* code)
{
    const int32_t width = (font->area.font.fontFlags & kFontWideCodes) ? 2 : 1;
    const int64_t at = codeTable + int64_t(index) * width;
    if (at + width > font->length)
        return false;
    const uint8_t* const p = font->data + at;
    *code = width == 2 ? readLittleEndian(p, 2) : p[0];
    return true;
}

// The player a font's glyphs are read and marked through: the one given, else the font's.
vello::DisplayHost* hostOf(vello::DisplayHost* player, const vello::SCharacter* font)
{
    if (player || !font || !font->movie)
        return player;
    return dynamic_cast<vello::DisplayHost*>(font->movie->bitmapHost());
}

OutlineElement element(int32_t type, const render::SPOINT& end, const render::SPOINT& control, int32_t scale)
{
    // Shape space is y down, the source y up.
    OutlineElement e;
    e.type = type;
    e.x1 = float(end.x) / float(scale);
    e.y1 = -float(end.y) / float(scale);
    if (type == kCurveTo) {
        e.x2 = float(control.x) / float(scale);
        e.y2 = -float(control.y) / float(scale);
    }
    return e;
}

// Gathers a glyph's records as elements: edges as lines and curves, moves as contour
// starts. The first move's point is remembered: a later move (or the end) that lands on
// it closes that contour and makes no element; the next move is remembered instead.
class ElementGatherer final : public vello::GlyphRecordSink {
public:
    ElementGatherer(std::vector<OutlineElement>& elements, int32_t scale)
        : m_elements(elements)
        , m_scale(scale)
    {
        render::rectSetEmpty(&bounds);
    }

    void move(const render::SPOINT& pen, bool) override
    {
        if (m_remembering && pen.x == m_remembered.x && pen.y == m_remembered.y) {
            m_remembering = false;
            return;
        }
        m_elements.push_back(element(kMoveTo, pen, pen, m_scale));
        ++moves;
        if (!m_remembering) {
            m_remembered = pen;
            m_remembering = true;
        }
    }
    void edge(const render::CURVE& curve) override
    {
        const bool line = curve.isLine != 0;
        m_elements.push_back(element(line ? kLineTo : kCurveTo, curve.anchor2, curve.control, m_scale));
        render::rectUnionPoint(curve.anchor1, &bounds);
        render::rectUnionPoint(curve.anchor2, &bounds);
        if (!line)
            render::rectUnionPoint(curve.control, &bounds);
    }

    render::SRECT bounds;
    int32_t moves = 0;

private:
    std::vector<OutlineElement>& m_elements;
    int32_t m_scale;
    bool m_remembering = false;
    render::SPOINT m_remembered{0, 0};
};

} // namespace

bool SADFPath::damaged(vello::DisplayHost* player)
{
    release();
    if (player)
        player->render().markFontsChanged();
    return false;
}

int32_t SADFPath::glyphIndex(int32_t codeTable) const
{
    for (int32_t i = 0; i < m_font->area.font.glyphCount; ++i) {
        uint32_t code = 0;
        if (!codeAt(m_font, codeTable, i, &code))
            return -2;
        if (code == m_code)
            return i;
    }
    return -1;
}

bool SADFPath::loadSwfGlyph(vello::DisplayHost* player)
{
    release();
    if (!m_font || m_font->type != vello::CharacterType::Font || m_font->tagCode == kDefineFont4)
        return false;
    // With no glyphs no code can match; the code table's place is not looked at.
    if (m_font->area.font.glyphCount == 0)
        return false;
    player = hostOf(player, m_font);
    if (!player)
        return false;
    const int32_t scale = m_font->tagCode == kDefineFont3 ? kFont3Scale : 1;

    const int64_t codeTable = offsetEntry(m_font, m_font->area.font.glyphCount);
    if (codeTable < 0)
        return damaged(player);
    const int32_t index = glyphIndex(int32_t(codeTable));
    if (index == -2)
        return damaged(player);
    if (index < 0)
        return false;
    const int64_t shape = offsetEntry(m_font, index);
    if (shape < 0)
        return damaged(player);

    ElementGatherer gatherer(m_elements, scale);
    if (!player->readGlyphRecords(m_font, int32_t(shape), gatherer))
        return damaged(player);
    // A lone move is a glyph without ink (a space).
    if (m_elements.size() < 2) {
        release();
        return false;
    }

    const render::SRECT& bounds = gatherer.bounds;
    auto source = std::make_unique<GlyphOutlineSource>();
    source->kind = 0;
    source->strokeWidth = 0;
    // The bounds are in the shape's y-down space: its bottom is the source's minimum.
    source->xmin = float(bounds.xmin) / float(scale);
    source->ymin = -float(bounds.ymax) / float(scale);
    source->xmax = float(bounds.xmax) / float(scale);
    source->ymax = -float(bounds.ymin) / float(scale);
    source->emSize = kOutlineEmSize;
    source->characterCode = m_code;
    source->contourCount = gatherer.moves;
    source->elementCount = int32_t(m_elements.size());
    source->elements = m_elements.data();
    m_source = std::move(source);
    return true;
}

bool SADFPath::loadEngineGlyph(float fieldScale)
{
    if (!m_font || m_font->type != vello::CharacterType::Font || m_font->tagCode != kDefineFont4 || !(fieldScale > 0))
        return false;
    render::MATRIX matrix;
    const int32_t g = int32_t(double(fieldScale) * 65536.0);
    render::matrixSetScaleFixed(g, g, &matrix);
    const cts::Font* const instance = m_font->fontEngineInstance();
    if (instance && cts::fontSyntheticItalic(instance)) {
        render::MATRIX shear;
        render::matrixSetABCD(&shear, 1, 0, 0.2, 1, 0, 0);
        render::MATRIX scale = matrix;
        render::matrixConcat(&shear, &scale, &matrix);
    }
    m_font->loadGlyphOutline(m_code, &matrix);
    const vello::FontRuntime* const runtime = m_font->fontRuntime.get();
    if (!runtime || !runtime->outline.commands)
        return false;
    const int32_t* const words = runtime->outline.commands;
    const int32_t count = runtime->outline.count;
    // The walk's words: 1 x y move, 2 x y line, 3 cx cy x y quadratic (16.16, y down).
    const double f = 1024.0 / double(fieldScale) / 65536.0;
    std::vector<OutlineElement> elements;
    int32_t moves = 0;
    int32_t left = std::numeric_limits<int32_t>::max(), top = left;
    int32_t right = std::numeric_limits<int32_t>::min(), bottom = right;
    const auto see = [&](int32_t x, int32_t y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    for (int32_t at = 0; at < count;) {
        const int32_t command = words[at];
        const int32_t points = command == 1 || command == 2 ? 1 : command == 3 ? 2 : 0;
        if (points == 0 || count - at - 1 < 2 * points) {
            ++at;
            continue;
        }
        const int32_t* p = words + at + 1;
        OutlineElement element;
        if (command == 3) {
            element.type = kCurveTo;
            element.x1 = float(f * p[2]);
            element.y1 = float(-f * p[3]);
            element.x2 = float(f * p[0]);
            element.y2 = float(-f * p[1]);
            see(p[0], p[1]);
            see(p[2], p[3]);
        } else {
            element.type = command == 1 ? kMoveTo : kLineTo;
            element.x1 = float(f * p[0]);
            element.y1 = float(-f * p[1]);
            see(p[0], p[1]);
            moves += command == 1 ? 1 : 0;
        }
        elements.push_back(element);
        at += 1 + 2 * points;
    }
    if (elements.empty()) {
        release();
        return false;
    }
    release();
    m_elements = std::move(elements);
    auto source = std::make_unique<GlyphOutlineSource>();
    source->kind = 0;
    source->strokeWidth = 0;
    source->xmin = float(f * left);
    source->ymin = float(-f * bottom);
    source->xmax = float(f * right);
    source->ymax = float(-f * top);
    source->emSize = kOutlineEmSize;
    source->characterCode = m_code;
    source->contourCount = moves;
    source->elementCount = int32_t(m_elements.size());
    source->elements = m_elements.data();
    m_source = std::move(source);
    return true;
}

std::vector<uint16_t> glyphCodes(const vello::SCharacter* font)
{
    std::vector<uint16_t> codes;
    if (!font || font->type != vello::CharacterType::Font || font->tagCode == kDefineFont4)
        return codes;
    const int32_t count = font->area.font.glyphCount;
    const int64_t codeTable = count > 0 ? offsetEntry(font, count) : -1;
    if (codeTable < 0)
        return codes;
    codes.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint32_t code = 0;
        if (!codeAt(font, codeTable, i, &code))
            return {};
        codes.push_back(uint16_t(code));
    }
    return codes;
}

uint32_t fontHash(vello::SCharacter* font)
{
    if (!font || font->type != vello::CharacterType::Font)
        return 0;
    vello::FontFields& fields = font->area.font;
    if (fields.outlineHash != 0)
        return fields.outlineHash;
    const bool haveData = font->data && font->hasData() && font->length > 0;
    uint32_t hash = 0;
    if (font->tagCode == kDefineFont4) {
        hash = haveData ? hashBytes(font->data, size_t(font->length)) : 0;
    } else {
        const int32_t width = offsetWidth(font);
        const int64_t table = int64_t(fields.glyphCount) * width;
        const int64_t length = haveData ? font->length : 0;
        // The shapes lie between the code-table offset field and the code table.
        const int64_t shapes = table + width;
        const int64_t codeTable = shapes <= length ? offsetEntry(font, fields.glyphCount) : -1;
        if (codeTable < shapes) {
            if (vello::DisplayHost* const player = hostOf(nullptr, font))
                player->render().markFontsChanged();
            return 0;
        }
        hash = hashBytes(font->data + shapes, size_t(codeTable - shapes));
    }
    fields.outlineHash = hash;
    return hash;
}

uint32_t hashBytes(const uint8_t* bytes, size_t length)
{
    if (!bytes || length == 0)
        return 0;
    const auto unit = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
    uint32_t h = uint32_t(length);
    const uint8_t* p = bytes;
    for (size_t blocks = length >> 2; blocks > 0; --blocks, p += 4) {
        h += unit(p);
        h ^= (h << 16) ^ (unit(p + 2) << 11);
        h += h >> 11;
    }
    switch (length & 3) {
    case 3:
        h += unit(p);
        h ^= h << 16;
        h ^= uint32_t(p[2]) << 18;
        h += h >> 11;
        break;
    case 2:
        h += unit(p);
        h ^= h << 11;
        h += h >> 17;
        break;
    case 1:
        h += p[0];
        h ^= h << 10;
        h += h >> 1;
        break;
    default:
        break;
    }
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 2;
    h += h >> 15;
    h ^= h << 10;
    return h;
}

} // namespace saffron
