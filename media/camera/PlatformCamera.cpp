#include "media/camera/PlatformCamera.h"

#include "player/host/CoreGlobals.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace vello {

namespace {

using Hold = Gelmo::CriticalSectionGuard;

// n / 4 pixels of 4 bytes, in reverse order.
void reverseCopyPixels(uint8_t* destination, const uint8_t* source, size_t n)
{
    const size_t pixels = n / 4;
    for (size_t i = 0; i < pixels; ++i)
        std::memcpy(destination + i * 4, source + (pixels - 1 - i) * 4, 4);
}

} // namespace

PlatformCamera::PlatformCamera(PlatformCameraManager& manager, std::unique_ptr<media::CoreCamera> camera,
                               platform::CameraDeviceInfo device)
    : m_manager(manager)
    , m_camera(std::move(camera))
    , m_device(std::move(device))
{
}

PlatformCamera::~PlatformCamera()
{
    stop();
    // The device's settings go with it; it must not call back into a camera half gone.
    m_camera.reset();
}

void PlatformCamera::yield() { sched_yield(); }

std::string PlatformCamera::getName() const
{
    return m_device.name.empty() ? std::string("Default Camera") : m_device.name;
}

void PlatformCamera::updateOrientation()
{
    if (m_orientationFixed)
        return;
    int o = 0;
    if (m_followOrientation == 1) {
        o = m_orientation.load(std::memory_order_relaxed);
        if (o == m_lastOrientation || o < 1 || o > 4)
            return;
    } else {
        m_orientationFixed = true;
    }
    m_mirrorRows = false;
    m_flipRows = m_device.back;
    if (m_orientationFixed)
        return;
    m_lastOrientation = o;
    if (o == 2 || o == 4) {
        m_flipRows = !m_flipRows;
        m_mirrorRows = !m_mirrorRows;
    }
}

// The manager's lock comes before a camera's wherever both are held (the manager
// suspends, resumes and deletes cameras under its own): so the others are suspended
// before this camera's lock is taken, and the next one resumed after it is let go.
void PlatformCamera::start()
{
    {
        Hold hold(m_lock);
        if (!m_manager.capture() || m_running || m_suspended)
            return;
    }
    m_manager.suspendOthers(this);
    Hold hold(m_lock);
    platform::CameraCapture* const capture = m_manager.capture();
    if (!capture || m_running || m_suspended)
        return;
    updateOrientation();
    const media::CameraMode* mode = m_camera->currentMode();
    m_session = capture->openSession(m_device.name);
    if (!m_session || !mode
        || !m_session->start({mode->width, mode->height}, mode->fps,
                             [this](const platform::CameraPicture& picture) { onFrame(picture); })) {
        m_session.reset();
        stop();
        return;
    }
    m_running.store(true, std::memory_order_release);
}

void PlatformCamera::stop()
{
    {
        Hold hold(m_lock);
        m_suspended = false;
        if (!m_running)
            return;
        endSession();
    }
    m_manager.resumeOne(this);
}

void PlatformCamera::suspend()
{
    Hold hold(m_lock);
    if (!m_running || m_suspended)
        return;
    endSession();
    m_suspended = true;
}

void PlatformCamera::resume()
{
    {
        Hold hold(m_lock);
        if (!m_suspended)
            return;
        m_suspended = false;
    }
    start();
}

void PlatformCamera::endSession()
{
    Hold hold(m_lock);
    m_running.store(false, std::memory_order_release);
    if (m_session) {
        // Waits for a running delivery, which does not need the lock held here.
        m_session->stop();
        m_session.reset();
    }
    {
        platform::MutexLocker picture(m_pictureLock);
        m_picture.clear();
        m_pictureWidth = m_pictureHeight = 0;
    }
    m_flipRows = m_mirrorRows = m_orientationFixed = false;
    m_lastOrientation = 0;
}

