// The cryptography adapter of the peer-to-peer stack and its one implementation, the
// basic cryptography profile: certificates as option sequences, peer IDs (the SHA-256 of
// a certificate's canonical part), endpoint discriminators, group addresses, the
// endpoint's own identity, random bytes and digests, and the session keys.
//
// Signatures are placeholders in this profile: every signature is the byte "X" and every
// signature and certificate is accepted. The peer is still bound to its certificate: in
// static mode the session keys come from the static Diffie-Hellman value inside the
// certificate whose digest is the peer ID, so presenting another's certificate without
// its private key cannot key a session.
#pragma once

#include "net/rtmfp/core/SessionKey.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFP {

class BasicCryptoCert : public RTMFPUtil::Object {
public:
    enum Flag : uint8_t {
        kAcceptsAncillary = 0x01,
        kHasStaticKeys = 0x02,
        kGroup2 = 0x04,
        kGroup5 = 0x08,
        kGroup14 = 0x10,
    };

    BasicCryptoCert() = default;
    ~BasicCryptoCert() override;

    void clear();
    bool parse(const uint8_t* bytes, uint32_t length);
    bool copyFrom(const BasicCryptoCert* other);
    bool computePeerId(uint8_t* out) const;
    bool acceptsAncillary() const { return m_optionFlags & kAcceptsAncillary; }
    bool hasStaticKeys() const { return m_optionFlags & kHasStaticKeys; }
    // A pointer into the certificate's bytes, or null.
    const uint8_t* staticKey(int groupId, uint32_t* outLength) const;
    bool supportsGroup(int groupId) const;
    // With its terminating zero byte, or null.
    const char* hostname() const;

    const RTMFPUtil::Data& bytes() const { return m_bytes; }
    uint32_t canonicalLength() const { return m_canonicalLength; }
    uint8_t optionFlags() const { return m_optionFlags; }

private:
    struct KeySpan {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    RTMFPUtil::Data m_bytes;
    uint32_t m_canonicalLength = 0;
    RTMFPUtil::Data* m_hostname = nullptr;
    KeySpan m_staticKeys[3];
    uint8_t m_optionFlags = 0;
};

// The preferred group when both support it, else the first of 14, 5, 2 both support, else -1.
int chooseGroup(const BasicCryptoCert* own, const BasicCryptoCert* peer, int preferred);

class BasicCryptoIdentity : public RTMFPUtil::Object {
public:
    BasicCryptoIdentity() = default;
    ~BasicCryptoIdentity() override;

    void clear();
    bool setPeerId(const uint8_t* bytes, uint32_t length);
    // An even number of hexadecimal digits, or null for no peer ID.
    bool setPeerIdFromHex(const char* text);
    bool setHostname(const char* text);
    bool setAncillary(const uint8_t* bytes, uint32_t length);
    bool setFromCertificate(const BasicCryptoCert* certificate);
    bool parseDiscriminator(const uint8_t* bytes, uint32_t length);
    bool appendDiscriminator(RTMFPUtil::Data* data) const;

