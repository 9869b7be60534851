#include "player/core/DefinitionStandIns.h"

namespace vello {

DeviceTextFlagStandIn& deviceTextFlagStandIn()
{
    static DeviceTextFlagStandIn standIn;
    return standIn;
}

void setDeviceTextFlag(void* displayList)
{
    deviceTextFlagStandIn().writes.push_back(displayList);
}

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
