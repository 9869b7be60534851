// The package-level natives of the player-global block.
#include "vm/core/AvmCore.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik::playerglobal::natives {

void trace(ScriptObject* global, const Atom* rest, std::uint32_t restCount)
{
    AvmCore* core = global->core();
    // Every text is converted first: a conversion that throws leaves the console as it was.
    PrintWriter& console = core->console();
    for (std::uint32_t i = 0; i < restCount; ++i) {
        String* text = core->atomToString(rest[i]);
        if (i > 0)
            console.writeCString(" ");
        console.writeString(text);
    }
    console.writeCString("\n");
}

} // namespace ovrik::playerglobal::natives
