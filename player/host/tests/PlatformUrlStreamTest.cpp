// The platform stream's roads: the embedded movie in one push, local files read on the
// calling thread or by the reader thread with at most four blocks waiting for the player,
// and a network URL that makes no request, over files the test writes to a
// folder of its own and a player that writes down what the stream makes it do.

#include "player/host/PlatformUrlStream.h"
#include "player/host/tests/RecordingStreamPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

using Log = std::vector<std::string>;

constexpr int32_t kBlock = PlatformURLStream::kReadBlockBytes;

using test::waitFor;

class PlatformUrlStreamTest : public test::ScriptPlayerTest {
protected:
    PlatformUrlStreamTest()
    {
        m_player = std::make_unique<test::RecordingStreamPlayer>(m_gc.get());
        // No movie takes the bytes: the record shows what the stream hands over.
        player().makesTargets = false;
        // Named for the test and the moment, as runs of other checkouts share the folder.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_folder = std::filesystem::temp_directory_path()
                   / ("tarmo-platform-stream-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                      + "-" + std::to_string(now));
        std::filesystem::create_directories(m_folder);
    }
    ~PlatformUrlStreamTest() override
    {
        m_player.reset();
        std::filesystem::remove_all(m_folder);
    }
    test::RecordingStreamPlayer& player()
    {
        return static_cast<test::RecordingStreamPlayer&>(ScriptPlayerTest::player());
    }

    // A file of `size` bytes counting up, as a file URL.
    std::string writeFile(const char* name, size_t size)
    {
        const std::filesystem::path path = m_folder / name;
        std::vector<char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(size));
        return "file://" + path.string();
    }
    PlatformURLStream* openStream(const std::string& url, bool synchronous)
    {
        auto* const stream = new PlatformURLStream(&player());
        UrlStreamRequest request;
        request.url.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
        request.synchronous = synchronous;
        stream->open(std::move(request));
        return stream;
    }
    // Delivers the queue's messages until the stream has ended and its reader is done.
    void drainUntilEnded(PlatformURLStream& stream)
    {
        EXPECT_TRUE(waitFor([&] {
            player().drainMessages();
            return stream.isClosedStream() && stream.idle.load();
        }));
    }

    std::filesystem::path m_folder;
};

TEST_F(PlatformUrlStreamTest, EachRoadHandsOverItsBytesInOrder)
{
    struct Row {
        const char* name;
        std::function<std::string()> url;
        bool synchronous;
        bool started;
        Log beforeReturn;
        Log afterDrain;
    };
    const std::string bigLength = std::to_string(3 * kBlock + 3392);
    const Row rows[] = {
        {"the initial content in one push",
         [&] {
             player().embeddedUrl = "app:/movie.swf";
             player().embedded.assign(1000, 9);
             return std::string("app:/movie.swf");
         },
         false, true, {"opened", "length 1000", "data 1000", "finished"}, {}},
        {"65,536 bytes on the calling thread", [&] { return writeFile("block.bin", kBlock); }, false, true,
         {"opened", "length 65536", "data 65536", "data 0", "finished"}, {}},
        {"65,537 bytes on the reader thread", [&] { return writeFile("block1.bin", kBlock + 1); }, false, true,
         {"opened", "length 65537"}, {"data 65536", "data 1", "finished"}},
        {"an empty file gives no length", [&] { return writeFile("empty.bin", 0); }, false, true,
         {"opened", "data 0", "finished"}, {}},
        {"a synchronous load reads a large file on the calling thread",
         [&] { return writeFile("large.bin", 3 * kBlock + 3392); }, true, true,
         {"opened", "length " + bigLength, "data 65536", "data 65536", "data 65536", "data 3392", "data 0",
          "finished"},
         {}},
        {"a missing file ends the load", [&] { return "file://" + (m_folder / "missing.bin").string(); }, false, false,
         {"failed"}, {}},
        {"an app: URL that is not the initial content and names no file", [] { return std::string("app:/other.swf"); },
         false, false, {"failed"}, {}},
        {"a network URL whose text is no URL makes no request", [] { return std::string("http://127.0.0.1:99999/x.swf"); },
         false, false, {"opened", "failed"}, {}},
    };
    for (const Row& row : rows) {
        player().log.clear();
        PlatformURLStream* const stream = openStream(row.url(), row.synchronous);
        EXPECT_EQ(stream->startLoad(), row.started) << row.name;
        EXPECT_EQ(player().log, row.beforeReturn) << row.name << ", before the start returns";
        drainUntilEnded(*stream);
        Log all = row.beforeReturn;
        all.insert(all.end(), row.afterDrain.begin(), row.afterDrain.end());
        EXPECT_EQ(player().log, all) << row.name;
    }
    // The embedded movie is handed over where it lies.
    player().log.clear();
    PlatformURLStream* const embedded = openStream("app:/movie.swf", false);
    EXPECT_TRUE(embedded->startLoad());
    EXPECT_EQ(player().lastData, player().embedded.data());
    // A network URL's failure is the request's.
    PlatformURLStream* const network = openStream("http://127.0.0.1:99999/x.swf", false);
    EXPECT_FALSE(network->startLoad());
    EXPECT_EQ(network->getErrorCode(), PlatformURLStream::kNotAUrl);
}

