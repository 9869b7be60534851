#include "media/audio/SoundXform.h"

#include <algorithm>

namespace media {

void concatSoundXform(SoundXform& result, const SoundXform& inner, const SoundXform& outer)
{
    const SoundXform a = inner;
    const SoundXform b = outer;
    result.volume = a.volume * b.volume / 100;
    result.ll = (b.ll * a.ll + a.rl * b.lr) / 100;
    result.lr = (b.ll * a.lr + a.rr * b.lr) / 100;
    result.rl = (a.rl * b.rr + a.ll * b.rl) / 100;
    result.rr = (b.rr * a.rr + b.rl * a.lr) / 100;
}

namespace {

int16_t saturate16(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

} // namespace

void applySoundXform(void* buffer, int32_t frames, uint32_t format, const SoundXform& xform)
{
    if ((format & 2) == 0 || xform.isIdentity() || frames <= 0)
        return;
    auto* samples = static_cast<int16_t*>(buffer);
    const int64_t volume = xform.volume;
    if ((format & 1) == 0) {
        for (int32_t i = 0; i < frames; ++i)
            samples[i] = saturate16(volume * samples[i] / 100);
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t left = samples[2 * i];
        const int64_t right = samples[2 * i + 1];
        samples[2 * i] = saturate16(volume * (xform.ll * left + xform.lr * right) / 10'000);
        samples[2 * i + 1] = saturate16(volume * (xform.rl * left + xform.rr * right) / 10'000);
    }
}

} // namespace media
