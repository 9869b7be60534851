// The compiled code of vello.net.LocalConnection. The newer engine is offered no local
// connections: the class reports itself unsupported, every call is taken without effect
// (no connection, traffic, event or error), and only `client` is remembered, among the
// instance's stub properties.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/display-compiled/EventBodies_p.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

namespace ovrik::playerglobal::compiled {

using detail::constant;
using detail::constructBase;
using detail::objectOf;
using detail::slotOf;
using detail::storeSlot;

namespace {

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    // Every toplevel of the player's classes is the player's.
    return static_cast<PlayerToplevel*>(env->toplevel());
}

// A member that takes its call and does nothing.
Atom nothing(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

} // namespace

Atom LocalConnection_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::LocalConnection_stubProperties, nullObjectAtom);
    constructBase(env, self, {});
    LocalConnection_initStubProperties(self, env);
    LocalConnection_setStubProperty(self, constant(env, "client"), nullObjectAtom, env);
    return undefinedAtom;
}

bool LocalConnection_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

Atom LocalConnection_initStubProperties(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    storeSlot(self, slot::LocalConnection_stubProperties,
              toplevel->constructObject(toplevel->objectClass(), "")->atom());
    return undefinedAtom;
}

Atom LocalConnection_setStubProperty(ScriptObject* self, String* name, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const properties = objectOf(slotOf(self, slot::LocalConnection_stubProperties));
    aotCheckReceiver(env, properties);
    playerToplevel(env)->setPublicProperty(properties, name, value);
    return undefinedAtom;
}

Atom LocalConnection_getStubProperty(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return playerToplevel(env)->getPublicProperty(slotOf(self, slot::LocalConnection_stubProperties), name);
}

Atom LocalConnection_close(ScriptObject* self, MethodEnv* env)
{
    return nothing(self, env);
}

Atom LocalConnection_connect(ScriptObject* self, String*, MethodEnv* env)
{
    return nothing(self, env);
}

String* LocalConnection_get_domain(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

Atom LocalConnection_send(ScriptObject* self, String*, String*, const Atom*, uint32_t, ArrayObject*, MethodEnv* env)
{
    return nothing(self, env);
}

Atom LocalConnection_get_client(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom client = LocalConnection_getStubProperty(self, constant(env, "client"), env);
    return client == undefinedAtom ? nullObjectAtom : client;
}

Atom LocalConnection_set_client(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    LocalConnection_setStubProperty(self, constant(env, "client"), value, env);
    return undefinedAtom;
}

bool LocalConnection_get_isPerUser(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

Atom LocalConnection_set_isPerUser(ScriptObject* self, bool, MethodEnv* env)
{
    return nothing(self, env);
}

Atom LocalConnection_allowDomain(ScriptObject* self, const Atom*, uint32_t, ArrayObject*, MethodEnv* env)
{
    return nothing(self, env);
}

Atom LocalConnection_allowInsecureDomain(ScriptObject* self, const Atom*, uint32_t, ArrayObject*, MethodEnv* env)
{
    return nothing(self, env);
}

} // namespace ovrik::playerglobal::compiled
