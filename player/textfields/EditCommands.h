// The editing commands of classic text fields: the key binding table that names a command
// for a key and its modifiers, the command table of predicates and handlers, and the
// `CommandMap` through which a field finds a command by name. One map serves the player:
// it is made by the first command a field runs and lives as long as the player's globals.
#pragma once

#include "player/core/HashTable.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vello {

class RichEdit;

// One command: whether it may run now, and what it does (its result).
struct EditCommand {
    const char* name;
    bool (*predicate)(RichEdit& field);
    int32_t (*handler)(RichEdit& field);
};

// A key and the mask of its modifiers (1 Control, 2 Alt, 4 Shift, 8 Command), and the
// command they run.
struct KeyBinding {
    uint32_t keyCode;
    uint32_t modifiers;
    const char* command;
};

// The modifier bits of a key binding.
inline constexpr uint32_t kControlModifier = 1;
inline constexpr uint32_t kAltModifier = 2;
inline constexpr uint32_t kShiftModifier = 4;
inline constexpr uint32_t kCommandModifier = 8;

// The command table, in the order the map is filled.
std::span<const EditCommand> editCommands();
// The key bindings in search order: the first whose key and mask both match wins.
std::span<const KeyBinding> keyBindings();
// The command the first matching binding names; null when none matches.
const char* commandForKey(uint32_t keyCode, uint32_t modifiers);

// The commands by name (case-sensitive): keys are the table's names, values its rows;
// the map owns neither.
class CommandMap final : public VarHashTable {
public:
    static constexpr int32_t kBuckets = 64;

    CommandMap()
        : VarHashTable(kBuckets, kCaseSensitive)
    {
    }
    // A map of every row of the command table.
    static std::unique_ptr<CommandMap> create();
    // The row of `name`; null when none.
    const EditCommand* find(const char* name) const;
};

} // namespace vello
