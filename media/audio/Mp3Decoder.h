// MPEG audio frames to 16-bit PCM, one frame per decode, over libmad. The decoder reads
// the caller's bytes in place; an incomplete frame at the end of one input is kept and
// joined to the next. One frame's PCM stays inside, so a small output drains it over
// several calls without decoding again.
//
// Calling order: restart, then decode; whenever decode answers kNeedInput, feed the next
// bytes and decode again; restart to start over.
#pragma once

#include "memory/CriticalSection.h"

#include <mad.h>

#include <cstddef>
#include <cstdint>

namespace media {

class Mp3Decoder {
public:
    enum Status : int32_t {
        kDelivered = 0, // output delivered, possibly none
        kNeedInput = 1,
        kFailed = 3,    // an unusable header: the decoder is of no further use
        kNoMemory = 4,  // out of memory, or a frame of no samples
    };

    // What one decode gives back; rate and channels are 0 unless a header was decoded.
    struct Output {
        int32_t m_producedBytes = 0;
        int32_t m_sampleRate = 0;
        int32_t m_channels = 0;
    };

    Mp3Decoder() = default;
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Starts over: the leftover, the PCM not yet delivered and libmad's bit reservoir and
    // overlap are gone.
    void restart();
    // Releases libmad's buffers; the decoder must be restarted before it is used again.
    void finish();

    // Hands over the next input; the caller keeps those bytes in place until the next feed
    // or restart, or reports their move through relocate. Answers the bytes taken: the
    // length, or 0. A length below 1 also discards any kept bytes.
    int32_t feed(int32_t length, const uint8_t* bytes);
    // The end of the data: hands over the kept bytes once more, followed by libmad's
    // guard, so that the last frame (which libmad decodes only when 8 bytes follow it) is
    // heard. A position inside the guard answers kNeedInput. Answers the bytes kept.
    int32_t feedEnd();

    // Decodes at most one frame and delivers what fits of its PCM into the output
    // (interleaved left and right, or mono).
    Status decode(void* output, int32_t capacityBytes, Output& result);

    bool holdsData(const void* blockStart, int32_t blockLength);
    // The caller's block that the decoder reads moved to a new address.
    void relocate(const void* oldStart, int32_t oldLength, const void* newStart);

    // libmad's fixed-point sample (28 fraction bits) as a 16-bit sample: rounded, clipped.
    static int16_t toPcm16(mad_fixed_t sample)
    {
        const int64_t v = static_cast<int64_t>(sample) + 4096;
        if (v >= (int64_t{1} << 28))
            return 32767;
        if (v <= -(int64_t{1} << 28))
            return -32768;
        return static_cast<int16_t>(v >> 13);
    }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    void handOver(const uint8_t* bytes, size_t length, bool endOfData);
    Status decodeHeader(mad_header& header);
    Status keepLeftover(const uint8_t* end);
    void deliver(void* output, int32_t capacityBytes, Output& result);
    void freeBlocks();

    mad_frame m_frame{};
    mad_stream m_stream{};
    mad_synth m_synth{};
    // 0 after a restart (the next decode only arms the decoder), 1 running.
    int32_t m_state = 0;
    int32_t m_pcmPosition = 0;
    int32_t m_pcmLength = 0;
    int32_t m_leftoverLength = 0;
    bool m_live = false;
    // Kept bytes followed by the newest input, when the two had to be joined.
    uint8_t* m_joined = nullptr;
    uint8_t* m_leftover = nullptr;
    // Set by feedEnd: where the real bytes end and libmad's guard begins.
    const uint8_t* m_guardStart = nullptr;
    // Around libmad's input window, for a thread that moves or frees the caller's data.
    Gelmo::CriticalSection m_lock;
};

} // namespace media
