// The cryptographic and numeric primitives of the peer-to-peer stack: SHA-256 and
// HMAC-SHA-256, AES single blocks and CBC chains, finite-field Diffie-Hellman, the random
// generator with its providers, and the 256-bit numbers of a group's ring.
//
// The published algorithms are mbedtls's; the contexts around them fix the stack's
// conventions: operations answer 1 (true) for success and 0 (false) for failure, never
// raise, and wipe their secrets on destruction.
#pragma once

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/JunkyRandomSource.h"
#include "net/rtmfp/util/Object.h"

#include <mbedtls/aes.h>
#include <mbedtls/sha256.h>

#include <cstdint>

namespace RTMFPUtil {

class SHA256Context : public Object {
public:
    SHA256Context();
    ~SHA256Context() override;

    void reset();
    // Input after the digest was produced corrupts the context: every later update and
    // finish fails until `reset`.
    bool update(const void* bytes, uint32_t length);
    // Writes the 32-byte digest; again the same digest on later calls.
    bool finish(uint8_t* out);
    // Copies the whole state of `other`; nothing when it is null or corrupted.
    bool copyFrom(const SHA256Context* other);

    bool computed() const { return m_computed; }
    bool corrupted() const { return m_corrupted; }

private:
    mbedtls_sha256_context m_context;
    uint8_t m_digest[32] = {};
    bool m_computed = false;
    bool m_corrupted = false;
};

bool sha256(const void* bytes, uint32_t length, uint8_t* out);

// HMAC over three hash contexts: the inner and outer pads keyed once, and the running
// inner hash of the current message, restarted from the inner pad by `reset`.
class HMACSHA256Context : public Object {
public:
    HMACSHA256Context() = default;
    ~HMACSHA256Context() override;

    bool setKey(const void* key, uint32_t length);
    void reset();
    bool update(const void* bytes, uint32_t length);
    // After finish a new message needs `reset` first: further updates fail.
    bool finish(uint8_t* out);

private:
    SHA256Context m_inner;
    SHA256Context m_outer;
    SHA256Context m_work;
};

bool hmacSHA256(const void* key, uint32_t keyLength, const void* message, uint32_t messageLength,
                uint8_t* out);

class IAESContext : public Object {
public:
    virtual int direction() const = 0;
    virtual bool setKey(const void* key, int sizeCode, int direction) = 0;
    virtual bool encryptBlock(const uint8_t* in, uint8_t* out) = 0;
    virtual bool decryptBlock(const uint8_t* in, uint8_t* out) = 0;
    virtual bool encryptCBC(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out) = 0;
    virtual bool decryptCBC(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out) = 0;
};

class AESContext : public IAESContext {
public:
    enum SizeCode { AES128 = 0, AES192 = 1, AES256 = 2 };

    AESContext();
    ~AESContext() override;

    // 0 when prepared for encryption, 1 otherwise.
    int direction() const override { return (m_mode & kForEncryption) ? 0 : 1; }
    // Size codes 0, 1 and 2 read 16, 24 or 32 key bytes. Direction 0 prepares
    // encryption, any other value decryption.
    bool setKey(const void* key, int sizeCode, int direction) override;
    bool encryptBlock(const uint8_t* in, uint8_t* out) override;
    bool decryptBlock(const uint8_t* in, uint8_t* out) override;
    // The iv holds the last ciphertext block afterwards, so consecutive calls continue
    // one chain. Encryption may work in place; decryption's out must not overlap in.
    bool encryptCBC(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out) override;
    bool decryptCBC(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out) override;

    int rounds() const { return m_rounds; }

private:
    static constexpr uint8_t kForEncryption = 1;
    static constexpr uint8_t kKeyed = 2;

    int m_rounds = 0;
    mbedtls_aes_context m_roundKeys;
    uint8_t m_mode = 0;
};

class IRandomNumberGenerator : public Object {
public:
    virtual bool fill(void* buffer, uint32_t length) = 0;
};

class IRandomProvider : public Object {
public:
    virtual bool fill(void* buffer, uint32_t length) = 0;
    virtual bool isReady() const = 0;
};

// The kernel's generator. Ready when it fills (probed once at construction).
class KernelRandomProvider : public IRandomProvider {
public:
    KernelRandomProvider();
    bool fill(void* buffer, uint32_t length) override;
    bool isReady() const override { return m_ready; }

private:
    bool m_ready = false;
};

// The weak fallback: deterministic for a given object address; used only when the
// kernel's generator cannot fill.
class JunkyRandomProvider : public IRandomProvider {
public:
    bool fill(void* buffer, uint32_t length) override;
    bool isReady() const override { return true; }
    JunkyRandomSource& source() { return m_source; }

private:
    JunkyRandomSource m_source;
};

class RandomNumberGenerator : public IRandomNumberGenerator {
public:
    // The kernel's provider, or the weak one when the kernel's is not ready.
    RandomNumberGenerator();
    // Takes over `provider` (one reference).
    explicit RandomNumberGenerator(IRandomProvider* provider);
    ~RandomNumberGenerator() override;

