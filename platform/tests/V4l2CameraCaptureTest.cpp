// The machine's video devices over a fake device layer: the nodes listed, the formats and
// sizes that make a device and its modes, a session's buffer cycle with only the newest
// picture delivered, and the BGR24 rows widened to BGRA; then a real device, where the
// machine has one.
#include "platform/V4l2CameraCapture.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

struct FakeNode {
    bool opens = true;
    uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    uint32_t deviceCaps = 0;
    std::string card = "Camera";
    std::vector<uint32_t> formats{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_BGR24};
    std::vector<CameraPictureSize> discrete{{640, 480}};
    // Answered in place of the discrete sizes when its maximum width is not 0.
    v4l2_frmsize_stepwise range{};
    // The row padding the driver's BGR24 rows have.
    uint32_t padding = 0;
};

// Devices as the test describes them, by node name; a session's buffers live here, and
// the test fills them as a driver would.
class FakeDevice final : public V4l2Device {
public:
    int open(const std::string& path) override
    {
        std::lock_guard hold(m_lock);
        const std::string node = fs::path(path).filename();
        opened.push_back(node);
        const auto found = nodes.find(node);
        if (found == nodes.end() || !found->second.opens)
            return -1;
        m_open[m_next] = node;
        return m_next++;
    }
    void close(int fd) override
    {
        std::lock_guard hold(m_lock);
        m_open.erase(fd);
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        std::lock_guard hold(m_lock);
        const auto open = m_open.find(fd);
        if (open == m_open.end())
            return EBADF;
        const FakeNode& node = nodes.at(open->second);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(argument);
            std::memcpy(cap->card, node.card.data(), std::min(node.card.size(), sizeof cap->card));
            cap->capabilities = node.capabilities;
            cap->device_caps = node.deviceCaps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* format = static_cast<v4l2_fmtdesc*>(argument);
            if (format->index >= node.formats.size())
                return EINVAL;
            format->pixelformat = node.formats[format->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(argument);
            if (size->pixel_format != V4L2_PIX_FMT_BGR24)
                return EINVAL;
            if (node.range.max_width != 0) {
                if (size->index != 0)
                    return EINVAL;
                size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                size->stepwise = node.range;
                return 0;
            }
            if (size->index >= node.discrete.size())
                return EINVAL;
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete = {uint32_t(node.discrete[size->index].width), uint32_t(node.discrete[size->index].height)};
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            requestedSize = {int32_t(format->fmt.pix.width), int32_t(format->fmt.pix.height)};
            // The driver's nearest: its first size.
            format->fmt.pix.width = uint32_t(node.discrete[0].width);
            format->fmt.pix.height = uint32_t(node.discrete[0].height);
            format->fmt.pix.bytesperline = format->fmt.pix.width * 3 + node.padding;
            m_rowBytes = format->fmt.pix.bytesperline;
            return 0;
        }
        case VIDIOC_S_PARM:
            rate = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe.denominator;
            return 0;
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(argument);
            calls.push_back(request->count == 0 ? "free" : "request");
            m_memory.assign(request->count, std::vector<uint8_t>(m_rowBytes * size_t(node.discrete[0].height)));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            buffer->length = uint32_t(m_memory.at(buffer->index).size());
            buffer->m.offset = buffer->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF:
            queued.insert(static_cast<v4l2_buffer*>(argument)->index);
            return 0;
        case VIDIOC_DQBUF: {
            if (m_filled.empty())
                return EAGAIN;
            *static_cast<v4l2_buffer*>(argument) = m_filled.front();
            m_filled.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            calls.push_back(request == VIDIOC_STREAMON ? "on" : "off");
            return 0;
        default:
            return EINVAL;
        }
    }
    void* map(int, size_t length, int64_t offset) override
    {
        std::lock_guard hold(m_lock);
        std::vector<uint8_t>& memory = m_memory.at(size_t(offset / 4096));
        EXPECT_EQ(length, memory.size());
        ++mapped;
        return memory.data();
    }
    void unmap(void*, size_t) override
    {
        std::lock_guard hold(m_lock);
        --mapped;
    }
    bool wait(int, int milliseconds) override
    {
        std::unique_lock hold(m_lock);
        return m_filledChanged.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                        [&] { return !m_filled.empty(); });
    }

    // The driver fills queued buffers, each with one byte value, all at once.
    void fill(const std::vector<std::pair<uint32_t, uint8_t>>& pictures, uint32_t bytesused = 0, uint32_t flags = 0)
    {
        std::lock_guard hold(m_lock);
        for (const auto& [index, value] : pictures) {
            ASSERT_EQ(queued.erase(index), 1u);
            std::vector<uint8_t>& memory = m_memory.at(index);
            std::memset(memory.data(), value, memory.size());
            v4l2_buffer buffer{};
            buffer.index = index;
            buffer.bytesused = bytesused ? bytesused : uint32_t(memory.size());
            buffer.flags = flags;
            m_filled.push_back(buffer);
        }
        m_filledChanged.notify_all();
    }
    // Waits until the capture side has taken every filled buffer back and given it back.
    bool drained(size_t queuedCount)
    {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard hold(m_lock);
                if (m_filled.empty() && queued.size() == queuedCount)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    size_t openCount()
    {
        std::lock_guard hold(m_lock);
        return m_open.size();
    }

    std::map<std::string, FakeNode> nodes;
    std::vector<std::string> opened;
    std::vector<std::string> calls;
    std::set<uint32_t> queued;
    CameraPictureSize requestedSize;
    uint32_t rate = 0;
    int mapped = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_filledChanged;
    std::map<int, std::string> m_open;
    int m_next = 3;
    size_t m_rowBytes = 0;
    std::vector<std::vector<uint8_t>> m_memory;
    std::deque<v4l2_buffer> m_filled;
};

