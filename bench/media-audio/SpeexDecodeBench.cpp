// The Speex decompressor against a plain libspeex decoding loop (a wideband decoder with
// the enhancement on, one frame a packet read into its bit buffer and decoded) over the
// same packets: a minute of 16 kHz tone, as a net stream's messages bring it. The
// decompressor's target is at most 1.1 times the plain loop.
#include "media/audio/SpeexDecomp.h"
#include "testsupport/VoiceTestSupport.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <vector>

namespace {

using namespace media;

const std::vector<std::vector<uint8_t>>& minuteOfSpeex()
{
    static const std::vector<std::vector<uint8_t>> packets =
        soundtest::speexEncode(soundtest::sineTone(16000, 60, 330, 9000), 1);
    return packets;
}

void BM_SpeexDecomp(benchmark::State& state)
{
    const auto& packets = minuteOfSpeex();
    std::vector<int16_t> out(CSpeexDecomp::kFrameSamples);
    int64_t frames = 0;
    tarmo::bench::loop(state, [&] {
        CSpeexDecomp decomp;
        SSound sound;
        sound.m_format = kSoundSpeex | 2;
        sound.m_complete = true;
        decomp.setSound(&sound, true, false);
        for (const auto& packet : packets) {
            sound.m_data = packet.data();
            sound.m_dataLength = int32_t(packet.size());
            decomp.setSound(&sound, false, false);
            frames += decomp.decompress(out.data(), CSpeexDecomp::kFrameSamples);
            benchmark::DoNotOptimize(out.data());
        }
    });
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_SpeexDecomp)->Unit(benchmark::kMillisecond);

void BM_PlainLibspeexLoop(benchmark::State& state)
{
    const auto& packets = minuteOfSpeex();
    std::vector<int16_t> out(CSpeexDecomp::kFrameSamples);
    int64_t frames = 0;
    tarmo::bench::loop(state, [&] {
        void* decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
        int on = 1;
        speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
        SpeexBits bits;
        speex_bits_init(&bits);
        for (const auto& packet : packets) {
            speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()), int(packet.size()));
            if (speex_decode_int(decoder, &bits, out.data()) == 0)
                frames += CSpeexDecomp::kFrameSamples;
            benchmark::DoNotOptimize(out.data());
        }
        speex_bits_destroy(&bits);
        speex_decoder_destroy(decoder);
    });
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_PlainLibspeexLoop)->Unit(benchmark::kMillisecond);

} // namespace
