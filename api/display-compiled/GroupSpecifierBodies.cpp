// The compiled members of vello.net.GroupSpecifier: its fifteen fields of option text,
// the Boolean switches, the password options, the unique value, the bootstrap peers and
// IP multicast addresses, the text forms that join the fields in their fixed order, and
// the static encoders with the private helpers they share. The text pieces that need no
// script values are api/net/rtmfp/GroupspecText.h; the random text and the digest are
// the class's two natives (api/net/rtmfp/GroupspecObject.h).
//
// The texts are lowercase hexadecimal throughout and must come out exactly so: a group is
// named by the digest of its specifier text, so any other spelling is another group.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/net/rtmfp/GroupspecObject.h"
#include "api/net/rtmfp/GroupspecText.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <string>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

// The option codes the fields hold.
enum OptionCode : uint32_t {
    kPublishDigest = 0x05,
    kPostingDigest = 0x07,
    kMulticastAddress = 0x0a,
    kBootstrapPeer = 0x0b,
    kName = 0x0e,
    kPublishPassword = 0x15,
    kPostingPassword = 0x17,
};

constexpr uint32_t kUniqueBytes = 32;

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

String* latin1(MethodEnv* env, const std::string& text)
{
    return env->core()->newStringLatin1(text.c_str(), int32_t(text.size()));
}

String* empty(MethodEnv* env)
{
    return env->core()->strings().emptyString();
}

// `left + right` as script joins Strings: a null one reads "null".
String* join(MethodEnv* env, String* left, String* right)
{
    AvmCore* const core = env->core();
    String* const null = constant(env, "null");
    return core->concatStrings(left ? left : null, right ? right : null);
}

String* joinAtom(MethodEnv* env, String* left, Atom right)
{
    return join(env, left, env->core()->atomToString(right));
}

std::u16string unitsOf(const String* text)
{
    std::u16string units;
    units.reserve(size_t(text->length()));
    for (int32_t i = 0; i < text->length(); ++i)
        units.push_back(text->charCodeAt(i));
    return units;
}

[[noreturn]] void throwBare(MethodEnv* env, ClassClosure* errorClass)
{
    env->core()->throwAtom(playerToplevel(env)->constructObject(errorClass, "")->atom());
}

[[noreturn]] void throwMessage(MethodEnv* env, ClassClosure* errorClass, const char* message)
{
    env->core()->throwAtom(playerToplevel(env)->constructObject(errorClass, "S", constant(env, message))->atom());
}

[[noreturn]] void throwFailure(MethodEnv* env, groupspec::Failure failure)
{
    Toplevel* const toplevel = env->toplevel();
    switch (failure) {
    case groupspec::Failure::Range:
        throwBare(env, toplevel->rangeErrorClass());
    case groupspec::Failure::InvalidAddress:
        throwMessage(env, toplevel->argumentErrorClass(), "Invalid address");
    case groupspec::Failure::Argument:
    case groupspec::Failure::None:
        break;
    }
    throwBare(env, toplevel->argumentErrorClass());
}

GroupspecClass* groupspecClass(MethodEnv* env)
{
    return static_cast<GroupspecClass*>(playerToplevel(env)->getPlayerClass(cid::GroupSpecifier));
}

// --- The private statics ---

String* hexByteOf(MethodEnv* env, uint32_t byte)
{
    std::string text;
    if (!groupspec::appendHexByte(text, byte))
        throwBare(env, env->toplevel()->rangeErrorClass());
    return latin1(env, text);
}

// Length, code and value, the value's length counted in String units: two per byte.
String* optionOf(MethodEnv* env, uint32_t code, String* value)
{
    String* const body = join(env, latin1(env, groupspec::vlu(code)), value);
    return join(env, latin1(env, groupspec::vlu(uint32_t(body->length() / 2))), body);
}

ByteArrayObject* bytesOf(MethodEnv* env, String* text)
{
    auto* const byteArrays = static_cast<ByteArrayClass*>(env->toplevel()->byteArrayClass());
    ByteArrayObject* const bytes = byteArrays->constructByteArray();
    bytes->writeUTFBytes(text);
    return bytes;
}

