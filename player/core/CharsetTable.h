// The table of character-set names: "utf-8", "shift_jis", "windows-1252" and their
// aliases to Windows code-page numbers, names compared without case. Made once for the
// process (the player-wide globals hold it) and read by scripts that name a character
// set and by code that names a code page.
#pragma once

#include "player/core/HashTable.h"

#include <cstdint>
#include <memory>

namespace vello {

inline constexpr int32_t kCharsetInitialBuckets = 15;

// Makes the filled table in `holder`; the table does not own its keys (static names).
void createCharsetTable(std::unique_ptr<VarHashTable>& holder);
// Deletes the table of `holder`, when there is one, and nulls it.
void destroyCharsetTable(std::unique_ptr<VarHashTable>& holder);

// The globals' holder of the table.
class CharacterSetHandler {
public:
    CharacterSetHandler();
    ~CharacterSetHandler();
    CharacterSetHandler(const CharacterSetHandler&) = delete;
    CharacterSetHandler& operator=(const CharacterSetHandler&) = delete;

    const VarHashTable* table() const { return m_table.get(); }
    // The code page of a name, -1 when absent.
    intptr_t lookupOrMinusOne(const char* name) const;
    // The first name of a code page in the table's iteration order, or null.
    const char* findKeyForValue(uint32_t codePage) const;

private:
    std::unique_ptr<VarHashTable> m_table;
};

} // namespace vello
