// The native application's edit command, which an interactive object's `_doCommand`
// hands its code to (6 clear, 9 cut, 10 copy, 11 paste, 12 selectAll). The application
// object answers (api/desktop/application/ApplicationLink.cpp): the player and that
// library link as one group.
#pragma once

#include <cstdint>

namespace ovrik {

class PlayerAvmCore;
class ScriptObject;
class String;

// The code of an edit command by its interned name ("cut", "copy", "paste", "clear",
// "selectAll"); 0 for any other string, one that only spells a name among them.
int32_t editCommandCode(PlayerAvmCore* core, String* name);

// The application object's `doEditCommand`; false for anything that is no application
// object (none made yet among them).
bool applicationDoEditCommand(ScriptObject* application, int32_t code);

} // namespace ovrik