TEST_F(PlatformUrlStreamTest, ASlowPlayerHasAtMostFourBlocksWaitingAndAClosedStreamLetsTheReaderEnd)
{
    constexpr int32_t kBlocks = 12;
    PlatformURLStream* const stream = openStream(writeFile("blocks.bin", size_t(kBlocks) * kBlock), false);
    ASSERT_TRUE(stream->startLoad());
    ASyncManager& queue = player().messageManager();
    int32_t most = 0;
    const auto queued = [&] {
        const int32_t now = stream->messagesQueued();
        most = std::max({most, now, int32_t(queue.queuedCount())});
        return now;
    };
    // The reader fills the queue to four and waits.
    ASSERT_TRUE(waitFor([&] { return queued() == PlatformURLStream::kMaxQueuedDataMessages; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(queued(), PlatformURLStream::kMaxQueuedDataMessages) << "the reader waits for the player";
    // The player takes one (a drain with no budget delivers one): the reader adds one.
    for (int taken = 0; taken < 3; ++taken) {
        queue.processMessages(0);
        EXPECT_TRUE(waitFor([&] { return queued() == PlatformURLStream::kMaxQueuedDataMessages; }));
    }
    EXPECT_EQ(most, PlatformURLStream::kMaxQueuedDataMessages);
    EXPECT_EQ(player().log, Log({"opened", "length 786432", "data 65536", "data 65536", "data 65536"}));

    // Closing the stream while the reader waits: it reads on, and what it posts is dropped.
    stream->abort();
    EXPECT_TRUE(waitFor([&] { return stream->idle.load(); })) << "the reader ended";
    player().drainMessages();
    EXPECT_EQ(player().log,
              Log({"opened", "length 786432", "data 65536", "data 65536", "data 65536", "failed"}));
    EXPECT_EQ(queue.queuedCount(), 0u);
}

TEST_F(PlatformUrlStreamTest, EndingTheLoadEitherWayCancelsItsConnectionOnce)
{
    // Counts the cancels a transport would act on.
    struct CountingStream : PlatformURLStream {
        using PlatformURLStream::PlatformURLStream;
        int32_t* cancels = nullptr;
        void cancelConnection() override { ++*cancels; }
    };
    struct Row {
        const char* name;
        std::function<std::string()> url;
    };
    const Row rows[] = {
        {"a finished file load", [&] { return writeFile("small.bin", 10); }},
        {"a missing file", [&] { return "file://" + (m_folder / "missing.bin").string(); }},
        {"a network URL that cannot make a request", [] { return std::string("http://127.0.0.1:99999/x.swf"); }},
    };
    for (const Row& row : rows) {
        int32_t cancels = 0;
        auto* const stream = new CountingStream(&player());
        stream->cancels = &cancels;
        UrlStreamRequest request;
        request.url.setUrl(row.url().c_str(), UrlResolution::kUtf8Mode, false);
        stream->open(std::move(request));
        stream->startLoad();
        drainUntilEnded(*stream);
        EXPECT_EQ(cancels, 1) << row.name;
        // Ending it again changes nothing.
        stream->abort();
        EXPECT_EQ(cancels, 1) << row.name;
    }
}

} // namespace
} // namespace vello
