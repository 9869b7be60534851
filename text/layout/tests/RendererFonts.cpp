#include "text/layout/tests/RendererFonts.h"

#include "text/layout/tests/FontWriter.h"

namespace cts::test {

std::vector<uint8_t> openTypeWithCFF(const std::vector<uint8_t>& cff, uint32_t glyphs)
{
    Tables tables = minimalTables();
    Bytes metrics;
    for (uint32_t i = 0; i < glyphs; ++i)
        metrics.u16(500).s16(100);
    tables["hmtx"] = metrics;
    tables["hhea"] = hheaTable(800, -200, 100, glyphs);
    tables["cmap"] = cmapTable({{3, 1, cmapFormat4({{0x41, 0x42, 1 - 0x41}, {0x61, 0x61, 1 - 0x61}})}});
    Bytes table;
    table.data = cff;
    tables["CFF "] = table;
    return sfnt(tables, 0x4F54544F);
}

std::vector<uint8_t> fontWithoutCFF()
{
    return sfnt(minimalTables());
}

} // namespace cts::test
