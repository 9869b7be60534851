// Group specifier texts from arbitrary bytes, taken as they are and as the digits of an
// option list after "G:": the joiners' check and the join's walk must agree (a text the
// walk accepts passes the check, a peer-to-peer-disabled one as 2 exactly when the walk
// saw the option), the naming characters lie inside the text and end on a whole byte,
// the bootstrap peers come ordered without repeats, and the group id and group text of
// an accepted text are formed from those characters. Each text then goes to a live
// endpoint's groups controller (on a UDP socket on 127.0.0.1): it joins exactly when the
// walk accepts it and its IP multicast addresses read, its handle's rights are the
// walk's, and leaving closes the group.
// The same bytes go to a standing group of another endpoint (IP multicast member updates
// on, an address registered with a scripted platform): sealed with its keys as an IP
// multicast plaintext, raw as a datagram, and as a message of its server channel; and
// as fill-in messages (raw, and as a fragment and a holding) to the fill-in state that a
// server endpoint of ours set up over that group's server channel.
#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/Fillin.h"
#include "net/rtmfp/groups/GroupSpecifier.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/groups/VelloStreams.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/util/VLU.h"

#include "memory/GCHeap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace RTMFP;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A receive stream that takes every other fragment and says where to go on.
class FuzzStream : public VelloStream {
public:
    const std::string* name() const override { return &m_name; }
    VelloStreamSettings settings() const override { return m_settings; }
    void setSettings(const VelloStreamSettings& settings) override { m_settings = settings; }
    void counters(VelloStreamCounters* out) const override { *out = VelloStreamCounters(); }
    void setIdleTimeout(uint32_t) override {}
    void setIdleKeepalive(uint32_t, bool) override {}
    bool start() override { return true; }
    void close() override {}
    bool write(const uint8_t*, uint32_t) override { return true; }
    int fragmentIntake(const uint8_t* bytes, uint32_t length, uint64_t* next) override
    {
        *next = length;
        return length % 2;
    }
    void announceAvailable(uint64_t) override {}
    void setFillinDelay(uint32_t) override {}

private:
    std::string m_name = "s";
    VelloStreamSettings m_settings;
};

struct FuzzSource : IVelloStreamSource {
    VelloStream* openReceiveStream(const std::string& name) override
    {
        if (name != "s")
            return nullptr;
        if (!reported && manager) {
            reported = true;
            manager->onStreamPublished(stream);
        }
        return stream;
    }
    VelloStream* findReceiveStream(const std::string& name) override { return name == "s" ? stream : nullptr; }
    VelloStream* publishStream(const std::string&) override { return nullptr; }
    FuzzStream* stream = new FuzzStream();
    VelloGroupManager* manager = nullptr;
    bool reported = false;
};

// The server's side: accepts every flow and keeps the member's server channel.
struct ServerSide : IAPIAdapter {
    void onRecvFlowOpened(RecvFlow* flow) override { flow->accept(1 << 20, nullptr, RecvFlow::kOrdered); }
    void onRecvFlowMessage(RecvFlow* flow, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) override
    {
        if (length && bytes[0] == 0x01 && !channel) {
            flow->retain();
            channel = flow;
        }
    }
    RecvFlow* channel = nullptr;
};

// Sockets that open and sends that go nowhere.
struct QuietPlatform : IVelloGroupsControllerAdapter {
    int openMulticastSocket(VelloGroupsController*, void*, const RTMFPUtil::Sockaddr*, const RTMFPUtil::Sockaddr*,
                            int index) override
    {
        return index;
    }
};

