// The groups layer's readers over arbitrary bytes: the membership hello (what is
// accepted points inside the message, and written back as a hello of its three options
// reads as the same values).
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool heap = (Gelmo::GCHeap::create({}), true);
    (void)heap;
    checkHello(data, size);
    return 0;
}