    const uint8_t* peerId(uint32_t* outLength) const;
    // Lowercase hexadecimal with a terminator, made on first request; null without a peer ID.
    const char* peerIdText();
    const char* hostname() const;
    const uint8_t* ancillary(uint32_t* outLength) const;

private:
    RTMFPUtil::Data* m_peerId = nullptr;
    RTMFPUtil::Data* m_peerIdText = nullptr;
    RTMFPUtil::Data* m_hostname = nullptr;
    RTMFPUtil::Data* m_ancillary = nullptr;
};

// Output blocks (`uint8_t**`) come from rtmfpMalloc; the caller frees them with rtmfpFree.
class ICryptoAdapter : public RTMFPUtil::Object {
public:
    virtual bool createInitiatorKeyComponent(const BasicCryptoCert* responder, BasicCryptoKey** outKey,
                                             uint8_t** outBytes, uint32_t* outLength) = 0;
    virtual bool createResponderKey(const BasicCryptoCert* initiator, const uint8_t* component,
                                    uint32_t length, BasicCryptoKey** outKey, uint8_t** outBytes,
                                    uint32_t* outLength) = 0;
    virtual bool completeInitiatorKey(const BasicCryptoCert* responder, const uint8_t* component,
                                      uint32_t length, BasicCryptoKey* key) = 0;
    virtual uint32_t copyNearNonce(uint8_t* buffer, uint32_t capacity, const BasicCryptoKey* key) = 0;
    virtual uint32_t copyFarNonce(uint8_t* buffer, uint32_t capacity, const BasicCryptoKey* key) = 0;
    virtual BasicCryptoCert* newCertificate(const uint8_t* bytes, uint32_t length) = 0;
    virtual void releaseCertificate(BasicCryptoCert* certificate) = 0;
    virtual bool copyOwnCertificate(uint8_t** outBytes, uint32_t* outLength) = 0;
    virtual bool sign(const uint8_t* bytes, uint32_t length, uint8_t** outBytes, uint32_t* outLength) = 0;
    virtual bool verifySignature(const uint8_t* bytes, uint32_t length, const uint8_t* signature,
                                 uint32_t signatureLength, const BasicCryptoCert* certificate) = 0;
    virtual bool acceptCertificate(const BasicCryptoCert* certificate, bool flag) = 0;
    virtual BasicCryptoKey* defaultSessionKey() = 0;
    virtual void releaseSessionKey(BasicCryptoKey* key) = 0;
    virtual bool encryptPacket(BasicCryptoKey* key, uint8_t* plain, uint32_t length, uint8_t* out,
                               uint32_t* outLength) = 0;
    virtual bool decryptPacket(BasicCryptoKey* key, const uint8_t* packet, uint32_t length, uint8_t* out,
                               uint32_t* outLength) = 0;
    virtual uint32_t lengthConstant() const = 0;
    virtual int compareWithOwnCertificate(const BasicCryptoCert* certificate) const = 0;
    virtual BasicCryptoCert* copyCertificate(const BasicCryptoCert* certificate) = 0;
    virtual bool certificatesEqual(const BasicCryptoCert* a, const BasicCryptoCert* b) const = 0;
    virtual bool randomBytes(void* buffer, uint32_t length) = 0;
    virtual uint32_t hashLength() const = 0;
    virtual bool hash(const void* bytes, uint32_t length, uint8_t* out) = 0;
    virtual bool hmac(const void* key, uint32_t keyLength, const void* bytes, uint32_t length, uint8_t* out) = 0;
    virtual bool identityDiscriminator(const BasicCryptoIdentity* identity, uint8_t** outBytes,
                                       uint32_t* outLength) = 0;
    virtual bool certificateDiscriminator(const BasicCryptoCert* certificate, uint8_t** outBytes,
                                          uint32_t* outLength) = 0;
    virtual bool discriminatorSelectsSelf(const uint8_t* bytes, uint32_t length) = 0;
    virtual bool discriminatorSelectsCertificate(const uint8_t* bytes, uint32_t length,
                                                 const BasicCryptoCert* certificate) = 0;
    virtual bool hashToAddress(const uint8_t* bytes, uint32_t length, RTMFPUtil::UINT256* out) = 0;
    virtual bool ownGroupAddress(RTMFPUtil::UINT256* out) = 0;
};

// The default session key's 16 ASCII bytes: only this program's own peers must share them.
extern const char kDefaultSessionKeyText[17];

class BasicCryptoAdapter : public ICryptoAdapter {
public:
    // Static mode (ephemeral false) puts a static group-2 public value in the certificate.
    // `random` is retained; null makes a default generator. `defaultKey` is 16 bytes.
    BasicCryptoAdapter(bool ephemeral, const char* hostname, RTMFPUtil::IRandomNumberGenerator* random,
                       const uint8_t* defaultKey = reinterpret_cast<const uint8_t*>(kDefaultSessionKeyText));
    ~BasicCryptoAdapter() override;

