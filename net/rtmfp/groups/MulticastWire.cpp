#include "net/rtmfp/groups/MulticastWire.h"

#include "net/rtmfp/util/VLU.h"

namespace RTMFP {

using RTMFPUtil::BitVector;
using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;

namespace {

enum MetadataOption : uint64_t {
    kOptionNative = 0,
    kOptionKey = 1,
    kOptionPushes = 2,
    kOptionWindow = 3,
    kOptionIdle = 4,
    kOptionAvailabilityPeriod = 5,
    kOptionAvailabilityToAll = 6,
    kOptionFetchPeriod = 7,
    // What the publisher described the stream with: the name its members play it by.
    kOptionDescription = 8,
};

bool appendPeriod(uint64_t type, uint32_t value, Data* out)
{
    uint8_t bytes[RTMFPUtil::kMaxVLUSize];
    const size_t length = RTMFPUtil::writeVLU(value, bytes);
    return RTMFPUtil::appendOption(type, bytes, uint32_t(length), out);
}

} // namespace

std::vector<uint32_t> fragmentSizes(uint32_t length)
{
    const uint32_t count = length == 0 ? 1 : (length + kMaxFragmentPayload - 1) / kMaxFragmentPayload;
    const uint32_t base = length / count;
    const uint32_t rest = length % count;
    std::vector<uint32_t> sizes;
    uint32_t left = length;
    uint32_t sum = 0;
    while (sizes.size() < count) {
        if (left <= kMaxFragmentPayload) {
            sizes.push_back(left);
            break;
        }
        uint32_t size = base;
        sum += rest;
        if (sum > count) {
            ++size;
            sum -= count;
        }
        sizes.push_back(size);
        left -= size;
    }
    return sizes;
}

bool appendFragmentMessage(uint8_t flags, uint64_t seq, uint32_t following, const uint8_t* payload,
                           uint32_t length, Data* out)
{
    flags = following ? uint8_t(flags | kFragmentFollowing) : uint8_t(flags & ~kFragmentFollowing);
    if (!out->append(&flags, 1) || !RTMFPUtil::appendVLU(seq, out))
        return false;
    if (following && !RTMFPUtil::appendVLU(following, out))
        return false;
    return length == 0 || out->append(payload, length);
}

bool readFragmentMessage(const uint8_t* bytes, uint32_t length, FragmentMessage* out)
{
    if (!bytes || length == 0)
        return false;
    const uint8_t* at = bytes + 1;
    const uint8_t* end = bytes + length;
    out->flags = bytes[0];
    size_t read = RTMFPUtil::readVLU(at, &out->seq, end);
    if (!read)
        return false;
    at += read;
    out->following = 0;
    if (out->flags & kFragmentFollowing) {
        read = RTMFPUtil::readVLU32(at, &out->following, end);
        if (!read)
            return false;
        at += read;
    }
    out->payload = at;
    out->payloadLength = uint32_t(end - at);
    return true;
}

bool appendAvailability(const IndexSet& held, uint64_t peerWindowStart, Data* out)
{
    const uint8_t type = kStreamAvailability;
    if (!out->append(&type, 1))
        return false;
    IndexSet left;
    left.addIndexSet(&held);
    left.removeRange(0, peerWindowStart);
    if (left.isEmpty())
        return true;
    const uint64_t highest = left.lastIndex();
    if (!RTMFPUtil::appendVLU(highest, out))
        return false;
    left.removeIndex(highest);
    const uint64_t below = highest - 1;
    if (below > kMaxAvailabilityBits)
        left.removeRange(0, below - kMaxAvailabilityBits);
    if (left.isEmpty())
        return true;
    const uint32_t bits = uint32_t(below + 1 - left.firstIndex());
    BitVector map(bits);
    struct Fill {
        BitVector* map;
        uint64_t below;
    } fill{&map, below};
    left.forEachIndex(
        [](uint64_t index, void* user) {
            auto* f = static_cast<Fill*>(user);
            f->map->setBit(uint32_t(f->below - index), true);
            return true;
        },
        &fill);
    return out->append(map.bytes(), map.byteCount());
}

bool readAvailability(const uint8_t* body, uint32_t length, IndexSet* out)
{
    out->removeAll();
    uint64_t highest = 0;
    const size_t read = RTMFPUtil::readVLU(body, &highest, body ? body + length : nullptr);
    if (!read || highest == 0)
        return false;
    out->addIndex(highest);
    const uint8_t* bits = body + read;
    uint64_t bitCount = uint64_t(length - read) * 8;
    if (bitCount > highest - 1)
        bitCount = highest - 1;
    for (uint64_t k = 0; k < bitCount; ++k)
        if (bits[k / 8] >> (k % 8) & 1)
            out->addIndex(highest - 1 - k);
    return true;
}

bool wantsPush(uint64_t seq, uint64_t peerWindowStart, const IndexSet& peerHeld, const BitVector& pushMask)
{
    if (seq < peerWindowStart || peerHeld.containsIndex(seq) || pushMask.bitCount() == 0)
        return false;
    return pushMask.bit(uint32_t(seq % pushMask.bitCount()));
}

bool appendStreamMetadata(const uint8_t* key, uint32_t keyLength, const StreamSettings& settings,
                          const Data* native, Data* out, const Data* description)
{
    const uint8_t type = kStreamMetadata;
    bool ok = out->append(&type, 1);
    if (ok && native)
        ok = RTMFPUtil::appendOption(kOptionNative, native->bytes(), native->length(), out);
    ok = ok && RTMFPUtil::appendOption(kOptionKey, key, keyLength, out);
    if (ok && settings.pushLimit)
        ok = RTMFPUtil::appendOption(kOptionPushes, nullptr, 0, out);
    if (ok && settings.availabilityToAll)
        ok = RTMFPUtil::appendOption(kOptionAvailabilityToAll, nullptr, 0, out);
    ok = ok && appendPeriod(kOptionWindow, settings.windowMs, out) && appendPeriod(kOptionIdle, settings.idleMs, out)
        && appendPeriod(kOptionAvailabilityPeriod, settings.availabilityPeriodMs, out)
        && appendPeriod(kOptionFetchPeriod, settings.fetchPeriodMs, out);
    if (ok && description)
        ok = RTMFPUtil::appendOption(kOptionDescription, description->bytes(), description->length(), out);
    return ok;
}

bool readStreamMetadata(const uint8_t* bytes, uint32_t length, StreamMetadata* out)
{
    if (!bytes || length == 0 || bytes[0] != kStreamMetadata)
        return false;
    const uint8_t* at = bytes + 1;
    const uint8_t* end = bytes + length;
    while (at < end) {
        uint32_t optionLength = 0;
        const size_t lengthSize = RTMFPUtil::readLength(at, &optionLength, end);
        if (!lengthSize)
            return false;
        at += lengthSize;
        if (optionLength == 0)
            break;
        const uint8_t* optionEnd = at + optionLength;
        uint64_t type = 0;
        const size_t typeSize = RTMFPUtil::readVLU(at, &type, optionEnd);
        if (!typeSize)
            return false;
        const uint8_t* value = at + typeSize;
        const uint32_t valueLength = uint32_t(optionEnd - value);
        uint32_t period = 0;
        const bool isPeriod = type == kOptionWindow || type == kOptionIdle || type == kOptionAvailabilityPeriod
            || type == kOptionFetchPeriod;
        if (isPeriod && !RTMFPUtil::readVLU32(value, &period, optionEnd))
            return false;
        switch (type) {
        case kOptionNative:
            out->hasNative = true;
            out->native = value;
            out->nativeLength = valueLength;
            break;
        case kOptionKey:
            if (out->key)
                return false;
            out->key = value;
            out->keyLength = valueLength;
            break;
        case kOptionPushes:
            out->settings.pushLimit = 4;
            break;
        case kOptionWindow:
            out->settings.setWindow(period);
            break;
        case kOptionIdle:
            out->settings.idleMs = period > StreamSettings::kMaxIdleMs ? StreamSettings::kMaxIdleMs : period;
            break;
        case kOptionAvailabilityPeriod:
            out->settings.availabilityPeriodMs = period;
            break;
        case kOptionAvailabilityToAll:
            out->settings.availabilityToAll = true;
            break;
        case kOptionFetchPeriod:
            out->settings.fetchPeriodMs = period;
            break;
        case kOptionDescription:
            if (out->description)
                return false;
            out->description = value;
            out->descriptionLength = valueLength;
            break;
        default:
            break;
        }
        at = optionEnd;
    }
    return true;
}

} // namespace RTMFP