// A device directory of its own, with empty files of the given names.
class DeviceDirectory {
public:
    explicit DeviceDirectory(const std::vector<std::string>& names)
    {
        std::string pattern = (fs::temp_directory_path() / "tarmo-v4l2-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
        for (const std::string& name : names)
            std::ofstream(m_path / name).put('\0');
    }
    ~DeviceDirectory() { fs::remove_all(m_path); }
    std::string path() const { return m_path.string(); }

private:
    fs::path m_path;
};

TEST(V4l2CameraCapture, NodesAreTheVideoNumbersInNumberOrder)
{
    DeviceDirectory directory({"video10", "video2", "video", "videoX", "video1a", "media0", "video0"});
    const std::string base = directory.path() + "/";
    EXPECT_EQ(listVideoNodes(directory.path()),
              (std::vector<std::string>{base + "video0", base + "video2", base + "video10"}));
    EXPECT_TRUE(listVideoNodes(directory.path() + "/missing").empty());
    DeviceDirectory empty({});
    EXPECT_TRUE(listVideoNodes(empty.path()).empty());
}

TEST(V4l2CameraCapture, DevicesAreStreamingCaptureNodesOfferingBgr24WithTheirSizes)
{
    DeviceDirectory directory({"video0", "video1", "video2", "video3", "video4", "video5"});
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& fake = *owned;
    fake.nodes["video0"].discrete = {{640, 480}, {320, 240}, {640, 480}};
    fake.nodes["video1"].capabilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    fake.nodes["video2"].formats = {V4L2_PIX_FMT_H264};
    // The same card again, with a range: the presets inside it.
    fake.nodes["video3"].range = {160, 800, 2, 120, 600, 2};
    fake.nodes["video4"].opens = false;
    // The node's own capabilities count, not the whole device's.
    fake.nodes["video5"].capabilities =
        V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_META_CAPTURE;
    fake.nodes["video5"].deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    V4l2CameraCapture capture(std::move(owned), directory.path());

    const auto devices = capture.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Camera");
    EXPECT_FALSE(devices[0].back);
    EXPECT_EQ(devices[0].sizes, (std::vector<CameraPictureSize>{{640, 480}, {320, 240}}));
    EXPECT_EQ(devices[1].name, "Camera (video3)");
    EXPECT_EQ(devices[1].sizes, (std::vector<CameraPictureSize>{{194, 144}, {480, 360}, {640, 480}}));
    EXPECT_EQ(fake.opened.size(), 6u);
    EXPECT_EQ(fake.openCount(), 0u);

    EXPECT_NE(capture.openSession("Camera (video3)"), nullptr);
    EXPECT_EQ(capture.openSession("Other"), nullptr);
    EXPECT_EQ(fake.openCount(), 0u);
}

TEST(V4l2CameraCapture, NothingIsOpenedWhereNoNodeIs)
{
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& fake = *owned;
    V4l2CameraCapture capture(std::move(owned), "/nonexistent-device-directory");
    EXPECT_TRUE(capture.devices().empty());
    EXPECT_EQ(capture.openSession("Camera"), nullptr);
    EXPECT_TRUE(fake.opened.empty());
}

TEST(V4l2CameraCapture, ASessionDeliversOnlyTheNewestWholePictureAndGivesEveryBufferBack)
{
    DeviceDirectory directory({"video0"});
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& fake = *owned;
    fake.nodes["video0"].discrete = {{4, 2}};
    fake.nodes["video0"].padding = 4;
    V4l2CameraCapture capture(std::move(owned), directory.path());
    auto session = capture.openSession("Camera");
    ASSERT_NE(session, nullptr);

    std::mutex lock;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    ASSERT_TRUE(session->start({194, 144}, 30, [&](const CameraPicture& picture) {
        std::lock_guard hold(lock);
        EXPECT_EQ(picture.rowBytes, picture.width * 4);
        pictures.emplace_back(picture.pixels, picture.pixels + size_t(picture.rowBytes) * size_t(picture.height));
        sizes.emplace_back(picture.width, picture.height);
    }));
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(fake.requestedSize, (CameraPictureSize{194, 144}));
    EXPECT_EQ(fake.rate, 30u);
    EXPECT_EQ(fake.queued.size(), 4u);
    EXPECT_EQ(fake.mapped, 4);

    // Three at once: the newest only.
    fake.fill({{0, 10}, {1, 20}, {2, 30}});
    ASSERT_TRUE(fake.drained(4));
    // A short buffer and a failed one deliver nothing.
    fake.fill({{3, 40}}, 8);
    ASSERT_TRUE(fake.drained(4));
    fake.fill({{0, 50}}, 0, V4L2_BUF_FLAG_ERROR);
    ASSERT_TRUE(fake.drained(4));
    session->stop();
    EXPECT_FALSE(session->isRunning());

    std::vector<uint8_t> expected(4 * 2 * 4, 30);
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = 255;
    {
        std::lock_guard hold(lock);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0], expected);
        EXPECT_EQ(sizes[0], (std::pair<int32_t, int32_t>{4, 2}));
    }
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"request", "on", "off", "free"}));
    EXPECT_EQ(fake.mapped, 0);
    session.reset();
    EXPECT_EQ(fake.openCount(), 0u);
}

