// The description of the picture the camera's video encoders take next: the capture
// geometry, rate and settings block, fixed when capture starts, and the pixels, set
// again before every encoding pass. The encoders configure themselves again whenever
// the width, height or bytes per pixel differ from what they were last set up for.
#pragma once

#include <cstdint>

namespace media {

// The encoding settings a camera keeps as scripts set them; the encoders read the key
// frame interval, the bandwidth and the quality. Five consecutive 32-bit fields, so an
// encode context can point at the first.
struct CameraSettings {
    int32_t keyFrameInterval = 15;
    // Bytes per second.
    int32_t bandwidth = 16384;
    // 100 switches activity detection off.
    int32_t motionLevel = 50;
    // Milliseconds.
    int32_t motionTimeout = 2000;
    int32_t quality = 0;
};

// A plain record: the camera owns the settings and the pixels, the record frees neither.
struct CameraFrameInfo {
    // The rate arrives as the camera's double and is kept in single precision.
    CameraFrameInfo(int32_t width, int32_t height, float frameRate, const CameraSettings* settings)
        : m_settings(settings)
        , m_width(width)
        , m_height(height)
        , m_frameRate(frameRate)
    {
    }

    // Stores both unchecked: 4 means 32-bit pixels (row stride width × 4), any other
    // value 24-bit ones (width × 3).
    void setPixels(const uint8_t* pixels, int32_t bytesPerPixel);

    const CameraSettings* m_settings;
    int32_t m_width;
    int32_t m_height;
    float m_frameRate;
    const uint8_t* m_pixels = nullptr;
    // 0 until the first `setPixels`.
    int32_t m_bytesPerPixel = 0;
};

} // namespace media