String* hexOf(MethodEnv* env, ByteArrayObject* bytes)
{
    if (!bytes)
        aotThrowNullObjectError(env->toplevel());
    const ByteArray& content = bytes->byteArray();
    std::string text;
    text.reserve(size_t(content.length()) * 2);
    for (uint32_t i = 0; i < content.length(); ++i)
        groupspec::appendHexByte(text, content.buffer()[i]);
    return latin1(env, text);
}

String* digestOf(MethodEnv* env, ByteArrayObject* bytes)
{
    return groupspecClass(env)->calcSHA256Digest(bytes);
}

// With a salt: the salt's hexadecimal text, then the digest of the salt's bytes followed
// by the password's; without one the digest of the password's bytes.
String* saltedDigestOf(MethodEnv* env, String* salt, ByteArrayObject* password)
{
    if (!salt || salt->length() == 0)
        return digestOf(env, password);
    ByteArrayObject* const salted = bytesOf(env, salt);
    String* const saltHex = hexOf(env, salted);
    salted->writeBytes(password, 0, 0);
    salted->byteArray().setPosition(0);
    return join(env, saltHex, digestOf(env, salted));
}

String* ipv6Of(MethodEnv* env, String* address, Atom port)
{
    if (!address)
        aotThrowNullObjectError(env->toplevel());
    const groupspec::Ipv6Reading reading = groupspec::readIpv6(unitsOf(address), AvmCore::toBoolean(port));
    if (reading.failure != groupspec::Failure::None)
        throwFailure(env, reading.failure);
    const Atom given = reading.portInText ? stringAtom(latin1(env, reading.portText)) : port;
    if (isNullOrUndefined(given))
        throwBare(env, env->toplevel()->argumentErrorClass());
    std::string text = reading.head + reading.tail;
    if (!groupspec::appendPort(text, AvmCore::toInt32(given)))
        throwBare(env, env->toplevel()->rangeErrorClass());
    return latin1(env, text);
}

String* ipv4Of(MethodEnv* env, String* address, Atom port)
{
    const bool portInText = isNullOrUndefined(port);
    int32_t value = portInText ? 0 : AvmCore::toInt32(port);
    if (!address)
        aotThrowNullObjectError(env->toplevel());
    const groupspec::Ipv4Reading reading = groupspec::readIpv4(unitsOf(address), portInText);
    if (reading.failure != groupspec::Failure::None)
        throwFailure(env, reading.failure);
    if (portInText)
        value = groupspec::decimalToInt32(reading.portText);
    std::string text = reading.octets;
    if (!groupspec::appendPort(text, value))
        throwBare(env, env->toplevel()->rangeErrorClass());
    return latin1(env, text);
}

// The IPv6 form, and when it throws an Error the IPv4 form, whose errors go on; a source
// is read in the form the address was, and adds its address without its port.
String* multicastAddressOf(MethodEnv* env, String* address, Atom port, String* source)
{
    AvmCore* const core = env->core();
    String* encoded = nullptr;
    {
        TryFrame guard(core);
        try {
            encoded = ipv6Of(env, address, port);
            guard.leave();
        } catch (const ScriptException&) {
            ExceptionRecord* const thrown = guard.restoreForScriptCatch();
            if (!AvmCore::istype(thrown->atom(), env->toplevel()->errorClass()->ivtable()->traits()))
                core->throwException(thrown);
        }
    }
    const bool ipv6 = encoded != nullptr;
    if (!ipv6)
        encoded = ipv4Of(env, address, port);
    if (source && source->length() > 0) {
        String* const sourceText = ipv6 ? ipv6Of(env, source, intToAtom(core->gc(), 0))
                                        : ipv4Of(env, source, intToAtom(core->gc(), 0));
        encoded = join(env, encoded, sourceText->substring(core->strings(), 0, sourceText->length() - 4));
    }
    return optionOf(env, kMulticastAddress, encoded);
}

// --- The fields ---

String* field(ScriptObject* self, uint32_t slotId)
{
    return stringOf(slotOf(self, slotId));
}

