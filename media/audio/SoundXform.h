// The integer sound transform shared by the mixer, the channels, the player and the
// natives: a volume and the four shares of the inputs in the outputs, in percent.
#pragma once

#include <cstdint>

namespace media {

struct SoundXform {
    int32_t volume = 100;
    // Share of the left input in the left output.
    int32_t ll = 100;
    // Share of the right input in the left output.
    int32_t lr = 0;
    // Share of the left input in the right output.
    int32_t rl = 0;
    // Share of the right input in the right output.
    int32_t rr = 100;

    bool isIdentity() const { return volume == 100 && ll == 100 && lr == 0 && rr == 100 && rl == 0; }
    bool operator==(const SoundXform&) const = default;
};

// result = inner followed by outer, in 32-bit integers truncated toward zero. The result
// may be the same record as either input.
void concatSoundXform(SoundXform& result, const SoundXform& inner, const SoundXform& outer);

// Transforms `frames` frames of 16-bit samples in place (mono or stereo by the format
// word's stereo bit), saturating; 8-bit data and the identity are left alone.
void applySoundXform(void* buffer, int32_t frames, uint32_t format, const SoundXform& xform);

} // namespace media
