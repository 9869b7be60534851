// The groups layer's readers over arbitrary bytes: the membership hello (what is
// accepted points inside the message, and written back as a hello of its three options
// reads as the same values) and the member list (its header kept within the room given,
// records inside the message with at most eight usable addresses each).
#include "net/rtmfp/groups/MemberList.h"
#include "net/rtmfp/groups/MembershipHello.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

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

bool inside(const uint8_t* value, uint32_t length, const uint8_t* begin, size_t size)
{
    return !value || (value >= begin && value + length <= begin + size);
}

bool same(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength)
{
    if (!a || !b)
        return !a && !b;
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

void checkHello(const uint8_t* data, size_t size)
{
    MembershipHello hello;
    if (!parseMembershipHello(data, size, &hello))
        return;
    check(hello.groupId != nullptr);
    check(inside(hello.groupId, hello.groupIdLength, data, size));
    check(inside(hello.authorization, hello.authorizationLength, data, size));
    check(inside(hello.peerIdentity, hello.peerIdentityLength, data, size));

    RTMFPUtil::Data written;
    const uint8_t type = kMembershipHelloType;
    check(written.append(&type, 1));
    check(RTMFPUtil::appendOption(kHelloOptionGroupId, hello.groupId, hello.groupIdLength, &written));
    if (hello.authorization)
        check(RTMFPUtil::appendOption(kHelloOptionAuthorization, hello.authorization, hello.authorizationLength,
                                      &written));
    if (hello.peerIdentity)
        check(RTMFPUtil::appendOption(kHelloOptionPeerIdentity, hello.peerIdentity, hello.peerIdentityLength,
                                      &written));
    MembershipHello again;
    check(parseMembershipHello(written.bytes(), written.length(), &again));
    check(same(again.groupId, again.groupIdLength, hello.groupId, hello.groupIdLength));
    check(same(again.authorization, again.authorizationLength, hello.authorization, hello.authorizationLength));
    check(same(again.peerIdentity, again.peerIdentityLength, hello.peerIdentity, hello.peerIdentityLength));
}

void checkMemberList(const uint8_t* data, size_t size)
{
    // The member list's type byte in front, so most inputs reach the header.
    RTMFPUtil::Data message;
    const uint8_t type = kMemberListType;
    check(message.append(&type, 1));
    if (size)
        check(message.append(data, uint32_t(size)));
    const size_t room = size ? data[0] % 9 : 7;
    RTMFP::MemberListReader reader;
    RTMFP::MemberListHeader header;
    if (!reader.readHeader(message.bytes(), message.length(), room, &header))
        return;
    check(header.addressCount <= room);
    const uint8_t* const end = message.bytes() + message.length();
    RTMFP::MemberRecord member;
    size_t records = 0;
    while (reader.nextRecord(&member)) {
        check(++records <= message.length());
        check(member.peerIdentity >= message.bytes() && member.peerIdentity + member.peerIdentityLength <= end);
        check(member.addressCount <= kMemberListMaxAddresses);
        for (size_t i = 0; i < member.addressCount; ++i)
            check(isUsableMemberAddress(member.addresses[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool heap = (Gelmo::GCHeap::create({}), true);
    (void)heap;
    checkHello(data, size);
    checkMemberList(data, size);
    return 0;
}
