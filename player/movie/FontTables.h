// The tables a font definition builds beside its record: glyph bounds, the kerning table
// and the alignment-zone table with its records; the glyph renderer adds its alignment
// table, which goes with them.
#pragma once

#include "player/core/HashTable.h"

namespace vello {

struct SCharacter;

// Alignment zones by glyph code; the table owns its zone records.
class FontZoneTable : public HashTable {
public:
    explicit FontZoneTable(int32_t count) : HashTable(count) {}
    ~FontZoneTable() override;

protected:
    void freeEntry(Word key, Word value) override;
};

// Frees the font's glyph bounds, kerning table, zone table and glyph alignment table, and
// takes the font out of its movie's font tables. Nothing for other types.
void releaseFontTables(SCharacter* character);

} // namespace vello
