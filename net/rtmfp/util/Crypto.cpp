#include "net/rtmfp/util/Crypto.h"

#include "platform/SystemRandom.h"

#include <mbedtls/bignum.h>
#include <mbedtls/platform_util.h>

#include <cstring>

namespace RTMFPUtil {

// ---- SHA-256 ----

SHA256Context::SHA256Context()
{
    mbedtls_sha256_init(&m_context);
    reset();
}

SHA256Context::~SHA256Context()
{
    mbedtls_sha256_free(&m_context);
    mbedtls_platform_zeroize(m_digest, sizeof(m_digest));
}

void SHA256Context::reset()
{
    mbedtls_sha256_starts_ret(&m_context, 0);
    mbedtls_platform_zeroize(m_digest, sizeof(m_digest));
    m_computed = false;
    m_corrupted = false;
}

bool SHA256Context::update(const void* bytes, uint32_t length)
{
    if (length == 0)
        return true;
    if (!bytes)
        return false;
    if (m_computed) {
        m_corrupted = true;
        return false;
    }
    if (m_corrupted)
        return false;
    if (mbedtls_sha256_update_ret(&m_context, static_cast<const unsigned char*>(bytes), length) != 0) {
        m_corrupted = true;
        return false;
    }
    return true;
}

bool SHA256Context::finish(uint8_t* out)
{
    if (!out || m_corrupted)
        return false;
    if (!m_computed) {
        if (mbedtls_sha256_finish_ret(&m_context, m_digest) != 0)
            return false;
        // The finished state holds the last block and the length: drop them.
        mbedtls_sha256_free(&m_context);
        mbedtls_sha256_init(&m_context);
        m_computed = true;
    }
    std::memcpy(out, m_digest, sizeof(m_digest));
    return true;
}

bool SHA256Context::copyFrom(const SHA256Context* other)
{
    if (!other || other->m_corrupted)
        return false;
    if (other == this)
        return true;
    mbedtls_sha256_clone(&m_context, &other->m_context);
    std::memcpy(m_digest, other->m_digest, sizeof(m_digest));
    m_computed = other->m_computed;
    m_corrupted = false;
    return true;
}

bool sha256(const void* bytes, uint32_t length, uint8_t* out)
{
    SHA256Context context;
    return context.update(bytes, length) && context.finish(out);
}

// ---- HMAC-SHA-256 ----

HMACSHA256Context::~HMACSHA256Context() = default;

bool HMACSHA256Context::setKey(const void* key, uint32_t length)
{
    if (!key && length > 0)
        return false;
    uint8_t block[64] = {};
    if (length > 64) {
        if (!sha256(key, length, block))
            return false;
    } else if (length > 0) {
        std::memcpy(block, key, length);
    }
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x36;
    m_inner.reset();
    m_inner.update(pad, 64);
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x5c;
    m_outer.reset();
    m_outer.update(pad, 64);
    mbedtls_platform_zeroize(pad, sizeof(pad));
    mbedtls_platform_zeroize(block, sizeof(block));
    reset();
    return true;
}

void HMACSHA256Context::reset()
{
    m_work.copyFrom(&m_inner);
}

bool HMACSHA256Context::update(const void* bytes, uint32_t length)
{
    return m_work.update(bytes, length);
}

bool HMACSHA256Context::finish(uint8_t* out)
{
    if (!out)
        return false;
    SHA256Context outer;
    if (!outer.copyFrom(&m_outer))
        return false;
    uint8_t inner[32];
    if (!m_work.finish(inner))
        return false;
    const bool done = outer.update(inner, 32) && outer.finish(out);
    mbedtls_platform_zeroize(inner, sizeof(inner));
    return done;
}

bool hmacSHA256(const void* key, uint32_t keyLength, const void* message, uint32_t messageLength,
                uint8_t* out)
{
    HMACSHA256Context context;
    return context.setKey(key, keyLength) && context.update(message, messageLength)
        && context.finish(out);
}

// ---- AES ----

AESContext::AESContext()
{
    mbedtls_aes_init(&m_roundKeys);
}

AESContext::~AESContext()
{
    mbedtls_aes_free(&m_roundKeys);
}

bool AESContext::setKey(const void* key, int sizeCode, int direction)
{
    if (!key || sizeCode < 0 || sizeCode > 2)
        return false;
    const unsigned bits = 128u + 64u * unsigned(sizeCode);
    mbedtls_aes_free(&m_roundKeys);
    mbedtls_aes_init(&m_roundKeys);
    m_mode = 0;
    m_rounds = 0;
    const auto* keyBytes = static_cast<const unsigned char*>(key);
    const int result = direction == 0 ? mbedtls_aes_setkey_enc(&m_roundKeys, keyBytes, bits)
                                      : mbedtls_aes_setkey_dec(&m_roundKeys, keyBytes, bits);
    if (result != 0 || m_roundKeys.nr == 0)
        return false;
    m_rounds = m_roundKeys.nr;
    m_mode = kKeyed | (direction == 0 ? kForEncryption : 0);
    return true;
}

bool AESContext::encryptBlock(const uint8_t* in, uint8_t* out)
{
    if (!(m_mode & kKeyed) || !(m_mode & kForEncryption) || !in || !out)
        return false;
    return mbedtls_aes_crypt_ecb(&m_roundKeys, MBEDTLS_AES_ENCRYPT, in, out) == 0;
}

bool AESContext::decryptBlock(const uint8_t* in, uint8_t* out)
{
    if (!(m_mode & kKeyed) || (m_mode & kForEncryption) || !in || !out)
        return false;
    return mbedtls_aes_crypt_ecb(&m_roundKeys, MBEDTLS_AES_DECRYPT, in, out) == 0;
}

bool AESContext::encryptCBC(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out)
{
    if (!(m_mode & kKeyed) || !(m_mode & kForEncryption) || !in || !out || !iv)
        return false;
    if (blockCount == 0)
        return true;
    return mbedtls_aes_crypt_cbc(&m_roundKeys, MBEDTLS_AES_ENCRYPT, size_t(blockCount) * 16, iv, in, out)
        == 0;
}

bool AESContext::decryptCBC(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out)
{
    if (!(m_mode & kKeyed) || (m_mode & kForEncryption) || !in || !out || !iv)
        return false;
    if (blockCount == 0)
        return true;
    return mbedtls_aes_crypt_cbc(&m_roundKeys, MBEDTLS_AES_DECRYPT, size_t(blockCount) * 16, iv, in, out)
        == 0;
}

// ---- Random numbers ----

KernelRandomProvider::KernelRandomProvider()
{
    uint8_t probe[1];
    m_ready = platform::fillFromSystemRandom(std::span<uint8_t>(probe, 1));
}

bool KernelRandomProvider::fill(void* buffer, uint32_t length)
{
    if (!m_ready || (!buffer && length > 0))
        return false;
    if (length == 0)
        return true;
    return platform::fillFromSystemRandom(std::span<uint8_t>(static_cast<uint8_t*>(buffer), length));
}

bool JunkyRandomProvider::fill(void* buffer, uint32_t length)
{
    if (!buffer && length > 0)
        return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(m_source.next());
    return true;
}

RandomNumberGenerator::RandomNumberGenerator()
{
    IRandomProvider* kernel = new KernelRandomProvider();
    if (kernel->isReady()) {
        m_provider = kernel;
    } else {
        kernel->release();
        m_provider = new JunkyRandomProvider();
    }
}

RandomNumberGenerator::RandomNumberGenerator(IRandomProvider* provider)
    : m_provider(provider)
{
}

RandomNumberGenerator::~RandomNumberGenerator()
{
    releaseNullable(m_provider);
}

bool RandomNumberGenerator::fill(void* buffer, uint32_t length)
{
    return m_provider && m_provider->fill(buffer, length);
}

// ---- Diffie-Hellman ----

namespace {

void wipe(Data& data)
{
    if (data.bytes() && data.length())
        mbedtls_platform_zeroize(data.bytes(), data.length());
}

bool assign(Data& data, const void* bytes, uint32_t length)
{
    if (!data.setLength(length))
        return false;
    if (length)
        std::memcpy(data.bytes(), bytes, length);
    return true;
}

// Writes a big number in its minimal big-endian length; 0 cannot be stored.
bool storeMinimal(Data& data, const mbedtls_mpi& value)
{
    const size_t length = mbedtls_mpi_size(&value);
    if (length == 0 || length > UINT32_MAX)
        return false;
    wipe(data);
    if (!data.setLength(uint32_t(length)))
        return false;
    return mbedtls_mpi_write_binary(&value, data.bytes(), length) == 0;
}

struct Mpi {
    Mpi() { mbedtls_mpi_init(&value); }
    ~Mpi() { mbedtls_mpi_free(&value); }
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
    mbedtls_mpi value;
};

} // namespace

DiffieHellmanContext::~DiffieHellmanContext()
{
    wipe(m_privateKey);
    wipe(m_sharedSecret);
}

void DiffieHellmanContext::invalidateResults()
{
    m_have &= uint8_t(~(HavePublicKey | HaveSharedSecret));
}

bool DiffieHellmanContext::setGenerator(int32_t generator)
{
    if (generator < 2)
        return false;
    m_generator = generator;
    m_have |= HaveGenerator;
    invalidateResults();
    return true;
}

bool DiffieHellmanContext::setPrime(const void* bytes, uint32_t length)
{
    if (length == 0 || !bytes)
        return false;
    invalidateResults();
    const bool ok = assign(m_prime, bytes, length);
    m_have = ok ? (m_have | HavePrime) : (m_have & uint8_t(~HavePrime));
    return ok;
}

bool DiffieHellmanContext::setPrivateKey(const void* bytes, uint32_t length)
{
    if (length == 0 || !bytes)
        return false;
    invalidateResults();
    wipe(m_privateKey);
    wipe(m_sharedSecret);
    const bool ok = assign(m_privateKey, bytes, length);
    m_have = ok ? (m_have | HavePrivateKey) : (m_have & uint8_t(~HavePrivateKey));
    return ok;
}

bool DiffieHellmanContext::generatePrivateKey(uint32_t length, IRandomNumberGenerator* generator)
{
    if (!generator || length == 0)
        return false;
    wipe(m_privateKey);
    wipe(m_sharedSecret);
    invalidateResults();
    bool ok = m_privateKey.setLength(length) && generator->fill(m_privateKey.bytes(), length);
    m_have = ok ? (m_have | HavePrivateKey) : (m_have & uint8_t(~HavePrivateKey));
    return ok;
}

const uint8_t* DiffieHellmanContext::publicKey(uint32_t* outLength)
{
    constexpr uint8_t needed = HaveGenerator | HavePrime | HavePrivateKey;
    if ((m_have & needed) != needed)
        return nullptr;
    if (!(m_have & HavePublicKey)) {
        Mpi g, x, p, y;
        if (mbedtls_mpi_lset(&g.value, m_generator) != 0
            || mbedtls_mpi_read_binary(&x.value, m_privateKey.bytes(), m_privateKey.length()) != 0
            || mbedtls_mpi_read_binary(&p.value, m_prime.bytes(), m_prime.length()) != 0
            || mbedtls_mpi_exp_mod(&y.value, &g.value, &x.value, &p.value, nullptr) != 0
            || !storeMinimal(m_publicKey, y.value))
            return nullptr;
        m_have |= HavePublicKey;
    }
    if (outLength)
        *outLength = m_publicKey.length();
    return m_publicKey.bytes();
}

bool DiffieHellmanContext::checkPeerValue(const uint8_t* peer, uint32_t length, const uint8_t* prime,
                                          uint32_t primeLength)
{
    Mpi y, p, c, upper;
    if (mbedtls_mpi_read_binary(&y.value, peer, length) != 0
        || mbedtls_mpi_read_binary(&p.value, prime, primeLength) != 0
        || mbedtls_mpi_lset(&c.value, 1 << 24) != 0
        || mbedtls_mpi_sub_mpi(&upper.value, &p.value, &c.value) != 0)
        return false;
    if (mbedtls_mpi_cmp_mpi(&c.value, &y.value) >= 0 || mbedtls_mpi_cmp_mpi(&y.value, &upper.value) >= 0)
        return false;
    uint32_t ones = 0;
    uint32_t zeros = 0;
    bool significant = false;
    for (uint32_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool set = (peer[i] >> bit) & 1;
            if (set)
                significant = true;
            if (!significant)
                continue;
            if (set)
                ++ones;
            else
                ++zeros;
            if (ones >= 16 && zeros >= 16)
                return true;
        }
    }
    return false;
}

