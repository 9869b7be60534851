#include "net/rtmfp/groups/GroupSpecifier.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/VLU.h"

#include <algorithm>
#include <cstring>

namespace RTMFP {

namespace {

constexpr size_t kDigestLength = 32;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool decodeSpecifier(const char* text, std::vector<uint8_t>* bytes)
{
    if (!text || text[0] != 'G' || text[1] != ':')
        return false;
    const char* digits = text + 2;
    const size_t count = std::strlen(digits);
    if (count % 2)
        return false;
    bytes->resize(count / 2);
    for (size_t i = 0; i < count; i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return false;
        (*bytes)[i / 2] = uint8_t(high << 4 | low);
    }
    return true;
}

// One option of the list: its type and value, or the marker.
struct SpecifierOptionView {
    bool marker = false;
    uint64_t type = 0;
    const uint8_t* value = nullptr;
    size_t valueLength = 0;
};

// Reads the option at `at`, moving past it; false for an unreadable or overrunning
// length or a type that does not fit inside its option.
bool nextOption(const uint8_t*& at, const uint8_t* end, SpecifierOptionView* option)
{
    uint32_t length = 0;
    const size_t lengthSize = RTMFPUtil::readLength(at, &length, end);
    if (!lengthSize)
        return false;
    at += lengthSize;
    const uint8_t* optionEnd = at + length;
    *option = SpecifierOptionView();
    if (length == 0) {
        option->marker = true;
        return true;
    }
    const size_t typeSize = RTMFPUtil::readVLU(at, &option->type, optionEnd);
    if (!typeSize)
        return false;
    option->value = at + typeSize;
    option->valueLength = size_t(optionEnd - option->value);
    at = optionEnd;
    return true;
}

std::vector<uint8_t> valueOf(const SpecifierOptionView& option)
{
    return std::vector<uint8_t>(option.value, option.value + option.valueLength);
}

bool readDigest(const SpecifierOptionView& option, SpecifierDigest* digest)
{
    if (option.valueLength < kDigestLength)
        return false;
    const size_t saltLength = option.valueLength - kDigestLength;
    digest->present = true;
    digest->salt.assign(option.value, option.value + saltLength);
    std::memcpy(digest->digest, option.value + saltLength, kDigestLength);
    return true;
}

bool readVersion(const SpecifierOptionView& option)
{
    uint64_t version = 0;
    if (!RTMFPUtil::readVLU(option.value, &version, option.value + option.valueLength))
        return false;
    return version <= 1;
}

// Applies one option; `naming` says whether it lies before the marker. False rejects.
bool applyOption(const SpecifierOptionView& option, bool naming, GroupSpecifierReading* out)
{
    if (option.type > uint64_t(SpecifierOption::Version))
        return true;
    switch (SpecifierOption(option.type)) {
    case SpecifierOption::MulticastAddress:
        out->multicastAddresses.push_back(valueOf(option));
        return true;
    case SpecifierOption::BootstrapPeer:
        out->bootstrapPeers.push_back(valueOf(option));
        return true;
    case SpecifierOption::PublishAuthorization:
        out->publishAuthorization = { true, valueOf(option) };
        return true;
    case SpecifierOption::PostingAuthorization:
        out->postingAuthorization = { true, valueOf(option) };
        return true;
    case SpecifierOption::Version:
        return readVersion(option);
    default:
        break;
    }
    if (!naming)
        return true;
    switch (SpecifierOption(option.type)) {
    case SpecifierOption::Routing:
        out->routing = true;
        return true;
    case SpecifierOption::Multicast:
        out->multicast = true;
        return true;
    case SpecifierOption::ObjectReplication:
        out->objectReplication = true;
        return true;
    case SpecifierOption::Posting:
        out->posting = true;
        return true;
    case SpecifierOption::PublishDigest:
        return readDigest(option, &out->publishDigest);
    case SpecifierOption::PostingDigest:
        return readDigest(option, &out->postingDigest);
    case SpecifierOption::ServerChannel:
        out->serverChannel = true;
        return true;
    case SpecifierOption::PeerToPeerDisabled:
        out->peerToPeerDisabled = true;
        return true;
    case SpecifierOption::MulticastMemberUpdates:
        out->multicastMemberUpdates = true;
        return true;
    case SpecifierOption::StreamName:
        out->streamNames.push_back(valueOf(option));
        return true;
    default:
        return true;
    }
}

} // namespace

int checkGroupSpecifier(const char* text)
{
    std::vector<uint8_t> bytes;
    if (!decodeSpecifier(text, &bytes))
        return 0;
    bool peerToPeerDisabled = false;
    const uint8_t* at = bytes.data();
    const uint8_t* end = at + bytes.size();
    SpecifierOptionView option;
    while (at < end) {
        if (!nextOption(at, end, &option))
            return 0;
        if (option.marker)
            break;
        if (option.type == uint64_t(SpecifierOption::PeerToPeerDisabled))
            peerToPeerDisabled = true;
    }
    return peerToPeerDisabled ? 2 : 1;
}

bool readGroupSpecifier(const char* text, GroupSpecifierReading* out)
{
    *out = GroupSpecifierReading();
    std::vector<uint8_t> bytes;
    if (!decodeSpecifier(text, &bytes))
        return false;
    const uint8_t* begin = bytes.data();
    const uint8_t* at = begin;
    const uint8_t* end = begin + bytes.size();
    bool naming = true;
    out->prefixLength = 2 + 2 * bytes.size();
    SpecifierOptionView option;
    while (at < end) {
        const uint8_t* start = at;
        if (!nextOption(at, end, &option))
            return false;
        if (option.marker) {
            if (naming)
                out->prefixLength = 2 + 2 * size_t(start - begin);
            naming = false;
            continue;
        }
        if (!applyOption(option, naming, out))
            return false;
    }
    // Byte order, compared by hand: g++ 12 at -O3 misreads the bound of the memcmp
    // that the standard comparison of two byte vectors inlines.
    std::sort(out->bootstrapPeers.begin(), out->bootstrapPeers.end(), [](const auto& a, const auto& b) {
        const size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i) {
            if (a[i] != b[i])
                return a[i] < b[i];
        }
        return a.size() < b.size();
    });
    out->bootstrapPeers.erase(std::unique(out->bootstrapPeers.begin(), out->bootstrapPeers.end()),
                              out->bootstrapPeers.end());
    return true;
}