void PlatformCamera::buildModes(const media::CameraMode& request)
{
    Hold hold(m_lock);
    if (m_camera->modes()) {
        for (media::CameraMode* mode = m_camera->modes(); mode; mode = mode->next)
            mode->fps = request.fps;
        return;
    }
    const int32_t fps = request.fps > 1000 ? 1000 : request.fps < 0 ? 15 : request.fps;
    // Largest first, each linked at the head: the list reads smallest first.
    std::vector<platform::CameraPictureSize> sizes = m_device.sizes;
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
        return int64_t(a.width) * a.height > int64_t(b.width) * b.height;
    });
    for (const platform::CameraPictureSize& size : sizes) {
        if (size.width > 0 && size.height > 0)
            m_camera->addMode(size.width, size.height, fps);
    }
}

void PlatformCamera::onFrame(const platform::CameraPicture& picture)
{
    if (!m_running.load(std::memory_order_acquire) || !picture.pixels || picture.width <= 0 || picture.height <= 0
        || picture.rowBytes < picture.width * 4)
        return;
    {
        platform::MutexLocker hold(m_pictureLock);
        const size_t row = size_t(picture.width) * 4;
        m_picture.resize(row * size_t(picture.height));
        for (int32_t y = 0; y < picture.height; ++y)
            std::memcpy(m_picture.data() + size_t(y) * row, picture.pixels + size_t(y) * size_t(picture.rowBytes),
                        row);
        m_pictureWidth = picture.width;
        m_pictureHeight = picture.height;
    }
    m_camera->frameArrived(true);
}

void PlatformCamera::copyFrame()
{
    Hold hold(m_lock);
    platform::MutexLocker picture(m_pictureLock);
    uint8_t* const buffer = m_camera->frameBuffer();
    if (m_picture.empty() || !buffer)
        return;
    m_camera->setBytesPerPixel(4);
    const int32_t c = m_pictureWidth, g = m_pictureHeight;
    const size_t b = size_t(c) * 4;
    const int32_t e = m_camera->width(), f = m_camera->height();
    const size_t d = size_t(e) * 4;
    size_t srcX = 0, dstX = 0;
    if (e < c)
        srcX = size_t((c - e) / 2) * 4;
    else
        dstX = size_t((e - c) / 2) * 4;
    size_t srcY = 0, dstY = 0;
    if (f < g)
        srcY = size_t((g - f) / 2);
    else
        dstY = size_t((f - g) / 2);
    updateOrientation();
    const size_t rows = size_t(std::min(g, f));
    // Bounded by both rows' remaining bytes, so a padded copy stays inside its row.
    const size_t n = std::min(b - srcX, d - dstX);
    const uint8_t* const src = m_picture.data();
    for (size_t i = 0; i < rows; ++i) {
        const size_t from = m_flipRows ? srcY + rows - 1 - i : srcY + i;
        const uint8_t* in = src + from * b + srcX;
        uint8_t* out = buffer + (dstY + i) * d + dstX;
        if (m_mirrorRows)
            reverseCopyPixels(out, in, n);
        else
            std::memcpy(out, in, n);
    }
}

void PlatformCamera::copyToBitmap(uint8_t* rows, size_t rowBytes)
{
    Hold hold(m_lock);
    const uint8_t* const buffer = m_camera->frameBuffer();
    if (!buffer || !rows)
        return;
    const size_t width = size_t(m_camera->width());
    const size_t height = size_t(m_camera->height());
    const size_t n = std::min(width * size_t(m_camera->bytesPerPixel()), rowBytes);
    for (size_t y = 0; y < height; ++y)
        std::memcpy(rows + y * rowBytes, buffer + (height - 1 - y) * width * 4, n);
}

PlatformCameraManager* makePlatformCameraManager(CoreGlobals& globals)
{
    return new PlatformCameraManager(globals.cameraCapture());
}

void destroyPlatformCameraManager(PlatformCameraManager* manager) { delete manager; }

PlatformCameraManager::PlatformCameraManager(platform::CameraCapture* capture)
    : m_capture(capture)
{
}

