// Packet protection and the packet reader over arbitrary bytes: datagram bodies decrypted
// under the default key and under negotiated keys with HMAC and session sequence numbers,
// then walked chunk by chunk within their bounds; and arbitrary plaintext built into a
// packet, finished and decrypted back to itself.
#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Packet.h"
#include "net/rtmfp/util/Memory.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace RTMFP;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Fixture {
    Fixture()
    {
        Gelmo::GCHeap::create({});
        auto* provider = new RTMFPUtil::JunkyRandomProvider();
        provider->source().setSeed(7);
        auto* random = new RTMFPUtil::RandomNumberGenerator(provider);
        initiator = new BasicCryptoAdapter(false, nullptr, random);
        responder = new BasicCryptoAdapter(true, nullptr, random);
        random->release();
        initiator->setDefaultHmac(1, 12, 2);
        initiator->setDefaultSseq(1, 2);
        responder->setDefaultHmac(1, 10, 2);
        responder->setDefaultSseq(1, 2);
        uint8_t* component = nullptr;
        uint32_t length = 0;
        uint8_t* reply = nullptr;
        uint32_t replyLength = 0;
        check(initiator->createInitiatorKeyComponent(&responder->ownCertificate(), &initiatorKey, &component, &length));
        check(responder->createResponderKey(&initiator->ownCertificate(), component, length, &responderKey, &reply,
                                            &replyLength));
        check(initiator->completeInitiatorKey(&responder->ownCertificate(), reply, replyLength, initiatorKey));
        RTMFPUtil::rtmfpFree(component);
        RTMFPUtil::rtmfpFree(reply);
        packet = new PacketBuffer(initiator);
        reader = new PacketBuffer(initiator);
    }
    BasicCryptoAdapter* initiator;
    BasicCryptoAdapter* responder;
    BasicCryptoKey* initiatorKey = nullptr;
    BasicCryptoKey* responderKey = nullptr;
    PacketBuffer* packet;
    PacketBuffer* reader;
};

void walk(PacketBuffer& reader)
{
    const uint8_t* start = reader.chunks();
    const uint8_t* end = start + reader.length();
    uint8_t type = 0;
    uint32_t length = 0;
    while (const uint8_t* body = reader.nextChunk(&type, &length)) {
        check(body >= start && body + length <= end);
    }
}

void decryptArbitrary(Fixture& fixture, const uint8_t* data, uint32_t size)
{
    std::vector<uint8_t> out(size + 16);
    uint32_t length = 0;
    BasicCryptoKey* keys[] = {nullptr, fixture.responderKey, fixture.initiatorKey};
    for (BasicCryptoKey* key : keys) {
        if (fixture.initiator->decryptPacket(key, data, size, out.data(), &length)) {
            check(length <= size);
            if (fixture.reader->takeReceived(out.data(), length))
                walk(*fixture.reader);
        }
    }
}

void roundTrip(Fixture& fixture, const uint8_t* data, uint32_t size)
{
    PacketBuffer& packet = *fixture.packet;
    packet.beginPacket(PacketBuffer::kPacketSize, size & 1);
    // The input becomes chunks of at most 255 bytes, each with the next type byte.
    uint32_t at = 0;
    while (at < size) {
        const uint32_t body = data[at] < size - at - 1 ? data[at] : size - at - 1;
        if (!packet.beginChunk(data[at]) || !packet.appendToChunk(data + at + 1, body))
            break;
        at += 1 + body;
    }
    const std::vector<uint8_t> chunks(packet.chunks(), packet.chunks() + packet.length());
    BasicCryptoKey* key = (size & 2) ? fixture.initiatorKey : nullptr;
    if (!packet.finishPacket(key, 0x01020304u * (size & 0xff), 4 * size))
        return;
    check(readScrambledSessionId(packet.datagram(), packet.datagramLength()) == 0x01020304u * (size & 0xff));
    std::vector<uint8_t> plain(packet.datagramLength());
    uint32_t length = 0;
    BasicCryptoAdapter* receiver = key ? fixture.responder : fixture.initiator;
    check(receiver->decryptPacket(key ? fixture.responderKey : nullptr, packet.datagram() + 4,
                                  packet.datagramLength() - 4, plain.data(), &length));
    check(fixture.reader->takeReceived(plain.data(), length));
    check(fixture.reader->length() >= chunks.size());
    check(chunks.empty() || std::memcmp(fixture.reader->chunks(), chunks.data(), chunks.size()) == 0);
    for (uint32_t i = uint32_t(chunks.size()); i < fixture.reader->length(); ++i)
        check(fixture.reader->chunks()[i] == 0xff);
    walk(*fixture.reader);
}

} // namespace

// The keys' replay windows keep their ranges in lists whose slots live in the size-class
// allocator's pages, which the leak checker does not scan: the ranges the static fixture
// still holds at exit would read as leaked.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size > 6000)
        return 0;
    static const uint8_t none = 0;
    const uint8_t* bytes = size ? data : &none;
    decryptArbitrary(fixture, bytes, uint32_t(size));
    roundTrip(fixture, bytes, uint32_t(size));
    return 0;
}
