#include "player/core/TRandomFast.h"

#include "memory/Random.h"
#include "memory/RuntimeClocks.h"

namespace vello {

void TRandomFast::seed()
{
    uValue = Gelmo::timerMilliseconds();
    uXorMask = 0x48000000;
    uSequenceLength = 0x7FFFFFFF;
}

int32_t TRandomFast::random()
{
    if (uValue == 0)
        seed();
    uValue = (uValue & 1) ? (uValue >> 1) ^ uXorMask : uValue >> 1;
    return Gelmo::hashNoise(static_cast<int32_t>(uValue * 71u)) & 0x7FFFFFFF;
}

} // namespace vello
