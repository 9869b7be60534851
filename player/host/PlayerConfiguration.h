// The player's configuration questions, answered from the active application descriptor
// and the user defaults: the host reads them when it makes the player, the view client
// and the accelerometer source when they start.
#pragma once

#include <cstdint>

namespace vello {

class CTPlayerConfiguration {
public:
    // The rendering engines: the software rasteriser, and OpenGL ES 2.
    static constexpr int32_t kSoftwareEngine = 1;
    static constexpr int32_t kGpuEngine = 3;

    // The player starts at medium quality.
    static int32_t displayQuality() { return 1; }
    // The display context's pixel format.
    static int32_t pixelFormat() { return 8; }
    static bool textureUploadTracking();
    // The GPU engine when the descriptor's render mode is exactly "gpu"; else software.
    static int32_t renderingEngineType();
    // The user-defaults booleans "VLIsCoreSurfaceEnabled" and "VLIsAccelerometerMuted".
    static bool isCoreSurfaceEnabled();
    static bool isAccelerometerMuted();
};

} // namespace vello
