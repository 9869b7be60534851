#include "player/host/StageOrientation.h"

#include <iterator>

namespace vello {

namespace {

// The codes, from 0 up, of each orientation table.
constexpr const char* kInterfaceOrientationNames[] = {"unknown", "default", "upsideDown", "rotatedRight",
                                                      "rotatedLeft"};
constexpr const char* kDeviceOrientationNames[] = {"unknown", "default", "upsideDown", "rotatedLeft",
                                                   "rotatedRight"};
constexpr int32_t kPortrait = 1;
constexpr int32_t kLandscapeRight = 3;

template <size_t N>
const char* orientationName(const char* const (&names)[N], int32_t orientation)
{
    return orientation >= 0 && size_t(orientation) < N ? names[orientation] : "default";
}

} // namespace

const char* interfaceOrientationName(int32_t orientation)
{
    return orientationName(kInterfaceOrientationNames, orientation);
}

const char* deviceOrientationName(int32_t orientation)
{
    return orientationName(kDeviceOrientationNames, orientation);
}

int32_t interfaceOrientationFromName(std::string_view name)
{
    for (int32_t code = 1; code < int32_t(std::size(kInterfaceOrientationNames)); ++code) {
        if (name == kInterfaceOrientationNames[code])
            return code;
    }
    return 0;
}

int32_t aspectRatioOrientation(std::string_view name)
{
    return name == "landscape" ? kLandscapeRight : kPortrait;
}

} // namespace vello
