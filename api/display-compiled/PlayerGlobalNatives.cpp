// The package-level natives of the player-global block: trace, the clock, definitions
// by name and class aliases, navigation and requests sent for their effect, the URL
// escaping of text as bytes, and the debugger, authoring and profiler hooks.
#include "api/net/Navigation.h"
#include "api/net/URLRequestObject.h"
#include "net/amf/DataStreamWrappers.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/Profiler.h"
#include "vm/core/ScriptObject.h"

#include "memory/RuntimeClocks.h"

#include <cstdint>

namespace ovrik::playerglobal::natives {

namespace {

// The one value `watson` answers true for, in content whose compatibility flags keep
// that behaviour (bit 0 of their third byte).
constexpr int32_t kWatsonValue = 2272123;
constexpr int kWatsonFlagByte = 2;

// Every stream of a program with this library reads and writes objects as AMF.
[[maybe_unused]] const bool g_amfInstalled = (installAmfObjectCodec(), true);

} // namespace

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

std::int32_t getTimer(ScriptObject* global)
{
    // The monotonic clock, not the wall clock: elapsed times stay right when the
    // system time is set. Truncated to 32 bits, the count wraps after about 24.8 days.
    const uint64_t elapsed = Gelmo::timerMilliseconds64() - PlayerToplevel::of(global)->startTime();
    return static_cast<std::int32_t>(static_cast<uint32_t>(elapsed));
}

Atom getDefinitionByName(ScriptObject* global, String* name)
{
    return PlayerToplevel::of(global)->resolveDefinitionInCallerDomain(name);
}

String* getAliasName(ScriptObject* global, Atom value)
{
    return PlayerToplevel::of(global)->getAliasName(value);
}

String* escapeMultiByte(ScriptObject* global, String* value)
{
    return PlayerToplevel::of(global)->escapeMultiByte(value);
}

String* unescapeMultiByte(ScriptObject* global, String* value)
{
    return PlayerToplevel::of(global)->unescapeMultiByte(value);
}

void registerClassAlias(ScriptObject* global, String* aliasName, ClassClosure* classObject)
{
    PlayerToplevel::of(global)->registerClassAlias(aliasName, classObject);
}

ScriptObject* getClassByAlias(ScriptObject* global, String* aliasName)
{
    return PlayerToplevel::of(global)->getClassByAlias(aliasName);
}

void navigateToURL(ScriptObject* global, URLRequestObject* request, String* window)
{
    ovrik::navigateToURL(PlayerToplevel::of(global), request, window);
}

void sendToURL(ScriptObject* global, URLRequestObject* request)
{
    ovrik::sendToURL(PlayerToplevel::of(global), request);
}

bool watson(ScriptObject* global, std::int32_t value)
{
    const CompatibilityFlags* flags = global->core()->currentCompatibilityFlags();
    return value == kWatsonValue && flags && (flags->byte(kWatsonFlagByte) & 1) != 0;
}

void enterDebugger(ScriptObject* global)
{
    if (auto* debugger = dynamic_cast<PlayerAvmDebugger*>(global->core()->debugger()))
        debugger->enterDebugger();
}

namespace {

[[noreturn]] void throwAuthoringOnly(ScriptObject* global)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(global);
    auto* core = static_cast<PlayerAvmCore*>(global->core());
    core->throwPlayerError(toplevel->getPlayerClass(cid::IllegalOperationError), errors::kAuthoringOnly);
}

} // namespace

String* BKExecute(ScriptObject* global, String*)
{
    throwAuthoringOnly(global);
}

void BKEndCommand(ScriptObject* global, bool, String*)
{
    throwAuthoringOnly(global);
}

// Switches section profiling through the core's profiler, when it wants data.
void profile(ScriptObject* global, bool on)
{
    Profiler* profiler = global->core()->profiler();
    if (profiler && profiler->profilingDataWanted())
        profiler->setProfiling(on);
}

// The redraw-region outlines: no view of this player draws them.
void showRedrawRegions(ScriptObject*, bool, std::uint32_t) {}

} // namespace ovrik::playerglobal::natives
