#include "net/rtmfp/groups/MembershipHello.h"

#include "net/rtmfp/util/VLU.h"

namespace RTMFP {

bool parseMembershipHello(const uint8_t* bytes, size_t length, MembershipHello* out)
{
    if (!bytes || !out || length < 2 || bytes[0] != kMembershipHelloType)
        return false;
    *out = MembershipHello{};
    const uint8_t* const end = bytes + length;
    const uint8_t* cursor = bytes + 1;
    while (cursor < end) {
        uint64_t optionLength = 0;
        const size_t lengthSize = RTMFPUtil::readVLU(cursor, &optionLength, end);
        if (!lengthSize)
            return false;
        cursor += lengthSize;
        if (optionLength == 0)
            break;
        if (optionLength > uint64_t(end - cursor))
            return false;
        const uint8_t* const optionEnd = cursor + optionLength;
        uint64_t type = 0;
        const size_t typeSize = RTMFPUtil::readVLU(cursor, &type, optionEnd);
        if (!typeSize)
            return false;
        const uint8_t* const value = cursor + typeSize;
        const auto valueLength = uint32_t(optionEnd - value);
        switch (type) {
        case kHelloOptionGroupId:
            out->groupId = value;
            out->groupIdLength = valueLength;
            break;
        case kHelloOptionAuthorization:
            out->authorization = value;
            out->authorizationLength = valueLength;
            break;
        case kHelloOptionPeerIdentity:
            out->peerIdentity = value;
            out->peerIdentityLength = valueLength;
            break;
        default:
            break;
        }
        cursor = optionEnd;
    }
    // A value pointer is never null once its option was read, even for an empty value.
    return out->groupId != nullptr;
}

} // namespace RTMFP
