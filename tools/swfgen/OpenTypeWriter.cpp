#include "tools/swfgen/OpenTypeWriter.h"

#include "tools/swfgen/Error.h"
#include "tools/swfgen/GlyphSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace swfgen {

namespace {

using Bytes = std::vector<uint8_t>;

void u8(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
}
void u16(Bytes& b, uint32_t v)
{
    u8(b, v >> 8);
    u8(b, v);
}
void u32(Bytes& b, uint32_t v)
{
    u16(b, v >> 16);
    u16(b, v);
}
void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A charstring integer.
void csNumber(Bytes& b, int32_t v)
{
    if (v >= -107 && v <= 107) {
        u8(b, uint32_t(v + 139));
    } else if (v >= 108 && v <= 1131) {
        const int32_t w = v - 108;
        u8(b, uint32_t((w >> 8) + 247));
        u8(b, uint32_t(w & 0xFF));
    } else if (v >= -1131 && v <= -108) {
        const int32_t w = -v - 108;
        u8(b, uint32_t((w >> 8) + 251));
        u8(b, uint32_t(w & 0xFF));
    } else {
        u8(b, 28);
        u16(b, uint32_t(uint16_t(int16_t(std::clamp(v, -32768, 32767)))));
    }
}

// A DICT integer in its five-byte form, so that offsets can be written before they are
// known.
void dictLong(Bytes& b, int32_t v)
{
    u8(b, 29);
    u32(b, uint32_t(v));
}

// A DICT real from its decimal text (digits, '.', '-', 'E' and 'E-').
void dictReal(Bytes& b, const std::string& text)
{
    std::vector<uint8_t> nibbles;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            nibbles.push_back(uint8_t(c - '0'));
        else if (c == '.')
            nibbles.push_back(0xA);
        else if (c == '-')
            nibbles.push_back(0xE);
        else if (c == 'E' && i + 1 < text.size() && text[i + 1] == '-') {
            nibbles.push_back(0xC);
            ++i;
        } else if (c == 'E')
            nibbles.push_back(0xB);
    }
    nibbles.push_back(0xF);
    if (nibbles.size() % 2)
        nibbles.push_back(0xF);
    u8(b, 30);
    for (size_t i = 0; i < nibbles.size(); i += 2)
        u8(b, uint32_t(nibbles[i] << 4 | nibbles[i + 1]));
}

Bytes index(const std::vector<Bytes>& items)
{
    Bytes b;
    u16(b, uint32_t(items.size()));
    if (items.empty())
        return b;
    u8(b, 4);
    uint32_t offset = 1;
    u32(b, offset);
    for (const Bytes& item : items) {
        offset += uint32_t(item.size());
        u32(b, offset);
    }
    for (const Bytes& item : items)
        append(b, item);
    return b;
}

// One glyph's program: absolute points rounded to font units, deltas between them.
struct Charstring {
    Bytes program;
    int32_t x = 0;
    int32_t y = 0;
    bool widthWritten = false;
    int32_t width = 0;
    double cx = 0;
    double cy = 0;

    void widthFirst()
    {
        if (!widthWritten)
            csNumber(program, width);
        widthWritten = true;
    }
    void moveTo(double px, double py)
    {
        widthFirst();
        const int32_t nx = int32_t(std::lround(px)), ny = int32_t(std::lround(py));
        csNumber(program, nx - x);
        csNumber(program, ny - y);
        u8(program, 21);
        x = nx;
        y = ny;
        cx = px;
        cy = py;
    }
    void lineTo(double px, double py)
    {
        const int32_t nx = int32_t(std::lround(px)), ny = int32_t(std::lround(py));
        cx = px;
        cy = py;
        if (nx == x && ny == y)
            return;
        csNumber(program, nx - x);
        csNumber(program, ny - y);
        u8(program, 5);
        x = nx;
        y = ny;
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        const int32_t p[6] = {int32_t(std::lround(x1)), int32_t(std::lround(y1)), int32_t(std::lround(x2)),
                              int32_t(std::lround(y2)), int32_t(std::lround(x3)), int32_t(std::lround(y3))};
        csNumber(program, p[0] - x);
        csNumber(program, p[1] - y);
        csNumber(program, p[2] - p[0]);
        csNumber(program, p[3] - p[1]);
        csNumber(program, p[4] - p[2]);
        csNumber(program, p[5] - p[3]);
        u8(program, 8);
        x = p[4];
        y = p[5];
        cx = x3;
        cy = y3;
    }
    Bytes finish()
    {
        widthFirst();
        u8(program, 14);
        return program;
    }
};

