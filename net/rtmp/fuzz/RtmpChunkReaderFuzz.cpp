// The chunk reader over arbitrary server input cut at arbitrary points. The first byte
// gives the number of cut lengths (1 to 8) that follow it; the rest is the input, which
// the receive function hands over at most one cut length per call, cycling through them
// (a length of 0 stands for 1). Every event goes to a chunk writer as the transport
// hands them on, the writer runs into a sink that takes everything, and every message
// the reader returns is released.
#include "net/rtmp/RtmpChunkReader.h"
#include "net/rtmp/RtmpChunkWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Source {
    const uint8_t* bytes;
    size_t size;
    size_t position;
    const uint8_t* cuts;
    size_t cutCount;
    size_t nextCut;

    static int32_t receive(void* argument, uint8_t* destination, int32_t length, bool* more)
    {
        auto& source = *static_cast<Source*>(argument);
        const size_t cut = std::max<size_t>(1, source.cuts[source.nextCut++ % source.cutCount]);
        const size_t count = std::min({size_t(length), cut, source.size - source.position});
        std::memcpy(destination, source.bytes + source.position, count);
        source.position += count;
        *more = source.position < source.size;
        return int32_t(count);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t cutCount = size_t(data[0] % 8) + 1;
    if (size < 1 + cutCount)
        return 0;
    Source source{data + 1 + cutCount, size - 1 - cutCount, 0, data + 1, cutCount, 0};

    vello::RtmpChunkWriter writer;
    writer.setSender([](void*, const uint8_t*, int32_t length) { return length; }, nullptr);
    vello::RtmpChunkReader reader;
    reader.setReceiver(&Source::receive, &source);
    reader.setEventSink(
        [](void* argument, int32_t event, uintptr_t value, uintptr_t extra) {
            auto& w = *static_cast<vello::RtmpChunkWriter*>(argument);
            if (event != vello::RtmpChunkReader::UserControl && !w.onReaderEvent(event, value, extra)
                && event == vello::RtmpChunkReader::AcknowledgementDue)
                media::releaseQKMessage(reinterpret_cast<media::QKMessage*>(value));
        },
        &writer);

    // Every call makes progress until the input is spent or the reader broke.
    while (source.position < source.size && !reader.isBroken()) {
        const size_t before = source.position;
        bool more = false;
        while (media::QKMessage* message = reader.read(&more))
            media::releaseQKMessage(message);
        reader.acknowledgeIfDue(1);
        for (int i = 0; i < 4; ++i) {
            bool progress = false;
            media::releaseQKMessage(writer.write(&progress));
        }
        if (source.position == before && !reader.isBroken())
            break;
    }
    return 0;
}