bool DiffieHellmanContext::computeSharedSecret(const void* peer, uint32_t length)
{
    constexpr uint8_t needed = HavePrime | HavePrivateKey;
    if ((m_have & needed) != needed || !peer || length == 0)
        return false;
    m_have &= uint8_t(~HaveSharedSecret);
    wipe(m_sharedSecret);
    const auto* peerBytes = static_cast<const uint8_t*>(peer);
    if (!checkPeerValue(peerBytes, length, m_prime.bytes(), m_prime.length()))
        return false;
    Mpi y, x, p, s;
    if (mbedtls_mpi_read_binary(&y.value, peerBytes, length) != 0
        || mbedtls_mpi_read_binary(&x.value, m_privateKey.bytes(), m_privateKey.length()) != 0
        || mbedtls_mpi_read_binary(&p.value, m_prime.bytes(), m_prime.length()) != 0
        || mbedtls_mpi_exp_mod(&s.value, &y.value, &x.value, &p.value, nullptr) != 0
        || !storeMinimal(m_sharedSecret, s.value))
        return false;
    m_have |= HaveSharedSecret;
    return true;
}

const uint8_t* DiffieHellmanContext::sharedSecret(uint32_t* outLength) const
{
    if (!(m_have & HaveSharedSecret))
        return nullptr;
    if (outLength)
        *outLength = m_sharedSecret.length();
    return m_sharedSecret.bytes();
}

