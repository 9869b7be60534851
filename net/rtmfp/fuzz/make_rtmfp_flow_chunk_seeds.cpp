// rtmfp_flow_chunks_fuzz's seed corpus: session chunks as the flows write them, one
// sequence a file: a new flow's user data with its options and a continuation, both
// acknowledgement forms for the responder's own flow, a buffer probe and a flow
// exception.
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void vlu(Bytes& out, uint64_t value)
{
    uint8_t bytes[RTMFPUtil::kMaxVLUSize];
    out.insert(out.end(), bytes, bytes + RTMFPUtil::writeVLU(value, bytes));
}

void chunk(Bytes& out, uint8_t type, const Bytes& body)
{
    out.push_back(type);
    out.push_back(uint8_t(body.size() >> 8));
    out.push_back(uint8_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

void write(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    {
        // A new flow 7: metadata "m" and a return association to flow 2, two fragments.
        Bytes first = {0x90};
        vlu(first, 7);
        vlu(first, 1);
        vlu(first, 1);
        first.insert(first.end(), {0x02, 0x00, 'm', 0x02, 0x0a, 0x02, 0x00});
        first.insert(first.end(), {'a', 'b'});
        Bytes packet;
        chunk(packet, 0x10, first);
        chunk(packet, 0x11, {0x20, 'c'});
        write(dir + "/user_data", packet);
    }
    for (uint8_t type : {uint8_t(0x50), uint8_t(0x51)}) {
        // The responder's flow is flow 2; 64 blocks, cumulative 1, then a tail.
        Bytes body;
        vlu(body, 2);
        vlu(body, 64);
        vlu(body, 1);
        if (type == 0x50)
            body.push_back(0x05);
        else
            body.insert(body.end(), {0x00, 0x00});
        Bytes packet;
        chunk(packet, type, body);
        write(dir + "/ack_" + std::to_string(type), packet);
    }
    {
        Bytes packet;
        chunk(packet, 0x18, {0x02});
        chunk(packet, 0x5e, {0x02, 0x00});
        write(dir + "/probe_exception", packet);
    }
    std::ofstream(dir + "/stamp");
    return 0;
}