struct Bench {
    Bench()
    {
        member = &net.add(3, nullptr, nullptr);
        controller = new VelloGroupsController(member->node->instance);
        auto* recorder = new RTMFP::test::FlowRecorder();
        RTMFP::test::GroupMember& other = net.add(4, nullptr, nullptr, recorder);
        standingController = new VelloGroupsController(other.node->instance, &platform, nullptr);
        // Routing, multicast and member updates; 239.1.1.1 port 5000 after the marker.
        standing = standingController->joinGroup("G:01000101011b00070aef0101011388", nullptr, &adapter);
        check(standing && standing->manager()->multicastInterfaceCount() == 1);
        setUpFillin(other, recorder);
    }
    // A server endpoint opens the member's connection stream; a multicast group with the
    // server channel joins; the server answers with a kind-4 flow naming stream "s".
    void setUpFillin(RTMFP::test::GroupMember& other, RTMFP::test::FlowRecorder* recorder)
    {
        auto* side = new ServerSide();
        RTMFP::test::GroupMember& server = net.add(5, nullptr, nullptr, side, new RTMFP::test::HandMetadata());
        RTMFPUtil::Sockaddr address;
        other.node->address(address);
        const RTMFPUtil::Sockaddr* list[1] = {&address};
        auto* record = new RTMPMetadata(0, 3);
        SendFlow* const stream = server.node->instance->openFlowToPeer(list, 1, 0, other.peerId.data(),
                                                                       uint32_t(other.peerId.size()), record, 65536,
                                                                       3, nullptr);
        record->release();
        check(stream != nullptr);
        net.loop.runFor(1000);
        stream->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        net.loop.runFor(1000);
        check(!recorder->received.empty());
        standingController->setServerFlow(recorder->received.front());
        fillinHandle = standingController->joinGroup("G:0101010c", nullptr, &adapter);
        check(fillinHandle != nullptr);
        VelloGroupManager* const manager = fillinHandle->manager();
        source.manager = manager;
        manager->setStreamSource(&source);
        net.loop.runFor(1000);
        check(side->channel != nullptr);
        RTMFPUtil::Object* metadata = nullptr;
        IMetadataAdapter* const adapterOfServer = server.node->instance->metadataAdapter();
        check(adapterOfServer->makeGroupValueMetadata(kVelloFlowFillin, &metadata));
        SendFlow* const back = server.node->instance->openReturnFlow(side->channel, metadata, 65536, 3, nullptr);
        adapterOfServer->releaseMetadata(metadata);
        check(back && back->setReturnAssociation(side->channel));
        back->write(reinterpret_cast<const uint8_t*>("s"), 1, nullptr);
        net.loop.runFor(1000);
        fillin = manager->fillinState(source.stream);
        check(fillin != nullptr);
    }
    ICryptoAdapter* crypto() { return member->node->instance->cryptoAdapter(); }

    RTMFP::test::GroupNet net{0, 0};
    RTMFP::test::GroupMember* member = nullptr;
    VelloGroupsController* controller = nullptr;
    IVelloGroupAdapter adapter;
    QuietPlatform platform;
    VelloGroupsController* standingController = nullptr;
    VelloGroup* standing = nullptr;
    FuzzSource source;
    VelloGroup* fillinHandle = nullptr;
    FillinState* fillin = nullptr;
};

Bench* bench()
{
    static const bool heap = (Gelmo::GCHeap::create({}), true);
    (void)heap;
    static Bench* made = new Bench();
    return made;
}

void feedStandingGroup(const uint8_t* input, size_t size)
{
    Bench* const b = bench();
    VelloGroupManager* const manager = b->standing->manager();
    check(!manager->isClosed());
    RTMFPUtil::Sockaddr from;
    vello::test::RtmfpLoopback::loopbackAddress(from, 40000);
    std::vector<uint8_t> datagram;
    const uint32_t length = uint32_t(std::min<size_t>(size, 9000));
    if (manager->sealDatagram(input, length, &datagram)) {
        check(datagram.size() >= 8 && (datagram.size() - 8) % 16 == 0 && datagram.size() <= 8192);
        manager->receiveDatagram(datagram.data(), uint32_t(datagram.size()), &from);
    } else {
        check(length > 8192 - 8);
    }
    manager->receiveDatagram(input, length, &from);
    manager->onServerMessage(input, length);
    check(!manager->isClosed() && manager->multicastInterfaceCount() == 1);

    // Fill-in messages, raw and steered to a fragment and a holding.
    FillinState* const fillin = b->fillin;
    const uint64_t fragmentsBefore = fillin->fillinFragments();
    fillin->onMessage(input, length);
    std::vector<uint8_t> steered(size_t(length) + 1);
    if (length)
        std::memcpy(steered.data() + 1, input, length);
    for (uint8_t type : {uint8_t(0x20), uint8_t(0x22)}) {
        steered[0] = type;
        fillin->onMessage(steered.data(), uint32_t(steered.size()));
    }
    check(fillin->fillinFragments() >= fragmentsBefore);
    check(b->fillinHandle->manager()->fillinState(b->source.stream) == fillin);
    b->net.loop.runFor(2);
}