namespace {

// The MODP primes: 2^n - 2^(n-64) - 1 + 2^64 (floor(2^(n-130) pi) + k).
const uint8_t kModp1024[] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2,
    0x21, 0x68, 0xC2, 0x34, 0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1,
    0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74, 0x02, 0x0B, 0xBE, 0xA6,
    0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D,
    0xF2, 0x5F, 0x14, 0x37, 0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45,
    0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6, 0xF4, 0x4C, 0x42, 0xE9,
    0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11,
    0x7C, 0x4B, 0x1F, 0xE6, 0x49, 0x28, 0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
const uint8_t kModp1536[] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2,
    0x21, 0x68, 0xC2, 0x34, 0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1,
    0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74, 0x02, 0x0B, 0xBE, 0xA6,
    0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D,
    0xF2, 0x5F, 0x14, 0x37, 0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45,
    0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6, 0xF4, 0x4C, 0x42, 0xE9,
    0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11,
    0x7C, 0x4B, 0x1F, 0xE6, 0x49, 0x28, 0x66, 0x51, 0xEC, 0xE4, 0x5B, 0x3D,
    0xC2, 0x00, 0x7C, 0xB8, 0xA1, 0x63, 0xBF, 0x05, 0x98, 0xDA, 0x48, 0x36,
    0x1C, 0x55, 0xD3, 0x9A, 0x69, 0x16, 0x3F, 0xA8, 0xFD, 0x24, 0xCF, 0x5F,
    0x83, 0x65, 0x5D, 0x23, 0xDC, 0xA3, 0xAD, 0x96, 0x1C, 0x62, 0xF3, 0x56,
    0x20, 0x85, 0x52, 0xBB, 0x9E, 0xD5, 0x29, 0x07, 0x70, 0x96, 0x96, 0x6D,
    0x67, 0x0C, 0x35, 0x4E, 0x4A, 0xBC, 0x98, 0x04, 0xF1, 0x74, 0x6C, 0x08,
    0xCA, 0x23, 0x73, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
const uint8_t kModp2048[] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2,
    0x21, 0x68, 0xC2, 0x34, 0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1,
    0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74, 0x02, 0x0B, 0xBE, 0xA6,
    0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D,
    0xF2, 0x5F, 0x14, 0x37, 0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45,
    0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6, 0xF4, 0x4C, 0x42, 0xE9,
    0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11,
    0x7C, 0x4B, 0x1F, 0xE6, 0x49, 0x28, 0x66, 0x51, 0xEC, 0xE4, 0x5B, 0x3D,
    0xC2, 0x00, 0x7C, 0xB8, 0xA1, 0x63, 0xBF, 0x05, 0x98, 0xDA, 0x48, 0x36,
    0x1C, 0x55, 0xD3, 0x9A, 0x69, 0x16, 0x3F, 0xA8, 0xFD, 0x24, 0xCF, 0x5F,
    0x83, 0x65, 0x5D, 0x23, 0xDC, 0xA3, 0xAD, 0x96, 0x1C, 0x62, 0xF3, 0x56,
    0x20, 0x85, 0x52, 0xBB, 0x9E, 0xD5, 0x29, 0x07, 0x70, 0x96, 0x96, 0x6D,
    0x67, 0x0C, 0x35, 0x4E, 0x4A, 0xBC, 0x98, 0x04, 0xF1, 0x74, 0x6C, 0x08,
    0xCA, 0x18, 0x21, 0x7C, 0x32, 0x90, 0x5E, 0x46, 0x2E, 0x36, 0xCE, 0x3B,
    0xE3, 0x9E, 0x77, 0x2C, 0x18, 0x0E, 0x86, 0x03, 0x9B, 0x27, 0x83, 0xA2,
    0xEC, 0x07, 0xA2, 0x8F, 0xB5, 0xC5, 0x5D, 0xF0, 0x6F, 0x4C, 0x52, 0xC9,
    0xDE, 0x2B, 0xCB, 0xF6, 0x95, 0x58, 0x17, 0x18, 0x39, 0x95, 0x49, 0x7C,
    0xEA, 0x95, 0x6A, 0xE5, 0x15, 0xD2, 0x26, 0x18, 0x98, 0xFA, 0x05, 0x10,
    0x15, 0x72, 0x8E, 0x5A, 0x8A, 0xAC, 0xAA, 0x68, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF,
};

} // namespace