int onMove(const FT_Vector* to, void* user)
{
    static_cast<Charstring*>(user)->moveTo(double(to->x), double(to->y));
    return 0;
}
int onLine(const FT_Vector* to, void* user)
{
    static_cast<Charstring*>(user)->lineTo(double(to->x), double(to->y));
    return 0;
}
int onConic(const FT_Vector* c, const FT_Vector* to, void* user)
{
    auto* cs = static_cast<Charstring*>(user);
    const double x0 = cs->cx, y0 = cs->cy;
    cs->curveTo(x0 + 2.0 / 3 * (double(c->x) - x0), y0 + 2.0 / 3 * (double(c->y) - y0),
                double(to->x) + 2.0 / 3 * (double(c->x) - double(to->x)),
                double(to->y) + 2.0 / 3 * (double(c->y) - double(to->y)), double(to->x), double(to->y));
    return 0;
}
int onCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    static_cast<Charstring*>(user)->curveTo(double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(to->x),
                                            double(to->y));
    return 0;
}

uint32_t tableChecksum(const Bytes& t)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < t.size() ? t[i + k] : 0);
        sum += word;
    }
    return sum;
}

Bytes sfnt(const std::map<std::string, Bytes>& tables)
{
    Bytes out;
    const uint32_t count = uint32_t(tables.size());
    uint32_t power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    u32(out, 0x4F54544F);
    u16(out, count);
    u16(out, power * 16);
    u16(out, log);
    u16(out, count * 16 - power * 16);
    uint32_t offset = 12 + 16 * count;
    for (const auto& [tag, table] : tables) {
        for (char c : tag)
            u8(out, uint8_t(c));
        u32(out, tableChecksum(table));
        u32(out, offset);
        u32(out, uint32_t(table.size()));
        offset += (uint32_t(table.size()) + 3) & ~3u;
    }
    for (const auto& entry : tables) {
        append(out, entry.second);
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    return out;
}

} // namespace

