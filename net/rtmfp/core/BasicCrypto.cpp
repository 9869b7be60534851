#include "net/rtmfp/core/BasicCrypto.h"

#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"
#include "platform/Assert.h"

#include <mbedtls/platform_util.h>

#include <cstring>
#include <initializer_list>

namespace RTMFP {

using RTMFPUtil::Data;

const char kDefaultSessionKeyText[17] = "Tarmo peer link!";

namespace {

template <typename T> void drop(T*& object)
{
    RTMFPUtil::releaseNullable(object);
    object = nullptr;
}

int groupSlot(int groupId)
{
    switch (groupId) {
    case 2:
        return 0;
    case 5:
        return 1;
    case 14:
        return 2;
    default:
        return -1;
    }
}

// A new owned Data holding the bytes, or null.
Data* newData(const void* bytes, uint32_t length)
{
    auto* data = new Data();
    if (!data->init(bytes, length, 0)) {
        data->release();
        return nullptr;
    }
    return data;
}

// A copy of the bytes in a block from the stack's allocator for the caller.
bool handOut(const void* bytes, uint32_t length, uint8_t** outBytes, uint32_t* outLength)
{
    if (!outBytes || !outLength)
        return false;
    auto* block = static_cast<uint8_t*>(RTMFPUtil::rtmfpCalloc(length ? length : 1, 1));
    if (!block)
        return false;
    if (length)
        std::memcpy(block, bytes, length);
    *outBytes = block;
    *outLength = length;
    return true;
}

// Walks options: calls `visit` (type, value, value length) for each non-marker option;
// `marker` receives the offset of the first marker. False when a header is unreadable or
// an option overruns.
template <typename Visit>
bool walkOptions(const uint8_t* bytes, uint32_t length, Visit visit, uint32_t* marker)
{
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + length;
    bool sawMarker = false;
    while (cursor < end) {
        uint32_t optionLength = 0;
        const size_t header = RTMFPUtil::readLength(cursor, &optionLength, end);
        if (!header)
            return false;
        const uint8_t* option = cursor + header;
        const uint8_t* optionEnd = option + optionLength;
        if (optionLength == 0) {
            if (!sawMarker && marker)
                *marker = uint32_t(cursor - bytes);
            sawMarker = true;
        } else {
            uint64_t type = 0;
            const size_t typeLength = RTMFPUtil::readVLU(option, &type, optionEnd);
            if (!typeLength)
                return false;
            if (!visit(type, option + typeLength, uint32_t(optionEnd - option - typeLength), sawMarker))
                return false;
        }
        cursor = optionEnd;
    }
    return true;
}

} // namespace

// ---- Certificates ----

BasicCryptoCert::~BasicCryptoCert()
{
    drop(m_hostname);
}

void BasicCryptoCert::clear()
{
    m_bytes.setLength(0);
    m_canonicalLength = 0;
    drop(m_hostname);
    for (KeySpan& span : m_staticKeys)
        span = KeySpan();
    m_optionFlags = 0;
}

bool BasicCryptoCert::parse(const uint8_t* bytes, uint32_t length)
{
    clear();
    if (!bytes)
        return false;
    if (length && !(m_bytes.setLength(length)))
        return false;
    if (length)
        std::memcpy(m_bytes.bytes(), bytes, length);
    const uint8_t* base = m_bytes.bytes();
    uint32_t marker = length;
    const bool ok = walkOptions(
        base, length,
        [&](uint64_t type, const uint8_t* value, uint32_t valueLength, bool afterMarker) {
            if (afterMarker)
                return true;
            const uint8_t* valueEnd = value + valueLength;
            switch (type) {
            case kOptionHostname: {
                Data* hostname = newData(nullptr, valueLength + 1);
                if (!hostname)
                    return false;
                if (valueLength)
                    std::memcpy(hostname->bytes(), value, valueLength);
                drop(m_hostname);
                m_hostname = hostname;
                return true;
            }
            case kOptionAncillary:
                m_optionFlags |= kAcceptsAncillary;
                return true;
            case kOptionEphemeralGroup:
            case kOptionStaticGroup: {
                uint64_t groupId = 0;
                const size_t groupLength = RTMFPUtil::readVLU(value, &groupId, valueEnd);
                if (!groupLength)
                    return false;
                if (type == kOptionStaticGroup)
                    m_optionFlags |= kHasStaticKeys;
                const int slot = groupId <= 14 ? groupSlot(int(groupId)) : -1;
                if (slot < 0)
                    return true;
                m_optionFlags |= uint8_t(kGroup2 << slot);
                if (type == kOptionStaticGroup) {
                    m_staticKeys[slot].offset = uint32_t(value + groupLength - base);
                    m_staticKeys[slot].length = uint32_t(valueLength - groupLength);
                }
                return true;
            }
            default:
                return true;
            }
        },
        &marker);
    if (!ok) {
        clear();
        return false;
    }
    m_canonicalLength = marker;
    return true;
}

bool BasicCryptoCert::copyFrom(const BasicCryptoCert* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    return parse(other->m_bytes.bytes() ? other->m_bytes.bytes() : reinterpret_cast<const uint8_t*>(""),
                 other->m_bytes.length());
}

bool BasicCryptoCert::computePeerId(uint8_t* out) const
{
    if (!out)
        return false;
    static const uint8_t empty = 0;
    return RTMFPUtil::sha256(m_bytes.bytes() ? m_bytes.bytes() : &empty, m_canonicalLength, out);
}

const uint8_t* BasicCryptoCert::staticKey(int groupId, uint32_t* outLength) const
{
    const int slot = groupSlot(groupId);
    if (!hasStaticKeys() || slot < 0 || m_staticKeys[slot].length == 0)
        return nullptr;
    if (outLength)
        *outLength = m_staticKeys[slot].length;
    return m_bytes.bytes() + m_staticKeys[slot].offset;
}

bool BasicCryptoCert::supportsGroup(int groupId) const
{
    if (hasStaticKeys())
        return staticKey(groupId, nullptr) != nullptr;
    const int slot = groupSlot(groupId);
    return slot >= 0 && (m_optionFlags & (kGroup2 << slot));
}

const char* BasicCryptoCert::hostname() const
{
    return m_hostname ? reinterpret_cast<const char*>(m_hostname->bytes()) : nullptr;
}

int chooseGroup(const BasicCryptoCert* own, const BasicCryptoCert* peer, int preferred)
{
    if (!own || !peer)
        return -1;
    if (own->supportsGroup(preferred) && peer->supportsGroup(preferred))
        return preferred;
    for (int group : {14, 5, 2}) {
        if (own->supportsGroup(group) && peer->supportsGroup(group))
            return group;
    }
    return -1;
}

// ---- Identities ----

BasicCryptoIdentity::~BasicCryptoIdentity()
{
    clear();
}

void BasicCryptoIdentity::clear()
{
    drop(m_peerId);
    drop(m_peerIdText);
    drop(m_hostname);
    drop(m_ancillary);
}

bool BasicCryptoIdentity::setPeerId(const uint8_t* bytes, uint32_t length)
{
    drop(m_peerIdText);
    drop(m_peerId);
    if (!bytes)
        return length == 0;
    m_peerId = newData(bytes, length);
    return m_peerId != nullptr;
}

bool BasicCryptoIdentity::setPeerIdFromHex(const char* text)
{
    drop(m_peerIdText);
    drop(m_peerId);
    if (!text)
        return true;
    const size_t length = std::strlen(text);
    if (length % 2 || length / 2 > UINT32_MAX)
        return false;
    Data* id = newData(nullptr, uint32_t(length / 2));
    if (!id)
        return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < length; i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            id->release();
            return false;
        }
        id->bytes()[i / 2] = uint8_t(high << 4 | low);
    }
    m_peerId = id;
    return true;
}

