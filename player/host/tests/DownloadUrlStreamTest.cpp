// The download stream over a file reference, file object and writer of the test's own:
// the events the reference hears, its progress, and what the file receives, for bytes
// handed to the stream and for a download from a server the test starts on 127.0.0.1.

#include "player/host/DownloadUrlStream.h"
#include "player/host/tests/RecordingStreamPlayer.h"

#include "testsupport/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

using Events = std::vector<std::string>;

struct FakeReference : DownloadFileReference {
    void sendEvent(int32_t code, int32_t value) override
    {
        events.push_back("event " + std::to_string(code) + (value ? " " + std::to_string(value) : ""));
    }
    void setProgress(int32_t loaded, int32_t) override { progress.push_back(loaded); }
    void transferFinished() override { events.push_back("finished"); }
    void clearPendingOperation() override {}
    bool isClosed() const override { return false; }
    SecurityContext* securityContext() const override { return nullptr; }
    Events events;
    std::vector<int32_t> progress;
};

struct FakeFile : DownloadFileObject {
    struct Writer : DownloadFileWriter {
        explicit Writer(std::string& bytes)
            : m_bytes(bytes)
        {
        }
        bool write(const uint8_t* bytes, int32_t count) override
        {
            m_bytes.append(reinterpret_cast<const char*>(bytes), size_t(count));
            return true;
        }
        void remove() override {}
        void close() override {}
        std::string& m_bytes;
    };
    explicit FakeFile(std::string& bytes, std::string& finalUrl)
        : m_bytes(bytes)
        , m_finalUrl(finalUrl)
    {
    }
    std::unique_ptr<DownloadFileWriter> makeWriter(const CTFileManager*) override
    {
        return std::make_unique<Writer>(m_bytes);
    }
    bool finalize(const std::string& responseUrl, const std::string&) override
    {
        m_finalUrl = responseUrl;
        return true;
    }
    void cleanUp(const CTFileManager*) override {}
    std::string& m_bytes;
    std::string& m_finalUrl;
};

class DownloadUrlStreamTest : public test::ScriptPlayerTest {
protected:
    DownloadUrlStreamTest() { m_player = std::make_unique<test::RecordingStreamPlayer>(m_gc.get()); }
    // The player's queue deletes the streams, which still tell the file reference.
    ~DownloadUrlStreamTest() override { m_player.reset(); }
    test::RecordingStreamPlayer& player() { return static_cast<test::RecordingStreamPlayer&>(ScriptPlayerTest::player()); }
    DownloadURLStream& open(const std::string& url)
    {
        auto* const stream = new DownloadURLStream(&player(), &m_reference, "file.bin",
                                                   std::make_unique<FakeFile>(m_bytes, m_finalUrl));
        UrlStreamRequest request;
        request.url.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
        stream->open(std::move(request));
        return *stream;
    }

    FakeReference m_reference;
    std::string m_bytes;
    std::string m_finalUrl;
};

TEST_F(DownloadUrlStreamTest, TheFileReferenceHearsOfItsTransfer)
{
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    struct Row {
        const char* name;
        uint32_t status;
        int writes;
        bool finishes;
        Events events;
        std::vector<int32_t> progress;
    };
    const Row rows[] = {
        {"a 404 fails though bytes were written", 404, 4, true, {"event 4 -7"}, {15, 20}},
        {"progress from the twelfth byte, then completion", 0, 3, true, {"finished", "event 5"}, {15}},
        {"nothing received fails", 200, 0, true, {"event 4 -7"}, {}},
        {"an aborted transfer fails once", 200, 1, false, {"event 4 -7"}, {}},
    };
    for (const Row& row : rows) {
        m_reference.events.clear();
        m_reference.progress.clear();
        m_bytes.clear();
        DownloadURLStream& stream = open("http://127.0.0.1:1/file.bin");
        stream.m_httpStatus = row.status;
        for (int i = 0; i < row.writes; ++i)
            stream.writeData(bytes, 5);
        if (row.finishes) {
            stream.finish();
        } else {
            stream.abort();
            stream.abort();
        }
        EXPECT_EQ(m_reference.events, row.events) << row.name;
        EXPECT_EQ(m_reference.progress, row.progress) << row.name;
        EXPECT_EQ(stream.bytesReceived(), 5 * row.writes) << row.name;
        EXPECT_TRUE(stream.isClosedStream()) << row.name;
    }
}

TEST_F(DownloadUrlStreamTest, ADownloadFromTheNetworkLandsInItsFile)
{
    const test::LocalHttpServer server;
    DownloadURLStream& stream = open(server.url("/bytes?size=3000"));
    ASSERT_TRUE(stream.startLoad());
    for (int waited = 0; waited < 10'000 && !(stream.isClosedStream() && stream.idle.load()); ++waited) {
        player().drainMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m_reference.events, Events({"event 3", "finished", "event 5"}));
    EXPECT_EQ(m_bytes.size(), 3000u);
    EXPECT_EQ(m_reference.progress.back(), 3000);
    EXPECT_EQ(m_finalUrl, server.url("/bytes?size=3000"));
}

} // namespace
} // namespace vello
