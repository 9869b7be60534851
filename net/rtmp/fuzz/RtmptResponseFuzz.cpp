// What a tunnel server answers, over arbitrary bytes: the identification line, the
// tunnel id line, the header text the pipelining maximum is read from, and the first
// byte of a response that sets the poll interval. The input is cut into the four at
// the positions its first two bytes give.
#include "net/rtmp/RtmptTunnel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vello;
    if (size < 3)
        return 0;
    const size_t rest = size - 3;
    const size_t first = std::min<size_t>(data[0], rest);
    const size_t second = std::min<size_t>(data[1], rest - first);
    const uint8_t* const body = data + 3;
    const std::string host = rtmpt::identifiedHost(body, first);
    if (host.size() > rtmpt::kIdentCapacity - 1 || (!host.empty() && host.size() <= 7))
        std::abort();
    const std::string id = rtmpt::tunnelId(body + first, second);
    if (id.size() > rtmpt::kTunnelIdCapacity - 1 || id.find_first_of("/\r\n ") != std::string::npos)
        std::abort();
    const std::string headers(reinterpret_cast<const char*>(body + first + second), rest - first - second);
    if (rtmpt::maxPipelined(headers, 1) < 1)
        std::abort();
    const int32_t interval = rtmpt::pollInterval(data[2]);
    if (interval > 4064 || (interval < 0 && (data[2] & 1)))
        std::abort();
    return 0;
}
