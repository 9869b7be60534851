#include "player/movie/DefinitionStandIns.h"

namespace vello {

SoundRecountStandIn& soundRecountStandIn()
{
    static SoundRecountStandIn standIn;
    return standIn;
}

double countSoundSamples(const SCharacter* sound)
{
    SoundRecountStandIn& standIn = soundRecountStandIn();
    standIn.asked.push_back(sound);
    return standIn.answer;
}

} // namespace vello