bool BasicCryptoIdentity::setHostname(const char* text)
{
    drop(m_hostname);
    if (!text)
        return true;
    m_hostname = newData(text, uint32_t(std::strlen(text) + 1));
    return m_hostname != nullptr;
}

bool BasicCryptoIdentity::setAncillary(const uint8_t* bytes, uint32_t length)
{
    drop(m_ancillary);
    if (!bytes && length)
        return false;
    m_ancillary = new Data();
    if (length && !m_ancillary->init(bytes, length, 0)) {
        drop(m_ancillary);
        return false;
    }
    return true;
}

bool BasicCryptoIdentity::setFromCertificate(const BasicCryptoCert* certificate)
{
    clear();
    uint8_t id[32];
    if (!certificate || !certificate->computePeerId(id) || !setPeerId(id, 32))
        return false;
    if (certificate->acceptsAncillary() && !setAncillary(nullptr, 0))
        return false;
    if (certificate->hostname() && !setHostname(certificate->hostname()))
        return false;
    return true;
}

bool BasicCryptoIdentity::parseDiscriminator(const uint8_t* bytes, uint32_t length)
{
    clear();
    if (!bytes)
        return false;
    const bool ok = walkOptions(
        bytes, length,
        [&](uint64_t type, const uint8_t* value, uint32_t valueLength, bool) {
            switch (type) {
            case kOptionPeerId:
                return setPeerId(value, valueLength);
            case kOptionHostname: {
                drop(m_hostname);
                m_hostname = newData(nullptr, valueLength + 1);
                if (m_hostname && valueLength)
                    std::memcpy(m_hostname->bytes(), value, valueLength);
                return m_hostname != nullptr;
            }
            case kOptionAncillary:
                return setAncillary(value, valueLength);
            default:
                return true;
            }
        },
        nullptr);
    if (!ok)
        clear();
    return ok;
}

