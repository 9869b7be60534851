// Datagrams from the TURN server's address into a started client. The first byte of an
// input steers it: bit 0 gives the message the magic cookie and the transaction ID of
// the request the client sent last (so answers reach the attribute walk and the success
// handling), bit 1 sets the length field to the attributes that follow, bit 2 moves the
// clock 5000 ms first (the next request goes out), bit 3 starts the client again. What
// the client hands over lies inside the input, and a relayed address is IPv4 or IPv6.
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/TURNClient.h"

#include "memory/GCHeap.h"
#include "platform/Socket.h"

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

class ClockPlatform : public IPlatformAdapter {
public:
    uint32_t getCurrentTime() override { return now; }
    void postWork(int, RTMFPUtil::Object*, uintptr_t) override {}
    void requestInterfaceService(int) override {}
    bool sendPacket(const uint8_t*, uint32_t, const void*, uint32_t, int) override { return true; }
    void onShutdownComplete() override {}
    uint32_t now = 1000;
};

class Fixture : public ITURNClientAdapter {
public:
    Fixture()
    {
        Gelmo::GCHeap::create({});
        platform = new ClockPlatform;
        crypto = new BasicCryptoAdapter(false, nullptr, nullptr);
        instance = new Instance(platform, &api, crypto, &metadata);
        client = new SimpleTURNClient(instance, this, nullptr);
        server.setFamily(platform::kFamilyIpv4, false);
        const uint8_t bytes[4] = {127, 0, 0, 1};
        std::memcpy(server.addressBytes(), bytes, 4);
        server.setPort(3478);
        client->setSoftware("fuzz");
        restart();
    }

    void restart()
    {
        check(client->start(server.sockaddr(), platform::kFamilyIpv4));
        instance->doTimers();
    }

    void onReceive(SimpleTURNClient*, void*, const uint8_t* bytes, uint32_t length, const void* from, uint32_t fromLength,
                   int) override
    {
        check(bytes >= input && bytes + length <= input + inputSize);
        RTMFPUtil::Sockaddr sender;
        check(sender.setFromSockaddr(from));
        check(fromLength == sender.addressLength());
    }
    void sendToServer(SimpleTURNClient*, void*, const uint8_t* bytes, uint32_t length, const void* to, uint32_t) override
    {
        check(length >= turn::kHeaderSize && length % 4 == 0 && turn::looksLikeStun(bytes, length));
        RTMFPUtil::Sockaddr destination;
        check(destination.setFromSockaddr(to) && destination.isEqual(&server));
        if (bytes[0] == 0x00 && (bytes[1] == 0x03 || bytes[1] == 0x04))
            std::memcpy(lastId, bytes + 8, 12);
    }

    ClockPlatform* platform;
    BasicCryptoAdapter* crypto;
    IAPIAdapter api;
    DataMetadataAdapter metadata;
    Instance* instance;
    SimpleTURNClient* client;
    RTMFPUtil::Sockaddr server;
    uint8_t lastId[12] = {};
    const uint8_t* input = nullptr;
    size_t inputSize = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size == 0 || size > 70000)
        return 0;
    const uint8_t steer = data[0];
    std::vector<uint8_t> datagram(data + 1, data + size);
    if (steer & 0x08)
        fixture.restart();
    if (steer & 0x04) {
        fixture.platform->now += 5000;
        fixture.instance->doTimers();
    }
    if ((steer & 0x01) && datagram.size() >= turn::kHeaderSize) {
        datagram[0] &= 0x01;
        const uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
        std::memcpy(&datagram[4], cookie, 4);
        std::memcpy(&datagram[8], fixture.lastId, 12);
    }
    if ((steer & 0x02) && datagram.size() >= turn::kHeaderSize) {
        const size_t attributes = (datagram.size() - turn::kHeaderSize) & ~size_t(3);
        datagram[2] = uint8_t(attributes >> 8);
        datagram[3] = uint8_t(attributes);
    }
    fixture.input = datagram.data();
    fixture.inputSize = datagram.size();
    fixture.client->onServerDatagram(datagram.data(), uint32_t(datagram.size()), fixture.server.sockaddr(),
                                     uint32_t(fixture.server.addressLength()), 3);
    uint8_t relayed[64];
    size_t length = sizeof relayed;
    if (fixture.client->relayedAddress(relayed, &length)) {
        check(fixture.client->isAllocated());
        RTMFPUtil::Sockaddr address;
        check(address.setFromSockaddr(relayed) && address.addressLength() == length);
        const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        check(fixture.client->sendIndication(payload, sizeof payload, &address));
    }
    fixture.input = nullptr;
    fixture.inputSize = 0;
    return 0;
}
