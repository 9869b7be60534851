#include "tools/swfgen/GlyphSource.h"

#include "tools/swfgen/Error.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace swfgen {

struct GlyphSource::Library {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Library()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

// Turns FreeType's outline walk into shape records: absolute positions are rounded first
// and the deltas taken between rounded points, so no rounding error accumulates.
struct OutlineBuilder {
    double scale = 1.0;
    std::vector<ShapeRecord> records;
    int32_t x = 0;
    int32_t y = 0;
    bool started = false;

    std::pair<int32_t, int32_t> map(const FT_Vector* v) const
    {
        return {static_cast<int32_t>(std::lround(v->x * scale)), static_cast<int32_t>(std::lround(-v->y * scale))};
    }

    void moveTo(const FT_Vector* to)
    {
        StyleChange change;
        auto [px, py] = map(to);
        change.moveTo = {{px, py}};
        if (!started)
            change.fill0 = 1; // TrueType outlines wind so the inside lies on fill 0's side once y points down
        started = true;
        records.push_back(change);
        x = px;
        y = py;
    }
    void lineTo(int32_t px, int32_t py)
    {
        if (px == x && py == y)
            return;
        records.push_back(StraightEdge{px - x, py - y});
        x = px;
        y = py;
    }
    void conicTo(int32_t cx, int32_t cy, int32_t px, int32_t py)
    {
        if (cx == x && cy == y)
            return lineTo(px, py);
        if (cx == px && cy == py)
            return lineTo(px, py);
        records.push_back(CurvedEdge{cx - x, cy - y, px - cx, py - cy});
        x = px;
        y = py;
    }
};

int onMove(const FT_Vector* to, void* user)
{
    static_cast<OutlineBuilder*>(user)->moveTo(to);
    return 0;
}

int onLine(const FT_Vector* to, void* user)
{
    auto* b = static_cast<OutlineBuilder*>(user);
    auto [px, py] = b->map(to);
    b->lineTo(px, py);
    return 0;
}

int onConic(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* b = static_cast<OutlineBuilder*>(user);
    auto [cx, cy] = b->map(control);
    auto [px, py] = b->map(to);
    b->conicTo(cx, cy, px, py);
    return 0;
}

// Cubic segments (PostScript-flavoured fonts) become two quadratic curves split at the
// middle, close enough at glyph sizes.
int onCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    struct Point {
        double x;
        double y;
    };
    auto* b = static_cast<OutlineBuilder*>(user);
    const double s = b->scale;
    const Point p0{static_cast<double>(b->x), static_cast<double>(b->y)};
    const Point p1{c1->x * s, -c1->y * s};
    const Point p2{c2->x * s, -c2->y * s};
    const Point p3{to->x * s, -to->y * s};
    auto mid = [](Point a, Point c) { return Point{(a.x + c.x) / 2, (a.y + c.y) / 2}; };
    const Point p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
    const Point left = mid(p01, p12), right = mid(p12, p23), middle = mid(left, right);
    // The quadratic closest to a cubic (a, b, c, d) has its control at (3(b + c) - a - d) / 4.
    auto control = [](Point a, Point bb, Point c, Point d) {
        return Point{(3 * (bb.x + c.x) - a.x - d.x) / 4, (3 * (bb.y + c.y) - a.y - d.y) / 4};
    };
    auto r = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    const Point q1 = control(p0, p01, left, middle);
    const Point q2 = control(middle, right, p23, p3);
    b->conicTo(r(q1.x), r(q1.y), r(middle.x), r(middle.y));
    b->conicTo(r(q2.x), r(q2.y), r(p3.x), r(p3.y));
    return 0;
}

} // namespace

std::vector<uint32_t> decodeUtf8(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size())
            throw Error("malformed UTF-8 text");
        uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                throw Error("malformed UTF-8 text");
            code = code << 6 | (next & 0x3Fu);
        }
        out.push_back(code);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

GlyphSource::GlyphSource(const std::string& fontPath) : m_library(std::make_unique<Library>())
{
    if (FT_Init_FreeType(&m_library->library) != 0)
        throw Error("FreeType did not start");
    if (FT_New_Face(m_library->library, fontPath.c_str(), 0, &m_library->face) != 0)
        throw Error("cannot read the font file " + fontPath);
}

