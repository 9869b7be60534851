// A small writer of font files for the engine's tests and the fuzz target's seeds:
// big-endian byte strings, table directories (single fonts and collections) and the
// few tables the hand-built fonts need, each from readable values.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cts::test {

struct Bytes {
    std::vector<uint8_t> data;

    Bytes& u8(uint32_t v)
    {
        data.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& s16(int32_t v) { return u16(uint16_t(v)); }
    Bytes& u24(uint32_t v) { return u8(v >> 16).u8(v >> 8).u8(v); }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes& tag(const char* t) { return u8(t[0]).u8(t[1]).u8(t[2]).u8(t[3]); }
    Bytes& append(const Bytes& other)
    {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        data.insert(data.end(), n, 0);
        return *this;
    }
    // Overwrites the 16-bit value at `at`.
    Bytes& put16(size_t at, uint32_t v)
    {
        data[at] = uint8_t(v >> 8);
        data[at + 1] = uint8_t(v);
        return *this;
    }
    uint32_t size() const { return uint32_t(data.size()); }
};

// Tables by tag; std::map keeps the directory sorted.
using Tables = std::map<std::string, Bytes>;

inline uint32_t tagWord(const std::string& t)
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// Appends the directory and tables of one face at `base` (the face's offset in the file).
inline void writeFace(Bytes& out, const Tables& tables, uint32_t base, uint32_t version)
{
    const uint32_t count = uint32_t(tables.size());
    out.u32(version).u16(count).u16(0).u16(0).u16(0);
    uint32_t offset = base + 12 + 16 * count;
    for (const auto& [tag, table] : tables) {
        out.u32(tagWord(tag)).u32(0).u32(offset).u32(table.size());
        offset += (table.size() + 3) & ~3u;
    }
    for (const auto& [tag, table] : tables) {
        out.append(table);
        out.zeros((4 - table.size() % 4) % 4);
    }
}

inline std::vector<uint8_t> sfnt(const Tables& tables, uint32_t version = 0x00010000)
{
    Bytes out;
    writeFace(out, tables, 0, version);
    return out.data;
}

// A 'ttcf' collection of the faces, one after the other.
inline std::vector<uint8_t> collection(const std::vector<Tables>& faces)
{
    Bytes out;
    out.tag("ttcf").u32(0x00010000).u32(uint32_t(faces.size()));
    const uint32_t headerSize = 12 + 4 * uint32_t(faces.size());
    std::vector<Bytes> bodies;
    uint32_t offset = headerSize;
    for (const Tables& face : faces) {
        Bytes body;
        writeFace(body, face, offset, 0x00010000);
        out.u32(offset);
        offset += body.size();
        bodies.push_back(std::move(body));
    }
    for (const Bytes& body : bodies)
        out.append(body);
    return out.data;
}

inline Bytes headTable(uint32_t unitsPerEm, int32_t indexToLocFormat = 0, uint32_t macStyle = 0)
{
    Bytes b;
    b.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(3).u16(unitsPerEm);
    b.zeros(16);
    b.s16(-10).s16(-200).s16(900).s16(800).u16(macStyle).u16(8).s16(2).s16(indexToLocFormat).s16(0);
    return b;
}

inline Bytes hheaTable(int32_t ascender, int32_t descender, int32_t lineGap, uint32_t longMetrics,
                       uint32_t version = 0x00010000)
{
    Bytes b;
    b.u32(version).s16(ascender).s16(descender).s16(lineGap).u16(1000);
    b.zeros(22);
    b.u16(longMetrics);
    return b;
}

struct Os2Values {
    uint32_t version = 4;
    int32_t typoAscender = 800;
    int32_t typoDescender = -200;
    int32_t typoLineGap = 90;
    int32_t xHeight = 500;
    uint32_t contrast = 0;
};

inline Bytes os2Table(const Os2Values& v)
{
    Bytes b;
    b.u16(v.version).s16(500).u16(700).u16(5).u16(0);
    b.s16(101).s16(102).s16(103).s16(104).s16(105).s16(106).s16(107).s16(108);
    b.s16(51).s16(252).s16(0);
    b.u8(2).u8(0).u8(0).u8(0).u8(v.contrast).zeros(5);
    b.zeros(16).tag("TEST").u16(0x40).u16(0x20).u16(0x7E);
    b.s16(v.typoAscender).s16(v.typoDescender).s16(v.typoLineGap).u16(900).u16(300);
    b.zeros(8).s16(v.xHeight).s16(700).u16(0).u16(0x20).u16(0);
    return b;
}

// Long metrics (advance, side bearing) followed by the trailing side bearings.
inline Bytes metricsTable(std::initializer_list<std::pair<uint32_t, int32_t>> longMetrics,
                          std::initializer_list<int32_t> trailing = {})
{
    Bytes b;
    for (const auto& [advance, bearing] : longMetrics)
        b.u16(advance).s16(bearing);
    for (int32_t bearing : trailing)
        b.s16(bearing);
    return b;
}

struct Segment {
    uint32_t start;
    uint32_t end;
    int32_t delta;
};

// Format 4 over delta-mapped segments; the closing 0xFFFF segment is added.
inline Bytes cmapFormat4(std::vector<Segment> segments)
{
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const uint32_t count = uint32_t(segments.size());
    Bytes b;
    b.u16(4).u16(16 + 8 * count).u16(0).u16(2 * count).u16(0).u16(0).u16(0);
    for (const Segment& s : segments)
        b.u16(s.end);
    b.u16(0);
    for (const Segment& s : segments)
        b.u16(s.start);
    for (const Segment& s : segments)
        b.s16(s.delta);
    for (size_t i = 0; i < segments.size(); ++i)
        b.u16(0);
    return b;
}

// Format 12 over groups of (start, end, first glyph).
inline Bytes cmapFormat12(std::initializer_list<std::array<uint32_t, 3>> groups)
{
    Bytes b;
    b.u16(12).u16(0).u32(16 + 12 * uint32_t(groups.size())).u32(0).u32(uint32_t(groups.size()));
    for (const auto& g : groups)
        b.u32(g[0]).u32(g[1]).u32(g[2]);
    return b;
}

// Format 0: glyphs of codes 0 to 255.
inline Bytes cmapFormat0(const std::map<uint32_t, uint32_t>& glyphs)
{
    Bytes b;
    b.u16(0).u16(262).u16(0);
    for (uint32_t code = 0; code < 256; ++code) {
        const auto found = glyphs.find(code);
        b.u8(found == glyphs.end() ? 0 : found->second);
    }
    return b;
}

// A subtable header of `format` whose body the engine will not read.
inline Bytes cmapUnsupported(uint32_t format)
{
    Bytes b;
    b.u16(format).u16(0).u32(28).u32(0).u32(1).u32(0x41).u32(0x41).u32(5);
    return b;
}

struct VariationSelector {
    uint32_t selector;
    // Default ranges (start, additional count) and non-default mappings (code, glyph).
    std::vector<std::pair<uint32_t, uint32_t>> defaults;
    std::vector<std::pair<uint32_t, uint32_t>> mappings;
};

inline Bytes cmapFormat14(const std::vector<VariationSelector>& selectors)
{
    Bytes tables;
    const uint32_t headerSize = 10 + 11 * uint32_t(selectors.size());
    Bytes records;
    for (const VariationSelector& s : selectors) {
        uint32_t defaults = 0, mappings = 0;
        if (!s.defaults.empty()) {
            defaults = headerSize + tables.size();
            tables.u32(uint32_t(s.defaults.size()));
            for (const auto& [start, extra] : s.defaults)
                tables.u24(start).u8(extra);
        }
        if (!s.mappings.empty()) {
            mappings = headerSize + tables.size();
            tables.u32(uint32_t(s.mappings.size()));
            for (const auto& [code, glyph] : s.mappings)
                tables.u24(code).u16(glyph);
        }
        records.u24(s.selector).u32(defaults).u32(mappings);
    }
    Bytes b;
    b.u16(14).u32(headerSize + tables.size()).u32(uint32_t(selectors.size())).append(records).append(tables);
    return b;
}

struct CmapEntry {
    uint32_t platform;
    uint32_t encoding;
    Bytes subtable;
};

inline Bytes cmapTable(const std::vector<CmapEntry>& entries)
{
    Bytes b;
    b.u16(0).u16(uint32_t(entries.size()));
    uint32_t offset = 4 + 8 * uint32_t(entries.size());
    for (const CmapEntry& e : entries) {
        b.u16(e.platform).u16(e.encoding).u32(offset);
        offset += e.subtable.size();
    }
    for (const CmapEntry& e : entries)
        b.append(e.subtable);
    return b;
}

// The smallest font the engine opens: 'head', 'hhea' with 'hmtx', a (3, 1) map of 'A' and
// 'B' to glyphs 1 and 2, and the given tables on top (or in place of those).
inline Tables minimalTables(uint32_t unitsPerEm = 1000)
{
    Tables t;
    t["head"] = headTable(unitsPerEm);
    t["hhea"] = hheaTable(800, -200, 100, 3);
    t["hmtx"] = metricsTable({{500, 10}, {600, 20}, {700, 30}});
    t["cmap"] = cmapTable({{3, 1, cmapFormat4({{0x41, 0x42, 1 - 0x41}})}});
    return t;
}

// A Microsoft-layout 'kern' table of format-0 subtables: (coverage, pairs).
struct KernSubtable {
    uint32_t coverage;
    std::vector<std::array<int32_t, 3>> pairs;
};

inline Bytes kernTable(const std::vector<KernSubtable>& subtables)
{
    Bytes b;
    b.u16(0).u16(uint32_t(subtables.size()));
    for (const KernSubtable& s : subtables) {
        const uint32_t count = uint32_t(s.pairs.size());
        b.u16(0).u16(14 + 6 * count).u16(s.coverage);
        b.u16(count).u16(6).u16(0).u16(0);
        for (const auto& p : s.pairs)
            b.u16(uint32_t(p[0])).u16(uint32_t(p[1])).s16(p[2]);
    }
    return b;
}

} // namespace cts::test