    bool createInitiatorKeyComponent(const BasicCryptoCert* responder, BasicCryptoKey** outKey,
                                     uint8_t** outBytes, uint32_t* outLength) override;
    bool createResponderKey(const BasicCryptoCert* initiator, const uint8_t* component, uint32_t length,
                            BasicCryptoKey** outKey, uint8_t** outBytes, uint32_t* outLength) override;
    bool completeInitiatorKey(const BasicCryptoCert* responder, const uint8_t* component, uint32_t length,
                              BasicCryptoKey* key) override;
    uint32_t copyNearNonce(uint8_t* buffer, uint32_t capacity, const BasicCryptoKey* key) override;
    uint32_t copyFarNonce(uint8_t* buffer, uint32_t capacity, const BasicCryptoKey* key) override;
    BasicCryptoCert* newCertificate(const uint8_t* bytes, uint32_t length) override;
    void releaseCertificate(BasicCryptoCert* certificate) override;
    bool copyOwnCertificate(uint8_t** outBytes, uint32_t* outLength) override;
    bool sign(const uint8_t* bytes, uint32_t length, uint8_t** outBytes, uint32_t* outLength) override;
    bool verifySignature(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const BasicCryptoCert*) override
    {
        return true;
    }
    bool acceptCertificate(const BasicCryptoCert*, bool) override { return true; }
    BasicCryptoKey* defaultSessionKey() override;
    void releaseSessionKey(BasicCryptoKey* key) override;
    bool encryptPacket(BasicCryptoKey* key, uint8_t* plain, uint32_t length, uint8_t* out,
                       uint32_t* outLength) override;
    bool decryptPacket(BasicCryptoKey* key, const uint8_t* packet, uint32_t length, uint8_t* out,
                       uint32_t* outLength) override;
    uint32_t lengthConstant() const override { return 32; }
    int compareWithOwnCertificate(const BasicCryptoCert* certificate) const override;
    BasicCryptoCert* copyCertificate(const BasicCryptoCert* certificate) override;
    bool certificatesEqual(const BasicCryptoCert* a, const BasicCryptoCert* b) const override;
    bool randomBytes(void* buffer, uint32_t length) override;
    uint32_t hashLength() const override { return 32; }
    bool hash(const void* bytes, uint32_t length, uint8_t* out) override;
    bool hmac(const void* key, uint32_t keyLength, const void* bytes, uint32_t length, uint8_t* out) override;
    bool identityDiscriminator(const BasicCryptoIdentity* identity, uint8_t** outBytes,
                               uint32_t* outLength) override;
    bool certificateDiscriminator(const BasicCryptoCert* certificate, uint8_t** outBytes,
                                  uint32_t* outLength) override;
    bool discriminatorSelectsSelf(const uint8_t* bytes, uint32_t length) override;
    bool discriminatorSelectsCertificate(const uint8_t* bytes, uint32_t length,
                                         const BasicCryptoCert* certificate) override;
    bool hashToAddress(const uint8_t* bytes, uint32_t length, RTMFPUtil::UINT256* out) override;
    bool ownGroupAddress(RTMFPUtil::UINT256* out) override;

    virtual BasicCryptoKey* newSessionKey();

    const BasicCryptoCert& ownCertificate() const { return m_certificate; }
    BasicCryptoIdentity& ownIdentity() { return m_identity; }
    bool isStatic() const { return m_staticPrivateKey != nullptr; }

    // The settings every new session key starts from.
    void setDefaultHmac(int sendMode, uint32_t length, int recvMode)
    {
        m_defaultHmacSendMode = sendMode;
        m_defaultHmacLength = length;
        m_defaultHmacRecvMode = recvMode;
    }
    void setDefaultSseq(int sendMode, int recvMode)
    {
        m_defaultSseqSendMode = sendMode;
        m_defaultSseqRecvMode = recvMode;
    }

private:
    BasicCryptoKey* newParameterisedKey();

    RTMFPUtil::Data* m_staticPrivateKey = nullptr;
    RTMFPUtil::Data m_certificateBytes;
    RTMFPUtil::IRandomNumberGenerator* m_random = nullptr;
    BasicCryptoKey* m_defaultKey = nullptr;
    BasicCryptoIdentity m_identity;
    BasicCryptoCert m_certificate;
    int m_preferredGroup = 2;
    bool m_doublePrivateKey = false;
    int m_defaultHmacSendMode = 0;
    uint32_t m_defaultHmacLength = 10;
    int m_defaultHmacRecvMode = 0;
    int m_defaultSseqSendMode = 0;
    int m_defaultSseqRecvMode = 0;
    uint8_t m_defaultKeyBytes[16] = {};
};

} // namespace RTMFP
