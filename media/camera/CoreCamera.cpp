#include "media/camera/CoreCamera.h"

#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"
#include "player/host/CorePlayer.h"

#include <algorithm>
#include <cstring>

namespace media {

CameraMode::Fit CameraMode::aspectFit(const CameraMode& request) const
{
    const float r = float(request.width) / float(request.height);
    const float m = float(width) / float(height);
    Fit fit{width, height, 0};
    if (r < m)
        fit.width = int32_t(r * float(height) + 0.5f);
    else if (r > m)
        fit.height = int32_t(float(width) / r + 0.5f);
    fit.area = int64_t(fit.width) * fit.height;
    return fit;
}

bool CameraMode::favorsArea(const CameraMode& request, int c)
{
    return request.preferArea ? c == 0 : c == 1;
}

float CameraMode::score(const CameraMode& request, int c) const
{
    if (favorsArea(request, c)) {
        const int64_t asked = int64_t(request.width) * request.height;
        const float d = 100.0f * float(aspectFit(request).area) / float(asked > 0 ? asked : 1);
        if (d >= 100.0f && d <= 133.0f)
            return d - 100.0f;
        if (d >= 75.0f && d < 100.0f)
            return d - 41.0f;
        if (d < 75.0f)
            return 133.0f - d;
        return d - 75.0f;
    }
    const float d = 100.0f * float(fps) / float(request.fps < 1 ? 1 : request.fps);
    return d < 100.0f ? 100.0f - d : 0.0f;
}

void FrameGuard::tryAcquire(CoreCamera& camera)
{
    m_camera = &camera;
    Gelmo::CriticalSectionGuard hold(camera.m_frameLock);
    if (camera.m_frameBusy) {
        m_acquired = false;
    } else {
        m_acquired = true;
        camera.m_frameBusy = true;
    }
}

void FrameGuard::release()
{
    if (!m_acquired)
        return;
    Gelmo::CriticalSectionGuard hold(m_camera->m_frameLock);
    m_camera->m_frameBusy = false;
    m_acquired = false;
}

CoreCamera::CoreCamera(std::string id)
    : m_id(std::move(id))
{
    m_frameHistory.init();
}

CoreCamera::~CoreCamera()
{
    delete m_currentMode;
    freeModes();
    freeFrameBuffer();
    m_frameHistory.clear();
}

void CoreCamera::freeModes()
{
    while (m_modes) {
        CameraMode* const next = m_modes->next;
        delete m_modes;
        m_modes = next;
    }
}

void CoreCamera::freeFrameBuffer()
{
    if (m_ownsFrameBuffer && m_frameBuffer)
        Gelmo::systemFree(m_frameBuffer);
    m_frameBuffer = nullptr;
    m_ownsFrameBuffer = false;
}

void CoreCamera::addMode(int32_t width, int32_t height, int32_t fps)
{
    auto* mode = new CameraMode;
    mode->width = width;
    mode->height = height;
    mode->fps = fps;
    mode->next = m_modes;
    m_modes = mode;
}

void CoreCamera::applyDefaults(CameraPlatform* platform)
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    m_platform = platform;
    setMode(160, 120, 15.0, true);
    setQuality(16384, 0);
    setMotionLevel(50, -1);
    setKeyFrameInterval(15);
    setLoopback(false);
    if (m_platform)
        m_platform->stop();
}

void CoreCamera::setQuality(int bandwidth, int quality)
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    const int b = std::max(bandwidth, 0);
    const int q = std::clamp(quality, 0, 100);
    if (b == 0 && q == 0)
        return;
    m_settings.bandwidth = b;
    m_settings.quality = q;
}

void CoreCamera::setMotionLevel(int level, int timeout)
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    m_settings.motionLevel = std::clamp(level, 0, 100);
    if (timeout == -1)
        m_settings.motionTimeout = 2000;
    else if (timeout < 0 || timeout == 2147483647)
        m_settings.motionTimeout = 0;
    else
        m_settings.motionTimeout = timeout;
}

void CoreCamera::setKeyFrameInterval(int n)
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    m_settings.keyFrameInterval = std::clamp(n, 1, 48);
}

void CoreCamera::setLoopback(bool on)
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    m_loopback = on;
}

