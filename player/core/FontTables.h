// The tables a font definition builds beside its record.
#pragma once

namespace vello {

struct SCharacter;

// Frees the tables a font definition built for the record. Nothing for other types.
void releaseFontTables(SCharacter* character);

} // namespace vello
