// The basic cryptography profile's readers over arbitrary bytes: certificates (what
// parses keeps its static keys and canonical part inside its bytes and copies equal),
// endpoint discriminators (what parses writes back to a discriminator that parses to the
// same identity) and session key components read by responders and initiators of every
// negotiation mode.
#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/util/Memory.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace RTMFP;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

RTMFPUtil::IRandomNumberGenerator* weakRandom()
{
    auto* provider = new RTMFPUtil::JunkyRandomProvider();
    provider->source().setSeed(1);
    return new RTMFPUtil::RandomNumberGenerator(provider);
}

struct Fixture {
    Fixture()
    {
        Gelmo::GCHeap::create({});
        RTMFPUtil::IRandomNumberGenerator* random = weakRandom();
        staticAdapter = new BasicCryptoAdapter(false, "host", random);
        ephemeralAdapter = new BasicCryptoAdapter(true, nullptr, random);
        hmacAdapter = new BasicCryptoAdapter(true, nullptr, random);
        hmacAdapter->setDefaultHmac(1, 16, 2);
        hmacAdapter->setDefaultSseq(1, 2);
        random->release();
    }
    BasicCryptoAdapter* staticAdapter;
    BasicCryptoAdapter* ephemeralAdapter;
    BasicCryptoAdapter* hmacAdapter;
};

void parseCertificate(BasicCryptoAdapter& adapter, const uint8_t* data, uint32_t size)
{
    BasicCryptoCert* certificate = adapter.newCertificate(data, size);
    if (!certificate)
        return;
    check(certificate->canonicalLength() <= size);
    for (int group : {2, 5, 14}) {
        uint32_t length = 0;
        if (const uint8_t* key = certificate->staticKey(group, &length)) {
            check(key >= certificate->bytes().bytes());
            check(key + length <= certificate->bytes().bytes() + size);
            check(certificate->supportsGroup(group));
        }
    }
    BasicCryptoCert* copy = adapter.copyCertificate(certificate);
    check(copy && adapter.certificatesEqual(copy, certificate));
    check(copy->optionFlags() == certificate->optionFlags());
    uint8_t a[32];
    uint8_t b[32];
    check(certificate->computePeerId(a) && copy->computePeerId(b) && std::memcmp(a, b, 32) == 0);
    BasicCryptoIdentity identity;
    check(identity.setFromCertificate(certificate));
    chooseGroup(&adapter.ownCertificate(), certificate, 2);
    adapter.releaseCertificate(copy);
    adapter.releaseCertificate(certificate);
}

void parseDiscriminator(BasicCryptoAdapter& adapter, const uint8_t* data, uint32_t size)
{
    BasicCryptoIdentity identity;
    const bool parsed = identity.parseDiscriminator(data, size);
    check(parsed == adapter.discriminatorSelectsSelf(data, size) || parsed);
    if (!parsed)
        return;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    check(adapter.identityDiscriminator(&identity, &bytes, &length));
    BasicCryptoIdentity again;
    check(again.parseDiscriminator(bytes, length));
    uint32_t idLength = 0;
    uint32_t againLength = 0;
    const uint8_t* id = identity.peerId(&idLength);
    const uint8_t* againId = again.peerId(&againLength);
    check((id == nullptr) == (againId == nullptr));
    if (id)
        check(idLength == againLength && std::memcmp(id, againId, idLength) == 0);
    check((identity.hostname() == nullptr) == (again.hostname() == nullptr));
    RTMFPUtil::rtmfpFree(bytes);
}

void readComponents(Fixture& fixture, const uint8_t* data, uint32_t size)
{
    KeyComponentInfo info;
    if (readKeyComponent(data, size, &info) && info.hasPublicValue)
        check(info.publicValue + info.publicValueLength <= data + size);
    BasicCryptoAdapter* adapters[] = {fixture.staticAdapter, fixture.ephemeralAdapter, fixture.hmacAdapter};
    for (BasicCryptoAdapter* responder : adapters) {
        for (BasicCryptoAdapter* initiator : adapters) {
            BasicCryptoKey* key = nullptr;
            uint8_t* reply = nullptr;
            uint32_t replyLength = 0;
            if (responder->createResponderKey(&initiator->ownCertificate(), data, size, &key, &reply, &replyLength)) {
                check(key && key->keyed());
                RTMFPUtil::rtmfpFree(reply);
                responder->releaseSessionKey(key);
            }
            // An initiator's key finished by arbitrary responder bytes.
            uint8_t* component = nullptr;
            uint32_t length = 0;
            if (initiator->createInitiatorKeyComponent(&responder->ownCertificate(), &key, &component, &length)) {
                initiator->completeInitiatorKey(&responder->ownCertificate(), data, size, key);
                RTMFPUtil::rtmfpFree(component);
                initiator->releaseSessionKey(key);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size > 4096)
        return 0;
    static const uint8_t none = 0;
    const uint8_t* bytes = size ? data : &none;
    const uint32_t length = uint32_t(size);
    parseCertificate(*fixture.staticAdapter, bytes, length);
    parseDiscriminator(*fixture.ephemeralAdapter, bytes, length);
    readComponents(fixture, bytes, length);
    return 0;
}
