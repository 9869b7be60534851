// One capture device as scripts see it: its settings, the modes it offers, the mode and
// picture size chosen for the last request, the frame buffer pictures are copied into
// and the pacing that decides which of the device's pictures are taken. Several camera
// instances can share one; a use count starts the device's capture with the first and
// stops it with the last. The platform side delivers pictures on its own thread through
// `frameArrived`.
//
// Lock order: the settings lock, then the frame guard, then the platform camera's lock.
// The frame guard never waits: whoever finds the frame buffer busy skips its work.
#pragma once

#include "media/camera/CameraFrameInfo.h"
#include "media/video/FrameSizeHistory.h"
#include "memory/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vello {
class CorePlayer;
}

namespace media {

// A capture mode the device offers, or a request.
struct CameraMode {
    CameraMode* next = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    // Meaningful in a request: prefer the picture area over the frame rate.
    bool preferArea = false;
    // Scratch mark of the mode choice.
    bool excluded = false;

    struct Fit {
        int32_t width;
        int32_t height;
        int64_t area;
    };
    // This mode cut to the request's aspect ratio.
    Fit aspectFit(const CameraMode& request) const;
    // Whether criterion `c` (0 or 1) of the mode choice is the area one for `request`.
    static bool favorsArea(const CameraMode& request, int c);
    // Lower is better.
    float score(const CameraMode& request, int c) const;
};

// What the camera asks of its platform side.
class CameraPlatform {
public:
    virtual ~CameraPlatform() = default;
    // Begin capturing with the camera's current mode.
    virtual void start() = 0;
    // End capturing and leave the device idle (not suspended).
    virtual void stop() = 0;
    // Create the device's modes for `request` on the camera, or set the request's rate
    // on the modes it already has.
    virtual void buildModes(const CameraMode& request) = 0;
    // Processor load in percent.
    virtual int cpuLoad() = 0;
    // Called before capture begins.
    virtual void prepare() = 0;
};

class CoreCamera;

// Marks the frame buffer busy for a scope unless it already was.
class FrameGuard {
public:
    explicit FrameGuard(CoreCamera& camera) { tryAcquire(camera); }
    ~FrameGuard() { release(); }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

    void tryAcquire(CoreCamera& camera);
    void release();
    bool acquired() const { return m_acquired; }

private:
    CoreCamera* m_camera = nullptr;
    bool m_acquired = false;
};

class CoreCamera {
public:
    // `id` is the device's index in decimal.
    explicit CoreCamera(std::string id);
    ~CoreCamera();
    CoreCamera(const CoreCamera&) = delete;
    CoreCamera& operator=(const CoreCamera&) = delete;

    // Binds the platform side and sets the defaults: 160 × 120 at 15 fps preferring the
    // area, bandwidth 16384, quality 0, motion 50 with the default timeout, key frames
    // every 15, no loopback; the platform side is left idle.
    void applyDefaults(CameraPlatform* platform);

    void setMode(int width, int height, double fps, bool preferArea);
    void setQuality(int bandwidth, int quality);
    void setMotionLevel(int level, int timeout);
    void setKeyFrameInterval(int n);
    void setLoopback(bool on);
    void addUse(int delta);
    void start();
    void stop();

    // A picture is ready on the platform's capture thread: whether it is admitted by the
    // pacing. Wakes the owner's frame wait either way.
    bool frameArrived(bool adaptive);

    // The platform side's part of the mode list: a mode linked at the head.
    void addMode(int32_t width, int32_t height, int32_t fps);
    CameraMode* modes() { return m_modes; }
    const CameraMode* modes() const { return m_modes; }

    Gelmo::CriticalSection& settingsLock() { return m_settingsLock; }
    const std::string& id() const { return m_id; }
    void setId(std::string id) { m_id = std::move(id); }
    bool started() const { return m_started; }
    const CameraSettings& settings() const { return m_settings; }
    bool loopback() const { return m_loopback; }
    uint8_t snapshotTagByte() const { return 2; }
    int useCount() const { return m_useCount; }
    int modeGeneration() const { return m_modeGeneration; }
    // Null before the first `setMode` that found a mode.
    const CameraMode* currentMode() const { return m_currentMode; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    double requestedFps() const { return m_requestedFps; }
    bool preferArea() const { return m_preferArea; }
    double currentFps() const { return m_currentFps; }
    const FrameSizeHistory& frameHistory() const { return m_frameHistory; }
    uint32_t lastFrameTime() const { return m_lastFrameTime.load(std::memory_order_acquire); }
    // `width` × `height` pixels of 4 bytes, rows of width × 4; zeroed when made. Null
    // while capture is off.
    uint8_t* frameBuffer() { return m_frameBuffer; }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    void setBytesPerPixel(int n) { m_bytesPerPixel = n; }
    CameraPlatform* platform() const { return m_platform; }

    void setOwner(vello::CorePlayer* owner) { m_owner.store(owner, std::memory_order_release); }
    vello::CorePlayer* owner() const { return m_owner.load(std::memory_order_acquire); }

private:
    friend class FrameGuard;

    void freeModes();
    void freeFrameBuffer();

    std::atomic<vello::CorePlayer*> m_owner{nullptr};
    Gelmo::CriticalSection m_settingsLock;
    std::string m_id;
    bool m_started = false;
    CameraSettings m_settings;
    bool m_loopback = false;
    int m_useCount = 0;
    int m_modeGeneration = 0;
    CameraMode* m_modes = nullptr;
    CameraMode* m_currentMode = nullptr;
    int m_width = -1;
    int m_height = -1;
    double m_requestedFps = -1.0;
    bool m_preferArea = false;
    double m_currentFps = 0.0;
    FrameSizeHistory m_frameHistory;
    std::atomic<uint32_t> m_lastFrameTime{0};
    uint8_t* m_frameBuffer = nullptr;
    int m_bytesPerPixel = 3;
    bool m_ownsFrameBuffer = false;
    Gelmo::CriticalSection m_frameLock;
    bool m_frameBusy = false;
    CameraPlatform* m_platform = nullptr;
};

} // namespace media
