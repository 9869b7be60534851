// Picture capture: the capture devices a run's machine has (a name, whether it faces
// back, the picture sizes it offers) and a session on one of them that hands the newest
// 32-bit BGRA picture to its owner's callback, on the session's own thread (a device's
// capture thread) or on the thread that pumps it (the scripted devices of headless runs).
//
// The callback may take its owner's lock and enter the runtime; a stop waits for a
// running delivery, so it must not be called holding a lock the callback takes.
#pragma once

#include "platform/Image.h"
#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct CameraPictureSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const CameraPictureSize&) const = default;
};

struct CameraDeviceInfo {
    std::string name;
    // Faces away from the user: its pictures come upside down.
    bool back = false;
    // The discrete sizes the device offers, in no particular order.
    std::vector<CameraPictureSize> sizes;
};

// One picture: rows of `rowBytes`, 4 bytes a pixel, blue, green, red, alpha.
struct CameraPicture {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
};

class CameraSession {
public:
    using Deliver = std::function<void(const CameraPicture& picture)>;

    virtual ~CameraSession() = default;
    // Starts delivering pictures of about `size` at `fps` a second. False when the
    // device cannot capture, or the session runs already.
    virtual bool start(CameraPictureSize size, int32_t fps, Deliver deliver) = 0;
    // Waits for a running delivery; none runs after this returns. Harmless when stopped.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Where cameras get their devices and sessions.
class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    // Lists the devices now there (a device may be opened to be asked).
    virtual std::vector<CameraDeviceInfo> devices() = 0;
    // A session on the device of that name; null when it is gone or cannot be opened.
    virtual std::unique_ptr<CameraSession> openSession(const std::string& name) = 0;
};

// What the scripted devices show: a still picture (a PNG's), or without one a pattern,
// a white bar four pixels wide on black that moves one column a picture.
struct CameraScript {
    struct Device {
        std::string name;
        bool back = false;
    };
    // In their order; the first is the default.
    std::vector<Device> devices;
    // The PNG of a 'camera picture' line, as written; its pixels are in `picture` once
    // `loadCameraPicture` has read it.
    std::string picturePath;
    Ref<Image> picture;
};

// The headless devices: each offers exactly the four preset sizes (194 × 144, 480 × 360,
// 640 × 480, 1280 × 720). Their sessions deliver on the caller's thread when `advance`
// moves the virtual clock past a picture's time.
class ScriptedCameraCapture final : public CameraCapture {
public:
    explicit ScriptedCameraCapture(CameraScript script);
    ~ScriptedCameraCapture() override;

    std::vector<CameraDeviceInfo> devices() override;
    std::unique_ptr<CameraSession> openSession(const std::string& name) override;

    // Moves every running session's clock on, delivering the pictures that fall due.
    void advance(uint64_t nanoseconds);

    static const std::vector<CameraPictureSize>& presetSizes();

private:
    class Session;
    friend class Session;

    CameraScript m_script;
    Mutex m_lock{Mutex::Kind::Recursive};
    std::vector<Session*> m_sessions;
};

} // namespace platform