bool BasicCryptoIdentity::appendDiscriminator(Data* data) const
{
    if (!data)
        return false;
    if (m_peerId && !RTMFPUtil::appendOption(kOptionPeerId, m_peerId->bytes(), m_peerId->length(), data))
        return false;
    if (m_hostname
        && !RTMFPUtil::appendOption(kOptionHostname, m_hostname->bytes(), m_hostname->length() - 1, data))
        return false;
    if (m_ancillary
        && !RTMFPUtil::appendOption(kOptionAncillary, m_ancillary->bytes(), m_ancillary->length(), data))
        return false;
    return true;
}

const uint8_t* BasicCryptoIdentity::peerId(uint32_t* outLength) const
{
    if (!m_peerId)
        return nullptr;
    if (outLength)
        *outLength = m_peerId->length();
    return m_peerId->bytes();
}

const char* BasicCryptoIdentity::peerIdText()
{
    if (!m_peerId)
        return nullptr;
    if (!m_peerIdText) {
        static const char digits[] = "0123456789abcdef";
        const uint32_t length = m_peerId->length();
        m_peerIdText = newData(nullptr, 2 * length + 1);
        if (!m_peerIdText)
            return nullptr;
        for (uint32_t i = 0; i < length; ++i) {
            m_peerIdText->bytes()[2 * i] = uint8_t(digits[m_peerId->bytes()[i] >> 4]);
            m_peerIdText->bytes()[2 * i + 1] = uint8_t(digits[m_peerId->bytes()[i] & 15]);
        }
    }
    return reinterpret_cast<const char*>(m_peerIdText->bytes());
}

const char* BasicCryptoIdentity::hostname() const
{
    return m_hostname ? reinterpret_cast<const char*>(m_hostname->bytes()) : nullptr;
}

const uint8_t* BasicCryptoIdentity::ancillary(uint32_t* outLength) const
{
    if (!m_ancillary)
        return nullptr;
    if (outLength)
        *outLength = m_ancillary->length();
    static const uint8_t empty = 0;
    return m_ancillary->bytes() ? m_ancillary->bytes() : &empty;
}

