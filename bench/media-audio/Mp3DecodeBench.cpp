// The MP3 decompressor against the plainest use of libmad (stream, frame, synthesis and
// the same rounding and clipping to 16 bits) on the same 60 s of 44,100 Hz stereo at
// 128 kbit/s. Compare the two times of one run: the decompressor's target is at most 1.1
// times the plain loop's.
#include "media/audio/Mp3Decoder.h"
#include "media/audio/Mp3Decomp.h"
#include "tools/swfgen/Audio.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <mad.h>

#include <vector>

namespace {

using namespace media;

const std::vector<uint8_t>& minuteOfMp3()
{
    static const std::vector<uint8_t> bytes = [] {
        swfgen::Tone tone;
        tone.wave = "chirp";
        tone.frequency = 220;
        tone.seconds = 60;
        tone.rate = 44100;
        tone.stereo = true;
        return swfgen::encodeMp3(swfgen::synthesize(tone), 128).frames;
    }();
    return bytes;
}

void BM_Mp3Decomp(benchmark::State& state)
{
    const auto& bytes = minuteOfMp3();
    std::vector<int16_t> out(4096 * 2);
    int64_t frames = 0;
    tarmo::bench::loop(state, [&] {
        SSound sound;
        sound.m_format = kSoundMp3 | (3 << 2) | 2 | 1;
        sound.m_data = bytes.data();
        sound.m_dataLength = int32_t(bytes.size());
        sound.m_complete = true;
        CMp3Decomp decomp;
        decomp.setSound(&sound, true, false);
        for (int32_t got; (got = decomp.decompress(out.data(), 4096)) > 0;)
            frames += got;
        benchmark::DoNotOptimize(out.data());
    });
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Mp3Decomp)->Unit(benchmark::kMillisecond);

void BM_PlainLibmadLoop(benchmark::State& state)
{
    const auto& bytes = minuteOfMp3();
    std::vector<int16_t> out(1152 * 2);
    int64_t frames = 0;
    tarmo::bench::loop(state, [&] {
        mad_stream stream;
        mad_frame frame;
        mad_synth synth;
        mad_stream_init(&stream);
        mad_frame_init(&frame);
        mad_synth_init(&synth);
        mad_stream_buffer(&stream, bytes.data(), bytes.size());
        for (;;) {
            if (mad_frame_decode(&frame, &stream) == -1) {
                if (MAD_RECOVERABLE(stream.error))
                    continue;
                break;
            }
            mad_synth_frame(&synth, &frame);
            const unsigned length = synth.pcm.length;
            for (unsigned i = 0; i < length; ++i) {
                out[2 * i] = Mp3Decoder::toPcm16(synth.pcm.samples[0][i]);
                out[2 * i + 1] = Mp3Decoder::toPcm16(synth.pcm.samples[1][i]);
            }
            frames += length;
            benchmark::DoNotOptimize(out.data());
        }
        mad_synth_finish(&synth);
        mad_frame_finish(&frame);
        mad_stream_finish(&stream);
    });
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_PlainLibmadLoop)->Unit(benchmark::kMillisecond);

} // namespace