void CoreCamera::setMode(int width, int height, double fps, bool preferArea)
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    stop();
    ++m_modeGeneration;
    FrameGuard guard(*this);
    // Busy: the mode stays, and the users restart capture on the new generation.
    if (!guard.acquired())
        return;

    CameraMode request;
    request.width = std::clamp(width, 1, 10000);
    request.height = std::clamp(height, 1, 10000);
    const double f = fps < 0 ? 0.0 : std::min(fps, 10000.0);
    request.fps = int32_t(f + 0.5);
    request.preferArea = preferArea;

    if (m_platform)
        m_platform->buildModes(request);
    if (!m_modes)
        return;

    for (CameraMode* mode = m_modes; mode; mode = mode->next)
        mode->excluded = false;
    CameraMode* best = nullptr;
    for (int pass = 0; pass < 4; ++pass) {
        const int c = pass % 2;
        best = nullptr;
        float bestScore = -1.0f;
        for (CameraMode* mode = m_modes; mode; mode = mode->next) {
            if (mode->excluded)
                continue;
            const float s = mode->score(request, c);
            if (!best || s < bestScore) {
                best = mode;
                bestScore = s;
            }
        }
        if (pass == 3)
            break;
        float threshold = bestScore;
        if (pass < 2)
            threshold = std::max(threshold, CameraMode::favorsArea(request, c) ? 58.0f : 20.0f);
        for (CameraMode* mode = m_modes; mode; mode = mode->next) {
            if (!mode->excluded && mode->score(request, c) > threshold + 0.001f)
                mode->excluded = true;
        }
    }
    if (!best)
        best = m_modes;

    CameraMode::Fit fit = best->aspectFit(request);
    if (request.width < fit.width) {
        fit.width = request.width;
        fit.height = request.height;
    }
    m_preferArea = preferArea;
    m_requestedFps = m_currentFps = std::min(f, double(best->fps));
    delete m_currentMode;
    m_currentMode = new CameraMode(*best);
    m_currentMode->next = nullptr;
    m_width = fit.width;
    m_height = fit.height;
    m_frameHistory.clear();
}

void CoreCamera::addUse(int delta)
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    m_useCount += delta;
    if (!m_modes)
        return;
    if (m_useCount < 1)
        stop();
    else
        start();
}

void CoreCamera::start()
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    // A mode of no frames a second could never admit a picture: no session at all.
    if (m_started || !m_currentMode || m_currentMode->fps <= 0)
        return;
    if (m_platform)
        m_platform->prepare();
    m_frameHistory.clear();
    {
        FrameGuard guard(*this);
        if (guard.acquired()) {
            freeFrameBuffer();
            // Zeroed: the copy of a smaller picture leaves the padding as it finds it,
            // and what is shown (and published) must be black, not old heap bytes.
            m_frameBuffer = static_cast<uint8_t*>(
                Gelmo::systemAlloc(size_t(m_width) * size_t(m_height) * 4, Gelmo::AllocFlags::Zero));
            m_ownsFrameBuffer = m_frameBuffer != nullptr;
        }
    }
    if (m_platform)
        m_platform->start();
    m_started = true;
}

void CoreCamera::stop()
{
    Gelmo::CriticalSectionGuard hold(m_settingsLock);
    if (!m_started)
        return;
    m_started = false;
    if (m_platform)
        m_platform->stop();
    {
        FrameGuard guard(*this);
        if (guard.acquired()) {
            freeFrameBuffer();
            m_lastFrameTime.store(0, std::memory_order_release);
        }
    }
    if (m_platform)
        m_platform->stop();
}

bool CoreCamera::frameArrived(bool adaptive)
{
    bool result = false;
    const Gelmo::EntryOutcome outcome = Gelmo::enterHeap([&] {
        FrameGuard guard(*this);
        if (!guard.acquired() || !m_frameBuffer || !(m_currentFps > 0))
            return;
        uint32_t time = 0;
        const bool admitted = m_frameHistory.admit(m_currentFps, &time);
        if (admitted)
            m_lastFrameTime.store(time, std::memory_order_release);
        if (!adaptive) {
            m_currentFps = m_requestedFps;
        } else {
            const int load = m_platform ? m_platform->cpuLoad() : 1;
            if (load > 80) {
                if (m_currentFps > 5)
                    m_currentFps -= 0.5;
            } else if (load < 70) {
                if (m_currentFps < m_requestedFps)
                    m_currentFps += 0.5;
            }
        }
        if (vello::CorePlayer* const owner = m_owner.load(std::memory_order_acquire))
            owner->signalWakeUp();
        result = admitted;
    });
    return outcome == Gelmo::EntryOutcome::Completed && result;
}

} // namespace media
