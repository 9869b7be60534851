// Helpers over the sound definition record for its makers (DefineSound, the net stream,
// a script's sound extraction).
#pragma once

#include "media/audio/SSound.h"

#include <cstdint>
#include <optional>

namespace media {

// True for the format codes that have a decoder family: uncompressed (native and
// little-endian), ADPCM, MP3, the three Nellymoser codes and Speex. The script code
// is not among them.
bool isSupportedSoundFormat(uint32_t format);

// The frames the data really holds by its format: PCM by length, ADPCM by length and
// code size, Nellymoser by length, MP3 by walking its frames. None for the codes without
// a measure (Speex, script samples) and for ADPCM data without its first byte.
std::optional<double> soundDataFrames(const SSound& sound);

// Counts the frames the data really holds into the record's computed count and lowers
// the declared sample count to it (rounded) when the data holds fewer. Codes without
// a known measure leave the record alone.
void computeSoundLength(SSound& sound);

} // namespace media
