// The older engine's shared-object natives: table 2106 by operation, and the class's
// getLocal and getRemote, which the engine's own class code would run: the lookup, then
// a new instance of the class and its creation.
#include "storage/sharedobjects/SharedObject.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"

#include <array>

namespace vello {

namespace {

constexpr uint32_t kSharedObjectFamily = 2106;

SharedObjectRegistry* registryOf(Script2Host& player)
{
    return static_cast<CorePlayer&>(player).services().m_sharedObjects.get();
}

// Table 2106: the operation is the method index.
void operationDispatcher(NativeCallInfo* call)
{
    SharedObjectRegistry* const registry = registryOf(*call->m_player);
    if (registry && call->m_index <= uint32_t(INT32_MAX))
        sharedObjectOperation(*registry, int32_t(call->m_index), *call);
}

// The lookup, then a new instance of the class and its creation with the same
// arguments (`argumentCount` of them at most).
void getEntry(Script2Host& player, int32_t lookUp, int32_t create, int32_t argumentCount)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    SharedObjectRegistry* const registry = registryOf(player);
    if (!call || !registry)
        return;
    NativeCallInfo lookup;
    lookup.m_player = &player;
    lookup.m_argc = call->m_argc;
    lookup.m_argv = call->m_argv;
    sharedObjectOperation(*registry, lookUp, lookup);
    if (lookup.m_result.unboxed().tag() == ScriptAtom::kObject) {
        call->m_result = lookup.m_result;
        lookup.m_result.release();
        return;
    }
    lookup.m_result.release();
    ScriptObject* const instance = player.newScriptObject();
    const ScriptAtom instanceAtom = ScriptAtom::fromWord(uintptr_t(instance) | ScriptAtom::kObject);
    player.scriptGlobals().setObjectClassByName(instance, "SharedObject", true);
    // The instance, then the arguments as given.
    std::array<ScriptAtom, 5> arguments{instanceAtom};
    for (int32_t i = 0; i < argumentCount && i < call->m_argc; ++i)
        arguments[size_t(i) + 1] = call->m_argv[i];
    NativeCallInfo creation;
    creation.m_player = &player;
    creation.m_argc = argumentCount + 1;
    creation.m_argv = arguments.data();
    sharedObjectOperation(*registry, create, creation);
    if (creation.m_result.word() == ScriptAtom::kTrue)
        call->m_result = instanceAtom;
    else
        call->m_result.setNull();
    // The first is the uncounted word of the new instance; the others were counted in.
    for (size_t i = 1; i < arguments.size(); ++i)
        arguments[i].release();
}

void getLocalEntry(Script2Host& player, ScriptObject*, uintptr_t)
{
    getEntry(player, sharedobjectop::kLookUpLocal, sharedobjectop::kCreateLocal, 3);
}

void getRemoteEntry(Script2Host& player, ScriptObject*, uintptr_t)
{
    getEntry(player, sharedobjectop::kLookUpRemote, sharedobjectop::kCreateRemote, 4);
}

} // namespace

void installSharedObjectEntries()
{
    NativeDispatchTable::install(kSharedObjectFamily, &operationDispatcher);
    installSharedObjectNatives({&getLocalEntry, &getRemoteEntry});
}

} // namespace vello
