#include "player/glyphs/SADFPath.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "render/software/Curve.h"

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

void markFontsChanged(vello::BitmapHost* player, const vello::SCharacter* font)
{
    if (!player && font && font->movie)
        player = font->movie->bitmapHost();
    if (player)
        player->render().markFontsChanged();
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

} // namespace

bool SADFPath::damaged(vello::BitmapHost* player)
{
    release();
    markFontsChanged(player, m_font);
    return false;
}

int32_t SADFPath::glyphIndex(int32_t codeTable) const
{
    const vello::FontFields& fields = m_font->area.font;
    const int32_t width = (fields.fontFlags & kFontWideCodes) ? 2 : 1;
    for (int32_t i = 0; i < fields.glyphCount; ++i) {
        const int64_t at = int64_t(codeTable) + int64_t(i) * width;
        if (at + width > m_font->length)
            return -2;
        const uint8_t* const p = m_font->data + at;
        const uint32_t code = width == 2 ? readLittleEndian(p, 2) : p[0];
        if (code == m_code)
            return i;
    }
    return -1;
}

bool SADFPath::readShape(int32_t offset, int32_t scale, render::SRECT* bounds, int32_t* moves)
{
    auto* const movie = static_cast<vello::ScriptPlayer*>(m_font->movie);
    vello::ShapeTarget target;
    target.antiAliasScale = 1;
    render::MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFixed);
    vello::ShapeParser parser(movie, &target, m_font->data, offset, m_font->length, size_t(m_font->length), identity);
    parser.setTagCode(m_font->tagCode);
    parser.resetStyles(false);
    // A glyph's records fill with its one style, which the font does not store.
    parser.fillCount = 1;
    parser.readIndexWidths();
    if (parser.failed())
        return false;

    // The first move's point is remembered: a later move (or the end) that lands on it
    // closes that contour and makes no element; the next move is remembered instead.
    bool remembering = false;
    render::SPOINT remembered{0, 0};
    for (;;) {
        render::CURVE plain;
        render::CURVE mapped;
        const int32_t result = parser.nextRecord(&plain, &mapped);
        if (parser.failed())
            return false;
        if (result == vello::ShapeParser::kEdge) {
            const bool line = plain.isLine != 0;
            m_elements.push_back(element(line ? kLineTo : kCurveTo, plain.anchor2, plain.control, scale));
            render::rectUnionPoint(plain.anchor1, bounds);
            render::rectUnionPoint(plain.anchor2, bounds);
            if (!line)
                render::rectUnionPoint(plain.control, bounds);
            continue;
        }
        const render::SPOINT pen = parser.point;
        if (remembering && pen.x == remembered.x && pen.y == remembered.y) {
            remembering = false;
        } else {
            m_elements.push_back(element(kMoveTo, pen, pen, scale));
            ++*moves;
            if (!remembering) {
                remembered = pen;
                remembering = true;
            }
        }
        if (result == vello::ShapeParser::kEndOfShape)
            return true;
    }
}

bool SADFPath::loadSwfGlyph(vello::BitmapHost* player)
{
    release();
    if (!m_font || m_font->type != vello::CharacterType::Font || m_font->tagCode == kDefineFont4 || !m_font->movie)
        return false;
    // With no glyphs no code can match; the code table's place is not looked at.
    if (m_font->area.font.glyphCount == 0)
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

    render::SRECT bounds;
    render::rectSetEmpty(&bounds);
    int32_t moves = 0;
    if (!readShape(int32_t(shape), scale, &bounds, &moves))
        return damaged(player);
    // A lone move is a glyph without ink (a space).
    if (m_elements.size() < 2) {
        release();
        return false;
    }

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
    source->contourCount = moves;
    source->elementCount = int32_t(m_elements.size());
    source->elements = m_elements.data();
    m_source = std::move(source);
    return true;
}

void loadAlignment(const vello::SCharacter*, GlyphOutlineSource* source)
{
    if (!source)
        return;
    for (uint16_t& value : source->alignment)
        value = 0;
    source->alignmentFlags = 0;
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
            markFontsChanged(nullptr, font);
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
