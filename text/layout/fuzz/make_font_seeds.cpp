// Writes the seed corpus of font_file_fuzz into the folder given: the built-in font and
// hand-built fonts of the kinds the engine's tests open (bare tables, every metrics
// table, a TrueType glyph set, baselines, both kerning layouts, a collection, and
// character maps of each format with variation sequences).
#include "text/layout/tests/FontWriter.h"

#include "text/layout/FontSource.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace cts::test;

void write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    if (FILE* const file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

Tables everyTable()
{
    Tables t = minimalTables();
    t["OS/2"] = os2Table({.contrast = 6});
    t["post"] = Bytes().u32(0x00030000).u32(0).s16(-75).s16(50).zeros(20);
    t["hdmx"] = Bytes().u16(0).s16(1).u32(8).u8(12).u8(7).u8(6).u8(7).u8(9).zeros(3);
    t["loca"] = Bytes().u16(0).u16(0).u16(5).u16(10);
    t["glyf"] = Bytes().s16(1).s16(10).s16(-20).s16(300).s16(650).s16(1).s16(0).s16(0).s16(200).s16(400);
    t["vhea"] = hheaTable(500, -500, 0, 3, 0x00011000);
    t["vmtx"] = metricsTable({{1000, 0}, {1100, 50}, {1200, 70}});
    t["VORG"] = Bytes().u16(1).u16(0).s16(880).u16(1).u16(2).s16(905);
    t["kern"] = kernTable({{0x0001, {{1, 2, -50}, {1, 3, 5}}}, {0x0001, {{1, 2, -20}}}, {0x0005, {{1, 2, 1000}}}});
    // Horizontal 'ideo' and 'romn' of the script 'latn'.
    t["BASE"] = Bytes().u32(0x00010000).u16(8).u16(0).u16(4).u16(14).u16(2).tag("ideo").tag("romn")
                    .u16(1).tag("latn").u16(8).u16(6).u16(0).u16(0).u16(1).u16(2).u16(8).u16(12)
                    .u16(1).s16(-120).u16(1).s16(0);
    return t;
}

Tables appleKern()
{
    Tables t = minimalTables();
    Bytes kern;
    kern.u32(0x00010000).u32(2);
    kern.u32(22).u16(0x0000).u16(0).u16(1).u16(6).u16(0).u16(0).u16(1).u16(2).s16(-30);
    kern.u32(32).u16(0x0002).u16(0).u16(4).u16(16).u16(22).u16(28).u16(1).u16(1).u16(28).u16(2).u16(1).u16(2)
        .s16(0).s16(-7);
    t["kern"] = kern;
    return t;
}

Tables withCmap(const std::vector<CmapEntry>& entries)
{
    Tables t = minimalTables();
    t["cmap"] = cmapTable(entries);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    write(folder, "builtin", std::vector<uint8_t>(cts::builtinFontData(), cts::builtinFontData() + cts::builtinFontLength()));
    write(folder, "minimal", sfnt(minimalTables()));
    write(folder, "every-table", sfnt(everyTable()));
    write(folder, "apple-kern", sfnt(appleKern()));
    write(folder, "collection", collection({minimalTables(1000), everyTable()}));
    write(folder, "cmap-format0", sfnt(withCmap({{3, 1, cmapFormat0({{0x41, 1}, {0xFF, 2}})}})));
    write(folder, "cmap-format4-windows",
          sfnt(withCmap({{3, 1, cmapFormat4({{0x20, 0x3F, 1}, {0x41, 0x5A, 2}, {0x61, 0x17F, 3}, {0x400, 0x4FF, 4}})}})));
    write(folder, "cmap-format12", sfnt(withCmap({{3, 10, cmapFormat12({{0x20, 0x7F, 1}, {0x80, 0xFF, 2}, {0x300, 0x10FFFF, 3}})},
                                                   {3, 1, cmapFormat4({{0x41, 0x41, 0}})}})));
    write(folder, "cmap-format13", sfnt(withCmap({{3, 10, cmapUnsupported(13)}})));
    write(folder, "cmap-format6",
          sfnt(withCmap({{3, 1, Bytes().u16(6).u16(14).u16(0).u16(0x61).u16(2).u16(1).u16(2)}})));
    write(folder, "cmap-format10",
          sfnt(withCmap({{3, 10, Bytes().u16(10).u16(0).u32(24).u32(0).u32(0x10000).u32(2).u16(1).u16(2)}})));
    write(folder, "cmap-variations",
          sfnt(withCmap({{3, 1, cmapFormat4({{0x41, 0x43, 1 - 0x41}})},
                         {0, 5, cmapFormat14({{0xFE00, {{0x41, 1}}, {{0x43, 9}}}, {0xE0100, {}, {{0x41, 7}}}})}})));
    write(folder, "cmap-symbol", sfnt(withCmap({{3, 0, cmapFormat4({{0xF020, 0xF0FF, 1}})}})));
    return 0;
}