const uint8_t* modpGroupPrime(int group, uint32_t* outLength)
{
    const uint8_t* prime = nullptr;
    uint32_t length = 0;
    switch (group) {
    case 2:
        prime = kModp1024;
        length = sizeof(kModp1024);
        break;
    case 5:
        prime = kModp1536;
        length = sizeof(kModp1536);
        break;
    case 14:
        prime = kModp2048;
        length = sizeof(kModp2048);
        break;
    default:
        return nullptr;
    }
    if (outLength)
        *outLength = length;
    return prime;
}

// ---- UINT256 ----

UINT256::UINT256(const uint32_t* words)
{
    set(words);
}

UINT256::UINT256(const UINT256& other)
    : Object()
{
    setFrom(other);
}

UINT256& UINT256::operator=(const UINT256& other)
{
    setFrom(other);
    return *this;
}

UINT256 UINT256::one()
{
    UINT256 value;
    value.setOne();
    return value;
}

UINT256 UINT256::half()
{
    UINT256 value;
    value.setHalf();
    return value;
}

UINT256 UINT256::maximum()
{
    UINT256 value;
    value.setMax();
    return value;
}

void UINT256::setZero()
{
    std::memset(m_words, 0, sizeof(m_words));
}

void UINT256::setOne()
{
    setZero();
    m_words[7] = 1;
}

