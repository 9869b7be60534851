// Arbitrary audio messages through one transcoder, so that codecs follow each other in any
// order. Input: messages, each a 3-byte data size (big-endian, as the header holds it, and
// free to disagree with the payload), a 2-byte payload length, then the payload. What comes
// back must be the message itself or an uncompressed one whose header announces no more
// than its payload holds: a header byte and whole samples.
#include "media/audio/AudioTranscoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    AudioTranscoder transcoder([](uint32_t code) { return CSoundDecomp::create(code); });
    size_t at = 0;
    while (at + 5 <= size) {
        const uint32_t dataSize = uint32_t(input[at]) << 16 | uint32_t(input[at + 1]) << 8 | input[at + 2];
        const size_t length = std::min<size_t>(size_t(input[at + 3]) << 8 | input[at + 4], size - at - 5);
        at += 5;
        auto message = std::make_unique<QKMessage>(uint32_t(length));
        if (length)
            std::memcpy(message->payload(), input + at, length);
        at += length;
        // Large enough to reach past the payload, small enough to keep a run quick.
        message->setDataSize(std::min<uint32_t>(dataSize, 1 << 17));
        message->resize(uint32_t(length));
        const QKMessage* incoming = message.get();
        bool converted = false;
        std::unique_ptr<QKMessage> result = transcoder.transcode(std::move(message), &converted);
        if (!result || converted == (result.get() == incoming))
            __builtin_trap();
        if (converted) {
            const uint8_t header = result->payload()[0];
            if ((header != AudioTranscoder::kHeader22k && header != AudioTranscoder::kHeader11k) ||
                result->dataSize() > result->payloadLength() || result->dataSize() % 2 != 1)
                __builtin_trap();
        }
    }
    return 0;
}
