// iso_boxes_fuzz: arbitrary bytes as an ISO base media file on a memory source, parsed
// at growing prefixes with the whole length known and with it unknown, as a loader sees
// a file arrive; after the parse of the whole every message is taken until there is
// none. Every input must end. A parse that succeeds never leaves the invalid flag, and
// no message is larger than the clamp allows.
#include "media/stream/containers/ISOFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using media::MemIO;
using media::MP4File;
using media::MP4MessageInfo;

void walk(MP4File& file, int64_t totalLength)
{
    const uint64_t limit = totalLength > 0 ? uint64_t(totalLength) : 16'777'216u;
    MP4MessageInfo message{};
    while (file.getNextMessage(&message)) {
        if (message.size > limit)
            std::abort();
    }
}

void parseAt(MemIO& io, MP4File& file, int64_t totalLength, bool last)
{
    const bool result = file.parseBoxes(&io, totalLength, -1);
    if (result && (file.isInvalid() || !file.isMoovParsed()))
        std::abort();
    if (result && last)
        walk(file, totalLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(1) << 22))
        return 0;
    auto io = std::make_unique<MemIO>();
    io->open();
    auto known = std::make_unique<MP4File>();
    auto unknown = std::make_unique<MP4File>();
    // Prefixes growing by about an eighth, then the whole.
    const size_t step = size / 8 + 1;
    size_t written = 0;
    for (size_t length = 0;; length = std::min(size, length + step)) {
        io->seekTo(0, media::SeekEnd);
        if (length > written)
            io->write(data + written, uint32_t(length - written));
        written = length;
        parseAt(*io, *known, int64_t(size), length == size);
        parseAt(*io, *unknown, -1, length == size);
        if (length == size)
            break;
    }
    return 0;
}