void store(ScriptObject* self, uint32_t slotId, String* value)
{
    storeSlot(self, slotId, stringAtomOrNull(value));
}

// A switch is on when its field holds anything but the empty String.
bool isOn(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    String* const value = field(self, slotId);
    return !value || value->length() != 0;
}

Atom setSwitch(MethodEnv* env, ScriptObject* self, uint32_t slotId, bool on, const char* optionText)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    store(self, slotId, on ? constant(env, optionText) : empty(env));
    return undefinedAtom;
}

// Both options of a password, or neither: its bytes in hexadecimal under `passwordCode`,
// the salted digest of them under `digestCode`.
Atom setPassword(MethodEnv* env, ScriptObject* self, String* password, String* salt, uint32_t authSlot,
                 uint32_t passwordCode, uint32_t hashSlot, uint32_t digestCode)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!password || password->length() == 0) {
        store(self, authSlot, empty(env));
        store(self, hashSlot, empty(env));
        return undefinedAtom;
    }
    ByteArrayObject* const bytes = bytesOf(env, password);
    bytes->byteArray().setPosition(0);
    String* const auth = optionOf(env, passwordCode, hexOf(env, bytes));
    String* const hash = optionOf(env, digestCode, saltedDigestOf(env, salt, bytes));
    store(self, authSlot, auth);
    store(self, hashSlot, hash);
    return undefinedAtom;
}

Atom appendTo(MethodEnv* env, ScriptObject* self, uint32_t slotId, String* added)
{
    store(self, slotId, join(env, field(self, slotId), added));
    return undefinedAtom;
}

String* extrasOf(MethodEnv* env, ScriptObject* self)
{
    return join(env, field(self, slot::GroupSpecifier_m_ipMulticastAddresses),
                field(self, slot::GroupSpecifier_m_bootstrapPeers));
}

} // namespace

// --- Construction ---

Atom GroupSpecifier_iinit(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    if (!name || name->length() == 0)
        throwMessage(env, env->toplevel()->argumentErrorClass(), "Name can not be empty");
    store(self, slot::GroupSpecifier_m_tag, optionOf(env, kName, hexOf(env, bytesOf(env, name))));
    store(self, slot::GroupSpecifier_m_unique, empty(env));
    const Atom off[] = {falseAtom};
    for (const uint32_t setter : {disp::GroupSpecifier_set_routingEnabled, disp::GroupSpecifier_set_multicastEnabled,
                                  disp::GroupSpecifier_set_objectReplicationEnabled,
                                  disp::GroupSpecifier_set_postingEnabled})
        callVirtual(self, setter, off, 1);
    const Atom noPassword[] = {nullStringAtom, nullStringAtom};
    callVirtual(self, disp::GroupSpecifier_setPublishPassword, noPassword, 2);
    callVirtual(self, disp::GroupSpecifier_setPostingPassword, noPassword, 2);
    store(self, slot::GroupSpecifier_m_ipMulticastAddresses, empty(env));
    store(self, slot::GroupSpecifier_m_bootstrapPeers, empty(env));
    for (const uint32_t setter : {disp::GroupSpecifier_set_serverChannelEnabled,
                                  disp::GroupSpecifier_set_peerToPeerDisabled,
                                  disp::GroupSpecifier_set_ipMulticastMemberUpdatesEnabled})
        callVirtual(self, setter, off, 1);
    return undefinedAtom;
}

Atom GroupSpecifier_makeUnique(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    String* const random = groupspecClass(env)->GetCryptoRandomString(kUniqueBytes);
    store(self, slot::GroupSpecifier_m_unique, optionOf(env, kName, random));
    return undefinedAtom;
}

// --- The switches ---

bool GroupSpecifier_get_routingEnabled(ScriptObject* self, MethodEnv* env)
{
    return isOn(env, self, slot::GroupSpecifier_m_routing);
}

Atom GroupSpecifier_set_routingEnabled(ScriptObject* self, bool enabled, MethodEnv* env)
{
    return setSwitch(env, self, slot::GroupSpecifier_m_routing, enabled, "0100");
}

bool GroupSpecifier_get_multicastEnabled(ScriptObject* self, MethodEnv* env)
{
    return isOn(env, self, slot::GroupSpecifier_m_multicast);
}