// ---- The adapter ----

BasicCryptoAdapter::BasicCryptoAdapter(bool ephemeral, const char* hostname,
                                       RTMFPUtil::IRandomNumberGenerator* random, const uint8_t* defaultKey)
{
    if (random) {
        random->retain();
        m_random = random;
    } else {
        m_random = new RTMFPUtil::RandomNumberGenerator();
    }
    std::memcpy(m_defaultKeyBytes, defaultKey ? defaultKey : reinterpret_cast<const uint8_t*>(kDefaultSessionKeyText),
                16);
    bool ok = true;
    if (!ephemeral) {
        uint8_t privateKey[16];
        ok = m_random->fill(privateKey, 16);
        if (ok)
            m_staticPrivateKey = newData(privateKey, 16);
        RTMFPUtil::DiffieHellmanContext dh;
        const uint8_t* publicValue = nullptr;
        uint32_t publicLength = 0;
        ok = ok && m_staticPrivateKey && BasicCryptoKey::setupGroup(&dh, 2, nullptr)
            && dh.setPrivateKey(privateKey, 16) && (publicValue = dh.publicKey(&publicLength));
        mbedtls_platform_zeroize(privateKey, sizeof(privateKey));
        if (ok) {
            Data value;
            ok = RTMFPUtil::appendVLU(2, &value) && value.append(publicValue, publicLength)
                && RTMFPUtil::appendOption(kOptionStaticGroup, value.bytes(), value.length(), &m_certificateBytes);
        }
    } else {
        uint8_t extra[64];
        static const uint8_t groups[] = {2, 5, 14};
        ok = m_random->fill(extra, 64) && RTMFPUtil::appendOption(kOptionAncillary, nullptr, 0, &m_certificateBytes)
            && RTMFPUtil::appendOption(kOptionExtraRandom, extra, 64, &m_certificateBytes);
        for (uint8_t group : groups)
            ok = ok && RTMFPUtil::appendOption(kOptionEphemeralGroup, &group, 1, &m_certificateBytes);
    }
    if (ok && hostname)
        ok = RTMFPUtil::appendOption(kOptionHostname, hostname, uint32_t(std::strlen(hostname)), &m_certificateBytes);
    static const uint8_t empty = 0;
    if (!ok || !m_certificate.parse(m_certificateBytes.bytes() ? m_certificateBytes.bytes() : &empty,
                                    m_certificateBytes.length())
        || !m_identity.setFromCertificate(&m_certificate))
        TARMO_FATAL("the cryptography adapter could not make its certificate");
}

BasicCryptoAdapter::~BasicCryptoAdapter()
{
    drop(m_defaultKey);
    if (m_staticPrivateKey && m_staticPrivateKey->bytes())
        mbedtls_platform_zeroize(m_staticPrivateKey->bytes(), m_staticPrivateKey->length());
    drop(m_staticPrivateKey);
    drop(m_random);
    mbedtls_platform_zeroize(m_defaultKeyBytes, sizeof(m_defaultKeyBytes));
}

BasicCryptoKey* BasicCryptoAdapter::newSessionKey()
{
    return new BasicCryptoKey();
}

BasicCryptoKey* BasicCryptoAdapter::newParameterisedKey()
{
    BasicCryptoKey* key = newSessionKey();
    if (!key)
        return nullptr;
    key->setHmacParameters(m_defaultHmacLength, m_defaultHmacSendMode, m_defaultHmacRecvMode);
    key->setSseqParameters(m_defaultSseqSendMode, m_defaultSseqRecvMode);
    return key;
}

