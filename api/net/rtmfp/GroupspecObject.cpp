#include "api/net/rtmfp/GroupspecObject.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

#include <string>

namespace ovrik {

namespace {

constexpr uint32_t kMostRandomBytes = 32;

// `bytes` as an interned String of lowercase hexadecimal digits.
String* hexString(AvmCore* core, const uint8_t* bytes, uint32_t count)
{
    RTMFPUtil::Data text;
    if (count > 0 && !text.appendHex(bytes, count))
        return nullptr;
    const std::string digits(reinterpret_cast<const char*>(text.bytes()), text.length());
    return core->internStringLatin1(digits.c_str(), int32_t(digits.size()));
}

} // namespace

ScriptObject* GroupspecClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) GroupspecObject(ivtable, prototype);
}

// The kernel's generator rather than the player's seed bytes, which mix the clock and
// are no cryptographic source: two specifiers made unique at nearly the same moment must
// not name related groups.
String* GroupspecClass::GetCryptoRandomString(uint32_t count)
{
    if (count > kMostRandomBytes)
        return nullptr;
    uint8_t bytes[kMostRandomBytes] = {};
    RTMFPUtil::RandomNumberGenerator random;
    if (count > 0 && !random.fill(bytes, count))
        return nullptr;
    return hexString(core(), bytes, count);
}

String* GroupspecClass::calcSHA256Digest(ByteArrayObject* bytes)
{
    if (!bytes)
        return nullptr;
    const ByteArray& content = bytes->byteArray();
    uint8_t digest[32] = {};
    if (!RTMFPUtil::sha256(content.buffer(), content.length(), digest))
        return nullptr;
    return hexString(core(), digest, sizeof digest);
}

GroupspecObject::GroupspecObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
}

GroupspecObject::~GroupspecObject()
{
    namespace slot = playerglobal::slot;
    constexpr uint32_t kFields[] = {
        slot::GroupSpecifier_m_ipMulticastMemberUpdates,
        slot::GroupSpecifier_m_postingAuth,
        slot::GroupSpecifier_m_publishAuth,
        slot::GroupSpecifier_m_unique,
        slot::GroupSpecifier_m_tag,
        slot::GroupSpecifier_m_disablePeerToPeer,
        slot::GroupSpecifier_m_openServerChannel,
        slot::GroupSpecifier_m_bootstrapPeers,
        slot::GroupSpecifier_m_ipMulticastAddresses,
        slot::GroupSpecifier_m_postingAuthHash,
        slot::GroupSpecifier_m_publishAuthHash,
        slot::GroupSpecifier_m_posting,
        slot::GroupSpecifier_m_objectReplication,
        slot::GroupSpecifier_m_multicast,
        slot::GroupSpecifier_m_routing,
    };
    // At the collector's own end the type's slot bindings may already be finalised, and
    // rebuilding them would reach the ended core; the dying object's slots are cleared
    // with it then.
    if (gc()->isDestroying())
        return;
    for (const uint32_t field : kFields)
        storeSlotAtom(this, field - 1, nullStringAtom);
}

} // namespace ovrik