void UINT256::setHalf()
{
    setZero();
    m_words[0] = 0x80000000u;
}

void UINT256::setMax()
{
    for (uint32_t& word : m_words)
        word = 0xFFFFFFFFu;
}

void UINT256::set(const uint32_t* words)
{
    if (!words)
        setZero();
    else
        std::memcpy(m_words, words, sizeof(m_words));
}

void UINT256::setFrom(const UINT256& other)
{
    if (&other != this)
        std::memcpy(m_words, other.m_words, sizeof(m_words));
}

void UINT256::fromBytes(const uint8_t* bytes)
{
    for (int i = 0; i < 8; ++i)
        m_words[i] = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16
            | uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
}

void UINT256::toBytes(uint8_t* bytes) const
{
    for (int i = 0; i < 8; ++i) {
        bytes[4 * i] = uint8_t(m_words[i] >> 24);
        bytes[4 * i + 1] = uint8_t(m_words[i] >> 16);
        bytes[4 * i + 2] = uint8_t(m_words[i] >> 8);
        bytes[4 * i + 3] = uint8_t(m_words[i]);
    }
}

void UINT256::add(const UINT256& a, const UINT256& b, UINT256& out)
{
    uint64_t carry = 0;
    for (int i = 7; i >= 0; --i) {
        const uint64_t sum = uint64_t(a.m_words[i]) + b.m_words[i] + carry;
        out.m_words[i] = uint32_t(sum);
        carry = sum >> 32;
    }
}