bool BasicCryptoAdapter::createInitiatorKeyComponent(const BasicCryptoCert* responder, BasicCryptoKey** outKey,
                                                     uint8_t** outBytes, uint32_t* outLength)
{
    if (!responder || !outKey || !outBytes || !outLength)
        return false;
    BasicCryptoKey* key = newParameterisedKey();
    if (!key)
        return false;
    Data* component = new Data();
    bool ok = true;
    if (!m_staticPrivateKey) {
        const int group = chooseGroup(&m_certificate, responder, m_preferredGroup);
        const uint8_t* publicValue = nullptr;
        uint32_t publicLength = 0;
        ok = group > 0 && key->initEphemeralDH(group, m_doublePrivateKey, m_random)
            && (publicValue = key->publicValue(&publicLength));
        if (ok) {
            Data value;
            ok = RTMFPUtil::appendVLU(uint64_t(group), &value) && value.append(publicValue, publicLength)
                && RTMFPUtil::appendOption(kOptionEphemeralPublic, value.bytes(), value.length(), component);
        }
    } else {
        uint8_t extra[64];
        const uint8_t group = 2;
        ok = responder->supportsGroup(2) && RTMFPUtil::appendOption(kOptionStaticGroup, &group, 1, component)
            && m_random->fill(extra, 64) && RTMFPUtil::appendOption(kOptionExtraRandom, extra, 64, component)
            && key->initStaticDH(2, m_staticPrivateKey->bytes(), m_staticPrivateKey->length());
    }
    ok = ok && key->appendNegotiation(component);
    ok = ok && handOut(component->bytes(), component->length(), outBytes, outLength);
    if (ok)
        key->setNearComponent(component);
    component->release();
    if (!ok) {
        key->release();
        return false;
    }
    *outKey = key;
    return true;
}

bool BasicCryptoAdapter::createResponderKey(const BasicCryptoCert* initiator, const uint8_t* bytes,
                                            uint32_t length, BasicCryptoKey** outKey, uint8_t** outBytes,
                                            uint32_t* outLength)
{
    if (!initiator || !bytes || !outKey || !outBytes || !outLength)
        return false;
    KeyComponentInfo info;
    if (!readKeyComponent(bytes, length, &info) || !info.group)
        return false;
    const int group = info.group->groupId;
    if (!m_certificate.supportsGroup(group) || !initiator->supportsGroup(group))
        return false;
    if (!info.hasPublicValue && !initiator->hasStaticKeys())
        return false;
    BasicCryptoKey* key = newParameterisedKey();
    if (!key)
        return false;
    Data* component = new Data();
    bool ok = key->setFarComponent(bytes, length) && key->applyHmacRequest(info.hmacFlags, info.hmacLength)
        && key->applySseqRequest(info.sseqFlags) && key->appendNegotiation(component);
    const uint8_t* peerPublic = info.publicValue;
    uint32_t peerLength = info.publicValueLength;
    if (ok && initiator->hasStaticKeys())
        peerPublic = initiator->staticKey(group, &peerLength);
    ok = ok && peerPublic && peerLength;
    if (ok && !m_staticPrivateKey) {
        const uint8_t* publicValue = nullptr;
        uint32_t publicLength = 0;
        ok = key->initEphemeralDH(group, m_doublePrivateKey, m_random)
            && (publicValue = key->publicValue(&publicLength));
        if (ok) {
            Data value;
            ok = RTMFPUtil::appendVLU(uint64_t(group), &value) && value.append(publicValue, publicLength)
                && RTMFPUtil::appendOption(kOptionEphemeralPublic, value.bytes(), value.length(), component);
        }
    } else if (ok) {
        uint8_t extra[64];
        ok = key->initStaticDH(group, m_staticPrivateKey->bytes(), m_staticPrivateKey->length())
            && m_random->fill(extra, 64) && RTMFPUtil::appendOption(kOptionExtraRandom, extra, 64, component);
    }
    if (ok) {
        key->setNearComponent(component);
        ok = key->computeKeys(peerPublic, peerLength, 0)
            && handOut(component->bytes(), component->length(), outBytes, outLength);
    }
    component->release();
    if (!ok) {
        key->release();
        return false;
    }
    *outKey = key;
    return true;
}

