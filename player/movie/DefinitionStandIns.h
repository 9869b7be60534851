// STAND-IN for what the definitions of sounds need of the audio layer: its sample
// recount, one function that its owner replaces; tests give the counts it answers.
#pragma once

#include <cstdint>
#include <vector>

namespace vello {

struct SCharacter;

struct SoundRecountStandIn {
    // The count the recount answers for every sound; negative: the data were not counted.
    double answer = -1;
    // The sounds asked about, in order.
    std::vector<const SCharacter*> asked;
};

SoundRecountStandIn& soundRecountStandIn();

// The number of samples the sound's data hold by its format, or a negative number when
// the format is not counted.
double countSoundSamples(const SCharacter* sound);

} // namespace vello