void UINT256::negate(const UINT256& a, UINT256& out)
{
    UINT256 inverted;
    for (int i = 0; i < 8; ++i)
        inverted.m_words[i] = ~a.m_words[i];
    add(inverted, one(), out);
}

void UINT256::subtract(const UINT256& a, const UINT256& b, UINT256& out)
{
    UINT256 negated;
    negate(b, negated);
    add(a, negated, out);
}

void UINT256::shiftRightOne(const UINT256& a, UINT256& out)
{
    uint32_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = a.m_words[i];
        out.m_words[i] = (word >> 1) | carry;
        carry = word << 31;
    }
}

int UINT256::compare(const UINT256& a, const UINT256& b)
{
    for (int i = 0; i < 8; ++i) {
        if (a.m_words[i] != b.m_words[i])
            return a.m_words[i] < b.m_words[i] ? -1 : 1;
    }
    return 0;
}

bool UINT256::isZero() const
{
    for (uint32_t word : m_words) {
        if (word)
            return false;
    }
    return true;
}

void UINT256::ringDistance(const UINT256& a, const UINT256& b, UINT256& out)
{
    UINT256 difference;
    subtract(a, b, difference);
    // Exactly 2^255 apart reads the same either way.
    if (difference.m_words[0] & 0x80000000u)
        subtract(b, a, difference);
    out.setFrom(difference);
}

bool UINT256::ringBetween(const UINT256& from, const UINT256& to, const UINT256& x)
{
    UINT256 offset;
    UINT256 span;
    subtract(x, from, offset);
    subtract(to, from, span);
    return isLessOrEqual(offset, span);
}

double UINT256::toDouble() const
{
    double value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value + m_words[i]) / 4294967296.0;
    return value;
}

void UINT256::fromDouble(double d)
{
    if (!(d > 0)) {
        setZero();
        return;
    }
    if (d >= 1) {
        setMax();
        return;
    }
    double fraction = d;
    for (uint32_t& word : m_words) {
        fraction *= 4294967296.0;
        const double whole = fraction >= 4294967295.0 ? 4294967295.0 : double(uint64_t(fraction));
        word = uint32_t(whole);
        fraction -= whole;
    }
}

} // namespace RTMFPUtil
