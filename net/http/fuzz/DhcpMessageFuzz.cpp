// The DHCP message parser over arbitrary bytes: a datagram it accepts serialises to the
// size its options add up to, and that serialisation parses back to the same fixed
// fields and the same number of options.
#include "net/http/DhcpMsg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vello;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

size_t countOptions(const DhcpMsg& message, size_t& wireSize)
{
    size_t count = 0;
    wireSize = DhcpMsg::kHeaderSize;
    for (const DhcpOption* option = message.firstOption(); option; option = option->next()) {
        ++count;
        check(option->isSingleByte() || (option->length() > 0 && option->data()));
        check(message.findOption(option->code()) != nullptr);
        wireSize += option->isSingleByte() ? 1 : 2 + option->length();
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DhcpMsg message;
    if (!message.parse(data, size))
        return 0;
    size_t wireSize = 0;
    const size_t count = countOptions(message, wireSize);
    check(wireSize == size);
    const std::vector<uint8_t> bytes = message.serialize();
    check(bytes.size() == size);
    check(std::memcmp(bytes.data(), data, DhcpMsg::kHeaderSize) == 0);

    DhcpMsg again;
    check(again.parse(bytes.data(), bytes.size()));
    size_t againSize = 0;
    check(countOptions(again, againSize) == count);
    check(std::memcmp(&again.header(), &message.header(), DhcpMsg::kHeaderSize) == 0);
    return 0;
}