    bool fill(void* buffer, uint32_t length) override;
    const IRandomProvider* provider() const { return m_provider; }

private:
    IRandomProvider* m_provider = nullptr;
};

// Finite-field Diffie-Hellman over big-endian numbers. Any change of generator, prime or
// private key invalidates the public key and the secret. The private key and the shared
// secret are wiped on change and destruction.
class DiffieHellmanContext : public Object {
public:
    enum Have : uint8_t {
        HaveGenerator = 1,
        HavePrime = 2,
        HavePrivateKey = 4,
        HavePublicKey = 8,
        HaveSharedSecret = 16,
    };

    DiffieHellmanContext() = default;
    ~DiffieHellmanContext() override;

    bool setGenerator(int32_t generator);
    bool setPrime(const void* bytes, uint32_t length);
    bool setPrivateKey(const void* bytes, uint32_t length);
    bool generatePrivateKey(uint32_t length, IRandomNumberGenerator* generator);
    // y = g^x mod p in its minimal length, computed on the first call after a change.
    const uint8_t* publicKey(uint32_t* outLength);
    // Checks the peer's value, then s = y^x mod p. An early refusal (no prime, no key,
    // no peer bytes) leaves an earlier secret in place.
    bool computeSharedSecret(const void* peer, uint32_t length);
    const uint8_t* sharedSecret(uint32_t* outLength) const;

    uint8_t have() const { return m_have; }

    // The peer value check on its own: 2^24 < y < p - 2^24 and at least 16 one bits and
    // 16 zero bits among y's significant bits.
    static bool checkPeerValue(const uint8_t* peer, uint32_t length, const uint8_t* prime,
                               uint32_t primeLength);

private:
    void invalidateResults();

    int32_t m_generator = 0;
    Data m_prime;
    Data m_privateKey;
    Data m_publicKey;
    Data m_sharedSecret;
    uint8_t m_have = 0;
};

// The MODP groups the stack offers, all with generator 2: 2 (1024 bits), 5 (1536 bits)
// and 14 (2048 bits). Null for another group.
const uint8_t* modpGroupPrime(int group, uint32_t* outLength);

// 256-bit unsigned numbers modulo 2^256, most significant word first.
class UINT256 : public Object {
public:
    UINT256() = default;
    explicit UINT256(const uint32_t* words);
    UINT256(const UINT256& other);
    UINT256& operator=(const UINT256& other);

    static UINT256 zero() { return UINT256(); }
    static UINT256 one();
    static UINT256 half();
    static UINT256 maximum();

    void setZero();
    void setOne();
    void setHalf();
    void setMax();
    void set(const uint32_t* words);
    void setFrom(const UINT256& other);

    void fromBytes(const uint8_t* bytes);
    void toBytes(uint8_t* bytes) const;

    const uint32_t* words() const { return m_words; }

    static void add(const UINT256& a, const UINT256& b, UINT256& out);
    static void negate(const UINT256& a, UINT256& out);
    static void subtract(const UINT256& a, const UINT256& b, UINT256& out);
    static void shiftRightOne(const UINT256& a, UINT256& out);

    static int compare(const UINT256& a, const UINT256& b);
    static bool isLess(const UINT256& a, const UINT256& b) { return compare(a, b) < 0; }
    static bool isLessOrEqual(const UINT256& a, const UINT256& b) { return compare(a, b) <= 0; }
    static bool isEqual(const UINT256& a, const UINT256& b) { return compare(a, b) == 0; }
    static bool isNotEqual(const UINT256& a, const UINT256& b) { return compare(a, b) != 0; }
    bool isZero() const;

    // The shorter way around the ring between a and b.
    static void ringDistance(const UINT256& a, const UINT256& b, UINT256& out);
    // Whether x lies on the arc running upwards from `from` to `to`, both inclusive.
    static bool ringBetween(const UINT256& from, const UINT256& to, const UINT256& x);

    // The value divided by 2^256, in [0, 1).
    double toDouble() const;
    void fromDouble(double d);

private:
    uint32_t m_words[8] = {};
};

} // namespace RTMFPUtil
