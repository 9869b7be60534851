// The compiled members of vello.net.NetGroup: the constructor (the dispatcher's, then
// the native `ctor` with the connection and the specifier), `onStatus`, which dispatches
// the object it is given as a "status" event, and the wrappers that turn every other
// member into one numbered command of the group through `invoke`, called through the
// method table as a script's call goes.
//
// The four replication range methods refuse a bound below 0 or above 2^53, the largest
// integer a Number holds exactly, the start before the end, with RangeError 2006 and
// before any command: a refused range leaves the group's object sets as they were. NaN
// fails neither comparison and reaches the group, which judges it.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/net/rtmfp/NetGroupObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

// The largest bound a replication range may name.
constexpr double kLargestIndex = 9007199254740992.0;

// The most arguments a command takes (sendToNearest's four).
constexpr size_t kMostArguments = 4;

// The class's command numbers, as its initialiser set them.
const playerglobal::slots::NetGroup_class& commands(MethodEnv* env)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return static_cast<NetGroupClass*>(toplevel->getPlayerClass(cid::NetGroup))->m_slots;
}

// `invoke(command, args...)` on the group through its method table; what it answers.
Atom invokeCommand(MethodEnv* env, ScriptObject* self, uint32_t command, std::initializer_list<Atom> args = {})
{
    aotCheckReceiver(env, self);
    Atom argv[2 + kMostArguments] = {self->atom(), uintToAtom(env->core()->gc(), command)};
    int32_t argc = 1;
    for (const Atom arg : args)
        argv[++argc] = arg;
    return self->vtable()->methodEnv(disp::NetGroup_invoke - 1)->invokeAtoms(argc, argv);
}

// A String result: null and undefined give null, anything else its text.
String* textOf(MethodEnv* env, Atom answer)
{
    if (isNullOrUndefined(answer))
        return nullptr;
    return env->core()->atomToString(answer);
}

Atom numberAtom(MethodEnv* env, double value)
{
    return doubleToAtom(env->core()->gc(), value);
}

// RangeError 2006 unless both bounds lie in [0, 2^53], the start tested first.
void checkRange(MethodEnv* env, double startIndex, double endIndex)
{
    for (const double bound : {startIndex, endIndex}) {
        if (bound < 0 || bound > kLargestIndex)
            ErrorClass::throwError(env->toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
    }
}

void updateRange(MethodEnv* env, ScriptObject* self, uint32_t command, bool add, double startIndex, double endIndex)
{
    checkRange(env, startIndex, endIndex);
    invokeCommand(env, self, command,
                  {booleanAtom(add), numberAtom(env, startIndex), numberAtom(env, endIndex)});
}

} // namespace

Atom NetGroup_iinit(ScriptObject* self, ScriptObject* connection, String* groupspec, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Atom argv[] = {self->atom(), objectAtomOf(connection), stringAtomOrNull(groupspec)};
    self->vtable()->methodEnv(disp::NetGroup_ctor - 1)->invokeAtoms(2, argv);
    return undefinedAtom;
}

Atom NetGroup_onStatus(ScriptObject* self, Atom info, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const event = constructEventOf(env, cid::NetStatusEvent, "Sbba", constant(env, "status"), 0, 0,
                                                 isUndefined(info) ? nullObjectAtom : info);
    const Atom argument = objectAtomOf(event);
    callVirtual(self, disp::EventDispatcher_dispatchEvent, &argument, 1);
    return undefinedAtom;
}

Atom NetGroup_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeCommand(env, self, commands(env).kClose);
    return undefinedAtom;
}

String* NetGroup_get_replicationStrategy(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return textOf(env, invokeCommand(env, self, commands(env).kGetReplicationStrategy));
}

Atom NetGroup_set_replicationStrategy(ScriptObject* self, String* strategy, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeCommand(env, self, commands(env).kSetReplicationStrategy, {stringAtomOrNull(strategy)});
    return undefinedAtom;
}

Atom NetGroup_addHaveObjects(ScriptObject* self, double startIndex, double endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    updateRange(env, self, commands(env).kUpdateHaveBlocks, true, startIndex, endIndex);
    return undefinedAtom;
}

Atom NetGroup_removeHaveObjects(ScriptObject* self, double startIndex, double endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    updateRange(env, self, commands(env).kUpdateHaveBlocks, false, startIndex, endIndex);
    return undefinedAtom;
}

Atom NetGroup_addWantObjects(ScriptObject* self, double startIndex, double endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    updateRange(env, self, commands(env).kUpdateWantBlocks, true, startIndex, endIndex);
    return undefinedAtom;
}

Atom NetGroup_removeWantObjects(ScriptObject* self, double startIndex, double endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    updateRange(env, self, commands(env).kUpdateWantBlocks, false, startIndex, endIndex);
    return undefinedAtom;
}

Atom NetGroup_writeRequestedObject(ScriptObject* self, int32_t requestID, Atom object, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeCommand(env, self, commands(env).kWriteRequestedBlock, {intToAtom(env->core()->gc(), requestID), object});
    return undefinedAtom;
}

Atom NetGroup_denyRequestedObject(ScriptObject* self, int32_t requestID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeCommand(env, self, commands(env).kDenyRequestedBlock, {intToAtom(env->core()->gc(), requestID)});
    return undefinedAtom;
}

double NetGroup_get_estimatedMemberCount(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toNumber(invokeCommand(env, self, commands(env).kGetEstimatedMemberCount));
}

double NetGroup_get_neighborCount(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toNumber(invokeCommand(env, self, commands(env).kGetNeighborCount));
}

String* NetGroup_get_receiveMode(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return textOf(env, invokeCommand(env, self, commands(env).kGetReceiveMode));
}

// The setter's declared result is any type; what the group answers is dropped.
Atom NetGroup_set_receiveMode(ScriptObject* self, String* mode, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeCommand(env, self, commands(env).kSetReceiveMode, {stringAtomOrNull(mode)});
    return undefinedAtom;
}

String* NetGroup_post(ScriptObject* self, Atom message, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return textOf(env, invokeCommand(env, self, commands(env).kPost, {message}));
}

String* NetGroup_sendToNearest(ScriptObject* self, Atom message, String* groupAddress, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return textOf(env, invokeCommand(env, self, commands(env).kSendToNearest,
                                     {message, stringAtomOrNull(groupAddress), nullObjectAtom, nullObjectAtom}));
}

String* NetGroup_sendToNeighbor(ScriptObject* self, Atom message, String* sendMode, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return textOf(env, invokeCommand(env, self, commands(env).kSendToNeighbor, {message, stringAtomOrNull(sendMode)}));
}

String* NetGroup_sendToAllNeighbors(ScriptObject* self, Atom message, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return textOf(env, invokeCommand(env, self, commands(env).kSendToNeighbor,
                                     {message, stringAtom(constant(env, "allNeighbors"))}));
}

bool NetGroup_addNeighbor(ScriptObject* self, String* peerID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toBoolean(invokeCommand(env, self, commands(env).kAddNeighbor, {stringAtomOrNull(peerID)}));
}

bool NetGroup_addMemberHint(ScriptObject* self, String* peerID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toBoolean(invokeCommand(env, self, commands(env).kAddMemberHint, {stringAtomOrNull(peerID)}));
}

} // namespace ovrik::playerglobal::compiled
