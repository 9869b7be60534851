#include "platform/V4l2CameraCapture.h"

#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

namespace platform {

namespace {

// Bounds on what a driver answers, so that a faulty one cannot keep a listing going.
constexpr uint32_t kMaxFormats = 64;
constexpr uint32_t kMaxSizes = 256;
constexpr uint32_t kBuffers = 4;
// How long the capture thread waits for a buffer before it looks at its stop flag.
constexpr int kWaitMilliseconds = 100;

class Libv4l2Device final : public V4l2Device {
public:
    int open(const std::string& path) override
    {
        return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    void close(int fd) override { v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        for (;;) {
            if (v4l2_ioctl(fd, request, argument) != -1)
                return 0;
            if (errno != EINTR)
                return errno;
        }
    }
    void* map(int fd, size_t length, int64_t offset) override
    {
        void* const address = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return address == MAP_FAILED ? nullptr : address;
    }
    void unmap(void* address, size_t length) override { v4l2_munmap(address, length); }
    bool wait(int fd, int milliseconds) override
    {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) > 0;
    }
};

bool capturesByStreaming(V4l2Device& device, int fd, std::string* card)
{
    v4l2_capability capability{};
    if (device.ioctl(fd, VIDIOC_QUERYCAP, &capability) != 0)
        return false;
    const uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return false;
    if (card) {
        const auto* text = reinterpret_cast<const char*>(capability.card);
        *card = std::string(text, strnlen(text, sizeof capability.card));
    }
    return true;
}

bool offersBgr24(V4l2Device& device, int fd)
{
    for (uint32_t index = 0; index < kMaxFormats; ++index) {
        v4l2_fmtdesc format{};
        format.index = index;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (device.ioctl(fd, VIDIOC_ENUM_FMT, &format) != 0)
            return false;
        if (format.pixelformat == V4L2_PIX_FMT_BGR24)
            return true;
    }
    return false;
}

void addSize(std::vector<CameraPictureSize>& sizes, CameraPictureSize size)
{
    if (size.width > 0 && size.height > 0 && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
        sizes.push_back(size);
}

std::vector<CameraPictureSize> bgr24Sizes(V4l2Device& device, int fd)
{
    std::vector<CameraPictureSize> sizes;
    for (uint32_t index = 0; index < kMaxSizes; ++index) {
        v4l2_frmsizeenum size{};
        size.index = index;
        size.pixel_format = V4L2_PIX_FMT_BGR24;
        if (device.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
            break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            if (size.discrete.width <= INT32_MAX && size.discrete.height <= INT32_MAX)
                addSize(sizes, {int32_t(size.discrete.width), int32_t(size.discrete.height)});
            continue;
        }
        // A range comes alone, as the first answer.
        const v4l2_frmsize_stepwise& range = size.stepwise;
        for (const CameraPictureSize& preset : ScriptedCameraCapture::presetSizes()) {
            const auto w = uint32_t(preset.width), h = uint32_t(preset.height);
            if (w >= range.min_width && w <= range.max_width && h >= range.min_height && h <= range.max_height)
                addSize(sizes, preset);
        }
        break;
    }
    return sizes;
}

} // namespace

std::unique_ptr<V4l2Device> makeLibv4l2Device() { return std::make_unique<Libv4l2Device>(); }

std::vector<std::string> listVideoNodes(const std::string& directory)
{
    std::vector<std::pair<uint32_t, std::string>> found;
    if (DIR* const dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (!name.starts_with("video") || name.size() == 5 || name.size() > 14)
                continue;
            uint32_t number = 0;
            const char* const end = name.data() + name.size();
            const auto [stop, error] = std::from_chars(name.data() + 5, end, number);
            if (error == std::errc() && stop == end)
                found.emplace_back(number, directory + "/" + std::string(name));
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

void widenBgr24(const uint8_t* source, size_t sourceRowBytes, int32_t width, int32_t height, uint8_t* destination)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + size_t(y) * sourceRowBytes;
        uint8_t* out = destination + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }
}

class V4l2CameraCapture::Session final : public CameraSession {
public:
    Session(V4l2Device& device, int fd)
        : m_device(device)
        , m_fd(fd)
    {
    }
    ~Session() override
    {
        stop();
        m_device.close(m_fd);
    }