GlyphSource::~GlyphSource() = default;

tags::Font GlyphSource::font(const std::string& name, const std::string& characters, int emSquare, bool withLayout) const
{
    FT_Face face = m_library->face;
    const double scale = static_cast<double>(emSquare) / face->units_per_EM;
    tags::Font font;
    font.name = name;
    font.wideCodes = true;

    std::vector<uint32_t> codes;
    for (uint32_t code : decodeUtf8(characters))
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    if (codes.size() > 0xFFFF)
        throw Error("too many glyphs");
    // Readers search a font's code table by halving, so the glyphs go in ascending code
    // order whatever order the description lists its characters in.
    std::sort(codes.begin(), codes.end());

    FT_Outline_Funcs walk{};
    walk.move_to = onMove;
    walk.line_to = onLine;
    walk.conic_to = onConic;
    walk.cubic_to = onCubic;
    for (uint32_t code : codes) {
        if (code > 0xFFFF)
            throw Error("characters beyond the 16-bit range have no glyph code");
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0)
            throw Error("the font has no glyph for U+" + std::to_string(code));
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            throw Error("cannot load the outline of U+" + std::to_string(code));
        OutlineBuilder builder;
        builder.scale = scale;
        FT_Outline_Decompose(&face->glyph->outline, &walk, &builder);
        tags::Glyph glyph;
        glyph.outline = std::move(builder.records);
        glyph.code = static_cast<uint16_t>(code);
        glyph.advance = static_cast<int16_t>(std::lround(face->glyph->advance.x * scale));
        glyph.bounds = Shape{{}, {}, glyph.outline}.edgeBounds();
        font.glyphs.push_back(std::move(glyph));
    }
    if (withLayout) {
        font.ascent = static_cast<int16_t>(std::lround(face->ascender * scale));
        font.descent = static_cast<int16_t>(std::lround(-face->descender * scale));
        font.leading = static_cast<int16_t>(
            std::max(0L, std::lround((face->height - face->ascender + face->descender) * scale)));
        if (FT_HAS_KERNING(face)) {
            for (uint32_t left : codes) {
                for (uint32_t right : codes) {
                    FT_Vector kern{};
                    FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                                   FT_KERNING_UNSCALED, &kern);
                    const long adjustment = std::lround(kern.x * scale);
                    if (adjustment != 0)
                        font.kerning.push_back({static_cast<uint16_t>(left), static_cast<uint16_t>(right),
                                                static_cast<int16_t>(adjustment)});
                }
            }
        }
    }
    return font;
}

TextRecord layoutText(const tags::Font& font, uint16_t fontId, int emSquare, const std::string& text,
                      uint16_t textHeight, const Rgba& color, Rect* bounds)
{
    TextRecord record;
    record.fontId = fontId;
    record.textHeight = textHeight;
    record.color = color;
    record.xOffset = 0;
    record.yOffset = 0;
    int64_t x = 0;
    for (uint32_t code : decodeUtf8(text)) {
        auto found = std::find_if(font.glyphs.begin(), font.glyphs.end(),
                                  [code](const tags::Glyph& g) { return g.code == code; });
        if (found == font.glyphs.end())
            throw Error("the font has no glyph for a character of \"" + text + "\"");
        const int32_t advance = static_cast<int32_t>(std::lround(static_cast<double>(found->advance) * textHeight / emSquare));
        record.glyphs.push_back({static_cast<uint32_t>(found - font.glyphs.begin()), advance});
        x += advance;
    }
    if (bounds) {
        const double ascent = font.ascent.value_or(static_cast<int16_t>(emSquare * 4 / 5));
        const double descent = font.ascent ? font.descent : emSquare / 5.0;
        *bounds = {0, static_cast<int32_t>(x), static_cast<int32_t>(std::lround(-ascent * textHeight / emSquare)),
                   static_cast<int32_t>(std::lround(descent * textHeight / emSquare))};
    }
    return record;
}

} // namespace swfgen