Atom GroupSpecifier_set_multicastEnabled(ScriptObject* self, bool enabled, MethodEnv* env)
{
    return setSwitch(env, self, slot::GroupSpecifier_m_multicast, enabled, "0101");
}

bool GroupSpecifier_get_objectReplicationEnabled(ScriptObject* self, MethodEnv* env)
{
    return isOn(env, self, slot::GroupSpecifier_m_objectReplication);
}

Atom GroupSpecifier_set_objectReplicationEnabled(ScriptObject* self, bool enabled, MethodEnv* env)
{
    return setSwitch(env, self, slot::GroupSpecifier_m_objectReplication, enabled, "0102");
}

bool GroupSpecifier_get_postingEnabled(ScriptObject* self, MethodEnv* env)
{
    return isOn(env, self, slot::GroupSpecifier_m_posting);
}

Atom GroupSpecifier_set_postingEnabled(ScriptObject* self, bool enabled, MethodEnv* env)
{
    return setSwitch(env, self, slot::GroupSpecifier_m_posting, enabled, "0103");
}

bool GroupSpecifier_get_peerToPeerDisabled(ScriptObject* self, MethodEnv* env)
{
    return isOn(env, self, slot::GroupSpecifier_m_disablePeerToPeer);
}

Atom GroupSpecifier_set_peerToPeerDisabled(ScriptObject* self, bool disabled, MethodEnv* env)
{
    return setSwitch(env, self, slot::GroupSpecifier_m_disablePeerToPeer, disabled, "010d");
}

bool GroupSpecifier_get_ipMulticastMemberUpdatesEnabled(ScriptObject* self, MethodEnv* env)
{
    return isOn(env, self, slot::GroupSpecifier_m_ipMulticastMemberUpdates);
}

Atom GroupSpecifier_set_ipMulticastMemberUpdatesEnabled(ScriptObject* self, bool enabled, MethodEnv* env)
{
    return setSwitch(env, self, slot::GroupSpecifier_m_ipMulticastMemberUpdates, enabled, "011b");
}

bool GroupSpecifier_get_serverChannelEnabled(ScriptObject* self, MethodEnv* env)
{
    return isOn(env, self, slot::GroupSpecifier_m_openServerChannel);
}

Atom GroupSpecifier_set_serverChannelEnabled(ScriptObject* self, bool enabled, MethodEnv* env)
{
    return setSwitch(env, self, slot::GroupSpecifier_m_openServerChannel, enabled, "010c");
}

// --- Passwords, peers and addresses ---

Atom GroupSpecifier_setPublishPassword(ScriptObject* self, String* password, String* salt, MethodEnv* env)
{
    return setPassword(env, self, password, salt, slot::GroupSpecifier_m_publishAuth, kPublishPassword,
                       slot::GroupSpecifier_m_publishAuthHash, kPublishDigest);
}

Atom GroupSpecifier_setPostingPassword(ScriptObject* self, String* password, String* salt, MethodEnv* env)
{
    return setPassword(env, self, password, salt, slot::GroupSpecifier_m_postingAuth, kPostingPassword,
                       slot::GroupSpecifier_m_postingAuthHash, kPostingDigest);
}

Atom GroupSpecifier_addBootstrapPeer(ScriptObject* self, String* peerID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return appendTo(env, self, slot::GroupSpecifier_m_bootstrapPeers, optionOf(env, kBootstrapPeer, peerID));
}

Atom GroupSpecifier_addIPMulticastAddress(ScriptObject* self, String* address, Atom port, String* source,
                                          MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return appendTo(env, self, slot::GroupSpecifier_m_ipMulticastAddresses,
                    multicastAddressOf(env, address, port, source));
}

Atom GroupSpecifier_clearIPMulticastAddresses(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    store(self, slot::GroupSpecifier_m_ipMulticastAddresses, empty(env));
    return undefinedAtom;
}

Atom GroupSpecifier_clearBootstrapPeers(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    store(self, slot::GroupSpecifier_m_bootstrapPeers, empty(env));
    return undefinedAtom;
}

