// What the mixer's channels play of a sound character: its sound record, which every
// channel of the sound shares (so that stopping or testing the sound finds them all).
#pragma once

#include "media/audio/SSound.h"

namespace vello {

struct SCharacter;

struct SoundPlayback {
    media::SSound sound;
};

// The character's record, made on first use from its definition; null for a record
// that is no sound.
SoundPlayback* soundPlaybackOf(SCharacter* character);
// Stops every channel that plays the character and frees its record.
void releaseSoundPlayback(SCharacter* character);

} // namespace vello
