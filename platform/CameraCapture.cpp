#include "platform/CameraCapture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

constexpr int32_t kBarWidth = 4;
// More pictures than this falling due in one advance: the oldest are skipped (their
// columns still count), as a device drops the pictures nobody took.
constexpr uint64_t kMaxPicturesAnAdvance = 1000;

} // namespace

class ScriptedCameraCapture::Session final : public CameraSession {
public:
    explicit Session(ScriptedCameraCapture& capture)
        : m_capture(capture)
    {
    }
    ~Session() override { stop(); }

    bool start(CameraPictureSize size, int32_t fps, Deliver deliver) override
    {
        std::lock_guard hold(m_capture.m_lock);
        if (m_running || fps <= 0 || size.width <= 0 || size.height <= 0 || !deliver)
            return false;
        m_size = size;
        m_fps = fps;
        m_deliver = std::move(deliver);
        m_pending = 0;
        m_running = true;
        m_capture.m_sessions.push_back(this);
        return true;
    }

    void stop() override
    {
        std::lock_guard hold(m_capture.m_lock);
        if (!m_running)
            return;
        m_running = false;
        m_deliver = nullptr;
        auto& sessions = m_capture.m_sessions;
        sessions.erase(std::remove(sessions.begin(), sessions.end(), this), sessions.end());
    }

    bool isRunning() const override { return m_running; }

    // Under the capture's lock.
    void advance(uint64_t nanoseconds)
    {
        // Times in fps × nanoseconds, so that no rate loses a remainder.
        m_pending += nanoseconds * uint64_t(m_fps);
        const uint64_t period = 1'000'000'000ull;
        uint64_t due = m_pending / period;
        m_pending %= period;
        if (due > kMaxPicturesAnAdvance) {
            m_count += due - kMaxPicturesAnAdvance;
            due = kMaxPicturesAnAdvance;
        }
        for (uint64_t n = 0; n < due && m_running; ++n) {
            const CameraPicture picture = makePicture();
            ++m_count;
            // A copy: the callback may stop this session.
            const Deliver deliver = m_deliver;
            deliver(picture);
        }
    }

private:
    CameraPicture makePicture()
    {
        if (const Image* still = m_capture.m_script.picture.get()) {
            const int32_t w = int32_t(still->width());
            const int32_t h = int32_t(still->height());
            if (m_still.empty()) {
                m_still.resize(size_t(w) * size_t(h) * 4);
                for (int32_t y = 0; y < h; ++y) {
                    uint8_t* out = m_still.data() + size_t(y) * size_t(w) * 4;
                    for (int32_t x = 0; x < w; ++x) {
                        const auto rgba = still->rgbaAt(uint32_t(x), uint32_t(y));
                        out[x * 4 + 0] = rgba[2];
                        out[x * 4 + 1] = rgba[1];
                        out[x * 4 + 2] = rgba[0];
                        out[x * 4 + 3] = 255;
                    }
                }
            }
            return {m_still.data(), w, h, w * 4};
        }
        const int32_t w = m_size.width;
        const int32_t h = m_size.height;
        m_pattern.assign(size_t(w) * size_t(h) * 4, 0);
        const int32_t column = int32_t(m_count % uint64_t(w));
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = m_pattern.data() + size_t(y) * size_t(w) * 4;
            for (int32_t x = 0; x < w; ++x) {
                const bool bar = ((x - column + w) % w) < kBarWidth;
                std::memset(row + size_t(x) * 4, bar ? 255 : 0, 3);
                row[size_t(x) * 4 + 3] = 255;
            }
        }
        return {m_pattern.data(), w, h, w * 4};
    }

    ScriptedCameraCapture& m_capture;
    CameraPictureSize m_size;
    int32_t m_fps = 0;
    Deliver m_deliver;
    bool m_running = false;
    uint64_t m_pending = 0;
    uint64_t m_count = 0;
    std::vector<uint8_t> m_pattern;
    std::vector<uint8_t> m_still;
};

ScriptedCameraCapture::ScriptedCameraCapture(CameraScript script)
    : m_script(std::move(script))
{
}

ScriptedCameraCapture::~ScriptedCameraCapture() = default;

const std::vector<CameraPictureSize>& ScriptedCameraCapture::presetSizes()
{
    static const std::vector<CameraPictureSize> sizes{{194, 144}, {480, 360}, {640, 480}, {1280, 720}};
    return sizes;
}

std::vector<CameraDeviceInfo> ScriptedCameraCapture::devices()
{
    std::vector<CameraDeviceInfo> list;
    for (const CameraScript::Device& device : m_script.devices)
        list.push_back({device.name, device.back, presetSizes()});
    return list;
}

std::unique_ptr<CameraSession> ScriptedCameraCapture::openSession(const std::string& name)
{
    for (const CameraScript::Device& device : m_script.devices) {
        if (device.name == name)
            return std::make_unique<Session>(*this);
    }
    return nullptr;
}

void ScriptedCameraCapture::advance(uint64_t nanoseconds)
{
    std::lock_guard hold(m_lock);
    // A copy: a delivery may stop a session (or start another, which waits its turn).
    const std::vector<Session*> sessions = m_sessions;
    for (Session* session : sessions) {
        if (std::find(m_sessions.begin(), m_sessions.end(), session) != m_sessions.end())
            session->advance(nanoseconds);
    }
}

} // namespace platform
