// Arbitrary bytes as a sound of each format code, decoded, skipped and concealed in random
// steps. Input: a 12-byte header (format code, format bits, flags, seek samples, eight step
// bytes), then the sound's data. With the moving flag the data arrives in chunks, each
// time in a new block, as a loading MP3 sound's does. Every outcome must be bounded reads, no
// crash and no leak.
#include "media/audio/SoundDecomp.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace media;

constexpr uint32_t kCodes[] = {kSoundPcmNative, kSoundAdpcm, kSoundMp3, kSoundPcmLittle,
                               kSoundNelly16k,  kSoundNelly8k, kSoundNelly, kSoundSpeex};
constexpr size_t kHeaderBytes = 12;

struct GrowingData {
    uint8_t* block = nullptr;
    size_t length = 0;

    void growTo(const uint8_t* source, size_t length)
    {
        auto* moved = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        std::memcpy(moved, source, length);
        std::free(block);
        block = moved;
        this->length = length;
    }
    ~GrowingData() { std::free(block); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < kHeaderBytes)
        return 0;
    const uint32_t code = kCodes[input[0] % 8];
    const uint8_t flags = input[2];
    const bool complete = flags & 1;
    // Only MP3 follows data that moves (a sound loading from a URL); the others are
    // defined whole.
    const bool moving = (flags & 2) && code == kSoundMp3;
    const bool count = flags & 4;
    const uint8_t* steps = input + 4;
    const uint8_t* data = input + kHeaderBytes;
    const size_t dataLength = size - kHeaderBytes;

    auto decomp = CSoundDecomp::create(code);
    SSound sound;
    sound.m_format = code | (input[1] & 0xF);
    sound.m_seekSamples = input[3] * 16;
    sound.m_sampleCount = (flags & 8) ? int32_t(dataLength) : 0;
    sound.m_streamWord = (flags & 16) ? 576 : 0;
    sound.m_dataMayMove = moving;
    GrowingData growing;
    size_t chunk = moving ? dataLength / 4 + 1 : dataLength;
    growing.growTo(data, std::min(chunk, dataLength));
    sound.m_data = growing.block;
    sound.m_dataLength = int32_t(growing.length);
    sound.m_complete = complete && growing.length == dataLength;
    decomp->setSound(&sound, true, count);

    std::vector<int16_t> out(4096 * 2);
    for (int round = 0; round < 64; ++round) {
        const uint8_t step = steps[round % 8] ^ uint8_t(round);
        const auto frames = int32_t(step >> 2) * 61 + 1;
        switch (step & 3) {
        case 0:
        case 1:
            decomp->decompress(out.data(), std::min(frames, 4096));
            break;
        case 2:
            decomp->decompress(nullptr, frames * 40);
            break;
        case 3:
            if (growing.length < dataLength) {
                growing.growTo(data, std::min(dataLength, growing.length + chunk));
                sound.m_data = growing.block;
                sound.m_dataLength = int32_t(growing.length);
                sound.m_complete = complete && growing.length == dataLength;
            } else if (round % 16 == 15) {
                decomp->setSound(&sound, true, false);
            } else if (round % 16 == 7) {
                decomp->concealLoss(out.data(), frames);
            }
            break;
        }
        decomp->holdsData(sound.m_data, sound.m_dataLength);
        decomp->getStatus();
        decomp->getActivityLevel();
    }
    return 0;
}
