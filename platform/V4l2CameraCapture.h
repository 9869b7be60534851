// Picture capture from the machine's video devices: V4L2 through libv4l2, whose
// conversion turns every format it reads into BGR24, widened here to BGRA. Built only
// with the CMake option TARMO_CAMERA_V4L2 (off by default), and made only for a run that
// allows the camera: a device is opened to be listed.
//
// A device is a node videoN of the device directory that captures by streaming and
// offers BGR24 (libv4l2 lists it beside every format it converts). Its sizes are the
// discrete sizes of BGR24; a stepwise or continuous range offers the preset sizes that
// fall inside it. No device has a position: none faces back.
//
// A session sets the size (the driver may pick the nearest it has) and the rate, and a
// capture thread drains the mapped buffers, hands the newest picture to the callback and
// gives the others straight back to the driver.
#pragma once

#include "platform/CameraCapture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The device calls the capture makes, so that tests can stand in for a device.
class V4l2Device {
public:
    virtual ~V4l2Device() = default;
    // A descriptor (non-blocking), or -1.
    virtual int open(const std::string& path) = 0;
    virtual void close(int fd) = 0;
    // 0, or the system's error number (EAGAIN: no filled buffer yet).
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // A buffer's memory, or null.
    virtual void* map(int fd, size_t length, int64_t offset) = 0;
    virtual void unmap(void* address, size_t length) = 0;
    // Waits up to `milliseconds` for a filled buffer (or an error): false on a timeout.
    virtual bool wait(int fd, int milliseconds) = 0;
};

// Over libv4l2.
std::unique_ptr<V4l2Device> makeLibv4l2Device();

// The paths of the nodes video0, video1, ... of `directory`, in number order; none when
// the directory is missing.
std::vector<std::string> listVideoNodes(const std::string& directory);

// `height` rows of BGR24 `sourceRowBytes` apart into packed BGRA rows, alpha 255.
void widenBgr24(const uint8_t* source, size_t sourceRowBytes, int32_t width, int32_t height,
                uint8_t* destination);

class V4l2CameraCapture final : public CameraCapture {
public:
    explicit V4l2CameraCapture(std::unique_ptr<V4l2Device> device, std::string directory = "/dev");
    ~V4l2CameraCapture() override;

    // Opens each node to ask it; a second device of a name already listed is named
    // after its node as well ("NAME (video2)").
    std::vector<CameraDeviceInfo> devices() override;
    // On the node the last listing gave that name (listing first when none was made).
    std::unique_ptr<CameraSession> openSession(const std::string& name) override;

private:
    class Session;

    std::unique_ptr<V4l2Device> m_device;
    std::string m_directory;
    // The listed names and their nodes.
    std::vector<std::pair<std::string, std::string>> m_nodes;
    bool m_listed = false;
};

} // namespace platform