// --- The text forms ---

String* GroupSpecifier_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return env->core()->atomToString(callVirtual(self, disp::GroupSpecifier_groupspecWithAuthorizations));
}

// The options that name the group in their fixed order, the empty option that ends
// them, then the extras, which do not change the group.
String* GroupSpecifier_groupspecWithoutAuthorizations(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    String* text = constant(env, "G:");
    for (const uint32_t slotId :
         {slot::GroupSpecifier_m_routing, slot::GroupSpecifier_m_multicast, slot::GroupSpecifier_m_objectReplication,
          slot::GroupSpecifier_m_posting, slot::GroupSpecifier_m_publishAuthHash,
          slot::GroupSpecifier_m_postingAuthHash, slot::GroupSpecifier_m_openServerChannel,
          slot::GroupSpecifier_m_disablePeerToPeer, slot::GroupSpecifier_m_tag, slot::GroupSpecifier_m_unique,
          slot::GroupSpecifier_m_ipMulticastMemberUpdates})
        text = join(env, text, field(self, slotId));
    text = join(env, text, constant(env, "00"));
    return join(env, text, extrasOf(env, self));
}

String* GroupSpecifier_groupspecWithAuthorizations(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    String* const identity =
        env->core()->atomToString(callVirtual(self, disp::GroupSpecifier_groupspecWithoutAuthorizations));
    return joinAtom(env, identity, callVirtual(self, disp::GroupSpecifier_authorizations));
}

String* GroupSpecifier_authorizations(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return join(env, field(self, slot::GroupSpecifier_m_publishAuth), field(self, slot::GroupSpecifier_m_postingAuth));
}

String* GroupSpecifier_groupspecExtras(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return extrasOf(env, self);
}

// --- The static encoders ---

String* GroupSpecifier_static_encodePostingAuthorization(ScriptObject*, String* password, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return optionOf(env, kPostingPassword, hexOf(env, bytesOf(env, password)));
}

String* GroupSpecifier_static_encodePublishAuthorization(ScriptObject*, String* password, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return optionOf(env, kPublishPassword, hexOf(env, bytesOf(env, password)));
}

String* GroupSpecifier_static_encodeBootstrapPeerIDSpec(ScriptObject*, String* peerID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return optionOf(env, kBootstrapPeer, peerID);
}

String* GroupSpecifier_static_encodeIPMulticastAddressSpec(ScriptObject*, String* address, Atom port, String* source,
                                                           MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return multicastAddressOf(env, address, port, source);
}

// --- The private statics ---

String* GroupSpecifier_static_SaltedSHA256(ScriptObject*, String* salt, ScriptObject* bytes, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return saltedDigestOf(env, salt, static_cast<ByteArrayObject*>(bytes));
}

String* GroupSpecifier_static_SHA256(ScriptObject*, ScriptObject* bytes, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return digestOf(env, static_cast<ByteArrayObject*>(bytes));
}

String* GroupSpecifier_static_byteArrayToHex(ScriptObject*, ScriptObject* bytes, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return hexOf(env, static_cast<ByteArrayObject*>(bytes));
}

ScriptObject* GroupSpecifier_static_stringToBytes(ScriptObject*, String* text, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return bytesOf(env, text);
}

String* GroupSpecifier_static_hexByte(ScriptObject*, std::uint32_t byte, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return hexByteOf(env, byte);
}

String* GroupSpecifier_static_vlu(ScriptObject*, std::uint32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return latin1(env, groupspec::vlu(value));
}

String* GroupSpecifier_static_toOption(ScriptObject*, std::uint32_t code, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return optionOf(env, code, value);
}

String* GroupSpecifier_static_inet_ptohex4(ScriptObject*, String* address, Atom port, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ipv4Of(env, address, port);
}

String* GroupSpecifier_static_inet_ptohex6(ScriptObject*, String* address, Atom port, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ipv6Of(env, address, port);
}

String* GroupSpecifier_static_encodeIPMulticastAddress(ScriptObject*, String* address, Atom port, String* source,
                                                       MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return multicastAddressOf(env, address, port, source);
}

} // namespace ovrik::playerglobal::compiled
