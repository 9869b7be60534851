// The compiled members of the plain data classes of vello.net and vello.net.dns (declared
// in playerglobal/net.as3d and sockets.as3d): the interface and address records of the
// network information, the address family names and the records of a name look-up.
// Every getter answers its variable and every setter stores its value as given (after
// the coercion of the call to the declared type); the constructors set the records'
// Strings to the empty string, a subclass its own before its base's.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

Atom emptyText(MethodEnv* env)
{
    return stringAtom(env->core()->strings().emptyString());
}

std::int32_t intSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    return AvmCore::toInt32(readSlot(env, self, slotId));
}

Atom setIntSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId, std::int32_t value)
{
    return writeSlot(env, self, slotId, intToAtom(env->core()->gc(), value));
}

Atom setStringSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId, String* value)
{
    return writeSlot(env, self, slotId, stringAtomOrNull(value));
}

Atom setObjectSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId, ScriptObject* value)
{
    return writeSlot(env, self, slotId, objectAtomOf(value));
}

} // namespace

// --- IPVersion ---

Atom IPVersion_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

// --- InterfaceAddress ---

Atom InterfaceAddress_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::InterfaceAddress__address, emptyText(env));
    storeSlot(self, slot::InterfaceAddress__broadcast, emptyText(env));
    storeSlot(self, slot::InterfaceAddress__prefixLength, intToAtom(env->core()->gc(), -1));
    storeSlot(self, slot::InterfaceAddress__ipVersion, stringAtom(constant(env, "IPv4")));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* InterfaceAddress_get_address(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::InterfaceAddress__address);
}

Atom InterfaceAddress_set_address(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::InterfaceAddress__address, value);
}

String* InterfaceAddress_get_broadcast(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::InterfaceAddress__broadcast);
}

Atom InterfaceAddress_set_broadcast(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::InterfaceAddress__broadcast, value);
}

std::int32_t InterfaceAddress_get_prefixLength(ScriptObject* self, MethodEnv* env)
{
    return intSlot(env, self, slot::InterfaceAddress__prefixLength);
}

Atom InterfaceAddress_set_prefixLength(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return setIntSlot(env, self, slot::InterfaceAddress__prefixLength, value);
}

String* InterfaceAddress_get_ipVersion(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::InterfaceAddress__ipVersion);
}

// Any text: the family is not checked against IPVersion's two.
Atom InterfaceAddress_set_ipVersion(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::InterfaceAddress__ipVersion, value);
}

// --- NetworkInterface ---

Atom NetworkInterface_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::NetworkInterface__name, emptyText(env));
    storeSlot(self, slot::NetworkInterface__displayName, emptyText(env));
    storeSlot(self, slot::NetworkInterface__mtu, intToAtom(env->core()->gc(), -1));
    storeSlot(self, slot::NetworkInterface__hardwareAddress, emptyText(env));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* NetworkInterface_get_name(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::NetworkInterface__name);
}

Atom NetworkInterface_set_name(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::NetworkInterface__name, value);
}

String* NetworkInterface_get_displayName(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::NetworkInterface__displayName);
}

Atom NetworkInterface_set_displayName(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::NetworkInterface__displayName, value);
}

ScriptObject* NetworkInterface_get_addresses(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::NetworkInterface__addresses);
}

Atom NetworkInterface_set_addresses(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return setObjectSlot(env, self, slot::NetworkInterface__addresses, value);
}

std::int32_t NetworkInterface_get_mtu(ScriptObject* self, MethodEnv* env)
{
    return intSlot(env, self, slot::NetworkInterface__mtu);
}

Atom NetworkInterface_set_mtu(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return setIntSlot(env, self, slot::NetworkInterface__mtu, value);
}

String* NetworkInterface_get_hardwareAddress(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::NetworkInterface__hardwareAddress);
}

Atom NetworkInterface_set_hardwareAddress(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::NetworkInterface__hardwareAddress, value);
}

