// The session key of the basic cryptography profile: the packet protection of one
// session (AES-128-CBC with a zero iv per packet, a checksum or a truncated HMAC, session
// sequence numbers with a replay window), the negotiation carried in the session key
// components and the derivation of the packet keys and nonces from a Diffie-Hellman
// agreement.
#pragma once

#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/IndexSet.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFP {

// Option types of certificates, discriminators and session key components.
enum CryptoOption : uint8_t {
    kOptionHostname = 0x00,
    kOptionAncillary = 0x0a,
    kOptionEphemeralPublic = 0x0d,
    kOptionExtraRandom = 0x0e,
    kOptionPeerId = 0x0f,
    kOptionEphemeralGroup = 0x15,
    kOptionHmacNegotiation = 0x1a,
    kOptionStaticGroup = 0x1d,
    kOptionSseqNegotiation = 0x1e,
};

// Flags of the negotiation options.
enum NegotiationFlag : uint8_t {
    kNegotiationRequest = 0x01,
    kNegotiationCanSend = 0x02,
    kNegotiationWillSend = 0x04,
};

struct DHGroup {
    int groupId;
    int generator;
    const uint8_t* prime;
    uint32_t primeLength;
    uint32_t privateKeyLength;
};

// The row of a group ID (2, 5 or 14), or null.
const DHGroup* findGroup(int groupId);

// What a session key component says.
struct KeyComponentInfo {
    const DHGroup* group = nullptr;
    const uint8_t* publicValue = nullptr;
    uint32_t publicValueLength = 0;
    bool hasPublicValue = false;
    uint8_t hmacFlags = 0;
    uint32_t hmacLength = 0;
    bool hasHmac = false;
    uint8_t sseqFlags = 0;
    bool hasSseq = false;
};

// Reads a component's options in any order; false on any malformed or refused option.
bool readKeyComponent(const uint8_t* bytes, uint32_t length, KeyComponentInfo* info);

class BasicCryptoKey : public RTMFPUtil::Object {
public:
    BasicCryptoKey();
    ~BasicCryptoKey() override;

    virtual RTMFPUtil::AESContext* newCipherContext();

    bool setKeys(const uint8_t* key, int sizeCode);
    void setHmacParameters(uint32_t length, int sendMode, int recvMode);
    void setSseqParameters(int sendMode, int recvMode);
    bool setFarComponent(const uint8_t* bytes, uint32_t length);
    void setNearComponent(RTMFPUtil::Data* data);
    static bool setupGroup(RTMFPUtil::DiffieHellmanContext* dh, int groupId, uint32_t* privateKeyLength);
    bool initEphemeralDH(int groupId, bool doubleLength, RTMFPUtil::IRandomNumberGenerator* random);
    bool initStaticDH(int groupId, const uint8_t* privateKey, uint32_t length);
    const uint8_t* publicValue(uint32_t* outLength);
    bool computeKeys(const uint8_t* peerPublic, uint32_t length, int sizeCode);

    bool applyHmacRequest(uint8_t flags, uint32_t length);
    bool applySseqRequest(uint8_t flags);
    bool applyHmacResponse(uint8_t flags, uint32_t length);
    bool applySseqResponse(uint8_t flags);

    // Appends the negotiation options written from the current modes.
    bool appendNegotiation(RTMFPUtil::Data* data) const;

    // `plain` has at least 15 spare bytes behind `length`; `out` holds the padded length
    // plus 32.
    bool encrypt(uint8_t* plain, uint32_t length, uint8_t* out, uint32_t* outLength);
    // `out` holds `length` bytes.
    bool decrypt(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength);

    int groupId() const { return m_groupId; }
    int hmacSendMode() const { return m_hmacSendMode; }
    int hmacRecvMode() const { return m_hmacRecvMode; }
    uint32_t sendHmacLength() const { return m_sendHmacLength; }
    uint32_t recvHmacLength() const { return m_recvHmacLength; }
    int sseqSendMode() const { return m_sseqSendMode; }
    int sseqRecvMode() const { return m_sseqRecvMode; }
    bool expectsSseqs() const { return m_recvSseqs != nullptr; }
    uint64_t nextSseq() const { return m_nextSseq; }
    const uint8_t* nearNonce() const { return m_nearNonce; }
    const uint8_t* farNonce() const { return m_farNonce; }
    bool keyed() const { return m_encryptContext && m_encryptContext->rounds() > 0; }

private:
    uint8_t negotiationFlags(int sendMode, int recvMode) const;

    RTMFPUtil::AESContext* m_encryptContext = nullptr;
    RTMFPUtil::AESContext* m_decryptContext = nullptr;
    RTMFPUtil::DiffieHellmanContext* m_dh = nullptr;
    int m_groupId = -1;
    RTMFPUtil::HMACSHA256Context* m_sendHmac = nullptr;
    int m_hmacSendMode = 0;
    uint32_t m_sendHmacLength = 0;
    RTMFPUtil::HMACSHA256Context* m_recvHmac = nullptr;
    int m_hmacRecvMode = 0;
    uint32_t m_recvHmacLength = 0;
    int m_sseqSendMode = 0;
    uint64_t m_nextSseq = 0;
    int m_sseqRecvMode = 0;
    RTMFPUtil::IndexSet* m_recvSseqs = nullptr;
    RTMFPUtil::Data* m_nearComponent = nullptr;
    RTMFPUtil::Data* m_farComponent = nullptr;
    uint8_t m_nearNonce[32] = {};
    uint8_t m_farNonce[32] = {};
};

} // namespace RTMFP
