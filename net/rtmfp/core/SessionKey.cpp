#include "net/rtmfp/core/SessionKey.h"

#include "net/rtmfp/util/VLU.h"

#include <mbedtls/platform_util.h>

#include <cstring>
#include <initializer_list>

namespace RTMFP {

using RTMFPUtil::AESContext;
using RTMFPUtil::Data;
using RTMFPUtil::DiffieHellmanContext;
using RTMFPUtil::HMACSHA256Context;
using RTMFPUtil::IndexSet;

namespace {

template <typename T> void drop(T*& object)
{
    RTMFPUtil::releaseNullable(object);
    object = nullptr;
}

const DHGroup* groupTable()
{
    static const DHGroup table[] = {
        {2, 2, RTMFPUtil::modpGroupPrime(2, nullptr), 128, 16},
        {5, 2, RTMFPUtil::modpGroupPrime(5, nullptr), 192, 32},
        {14, 2, RTMFPUtil::modpGroupPrime(14, nullptr), 256, 48},
        {-1, 0, nullptr, 0, 0},
    };
    return table;
}

} // namespace

const DHGroup* findGroup(int groupId)
{
    for (const DHGroup* row = groupTable(); row->groupId != -1; ++row) {
        if (row->groupId == groupId)
            return row;
    }
    return nullptr;
}

bool readKeyComponent(const uint8_t* bytes, uint32_t length, KeyComponentInfo* info)
{
    *info = KeyComponentInfo();
    if (!bytes && length)
        return false;
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + length;
    while (cursor < end) {
        uint32_t optionLength = 0;
        const size_t header = RTMFPUtil::readLength(cursor, &optionLength, end);
        if (!header)
            return false;
        const uint8_t* option = cursor + header;
        const uint8_t* optionEnd = option + optionLength;
        cursor = optionEnd;
        if (optionLength == 0)
            continue;
        uint64_t type = 0;
        const size_t typeLength = RTMFPUtil::readVLU(option, &type, optionEnd);
        if (!typeLength)
            return false;
        const uint8_t* value = option + typeLength;
        switch (type) {
        case kOptionEphemeralPublic:
        case kOptionStaticGroup: {
            if (info->group)
                return false;
            uint64_t groupId = 0;
            const size_t groupLength = RTMFPUtil::readVLU(value, &groupId, optionEnd);
            if (!groupLength || groupId > 0x7fffffff)
                return false;
            info->group = findGroup(int(groupId));
            if (!info->group)
                return false;
            if (type == kOptionEphemeralPublic) {
                info->hasPublicValue = true;
                info->publicValue = value + groupLength;
                info->publicValueLength = uint32_t(optionEnd - (value + groupLength));
            }
            break;
        }
        case kOptionHmacNegotiation: {
            if (value >= optionEnd)
                return false;
            const uint8_t flags = value[0];
            uint32_t hmacLength = 0;
            if (!RTMFPUtil::readVLU32(value + 1, &hmacLength, optionEnd))
                return false;
            if (flags & (kNegotiationCanSend | kNegotiationWillSend)) {
                if (hmacLength < 4 || hmacLength > 32)
                    return false;
            } else if (hmacLength != 0) {
                return false;
            }
            info->hmacFlags = flags;
            info->hmacLength = hmacLength;
            info->hasHmac = true;
            break;
        }
        case kOptionSseqNegotiation:
            if (value >= optionEnd)
                return false;
            info->sseqFlags = value[0];
            info->hasSseq = true;
            break;
        default:
            break;
        }
    }
    return true;
}

BasicCryptoKey::BasicCryptoKey() = default;

BasicCryptoKey::~BasicCryptoKey()
{
    drop(m_encryptContext);
    drop(m_decryptContext);
    drop(m_dh);
    drop(m_sendHmac);
    drop(m_recvHmac);
    drop(m_recvSseqs);
    drop(m_nearComponent);
    drop(m_farComponent);
    mbedtls_platform_zeroize(m_nearNonce, sizeof(m_nearNonce));
    mbedtls_platform_zeroize(m_farNonce, sizeof(m_farNonce));
}

AESContext* BasicCryptoKey::newCipherContext()
{
    return new AESContext();
}

bool BasicCryptoKey::setKeys(const uint8_t* key, int sizeCode)
{
    if (!m_encryptContext)
        m_encryptContext = newCipherContext();
    if (!m_decryptContext)
        m_decryptContext = newCipherContext();
    if (!m_encryptContext || !m_decryptContext)
        return false;
    return m_encryptContext->setKey(key, sizeCode, 0) && m_decryptContext->setKey(key, sizeCode, 1);
}

void BasicCryptoKey::setHmacParameters(uint32_t length, int sendMode, int recvMode)
{
    if (sendMode == 2)
        length = 0;
    else if (length == 0)
        length = 10;
    m_sendHmacLength = length;
    m_hmacSendMode = sendMode;
    m_hmacRecvMode = recvMode;
}

void BasicCryptoKey::setSseqParameters(int sendMode, int recvMode)
{
    m_sseqSendMode = sendMode;
    m_sseqRecvMode = recvMode;
}

bool BasicCryptoKey::setFarComponent(const uint8_t* bytes, uint32_t length)
{
    if (!bytes || !length)
        return false;
    auto* copy = new Data();
    if (!copy->init(bytes, length, 0)) {
        copy->release();
        return false;
    }
    drop(m_farComponent);
    m_farComponent = copy;
    return true;
}

void BasicCryptoKey::setNearComponent(Data* data)
{
    RTMFPUtil::retainNullable(data);
    drop(m_nearComponent);
    m_nearComponent = data;
}

bool BasicCryptoKey::setupGroup(DiffieHellmanContext* dh, int groupId, uint32_t* privateKeyLength)
{
    const DHGroup* group = findGroup(groupId);
    if (!dh || !group)
        return false;
    if (!dh->setGenerator(group->generator) || !dh->setPrime(group->prime, group->primeLength))
        return false;
    if (privateKeyLength)
        *privateKeyLength = group->privateKeyLength;
    return true;
}

bool BasicCryptoKey::initEphemeralDH(int groupId, bool doubleLength, RTMFPUtil::IRandomNumberGenerator* random)
{
    drop(m_dh);
    m_dh = new DiffieHellmanContext();
    uint32_t privateLength = 0;
    if (!setupGroup(m_dh, groupId, &privateLength))
        return false;
    if (doubleLength)
        privateLength *= 2;
    m_groupId = groupId;
    return m_dh->generatePrivateKey(privateLength, random) && m_dh->publicKey(nullptr);
}

bool BasicCryptoKey::initStaticDH(int groupId, const uint8_t* privateKey, uint32_t length)
{
    drop(m_dh);
    m_dh = new DiffieHellmanContext();
    if (!setupGroup(m_dh, groupId, nullptr))
        return false;
    m_groupId = groupId;
    return m_dh->setPrivateKey(privateKey, length);
}

const uint8_t* BasicCryptoKey::publicValue(uint32_t* outLength)
{
    return m_dh ? m_dh->publicKey(outLength) : nullptr;
}

bool BasicCryptoKey::computeKeys(const uint8_t* peerPublic, uint32_t length, int sizeCode)
{
    if (!m_dh || !m_nearComponent || !m_farComponent)
        return false;
    if (!m_dh->computeSharedSecret(peerPublic, length))
        return false;
    uint32_t secretLength = 0;
    const uint8_t* secret = m_dh->sharedSecret(&secretLength);
    if (!secret)
        return false;
    const Data& nearC = *m_nearComponent;
    const Data& farC = *m_farComponent;
    uint8_t t1[32];
    uint8_t t2[32];
    uint8_t encryptKey[32];
    uint8_t decryptKey[32];
    uint8_t hmacKey[32];
    bool ok = RTMFPUtil::hmacSHA256(farC.bytes(), farC.length(), nearC.bytes(), nearC.length(), t1)
        && RTMFPUtil::hmacSHA256(nearC.bytes(), nearC.length(), farC.bytes(), farC.length(), t2)
        && RTMFPUtil::hmacSHA256(secret, secretLength, t1, 32, encryptKey)
        && RTMFPUtil::hmacSHA256(secret, secretLength, t2, 32, decryptKey);
    if (ok) {
        if (!m_encryptContext)
            m_encryptContext = newCipherContext();
        if (!m_decryptContext)
            m_decryptContext = newCipherContext();
        ok = m_encryptContext && m_decryptContext && m_encryptContext->setKey(encryptKey, sizeCode, 0)
            && m_decryptContext->setKey(decryptKey, sizeCode, 1);
    }
    if (ok && m_sendHmac)
        ok = RTMFPUtil::hmacSHA256(secret, secretLength, encryptKey, 32, hmacKey) && m_sendHmac->setKey(hmacKey, 32);
    if (ok && m_recvHmac)
        ok = RTMFPUtil::hmacSHA256(secret, secretLength, decryptKey, 32, hmacKey) && m_recvHmac->setKey(hmacKey, 32);
    if (ok)
        ok = RTMFPUtil::hmacSHA256(secret, secretLength, nearC.bytes(), nearC.length(), m_nearNonce)
            && RTMFPUtil::hmacSHA256(secret, secretLength, farC.bytes(), farC.length(), m_farNonce);
    for (uint8_t* secretBytes : {t1, t2, encryptKey, decryptKey, hmacKey})
        mbedtls_platform_zeroize(secretBytes, 32);
    if (!ok)
        return false;
    drop(m_dh);
    drop(m_nearComponent);
    drop(m_farComponent);
    return true;
}

bool BasicCryptoKey::applyHmacRequest(uint8_t flags, uint32_t length)
{
    bool expect = false;
    if (length == 0 || !(flags & (kNegotiationCanSend | kNegotiationWillSend))) {
        if (m_hmacRecvMode == 2)
            return false;
        m_recvHmacLength = 0;
    } else {
        expect = (flags & kNegotiationWillSend) || m_hmacRecvMode == 1 || m_hmacRecvMode == 2;
        m_recvHmacLength = expect ? length : 0;
    }
    if (m_sendHmacLength == 0) {
        m_hmacSendMode = 2;
    } else if (m_hmacSendMode == 1 || (flags & kNegotiationRequest)) {
        m_hmacSendMode = 1;
        drop(m_sendHmac);
        m_sendHmac = new HMACSHA256Context();
    } else {
        m_sendHmacLength = 0;
        m_hmacSendMode = 2;
    }
    if (expect) {
        m_hmacRecvMode = 2;
        drop(m_recvHmac);
        m_recvHmac = new HMACSHA256Context();
    }
    return true;
}

bool BasicCryptoKey::applyHmacResponse(uint8_t flags, uint32_t length)
{
    if (length == 0 && m_hmacRecvMode == 2)
        return false;
    if (m_sendHmacLength != 0 && m_hmacSendMode != 1 && !(flags & kNegotiationRequest))
        m_sendHmacLength = 0;
    m_recvHmacLength = length;
    if (m_sendHmacLength != 0) {
        m_hmacSendMode = 1;
        drop(m_sendHmac);
        m_sendHmac = new HMACSHA256Context();
    }
    if (length != 0) {
        m_hmacRecvMode = 2;
        drop(m_recvHmac);
        m_recvHmac = new HMACSHA256Context();
    }
    return true;
}

bool BasicCryptoKey::applySseqRequest(uint8_t flags)
{
    const bool offered = flags & (kNegotiationCanSend | kNegotiationWillSend);
    if (!offered && m_sseqRecvMode == 2)
        return false;
    if ((flags & kNegotiationWillSend) || ((flags & kNegotiationCanSend) && (m_sseqRecvMode == 1 || m_sseqRecvMode == 2))) {
        drop(m_recvSseqs);
        m_recvSseqs = new IndexSet();
        m_sseqRecvMode = 2;
    } else {
        m_sseqRecvMode = 0;
    }
    if (m_sseqSendMode == 0)
        m_sseqSendMode = (flags & kNegotiationRequest) ? 1 : 2;
    return true;
}

bool BasicCryptoKey::applySseqResponse(uint8_t flags)
{
    if (!(flags & kNegotiationWillSend) && m_sseqRecvMode == 2)
        return false;
    if (m_sseqSendMode == 2 && (flags & kNegotiationRequest))
        return false;
    if (flags & kNegotiationWillSend) {
        drop(m_recvSseqs);
        m_recvSseqs = new IndexSet();
        m_sseqRecvMode = 2;
    }
    m_sseqSendMode = (m_sseqSendMode == 1 || (flags & kNegotiationRequest)) ? 1 : 2;
    return true;
}

uint8_t BasicCryptoKey::negotiationFlags(int sendMode, int recvMode) const
{
    uint8_t flags = 0;
    if (recvMode == 1 || recvMode == 2)
        flags |= kNegotiationRequest;
    if (sendMode == 0)
        flags |= kNegotiationCanSend;
    if (sendMode == 1)
        flags |= kNegotiationWillSend;
    return flags;
}

bool BasicCryptoKey::appendNegotiation(Data* data) const
{
    const uint8_t hmac[2] = {negotiationFlags(m_hmacSendMode, m_hmacRecvMode), uint8_t(m_sendHmacLength & 0x7f)};
    const uint8_t sseq = negotiationFlags(m_sseqSendMode, m_sseqRecvMode);
    return RTMFPUtil::appendOption(kOptionHmacNegotiation, hmac, 2, data)
        && RTMFPUtil::appendOption(kOptionSseqNegotiation, &sseq, 1, data);
}

bool BasicCryptoKey::encrypt(uint8_t* plain, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    if (!plain || !out || !outLength || !m_encryptContext)
        return false;
    uint8_t first[16] = {};
    uint32_t prefix = 0;
    if (m_sseqSendMode == 1)
        prefix = uint32_t(RTMFPUtil::writeVLU(m_nextSseq++, first));
    const uint32_t sseqLength = prefix;
    if (m_sendHmacLength == 0)
        prefix += 2;
    const uint32_t padding = uint32_t(-(prefix + length)) & 15;
    std::memset(plain + length, 0xff, padding);
    const uint32_t padded = length + padding;
    if (m_sendHmacLength == 0) {
        const uint16_t sum = RTMFPUtil::checksum16(plain, padded);
        first[sseqLength] = uint8_t(sum >> 8);
        first[sseqLength + 1] = uint8_t(sum);
    }
    const uint32_t head = 16 - prefix;
    if (padded < head)
        return false; // a packet too short to fill the first block cannot happen with padding
    std::memcpy(first + prefix, plain, head);
    uint8_t iv[16] = {};
    if (!m_encryptContext->encryptCBC(iv, first, 1, out))
        return false;
    const uint32_t rest = (padded - head) / 16;
    if (!m_encryptContext->encryptCBC(iv, plain + head, rest, out + 16))
        return false;
    uint32_t total = 16 * (rest + 1);
    if (m_sendHmacLength != 0) {
        if (!m_sendHmac)
            return false;
        m_sendHmac->reset();
        if (!m_sendHmac->update(out, total) || !m_sendHmac->finish(out + total))
            return false;
        total += m_sendHmacLength;
    }
    *outLength = total;
    return true;
}

bool BasicCryptoKey::decrypt(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    if (!packet || !out || !outLength || !m_decryptContext)
        return false;
    if (length < m_recvHmacLength + 16 || (length - m_recvHmacLength) % 16)
        return false;
    if (m_recvHmacLength) {
        uint8_t digest[32];
        if (!m_recvHmac)
            return false;
        m_recvHmac->reset();
        if (!m_recvHmac->update(packet, length - m_recvHmacLength) || !m_recvHmac->finish(digest))
            return false;
        length -= m_recvHmacLength;
        uint8_t difference = 0;
        for (uint32_t i = 0; i < m_recvHmacLength; ++i)
            difference |= digest[i] ^ packet[length + i];
        if (difference)
            return false;
    }
    uint8_t iv[16] = {};
    uint8_t first[16];
    if (!m_decryptContext->decryptCBC(iv, packet, 1, first))
        return false;
    uint64_t sseq = 0;
    uint32_t skip = 0;
    if (m_recvSseqs) {
        const size_t sseqLength = RTMFPUtil::readVLU(first, &sseq, first + 14);
        if (!sseqLength || m_recvSseqs->containsIndex(sseq))
            return false;
        skip = uint32_t(sseqLength);
    }
    const uint32_t sumAt = skip;
    if (m_recvHmacLength == 0)
        skip += 2;
    std::memcpy(out, first + skip, 16 - skip);
    if (!m_decryptContext->decryptCBC(iv, packet + 16, (length - 16) / 16, out + 16 - skip))
        return false;
    const uint32_t plainLength = length - skip;
    if (m_recvHmacLength == 0) {
        const uint16_t stored = uint16_t(first[sumAt] << 8 | first[sumAt + 1]);
        if (RTMFPUtil::checksum16(out, plainLength) != stored)
            return false;
    }
    if (m_recvSseqs) {
        m_recvSseqs->addIndex(sseq);
        if (m_recvSseqs->rangeCount() > 1 && sseq > 32)
            m_recvSseqs->addRange(0, sseq - 32);
    }
    *outLength = plainLength;
    return true;
}

} // namespace RTMFP
