// The cameras of this machine over the platform's picture capture (platform/
// CameraCapture.h): the manager lists the devices as `CoreCamera`s with their platform
// sides, keeps the objects of devices that are still there across a rescan, and lets
// one camera capture at a time (a camera that starts suspends the running one, which
// resumes when it stops).
//
// Each camera's operations hold its lock; the manager's hold the manager's lock, taken
// before a camera's by the manager and after it by `start` and `stop` (all on the main
// thread; the locks are recursive). The capture side never takes a camera's lock: a stop
// holds it while the session waits for a running delivery. A delivery takes only the
// picture's own lock (a leaf, also taken by the copies), then enters the device through
// `CoreCamera::frameArrived`, whose frame guard is only ever tried.
#pragma once

#include "media/camera/CoreCamera.h"
#include "memory/CriticalSection.h"
#include "platform/CameraCapture.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vello {

class CoreGlobals;
class PlatformCameraManager;

// The globals' camera manager, over the capture devices the host gave the globals; the
// host registers these as the globals' factory.
PlatformCameraManager* makePlatformCameraManager(CoreGlobals& globals);
void destroyPlatformCameraManager(PlatformCameraManager* manager);

class PlatformCamera final : public media::CameraPlatform {
public:
    PlatformCamera(PlatformCameraManager& manager, std::unique_ptr<media::CoreCamera> camera,
                   platform::CameraDeviceInfo device);
    ~PlatformCamera() override;
    PlatformCamera(const PlatformCamera&) = delete;
    PlatformCamera& operator=(const PlatformCamera&) = delete;

    void start() override;
    void stop() override;
    void buildModes(const media::CameraMode& request) override;
    // As on the phone: the rate adaptation never lowers the rate.
    int cpuLoad() override { return 1; }
    void prepare() override {}

    void suspend();
    void resume();
    void endSession();
    bool isSuspended() const { return m_suspended; }
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    // Gives up the processor before a service pass locks the camera.
    static void yield();

    // The device's name, "Default Camera" when it has none.
    std::string getName() const;
    // The newest picture into the camera's frame buffer: centred, cropped or padded,
    // turned as the orientation flags say. Nothing without a picture or a buffer.
    void copyFrame();
    // The camera's frame, last row first, into `height` rows of `rowBytes` at `rows`.
    void copyToBitmap(uint8_t* rows, size_t rowBytes);
    // From the capture side: keeps the picture (only the newest) and reports it.
    void onFrame(const platform::CameraPicture& picture);

    // The stage's orientation (1 to 4 upright, upside down, left, right), which the
    // flags follow while `followOrientation` is 1.
    void setOrientation(int orientation) { m_orientation.store(orientation, std::memory_order_relaxed); }
    void setFollowOrientation(int follow) { m_followOrientation = follow; }
    bool flipRows() const { return m_flipRows; }
    bool mirrorRows() const { return m_mirrorRows; }

    media::CoreCamera& camera() { return *m_camera; }
    const platform::CameraDeviceInfo& device() const { return m_device; }

private:
    void updateOrientation();

    PlatformCameraManager& m_manager;
    Gelmo::CriticalSection m_lock;
    std::unique_ptr<media::CoreCamera> m_camera;
    platform::CameraDeviceInfo m_device;
    std::unique_ptr<platform::CameraSession> m_session;
    // Read by the capture side without the camera's lock.
    std::atomic<bool> m_running{false};
    bool m_suspended = false;
    // Guards the newest picture; taken after the camera's lock, and nothing after it.
    platform::Mutex m_pictureLock;
    // The newest picture, BGRA rows of 4 × its width.
    std::vector<uint8_t> m_picture;
    int32_t m_pictureWidth = 0;
    int32_t m_pictureHeight = 0;
    bool m_flipRows = false;
    bool m_mirrorRows = false;
    bool m_orientationFixed = false;
    int m_lastOrientation = 0;
    int m_followOrientation = 1;
    std::atomic<int> m_orientation{1};
};

class PlatformCameraManager {
public:
    // Over `capture`, which may be null (no camera at all) and outlives the manager.
    explicit PlatformCameraManager(platform::CameraCapture* capture);
    ~PlatformCameraManager();
    PlatformCameraManager(const PlatformCameraManager&) = delete;
    PlatformCameraManager& operator=(const PlatformCameraManager&) = delete;

    // Lists the devices when the list is empty; which id is looked for does not matter.
    void scan(std::string_view id);
    media::CoreCamera* findById(std::string_view id);
    // Lists the devices again, keeping the camera of a device still there (by name);
    // the cameras whose devices are gone are handed back, and the caller owns them.
    void rescan(std::vector<std::unique_ptr<PlatformCamera>>& gone);
    // A camera handed back that is still in use: renamed "-1" for good and listed again.
    void keepDetached(std::unique_ptr<PlatformCamera> camera);
    void suspendOthers(PlatformCamera* camera);
    void resumeOne(PlatformCamera* camera);

    // The cameras, in the list's order.
    std::vector<PlatformCamera*> cameras() const;
    int count() const { return m_count; }
    platform::CameraCapture* capture() const { return m_capture; }

private:
    // Under the lock: the devices as new cameras when the list is empty (the new ones).
    std::vector<PlatformCamera*> listDevices();
    static void applyDefaults(const std::vector<PlatformCamera*>& made);

    mutable Gelmo::CriticalSection m_lock;
    platform::CameraCapture* m_capture;
    std::vector<std::unique_ptr<PlatformCamera>> m_list;
    int m_count = 0;
};

} // namespace vello
