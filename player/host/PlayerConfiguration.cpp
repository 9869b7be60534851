#include "player/host/PlayerConfiguration.h"

#include "player/host/AppDescriptor.h"

#include "platform/UserDefaults.h"

namespace vello {

bool CTPlayerConfiguration::textureUploadTracking()
{
    return CTAppDescriptor::activeDescriptor().wantsTextureUploadTracking();
}

int32_t CTPlayerConfiguration::renderingEngineType()
{
    return CTAppDescriptor::activeDescriptor().renderMode() == "gpu" ? kGpuEngine : kSoftwareEngine;
}

bool CTPlayerConfiguration::isCoreSurfaceEnabled()
{
    return platform::UserDefaults::standard().boolForKey("VLIsCoreSurfaceEnabled");
}

bool CTPlayerConfiguration::isAccelerometerMuted()
{
    return platform::UserDefaults::standard().boolForKey("VLIsAccelerometerMuted");
}

} // namespace vello