std::vector<uint8_t> cffOpenTypeFont(const std::string& fontPath, const std::string& characters,
                                     const std::string& postScriptName, bool bold, bool italic)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw Error("FreeType did not start");
    struct Done {
        FT_Library& library;
        FT_Face& face;
        ~Done()
        {
            if (face)
                FT_Done_Face(face);
            FT_Done_FreeType(library);
        }
    } done{library, face};
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0)
        throw Error("cannot read the font file " + fontPath);

    std::vector<uint32_t> codes;
    for (uint32_t code : decodeUtf8(characters))
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    if (codes.size() > 0xFFFE)
        throw Error("too many glyphs");

    FT_Outline_Funcs walk{};
    walk.move_to = onMove;
    walk.line_to = onLine;
    walk.conic_to = onConic;
    walk.cubic_to = onCubic;
    std::vector<Bytes> charstrings{Bytes{139, 14}}; // .notdef: width 0, nothing drawn
    std::vector<std::pair<uint32_t, int32_t>> metrics{{0, 0}};
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint32_t widest = 0;
    for (uint32_t code : codes) {
        if (code > 0xFFFF)
            throw Error("characters beyond the 16-bit range are not mapped");
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph == 0)
            throw Error("the font has no glyph for U+" + std::to_string(code));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            throw Error("cannot load the outline of U+" + std::to_string(code));
        Charstring cs;
        cs.width = int32_t(face->glyph->advance.x);
        FT_Outline_Decompose(&face->glyph->outline, &walk, &cs);
        charstrings.push_back(cs.finish());
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        metrics.push_back({uint32_t(face->glyph->advance.x), int32_t(box.xMin)});
        xMin = std::min<int32_t>(xMin, int32_t(box.xMin));
        yMin = std::min<int32_t>(yMin, int32_t(box.yMin));
        xMax = std::max<int32_t>(xMax, int32_t(box.xMax));
        yMax = std::max<int32_t>(yMax, int32_t(box.yMax));
        widest = std::max<uint32_t>(widest, uint32_t(face->glyph->advance.x));
    }
    const uint32_t glyphs = uint32_t(charstrings.size());

    // 'CFF ': the Top DICT's offsets are five-byte integers, so its size is known first.
    const Bytes header{1, 0, 4, 4};
    const Bytes names = index({Bytes(postScriptName.begin(), postScriptName.end())});
    const Bytes strings = index({});
    const Bytes globalSubrs = index({});
    const Bytes charStrings = index(charstrings);
    Bytes privateDict;
    // The FontMatrix scales font units to the em: 1 / unitsPerEm (1000 units need none).
    Bytes fontMatrix;
    const uint32_t em = face->units_per_EM;
    if (em != 1000) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10G", 1.0 / em);
        for (const char* term : {static_cast<const char*>(text), "0", "0", static_cast<const char*>(text), "0", "0"})
            dictReal(fontMatrix, term);
        u8(fontMatrix, 12);
        u8(fontMatrix, 7);
    }
    const size_t topSize = index({Bytes(fontMatrix.size() + 5 + 1 + 5 + 5 + 1, 0)}).size();
    const int32_t charStringsAt = int32_t(header.size() + names.size() + topSize + strings.size() + globalSubrs.size());
    const int32_t privateAt = charStringsAt + int32_t(charStrings.size());
    Bytes top = fontMatrix;
    dictLong(top, charStringsAt);
    u8(top, 17);
    dictLong(top, int32_t(privateDict.size()));
    dictLong(top, privateAt);
    u8(top, 18);
    Bytes cff = header;
    append(cff, names);
    append(cff, index({top}));
    append(cff, strings);
    append(cff, globalSubrs);
    append(cff, charStrings);
    append(cff, privateDict);

    Bytes head;
    u32(head, 0x00010000);
    u32(head, 0x00010000);
    u32(head, 0);
    u32(head, 0x5F0F3CF5);
    u16(head, 3);
    u16(head, em);
    for (int i = 0; i < 4; ++i)
        u32(head, 0);
    u16(head, uint32_t(uint16_t(int16_t(xMin))));
    u16(head, uint32_t(uint16_t(int16_t(yMin))));
    u16(head, uint32_t(uint16_t(int16_t(xMax))));
    u16(head, uint32_t(uint16_t(int16_t(yMax))));
    u16(head, (bold ? 1u : 0u) | (italic ? 2u : 0u));
    u16(head, 8);
    u16(head, 2);
    u16(head, 0);
    u16(head, 0);

    Bytes hhea;
    u32(hhea, 0x00010000);
    u16(hhea, uint32_t(uint16_t(int16_t(face->ascender))));
    u16(hhea, uint32_t(uint16_t(int16_t(face->descender))));
    u16(hhea, uint32_t(uint16_t(int16_t(face->height - face->ascender + face->descender))));
    u16(hhea, widest);
    for (int i = 0; i < 3; ++i)
        u16(hhea, 0);
    u16(hhea, 1);
    for (int i = 0; i < 6; ++i)
        u16(hhea, 0);
    u16(hhea, 0);
    u16(hhea, glyphs);

    Bytes hmtx;
    for (const auto& [advance, bearing] : metrics) {
        u16(hmtx, advance);
        u16(hmtx, uint32_t(uint16_t(int16_t(bearing))));
    }

    Bytes maxp;
    u32(maxp, 0x00005000);
    u16(maxp, glyphs);

    // cmap: one segment a character, then the closing 0xFFFF segment.
    const uint32_t segments = uint32_t(codes.size()) + 1;
    uint32_t power = 1, log = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++log;
    }
    Bytes format4;
    u16(format4, 4);
    u16(format4, 16 + segments * 8);
    u16(format4, 0);
    u16(format4, segments * 2);
    u16(format4, power * 2);
    u16(format4, log);
    u16(format4, segments * 2 - power * 2);
    for (uint32_t code : codes)
        u16(format4, code);
    u16(format4, 0xFFFF);
    u16(format4, 0);
    for (uint32_t code : codes)
        u16(format4, code);
    u16(format4, 0xFFFF);
    for (uint32_t i = 0; i < codes.size(); ++i)
        u16(format4, uint32_t(uint16_t(int32_t(i + 1) - int32_t(codes[i]))));
    u16(format4, 1);
    for (uint32_t i = 0; i < segments; ++i)
        u16(format4, 0);
    Bytes cmap;
    u16(cmap, 0);
    u16(cmap, 1);
    u16(cmap, 3);
    u16(cmap, 1);
    u32(cmap, 12);
    append(cmap, format4);

    return sfnt({{"CFF ", cff}, {"cmap", cmap}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}});
}

} // namespace swfgen