    bool start(CameraPictureSize size, int32_t fps, Deliver deliver) override
    {
        if (m_running || fps <= 0 || size.width <= 0 || size.height <= 0 || !deliver)
            return false;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = uint32_t(size.width);
        format.fmt.pix.height = uint32_t(size.height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (m_device.ioctl(m_fd, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24
            || format.fmt.pix.width == 0 || format.fmt.pix.height == 0 || format.fmt.pix.width > 16384
            || format.fmt.pix.height > 16384)
            return false;
        m_width = int32_t(format.fmt.pix.width);
        m_height = int32_t(format.fmt.pix.height);
        m_rowBytes = std::max<size_t>(format.fmt.pix.bytesperline, size_t(m_width) * 3);
        m_pictureBytes = m_rowBytes * size_t(m_height - 1) + size_t(m_width) * 3;

        // The driver may keep a rate of its own.
        v4l2_streamparm rate{};
        rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rate.parm.capture.timeperframe.numerator = 1;
        rate.parm.capture.timeperframe.denominator = uint32_t(fps);
        m_device.ioctl(m_fd, VIDIOC_S_PARM, &rate);

        if (!mapBuffers() || !queueAll() || !streamOn()) {
            unmapBuffers();
            return false;
        }
        m_deliver = std::move(deliver);
        m_bgra.assign(size_t(m_width) * size_t(m_height) * 4, 0);
        m_stop.store(false, std::memory_order_relaxed);
        if (m_thread.start(&Session::capture, this) != 0) {
            streamOff();
            unmapBuffers();
            m_deliver = nullptr;
            return false;
        }
        m_running = true;
        return true;
    }

    void stop() override
    {
        if (!m_running)
            return;
        m_stop.store(true, std::memory_order_relaxed);
        m_thread.join();
        streamOff();
        unmapBuffers();
        m_deliver = nullptr;
        m_running = false;
    }

    bool isRunning() const override { return m_running; }

private:
    struct Buffer {
        void* address = nullptr;
        size_t length = 0;
    };

    bool mapBuffers()
    {
        v4l2_requestbuffers request{};
        request.count = kBuffers;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (m_device.ioctl(m_fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
            return false;
        m_requested = true;
        for (uint32_t index = 0; index < std::min(request.count, kBuffers * 4); ++index) {
            v4l2_buffer buffer{};
            buffer.index = index;
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (m_device.ioctl(m_fd, VIDIOC_QUERYBUF, &buffer) != 0)
                return false;
            void* const address = m_device.map(m_fd, buffer.length, int64_t(buffer.m.offset));
            if (!address)
                return false;
            m_buffers.push_back({address, buffer.length});
        }
        return true;
    }

    void unmapBuffers()
    {
        for (const Buffer& buffer : m_buffers)
            m_device.unmap(buffer.address, buffer.length);
        m_buffers.clear();
        if (m_requested) {
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            m_device.ioctl(m_fd, VIDIOC_REQBUFS, &none);
            m_requested = false;
        }
    }

    bool queue(uint32_t index)
    {
        v4l2_buffer buffer{};
        buffer.index = index;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        return m_device.ioctl(m_fd, VIDIOC_QBUF, &buffer) == 0;
    }

    bool queueAll()
    {
        for (uint32_t index = 0; index < m_buffers.size(); ++index) {
            if (!queue(index))
                return false;
        }
        return true;
    }

    bool streamOn()
    {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        return m_device.ioctl(m_fd, VIDIOC_STREAMON, &type) == 0;
    }

    void streamOff()
    {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_device.ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }

    static void capture(void* self) { static_cast<Session*>(self)->captureLoop(); }

    void captureLoop()
    {
        while (!m_stop.load(std::memory_order_relaxed)) {
            if (!m_device.wait(m_fd, kWaitMilliseconds))
                continue;
            // Every filled buffer now; all but the newest go straight back.
            v4l2_buffer newest{};
            bool have = false;
            int error = 0;
            for (;;) {
                v4l2_buffer buffer{};
                buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                buffer.memory = V4L2_MEMORY_MMAP;
                error = m_device.ioctl(m_fd, VIDIOC_DQBUF, &buffer);
                if (error != 0)
                    break;
                if (buffer.index >= m_buffers.size())
                    continue;
                if (have)
                    queue(newest.index);
                newest = buffer;
                have = true;
            }
            if (have) {
                const Buffer& mapped = m_buffers[newest.index];
                const bool whole = !(newest.flags & V4L2_BUF_FLAG_ERROR) && newest.bytesused >= m_pictureBytes
                                   && mapped.length >= m_pictureBytes;
                if (whole)
                    widenBgr24(static_cast<const uint8_t*>(mapped.address), m_rowBytes, m_width, m_height,
                               m_bgra.data());
                queue(newest.index);
                if (whole)
                    m_deliver({m_bgra.data(), m_width, m_height, m_width * 4});
            }
            // A device that went away (or fails otherwise) delivers nothing more.
            if (error != 0 && error != EAGAIN)
                return;
        }
    }

    V4l2Device& m_device;
    const int m_fd;
    bool m_running = false;
    bool m_requested = false;
    std::atomic<bool> m_stop{false};
    Thread m_thread;
    Deliver m_deliver;
    std::vector<Buffer> m_buffers;
    int32_t m_width = 0;
    int32_t m_height = 0;
    size_t m_rowBytes = 0;
    size_t m_pictureBytes = 0;
    std::vector<uint8_t> m_bgra;
};

V4l2CameraCapture::V4l2CameraCapture(std::unique_ptr<V4l2Device> device, std::string directory)
    : m_device(std::move(device))
    , m_directory(std::move(directory))
{
}

V4l2CameraCapture::~V4l2CameraCapture() = default;

std::vector<CameraDeviceInfo> V4l2CameraCapture::devices()
{
    std::vector<CameraDeviceInfo> list;
    m_nodes.clear();
    m_listed = true;
    for (const std::string& path : listVideoNodes(m_directory)) {
        const int fd = m_device->open(path);
        if (fd < 0)
            continue;
        std::string name;
        std::vector<CameraPictureSize> sizes;
        if (capturesByStreaming(*m_device, fd, &name) && offersBgr24(*m_device, fd))
            sizes = bgr24Sizes(*m_device, fd);
        m_device->close(fd);
        if (sizes.empty())
            continue;
        const bool taken = std::any_of(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n.first == name; });
        if (taken)
            name += " (" + path.substr(path.rfind('/') + 1) + ")";
        m_nodes.emplace_back(name, path);
        list.push_back({std::move(name), false, std::move(sizes)});
    }
    return list;
}

std::unique_ptr<CameraSession> V4l2CameraCapture::openSession(const std::string& name)
{
    if (!m_listed)
        devices();
    const auto node = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n.first == name; });
    if (node == m_nodes.end())
        return nullptr;
    const int fd = m_device->open(node->second);
    if (fd < 0)
        return nullptr;
    // The node may have been given to another device since the listing.
    if (!capturesByStreaming(*m_device, fd, nullptr)) {
        m_device->close(fd);
        return nullptr;
    }
    return std::make_unique<Session>(*m_device, fd);
}

} // namespace platform