void joinText(const std::string& text, bool accepted, const GroupSpecifierReading& reading)
{
    Bench* const b = bench();
    VelloGroup* const handle = b->controller->joinGroup(text.c_str(), nullptr, &b->adapter);
    check((handle != nullptr) == accepted);
    if (!handle) {
        check(b->controller->managerCount() == 0);
        return;
    }
    check(handle->canPublish() == authorizeRight(reading.multicast, reading.publishDigest, reading.publishAuthorization));
    check(handle->canPost() == authorizeRight(reading.posting, reading.postingDigest, reading.postingAuthorization));
    check(handle->routing() == reading.routing && handle->objectReplication() == reading.objectReplication);
    Group* const group = handle->manager()->group();
    group->retain();
    handle->close();
    check(group->isClosed() && b->controller->managerCount() == 0);
    check(b->member->node->instance->groupsController()->groupCount() == 0);
    group->release();
    handle->release();
}

void readText(const std::string& text, ICryptoAdapter* crypto)
{
    const int kind = checkGroupSpecifier(text.c_str());
    check(kind >= 0 && kind <= 2);
    GroupSpecifierReading reading;
    const bool accepted = readGroupSpecifier(text.c_str(), &reading);
    // The join also needs every IP multicast address to read.
    bool addressesRead = true;
    for (const std::vector<uint8_t>& value : reading.multicastAddresses) {
        VGNativeMulticastInterface interface;
        addressesRead = interface.parseAddressOption(value.data(), uint32_t(value.size())) && addressesRead;
    }
    joinText(text, accepted && addressesRead, reading);
    if (!accepted)
        return;
    const size_t length = std::strlen(text.c_str());
    check(kind != 0);
    check((kind == 2) == reading.peerToPeerDisabled);
    check(reading.prefixLength >= 2 && reading.prefixLength <= length && reading.prefixLength % 2 == 0);
    check(std::is_sorted(reading.bootstrapPeers.begin(), reading.bootstrapPeers.end()));
    check(std::adjacent_find(reading.bootstrapPeers.begin(), reading.bootstrapPeers.end()) ==
          reading.bootstrapPeers.end());
    const std::string id = specifierGroupId(text.c_str(), reading.prefixLength, crypto);
    check(id.size() == 64 && id.find_first_not_of("0123456789abcdef") == std::string::npos);
    check(specifierGroupId(text.substr(0, reading.prefixLength).c_str(), reading.prefixLength, crypto) == id);
    const std::string groupText = specifierGroupText(text.c_str(), reading, crypto);
    check(groupText.compare(0, reading.prefixLength, text, 0, reading.prefixLength) == 0);
    check(groupText.size() == reading.prefixLength + (reading.peerToPeerDisabled ? 64 : 0));
    // A flag without a digest always grants; the digests are only compared.
    check(authorizeRight(true, SpecifierDigest(), reading.publishAuthorization));
    check(!authorizeRight(false, reading.publishDigest, reading.publishAuthorization));
    authorizeRight(true, reading.publishDigest, reading.publishAuthorization);
    authorizeRight(true, reading.postingDigest, reading.postingAuthorization);
}

} // namespace

// The standing group's flows keep their queued messages in lists whose slots live in the
// size-class allocator's pages, which the leak checker does not scan: a message that only
// such a list holds reads as leaked. The address checks stay on.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    ICryptoAdapter* const crypto = bench()->crypto();
    readText(std::string(reinterpret_cast<const char*>(input), size), crypto);
    static const char kDigits[] = "0123456789abcdef";
    std::string digits = "G:";
    for (size_t i = 0; i < size; ++i) {
        digits.push_back(kDigits[input[i] >> 4]);
        digits.push_back(kDigits[input[i] & 0x0F]);
    }
    readText(digits, crypto);
    feedStandingGroup(input, size);
    return 0;
}
