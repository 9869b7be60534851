// Arbitrary bytes as a media file on memory pages, fed in slices through the loader's
// per-file steps with seeks to arbitrary times between them: every ringed message is
// whole (its header's size is its payload's), an ISO file's messages are audio, video
// or data on stream 0, and every input ends.
#include "media/stream/loader/MediaFileLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzLoader final : public media::MediaFileLoader {
public:
    FuzzLoader(int32_t swfVersion, bool amf3)
        : MediaFileLoader(swfVersion, amf3)
    {
    }
    void append(const uint8_t* bytes, size_t length)
    {
        m_source->lock(false);
        m_source->seekTo(0, media::SeekEnd);
        m_source->write(bytes, uint32_t(length));
        int64_t size = 0;
        m_source->size(&size);
        m_available = size;
        m_source->unlock(false);
    }
    void finish(int64_t total)
    {
        m_totalSize = total;
        m_complete = true;
    }
    // Passes until one is idle, at most `limit`; the ring is taken as it fills.
    void run(size_t limit)
    {
        for (size_t i = 0; i < limit; ++i) {
            const PassResult result = pass();
            take();
            if (result != PassResult::Busy)
                return;
        }
    }
    void take()
    {
        while (media::QKMessage* message = popMessage()) {
            if (message->dataSize() != message->payloadLength())
                std::abort();
            if (container() == ContainerMp4) {
                const uint8_t type = message->type();
                if ((type != 8 && type != 9 && type != 15 && type != 18) || message->streamId() != 0)
                    std::abort();
            }
            media::releaseQKMessage(message);
        }
    }

protected:
    void sleepBriefly() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t options = data[0];
    const size_t slice = size_t(data[1]) * 61 + 1;
    uint32_t seekSeed = uint32_t(data[2]) << 8 | data[3];
    const uint8_t* const file = data + 4;
    const size_t length = size - 4;
    const bool knownTotal = (options & 0x10) != 0;

    FuzzLoader loader(6 + (options & 7), (options & 8) != 0);
    auto* const source = new media::MemIO();
    source->open();
    loader.adoptSource(source, knownTotal ? int64_t(length) : -1, false);
    const size_t limit = length * 4 + 4'096;
    size_t slices = 0;
    for (size_t at = 0; at < length; at += slice) {
        const size_t n = length - at < slice ? length - at : slice;
        loader.append(file + at, n);
        loader.run(limit);
        if ((options & 0x20) && (++slices & 1)) {
            seekSeed = seekSeed * 1'103'515'245u + 12'345u;
            loader.requestSeek(int32_t(seekSeed % 120'000));
            loader.run(limit);
        }
    }
    loader.finish(int64_t(length));
    loader.run(limit);
    for (int i = 0; i < 3; ++i) {
        seekSeed = seekSeed * 1'103'515'245u + 12'345u;
        loader.requestSeek(int32_t(seekSeed % 120'000));
        loader.run(limit);
        loader.takeFlags(~0u);
    }
    return 0;
}
