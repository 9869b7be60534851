// The peer-to-peer stack's readers of wire bytes over arbitrary input: the three VLU
// readers (which never read at or past the end, and agree with each other), the socket
// address decoder (an address it accepts encodes to bytes that decode to an equal one,
// and prints as the system prints it) and the RTMP metadata decoder with and without
// group kinds (a record it accepts encodes to bytes that decode to an equal record).
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/VLU.h"

#include "memory/GCHeap.h"
#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace RTMFPUtil;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Heap {
    Heap() { Gelmo::GCHeap::create({}); }
};

void readVLUs(const uint8_t* bytes, const uint8_t* end)
{
    uint64_t wide = 0;
    const size_t consumed = readVLU(bytes, &wide, end);
    check(consumed <= size_t(end - bytes));
    uint32_t narrow = 0;
    check(readVLU32(bytes, &narrow, end) == consumed);
    if (consumed) {
        check(narrow == (wide > UINT32_MAX ? UINT32_MAX : uint32_t(wide)));
        // Without saturation the value writes back in at most as many bytes.
        if (consumed <= kMaxVLUSize && wide != UINT64_MAX)
            check(writeVLU(wide, nullptr) <= consumed);
    }
    uint32_t length = 0;
    const size_t lengthSize = readLength(bytes, &length, end);
    if (lengthSize) {
        check(lengthSize == consumed);
        check(length <= size_t(end - bytes) - lengthSize);
    }
}

void decodeAddress(const uint8_t* bytes, const uint8_t* end)
{
    Sockaddr address;
    const size_t consumed = address.decode(bytes, end);
    if (!consumed)
        return;
    check(consumed <= size_t(end - bytes));
    uint8_t encoded[Sockaddr::kIpv6EncodedSize];
    check(address.encode(encoded) == consumed);
    Sockaddr again;
    check(again.decode(encoded, encoded + consumed) == consumed);
    check(again.isEqual(&address) && again.hash() == address.hash() && again.origin() == address.origin());

    char text[Sockaddr::kTextCapacity];
    const size_t textLength = address.toText(text, true);
    check(textLength > 0 && textLength == std::strlen(text));
    std::string systemText;
    int systemPort = 0;
    check(platform::addressText(address.sockaddr(), address.addressLength(), systemText, systemPort));
    check(systemText == text && systemPort == address.port());
    check(address.toText(text, false) < Sockaddr::kTextCapacity);
}

bool sameRecord(RTMFP::RTMPMetadataAdapter& adapter, RTMFPUtil::Object* a, RTMFPUtil::Object* b)
{
    const auto* first = static_cast<const RTMFP::RTMPMetadata*>(a);
    const auto* second = static_cast<const RTMFP::RTMPMetadata*>(b);
    uint32_t id1 = 0, id2 = 0, value1 = 0, value2 = 0;
    return first->kind() == second->kind() && first->deliveryMode() == second->deliveryMode()
        && first->streamId(&id1) == second->streamId(&id2) && id1 == id2
        && adapter.groupValue(a, &value1) == adapter.groupValue(b, &value2) && value1 == value2;
}

void decodeMetadata(bool acceptGroupKinds, const uint8_t* bytes, uint32_t length)
{
    RTMFP::RTMPMetadataAdapter adapter(acceptGroupKinds);
    RTMFPUtil::Object* record = nullptr;
    if (!adapter.decode(bytes, length, &record))
        return;
    uint8_t* encoded = nullptr;
    uint32_t encodedLength = 0;
    check(adapter.encode(record, &encoded, &encodedLength));
    RTMFPUtil::Object* again = nullptr;
    check(adapter.decode(encoded, encodedLength, &again));
    check(sameRecord(adapter, record, again));
    rtmfpFree(encoded);
    adapter.release(again);
    adapter.releaseMetadata(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static Heap heap;
    if (!input || size > UINT32_MAX)
        return 0;
    const uint8_t* end = input + size;
    readVLUs(input, end);
    decodeAddress(input, end);
    decodeMetadata(false, input, uint32_t(size));
    decodeMetadata(true, input, uint32_t(size));
    return 0;
}