bool BasicCryptoAdapter::completeInitiatorKey(const BasicCryptoCert* responder, const uint8_t* bytes,
                                              uint32_t length, BasicCryptoKey* key)
{
    if (!responder || !bytes || !key)
        return false;
    KeyComponentInfo info;
    if (!readKeyComponent(bytes, length, &info) || !key->applyHmacResponse(info.hmacFlags, info.hmacLength)
        || !key->applySseqResponse(info.sseqFlags))
        return false;
    const uint8_t* peerPublic = info.publicValue;
    uint32_t peerLength = info.publicValueLength;
    if (responder->hasStaticKeys())
        peerPublic = responder->staticKey(key->groupId(), &peerLength);
    if (!peerPublic || !peerLength)
        return false;
    return key->setFarComponent(bytes, length) && key->computeKeys(peerPublic, peerLength, 0);
}

uint32_t BasicCryptoAdapter::copyNearNonce(uint8_t* buffer, uint32_t capacity, const BasicCryptoKey* key)
{
    if (!buffer)
        return 32;
    if (!key)
        return 0;
    const uint32_t count = capacity < 32 ? capacity : 32;
    std::memcpy(buffer, key->nearNonce(), count);
    return count;
}

uint32_t BasicCryptoAdapter::copyFarNonce(uint8_t* buffer, uint32_t capacity, const BasicCryptoKey* key)
{
    if (!buffer)
        return 32;
    if (!key)
        return 0;
    const uint32_t count = capacity < 32 ? capacity : 32;
    std::memcpy(buffer, key->farNonce(), count);
    return count;
}

BasicCryptoCert* BasicCryptoAdapter::newCertificate(const uint8_t* bytes, uint32_t length)
{
    auto* certificate = new BasicCryptoCert();
    if (!certificate->parse(bytes, length)) {
        certificate->release();
        return nullptr;
    }
    return certificate;
}

void BasicCryptoAdapter::releaseCertificate(BasicCryptoCert* certificate)
{
    if (certificate && certificate != &m_certificate)
        certificate->release();
}

bool BasicCryptoAdapter::copyOwnCertificate(uint8_t** outBytes, uint32_t* outLength)
{
    return handOut(m_certificateBytes.bytes(), m_certificateBytes.length(), outBytes, outLength);
}

bool BasicCryptoAdapter::sign(const uint8_t*, uint32_t, uint8_t** outBytes, uint32_t* outLength)
{
    return handOut("X", 1, outBytes, outLength);
}

BasicCryptoKey* BasicCryptoAdapter::defaultSessionKey()
{
    if (!m_defaultKey) {
        auto* key = newSessionKey();
        if (!key)
            return nullptr;
        if (!key->setKeys(m_defaultKeyBytes, 0)) {
            key->release();
            return nullptr;
        }
        m_defaultKey = key;
    }
    return m_defaultKey;
}

void BasicCryptoAdapter::releaseSessionKey(BasicCryptoKey* key)
{
    if (key && key != m_defaultKey)
        key->release();
}

bool BasicCryptoAdapter::encryptPacket(BasicCryptoKey* key, uint8_t* plain, uint32_t length, uint8_t* out,
                                       uint32_t* outLength)
{
    if (!key)
        key = defaultSessionKey();
    return key && key->encrypt(plain, length, out, outLength);
}

bool BasicCryptoAdapter::decryptPacket(BasicCryptoKey* key, const uint8_t* packet, uint32_t length, uint8_t* out,
                                       uint32_t* outLength)
{
    if (!key)
        key = defaultSessionKey();
    return key && key->decrypt(packet, length, out, outLength);
}