bool authorizeRight(bool flag, const SpecifierDigest& digest, const SpecifierAuthorization& authorization)
{
    if (!flag)
        return false;
    if (!digest.present)
        return true;
    if (!authorization.present)
        return false;
    std::vector<uint8_t> salted = digest.salt;
    salted.insert(salted.end(), authorization.password.begin(), authorization.password.end());
    uint8_t computed[kDigestLength];
    if (!RTMFPUtil::sha256(salted.data(), uint32_t(salted.size()), computed))
        return false;
    return std::memcmp(computed, digest.digest, kDigestLength) == 0;
}

namespace {

std::string lowercaseHex(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace

std::string specifierGroupId(const char* text, size_t prefixLength, ICryptoAdapter* crypto)
{
    if (!text || !crypto || crypto->hashLength() != kDigestLength || std::strlen(text) < prefixLength)
        return std::string();
    uint8_t digest[kDigestLength];
    if (!crypto->hash(text, uint32_t(prefixLength), digest))
        return std::string();
    return lowercaseHex(digest, kDigestLength);
}

std::string specifierGroupText(const char* text, const GroupSpecifierReading& reading, ICryptoAdapter* crypto)
{
    if (!text || std::strlen(text) < reading.prefixLength)
        return std::string();
    std::string groupText(text, reading.prefixLength);
    if (reading.peerToPeerDisabled) {
        uint8_t random[32];
        if (!crypto || !crypto->randomBytes(random, sizeof random))
            return std::string();
        groupText += lowercaseHex(random, sizeof random);
    }
    return groupText;
}

} // namespace RTMFP
