// rtmfp_codec_fuzz's seed corpus: VLUs, options, encoded socket addresses and metadata
// records as our writers make them, one file each.
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/VLU.h"

#include "memory/GCHeap.h"

#include <fstream>
#include <string>

using namespace RTMFPUtil;

namespace {

void write(const std::string& path, const uint8_t* bytes, size_t length)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    Gelmo::GCHeap::create({});
    const std::string dir = argv[1];

    const uint64_t values[] = {0, 127, 128, 300, uint64_t(1) << 32, UINT64_MAX};
    for (uint64_t value : values) {
        uint8_t out[kMaxVLUSize];
        write(dir + "/vlu_" + std::to_string(value), out, writeVLU(value, out));
    }
    {
        Data option;
        if (!appendOption(0x0A, "abc", 3, &option))
            return 1;
        write(dir + "/option", option.bytes(), option.length());
    }

    const uint8_t ipv4[] = {0x02, 0xC0, 0xA8, 0x00, 0x01, 0x07, 0x6F};
    const uint8_t ipv6[] = {0x81, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0xBB};
    const uint8_t mapped[] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1, 0x00, 0x50};
    const std::pair<const char*, const uint8_t*> addresses[] = {{"ipv4", ipv4}, {"ipv6", ipv6}, {"mapped", mapped}};
    for (const auto& [name, bytes] : addresses) {
        Sockaddr address;
        if (!address.decode(bytes, nullptr))
            return 1;
        uint8_t out[Sockaddr::kIpv6EncodedSize];
        write(dir + "/address_" + name, out, address.encode(out));
    }

    RTMFP::RTMPMetadataAdapter adapter(true);
    RTMFP::RTMPMetadata stream(1, 3);
    RTMFP::RTMPMetadata control(0);
    RTMFP::RTMPMetadata groupControl, flowControl, flowData;
    groupControl.setKind(RTMFP::RTMPMetadata::GroupControl);
    flowControl.setKind(RTMFP::RTMPMetadata::GroupFlowControl);
    flowData.setKind(RTMFP::RTMPMetadata::GroupFlowData);
    Object* groupValue = nullptr;
    adapter.makeGroupValueMetadata(7, &groupValue);
    const std::pair<const char*, Object*> records[] = {
        {"stream", &stream}, {"control", &control}, {"gc", &groupControl},
        {"fc", &flowControl}, {"fd", &flowData},    {"gr", groupValue},
    };
    for (const auto& [name, record] : records) {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (!adapter.encode(record, &bytes, &length))
            return 1;
        write(dir + "/metadata_" + name, bytes, length);
        rtmfpFree(bytes);
    }
    adapter.release(groupValue);
    return 0;
}