int BasicCryptoAdapter::compareWithOwnCertificate(const BasicCryptoCert* certificate) const
{
    if (!certificate)
        return -1;
    const int order = m_certificate.bytes().compare(&certificate->bytes());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

BasicCryptoCert* BasicCryptoAdapter::copyCertificate(const BasicCryptoCert* certificate)
{
    if (!certificate)
        return nullptr;
    auto* copy = new BasicCryptoCert();
    if (!copy->copyFrom(certificate)) {
        copy->release();
        return nullptr;
    }
    return copy;
}

bool BasicCryptoAdapter::certificatesEqual(const BasicCryptoCert* a, const BasicCryptoCert* b) const
{
    return a && b && a->bytes().isEqual(&b->bytes());
}

bool BasicCryptoAdapter::randomBytes(void* buffer, uint32_t length)
{
    return m_random->fill(buffer, length);
}

bool BasicCryptoAdapter::hash(const void* bytes, uint32_t length, uint8_t* out)
{
    return RTMFPUtil::sha256(bytes, length, out);
}

bool BasicCryptoAdapter::hmac(const void* key, uint32_t keyLength, const void* bytes, uint32_t length, uint8_t* out)
{
    return RTMFPUtil::hmacSHA256(key, keyLength, bytes, length, out);
}

bool BasicCryptoAdapter::identityDiscriminator(const BasicCryptoIdentity* identity, uint8_t** outBytes,
                                               uint32_t* outLength)
{
    if (!outBytes || !outLength)
        return false;
    if (!identity) {
        *outBytes = nullptr;
        *outLength = 0;
        return true;
    }
    Data discriminator;
    return identity->appendDiscriminator(&discriminator)
        && handOut(discriminator.bytes(), discriminator.length(), outBytes, outLength);
}

bool BasicCryptoAdapter::certificateDiscriminator(const BasicCryptoCert* certificate, uint8_t** outBytes,
                                                  uint32_t* outLength)
{
    if (!outBytes || !outLength)
        return false;
    if (!certificate) {
        *outBytes = nullptr;
        *outLength = 0;
        return true;
    }
    uint8_t id[32];
    Data discriminator;
    return certificate->computePeerId(id) && RTMFPUtil::appendOption(kOptionPeerId, id, 32, &discriminator)
        && handOut(discriminator.bytes(), discriminator.length(), outBytes, outLength);
}

bool BasicCryptoAdapter::discriminatorSelectsSelf(const uint8_t* bytes, uint32_t length)
{
    return discriminatorSelectsCertificate(bytes, length, &m_certificate);
}

bool BasicCryptoAdapter::discriminatorSelectsCertificate(const uint8_t* bytes, uint32_t length,
                                                         const BasicCryptoCert* certificate)
{
    BasicCryptoIdentity wanted;
    BasicCryptoIdentity candidate;
    if (!wanted.parseDiscriminator(bytes, length) || !candidate.setFromCertificate(certificate))
        return false;
    uint32_t wantedLength = 0;
    if (const uint8_t* wantedId = wanted.peerId(&wantedLength)) {
        uint32_t candidateLength = 0;
        const uint8_t* candidateId = candidate.peerId(&candidateLength);
        return candidateId && candidateLength == wantedLength
            && std::memcmp(wantedId, candidateId, wantedLength) == 0;
    }
    if (wanted.hostname()) {
        if (!candidate.hostname() || std::strcmp(wanted.hostname(), candidate.hostname()) != 0)
            return false;
    }
    if (wanted.ancillary(nullptr))
        return candidate.ancillary(nullptr) != nullptr;
    return wanted.hostname() != nullptr;
}

bool BasicCryptoAdapter::hashToAddress(const uint8_t* bytes, uint32_t length, RTMFPUtil::UINT256* out)
{
    uint8_t digest[32];
    if (!bytes || !out || !RTMFPUtil::sha256(bytes, length, digest))
        return false;
    out->fromBytes(digest);
    return true;
}

bool BasicCryptoAdapter::ownGroupAddress(RTMFPUtil::UINT256* out)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!certificateDiscriminator(&m_certificate, &bytes, &length))
        return false;
    const bool ok = hashToAddress(bytes, length, out);
    RTMFPUtil::rtmfpFree(bytes);
    return ok;
}

} // namespace RTMFP
