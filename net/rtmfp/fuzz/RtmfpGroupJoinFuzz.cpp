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
// multicast plaintext, raw as a datagram, and as a message of its server channel.
#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/groups/GroupSpecifier.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/VelloGroups.h"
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
        RTMFP::test::GroupMember& other = net.add(4, nullptr, nullptr);
        standingController = new VelloGroupsController(other.node->instance, &platform, nullptr);
        // Routing, multicast and member updates; 239.1.1.1 port 5000 after the marker.
        standing = standingController->joinGroup("G:01000101011b00070aef0101011388", nullptr, &adapter);
        check(standing && standing->manager()->multicastInterfaceCount() == 1);
    }
    ICryptoAdapter* crypto() { return member->node->instance->cryptoAdapter(); }

    RTMFP::test::GroupNet net{0, 0};
    RTMFP::test::GroupMember* member = nullptr;
    VelloGroupsController* controller = nullptr;
    IVelloGroupAdapter adapter;
    QuietPlatform platform;
    VelloGroupsController* standingController = nullptr;
    VelloGroup* standing = nullptr;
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
