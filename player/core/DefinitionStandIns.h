// STAND-INS for what the definitions of texts and sounds need of layers that have not
// landed: the display list's device-text flag and the audio layer's sample recount.
// Each is one function that its owner replaces; tests read the recorded writes and give
// the counts the recount answers.
#pragma once

#include <cstdint>
#include <vector>

namespace vello {

struct SCharacter;

struct DeviceTextFlagStandIn {
    // Every display list whose device-text flag was set, in order.
    std::vector<void*> writes;
};

DeviceTextFlagStandIn& deviceTextFlagStandIn();

// Sets the device-text flag of the display list (a timeline's `display`): its renderer
// then also runs the device-font text pass, for the list's life.
void setDeviceTextFlag(void* displayList);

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