TEST(V4l2CameraCapture, Bgr24RowsWidenToBgraWithoutTheirPadding)
{
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 99, 99, 7, 8, 9, 10, 11, 12, 99, 99};
    std::vector<uint8_t> out(2 * 2 * 4);
    widenBgr24(rows, 8, 2, 2, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

// A real capture device, where the machine has one: a picture of the size the session
// reports within a few seconds.
TEST(V4l2CameraCapture, ARealDeviceDeliversAPicture)
{
    V4l2CameraCapture capture(makeLibv4l2Device());
    const auto devices = capture.devices();
    if (devices.empty())
        GTEST_SKIP() << "no video capture device";
    auto session = capture.openSession(devices[0].name);
    ASSERT_NE(session, nullptr);
    std::mutex lock;
    std::condition_variable arrived;
    bool got = false;
    ASSERT_TRUE(session->start(devices[0].sizes[0], 15, [&](const CameraPicture& picture) {
        EXPECT_GT(picture.width, 0);
        EXPECT_GT(picture.height, 0);
        std::lock_guard hold(lock);
        got = true;
        arrived.notify_all();
    }));
    {
        std::unique_lock hold(lock);
        arrived.wait_for(hold, std::chrono::seconds(5), [&] { return got; });
    }
    session->stop();
    EXPECT_TRUE(got);
}

} // namespace
} // namespace platform
