// The voice codings for tests: Speex wideband packets made by the Speex library's own
// encoder and Nellymoser blocks made by ours, for the tests of their decompressors and
// of what plays such sounds (link tarmo_media_audio, which brings the library).
#pragma once

#include "media/audio/Nellymoser.h"

#include <speex/speex.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace media::soundtest {

constexpr int kSpeexFrameSamples = 320;

// Packets of `framesPerPacket` wideband frames each, from 16 kHz samples (a last partial
// frame is left out).
inline std::vector<std::vector<uint8_t>> speexEncode(const std::vector<int16_t>& samples, int framesPerPacket = 1,
                                                     int quality = 8)
{
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    // Room for the longest packets, so that the library never grows its buffer.
    std::vector<char> room(size_t(framesPerPacket) * 256 + 64);
    SpeexBits bits;
    speex_bits_init_buffer(&bits, room.data(), int(room.size()));
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int16_t> frame(kSpeexFrameSamples);
    const size_t frames = samples.size() / kSpeexFrameSamples;
    for (size_t f = 0; f < frames; f += size_t(framesPerPacket)) {
        speex_bits_reset(&bits);
        for (size_t k = f; k < f + size_t(framesPerPacket) && k < frames; ++k) {
            frame.assign(samples.begin() + long(k * kSpeexFrameSamples),
                         samples.begin() + long((k + 1) * kSpeexFrameSamples));
            speex_encode_int(encoder, frame.data(), &bits);
        }
        std::vector<uint8_t> packet(size_t(speex_bits_nbytes(&bits)));
        packet.resize(size_t(speex_bits_write(&bits, reinterpret_cast<char*>(packet.data()), int(packet.size()))));
        packets.push_back(std::move(packet));
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    return packets;
}

// What one fresh wideband decoder with the perceptual enhancement on makes of one packet's
// frames, in order.
inline std::vector<int16_t> speexDecode(const std::vector<uint8_t>& packet)
{
    void* decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    int enhance = 1;
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhance);
    SpeexBits bits;
    speex_bits_init(&bits);
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()), int(packet.size()));
    std::vector<int16_t> out;
    std::vector<int16_t> frame(kSpeexFrameSamples);
    while (speex_bits_remaining(&bits) >= 20 && speex_decode_int(decoder, &bits, frame.data()) == 0)
        out.insert(out.end(), frame.begin(), frame.end());
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
    return out;
}

// A sine tone at any rate, the voice codings' 8 and 16 kHz among them.
inline std::vector<int16_t> sineTone(int rate, double seconds, double frequency = 440, double amplitude = 8000)
{
    std::vector<int16_t> samples(size_t(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(amplitude * std::sin(6.283185307179586 * frequency * double(i) / rate));
    return samples;
}

// Whole Speex frames of a 16 kHz tone.
inline std::vector<int16_t> speexTone(int frames, double frequency = 440)
{
    return sineTone(16000, frames * kSpeexFrameSamples / 16000.0, frequency);
}

// Nellymoser blocks of 64 bytes, one per 256 samples (a last partial block is left out).
inline std::vector<uint8_t> nellyEncodeSamples(const std::vector<int16_t>& samples)
{
    NellyCodec* encoder = nullptr;
    nellyCreateEncoder(&encoder);
    const size_t blocks = samples.size() / kNellyBlockSamples;
    std::vector<uint8_t> data(blocks * kNellyBlockBytes);
    std::vector<int16_t> block(kNellyBlockSamples);
    for (size_t b = 0; b < blocks; ++b) {
        block.assign(samples.begin() + long(b * kNellyBlockSamples), samples.begin() + long((b + 1) * kNellyBlockSamples));
        NellyPacket packet;
        packet.samples = block.data();
        packet.data = data.data() + b * kNellyBlockBytes;
        packet.dataSize = kNellyBlockBytes;
        nellyEncode(encoder, &packet);
    }
    nellyDestroyEncoder(&encoder);
    return data;
}

// What one fresh decoder makes of `count` blocks from block `first` on (all of them when
// count is 0), in order.
inline std::vector<int16_t> nellyDecodeBlocks(const std::vector<uint8_t>& data, size_t first = 0, size_t count = 0)
{
    if (count == 0)
        count = data.size() / kNellyBlockBytes - first;
    NellyCodec* decoder = nullptr;
    nellyCreateDecoder(&decoder);
    std::vector<int16_t> out(count * kNellyBlockSamples);
    std::vector<uint8_t> block(kNellyBlockBytes);
    for (size_t b = 0; b < count; ++b) {
        const auto at = data.begin() + long((first + b) * kNellyBlockBytes);
        block.assign(at, at + kNellyBlockBytes);
        NellyPacket packet;
        packet.samples = out.data() + b * kNellyBlockSamples;
        packet.data = block.data();
        packet.dataSize = kNellyBlockBytes;
        nellyDecode(decoder, &packet);
    }
    nellyDestroyDecoder(&decoder);
    return out;
}

} // namespace media::soundtest
