#include "net/rtmfp/groups/MembershipHello.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include <cstring>
#include <vector>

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

bool appendMembershipHello(const uint8_t* groupId, uint32_t groupIdLength, const uint8_t* authorization,
                           uint32_t authorizationLength, const uint8_t* peerIdentity,
                           uint32_t peerIdentityLength, RTMFPUtil::Data* out)
{
    if (!out || !groupId)
        return false;
    const uint32_t before = out->length();
    const uint8_t type = kMembershipHelloType;
    bool ok = out->append(&type, 1)
        && RTMFPUtil::appendOption(kHelloOptionGroupId, groupId, groupIdLength, out);
    if (ok && authorization)
        ok = RTMFPUtil::appendOption(kHelloOptionAuthorization, authorization, authorizationLength, out);
    if (ok && peerIdentity)
        ok = RTMFPUtil::appendOption(kHelloOptionPeerIdentity, peerIdentity, peerIdentityLength, out);
    if (!ok)
        out->setLength(before);
    return ok;
}

namespace {

// The digest under `authKey` of the nonce the copier gives, at the length it first
// reports.
template<typename CopyNonce>
bool digestNonce(ICryptoAdapter* crypto, const BasicCryptoKey* sessionKey, const RTMFPUtil::Data* authKey,
                 CopyNonce copyNonce, std::vector<uint8_t>* digest)
{
    if (!crypto || !sessionKey || !authKey)
        return false;
    const uint32_t nonceLength = copyNonce(nullptr, 0);
    if (nonceLength == 0)
        return false;
    std::vector<uint8_t> nonce(nonceLength);
    if (copyNonce(nonce.data(), nonceLength) != nonceLength)
        return false;
    digest->assign(crypto->hashLength(), 0);
    if (digest->empty())
        return false;
    return crypto->hmac(authKey->bytes(), authKey->length(), nonce.data(), nonceLength, digest->data());
}

} // namespace

bool membershipAuthorization(ICryptoAdapter* crypto, const BasicCryptoKey* sessionKey,
                             const RTMFPUtil::Data* authKey, RTMFPUtil::Data* out)
{
    std::vector<uint8_t> digest;
    const auto copyFar = [&](uint8_t* buffer, uint32_t capacity) {
        return crypto->copyFarNonce(buffer, capacity, sessionKey);
    };
    if (!out || !digestNonce(crypto, sessionKey, authKey, copyFar, &digest))
        return false;
    return (out->length() == 0 || out->setLength(0)) && out->append(digest.data(), uint32_t(digest.size()));
}

bool checkMembershipAuthorization(ICryptoAdapter* crypto, const BasicCryptoKey* sessionKey,
                                  const RTMFPUtil::Data* authKey, const uint8_t* value, uint32_t length)
{
    if (!authKey)
        return true;
    std::vector<uint8_t> digest;
    const auto copyNear = [&](uint8_t* buffer, uint32_t capacity) {
        return crypto->copyNearNonce(buffer, capacity, sessionKey);
    };
    if (!digestNonce(crypto, sessionKey, authKey, copyNear, &digest))
        return false;
    return value && length == digest.size() && std::memcmp(value, digest.data(), length) == 0;
}

} // namespace RTMFP
