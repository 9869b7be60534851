// The older engine's shared-object natives: table 2106 by operation, and the class's
// getLocal, which the engine's own class code would run: the lookup, then a new
// instance of the class and its creation.
#include "storage/sharedobjects/SharedObject.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptServices.h"

#include <array>

namespace vello {

namespace {

SharedObjectRegistry* registryOf(Script2Host& player)
{
    return static_cast<CorePlayer&>(player).services().m_sharedObjects.get();
}

void operationEntry(Script2Host& player, ScriptObject*, uintptr_t index)
{
    ScriptNativeCall* const call = player.scriptCalls().nativeCall();
    SharedObjectRegistry* const registry = registryOf(player);
    if (call && registry && index <= uintptr_t(INT32_MAX))
        sharedObjectOperation(*registry, int32_t(index), *call);
}

void getLocalEntry(Script2Host& player, ScriptObject*, uintptr_t)
{
    ScriptNativeCall* const call = player.scriptCalls().nativeCall();
    SharedObjectRegistry* const registry = registryOf(player);
    if (!call || !registry)
        return;
    ScriptNativeCall lookup;
    lookup.player = &player;
    lookup.argc = call->argc;
    lookup.args = call->args;
    sharedObjectOperation(*registry, sharedobjectop::kLookUpLocal, lookup);
    if (lookup.result.unboxed().tag() == ScriptAtom::kObject) {
        call->result = lookup.result;
        lookup.result.release();
        return;
    }
    lookup.result.release();
    ScriptObject* const instance = player.newScriptObject();
    const ScriptAtom instanceAtom = ScriptAtom::fromWord(uintptr_t(instance) | ScriptAtom::kObject);
    player.scriptGlobals().setObjectClassByName(instance, "SharedObject", true);
    // The instance, then the name, local path and secure flag as given.
    std::array<ScriptAtom, 4> arguments{instanceAtom};
    for (int32_t i = 0; i < 3 && i < call->argc; ++i)
        arguments[size_t(i) + 1] = call->args[i];
    ScriptNativeCall create;
    create.player = &player;
    create.argc = int32_t(arguments.size());
    create.args = arguments.data();
    sharedObjectOperation(*registry, sharedobjectop::kCreateLocal, create);
    if (create.result.word() == ScriptAtom::kTrue)
        call->result = instanceAtom;
    else
        call->result.setNull();
    // The first is the uncounted word of the new instance; the others were counted in.
    for (size_t i = 1; i < arguments.size(); ++i)
        arguments[i].release();
}

} // namespace

void installSharedObjectEntries()
{
    installSharedObjectNatives({&operationEntry, &getLocalEntry});
}

} // namespace vello