PlatformCameraManager::~PlatformCameraManager()
{
    Hold hold(m_lock);
    while (!m_list.empty()) {
        std::unique_ptr<PlatformCamera> camera = std::move(m_list.back());
        m_list.pop_back();
    }
}

std::vector<PlatformCamera*> PlatformCameraManager::listDevices()
{
    std::vector<PlatformCamera*> made;
    if (m_count != 0 || !m_capture)
        return made;
    for (platform::CameraDeviceInfo& device : m_capture->devices()) {
        auto core = std::make_unique<media::CoreCamera>(std::to_string(m_count));
        m_list.push_back(std::make_unique<PlatformCamera>(*this, std::move(core), std::move(device)));
        made.push_back(m_list.back().get());
        ++m_count;
    }
    return made;
}

// A camera's defaults take its settings lock, which a starting camera holds while it
// takes this manager's lock to suspend the others; so they are applied with the
// manager's lock released, and the two locks are always taken in that one order.
void PlatformCameraManager::applyDefaults(const std::vector<PlatformCamera*>& made)
{
    for (PlatformCamera* camera : made)
        camera->camera().applyDefaults(camera);
}

void PlatformCameraManager::scan(std::string_view)
{
    std::vector<PlatformCamera*> made;
    {
        Hold hold(m_lock);
        made = listDevices();
    }
    applyDefaults(made);
}

media::CoreCamera* PlatformCameraManager::findById(std::string_view id)
{
    scan(id);
    Hold hold(m_lock);
    for (const auto& camera : m_list) {
        if (camera->camera().id() == id)
            return &camera->camera();
    }
    return nullptr;
}

void PlatformCameraManager::rescan(std::vector<std::unique_ptr<PlatformCamera>>& gone)
{
    std::vector<PlatformCamera*> added;
    {
        Hold hold(m_lock);
        std::vector<std::unique_ptr<PlatformCamera>> old = std::move(m_list);
        m_list.clear();
        m_count = 0;
        listDevices();
        std::vector<std::unique_ptr<PlatformCamera>> fresh = std::move(m_list);
        std::vector<std::unique_ptr<PlatformCamera>> result;
        std::vector<std::unique_ptr<PlatformCamera>> behind;
        for (auto& camera : fresh) {
            auto same = std::find_if(old.begin(), old.end(), [&](const auto& o) {
                return o && o->camera().id() != "-1" && o->getName() == camera->getName();
            });
            if (same != old.end()) {
                (*same)->camera().setId(camera->camera().id());
                result.insert(result.begin(), std::move(*same));
                old.erase(same);
                behind.push_back(std::move(camera));
            } else {
                added.push_back(camera.get());
                result.insert(result.begin(), std::move(camera));
            }
        }
        behind.clear();
        m_list = std::move(result);
        for (auto& camera : old)
            gone.push_back(std::move(camera));
    }
    applyDefaults(added);
}

void PlatformCameraManager::keepDetached(std::unique_ptr<PlatformCamera> camera)
{
    Hold hold(m_lock);
    if (!camera)
        return;
    camera->camera().setId("-1");
    m_list.push_back(std::move(camera));
}

void PlatformCameraManager::suspendOthers(PlatformCamera* camera)
{
    Hold hold(m_lock);
    for (const auto& other : m_list) {
        if (other.get() != camera)
            other->suspend();
    }
}

void PlatformCameraManager::resumeOne(PlatformCamera* camera)
{
    Hold hold(m_lock);
    for (const auto& other : m_list) {
        if (other.get() != camera && other->isSuspended()) {
            other->resume();
            return;
        }
    }
}

std::vector<PlatformCamera*> PlatformCameraManager::cameras() const
{
    Hold hold(m_lock);
    std::vector<PlatformCamera*> list;
    for (const auto& camera : m_list)
        list.push_back(camera.get());
    return list;
}

} // namespace vello