ScriptObject* NetworkInterface_get_parent(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::NetworkInterface__parent);
}

Atom NetworkInterface_set_parent(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return setObjectSlot(env, self, slot::NetworkInterface__parent, value);
}

ScriptObject* NetworkInterface_get_subInterfaces(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::NetworkInterface__subInterfaces);
}

Atom NetworkInterface_set_subInterfaces(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return setObjectSlot(env, self, slot::NetworkInterface__subInterfaces, value);
}

bool NetworkInterface_get_active(ScriptObject* self, MethodEnv* env)
{
    return atomGetBoolean(readSlot(env, self, slot::NetworkInterface__active));
}

Atom NetworkInterface_set_active(ScriptObject* self, bool value, MethodEnv* env)
{
    return writeSlot(env, self, slot::NetworkInterface__active, booleanAtom(value));
}

// --- ResourceRecord and its kinds ---

Atom ResourceRecord_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::ResourceRecord__name, emptyText(env));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* ResourceRecord_get_name(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::ResourceRecord__name);
}

Atom ResourceRecord_set_name(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::ResourceRecord__name, value);
}

std::int32_t ResourceRecord_get_ttl(ScriptObject* self, MethodEnv* env)
{
    return intSlot(env, self, slot::ResourceRecord__ttl);
}

Atom ResourceRecord_set_ttl(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return setIntSlot(env, self, slot::ResourceRecord__ttl, value);
}

// A record kind's constructor: its own Strings empty, then its base's.
Atom ARecord_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::ARecord__address, emptyText(env));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* ARecord_get_address(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::ARecord__address);
}

Atom ARecord_set_address(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::ARecord__address, value);
}

Atom AAAARecord_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::AAAARecord__address, emptyText(env));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* AAAARecord_get_address(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::AAAARecord__address);
}

Atom AAAARecord_set_address(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::AAAARecord__address, value);
}

Atom MXRecord_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::MXRecord__exchange, emptyText(env));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* MXRecord_get_exchange(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::MXRecord__exchange);
}

Atom MXRecord_set_exchange(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::MXRecord__exchange, value);
}

std::int32_t MXRecord_get_preference(ScriptObject* self, MethodEnv* env)
{
    return intSlot(env, self, slot::MXRecord__preference);
}

Atom MXRecord_set_preference(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return setIntSlot(env, self, slot::MXRecord__preference, value);
}

Atom PTRRecord_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::PTRRecord__ptrdName, emptyText(env));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* PTRRecord_get_ptrdName(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::PTRRecord__ptrdName);
}

Atom PTRRecord_set_ptrdName(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::PTRRecord__ptrdName, value);
}

Atom SRVRecord_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::SRVRecord__target, emptyText(env));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

std::int32_t SRVRecord_get_priority(ScriptObject* self, MethodEnv* env)
{
    return intSlot(env, self, slot::SRVRecord__priority);
}

Atom SRVRecord_set_priority(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return setIntSlot(env, self, slot::SRVRecord__priority, value);
}

std::int32_t SRVRecord_get_weight(ScriptObject* self, MethodEnv* env)
{
    return intSlot(env, self, slot::SRVRecord__weight);
}

Atom SRVRecord_set_weight(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return setIntSlot(env, self, slot::SRVRecord__weight, value);
}

std::int32_t SRVRecord_get_port(ScriptObject* self, MethodEnv* env)
{
    return intSlot(env, self, slot::SRVRecord__port);
}

Atom SRVRecord_set_port(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return setIntSlot(env, self, slot::SRVRecord__port, value);
}

String* SRVRecord_get_target(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SRVRecord__target);
}

Atom SRVRecord_set_target(ScriptObject* self, String* value, MethodEnv* env)
{
    return setStringSlot(env, self, slot::SRVRecord__target, value);
}

} // namespace ovrik::playerglobal::compiled
