// The loader with its thread: opening local files, pushed bytes into a temporary file or
// memory pages, a progressive download from a server on 127.0.0.1, the waits for pushed
// bytes, the end of the data, seeks before the header, and the loader's end while its
// thread waits or still reads.
#include "media/stream/loader/tests/StreamLoaderFixture.h"

#include "platform/FileSystem.h"
#include "player/host/PlatformUrlStream.h"
#include "player/host/UrlRequests.h"
#include "player/movie/LoadingSeams.h"
#include "player/objects/ScriptObject.h"
#include "storage/files/FileManager.h"
#include "testsupport/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace vello;
using namespace vello::test;
using media::MediaFileLoader;
using media::testing::BareLoader;
using media::testing::Bytes;
using media::testing::fixture;
using media::testing::readFile;

namespace {

// Memory pages that note the thread that ends them, and can be made slow to read.
struct TrackedSource final : media::BaseIO {
    ~TrackedSource() override
    {
        endedOn = std::this_thread::get_id();
        ended = true;
    }
    bool open() override { return pages.open(); }
    bool seek(int64_t offset, int whence, int64_t* newPosition) override
    {
        return pages.seek(offset, whence, newPosition);
    }
    bool read(void* destination, uint32_t length, uint32_t* got) override
    {
        if (slow.exchange(false))
            platform::sleepMilliseconds(2'300);
        return pages.read(destination, length, got);
    }
    bool write(const void* source, uint32_t length) override { return pages.write(source, length); }
    bool tell(int64_t* position) override { return pages.tell(position); }
    bool size(int64_t* size) override { return pages.size(size); }
    bool isOpen() override { return pages.isOpen(); }

    media::MemIO pages;
    static inline std::atomic<bool> ended{false};
    static inline std::thread::id endedOn;
    static inline std::atomic<bool> slow{false};
};

// Its pushed bytes go to a tracked source as if it were a temporary file.
class TrackedLoader : public FileStream {
public:
    using FileStream::FileStream;
    void setStopWait(uint32_t milliseconds) { m_stopWait = milliseconds; }

protected:
    media::BaseIO* newTemporarySource() override { return new TrackedSource(); }
};

// A plain loader that tells where its pushed bytes went and how many are stored there.
class StorageProbe : public FileStream {
public:
    using FileStream::FileStream;
    enum class Storage { None, TemporaryFile, Memory, Other };
    Storage storage()
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (!m_source)
            return Storage::None;
        if (dynamic_cast<media::TempFileIO*>(m_source) && m_queueChunks)
            return Storage::TemporaryFile;
        if (dynamic_cast<media::MemIO*>(m_source) && !m_queueChunks)
            return Storage::Memory;
        return Storage::Other;
    }
    int64_t storedBytes()
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        int64_t size = -1;
        if (m_source) {
            m_source->lock(false);
            if (!m_source->size(&size))
                size = -1;
            m_source->unlock(false);
        }
        return size;
    }
};

std::ostream& operator<<(std::ostream& out, StorageProbe::Storage storage)
{
    static const char* const names[] = {"none", "a temporary file", "memory pages", "another source"};
    return out << names[int(storage)];
}

// A file manager whose temporary directory cannot be written: a path under a regular
// file, which no user (root included) can create entries in.
class UnwritableTemporaryFiles final : public CTFileManager {
public:
    bool getTempDirectory(std::string& path) override
    {
        path = fixture("mp3.flv");
        return true;
    }
    bool createTempFilePath(std::string& path) override
    {
        std::string directory;
        if (!getTempDirectory(directory))
            return false;
        const std::optional<std::string> made = platform::makeTemporaryFile(directory + "/temp.XXXXXX");
        if (!made)
            return false;
        path = *made;
        return true;
    }
};

// Its temporary files go to that manager, so none can be made: the real temporary
// source fails to open and pushed bytes go to memory pages.
class UnwritableTemporaryLoader final : public StorageProbe {
public:
    using StorageProbe::StorageProbe;

protected:
    media::BaseIO* newTemporarySource() override { return new media::TempFileIO(&s_files); }

private:
    static inline UnwritableTemporaryFiles s_files;
};

// No temporary file can be made: pushed bytes go to memory pages.
class NoTemporaryFileLoader : public FileStream {
public:
    using FileStream::FileStream;

protected:
    media::BaseIO* newTemporarySource() override { return nullptr; }
};

size_t messageCountOf(const Bytes& file)
{
    BareLoader bare(10);
    bare.load(file);
    return bare.run().size();
}

class LoaderTest : public StreamLoaderFixture {
protected:
    void pushWhole(FileStream& to, const Bytes& file, int64_t total, size_t slice = 7'000)
    {
        for (size_t at = 0; at < file.size(); at += slice)
            to.pushData(file.data() + at, uint32_t(std::min(slice, file.size() - at)), total);
    }
};

TEST_F(LoaderTest, AMissingFileIsReportedOnce)
{
    FileStream& fs = play("file:///no/such/dir/missing.flv");
    ASSERT_TRUE(waitFor([&] { return (fs.requestFlags() & MediaFileLoader::FlagNotFound) != 0; }));
    fs.service();
    platform::sleepMilliseconds(120);
    fs.service();
    EXPECT_EQ(stream->m_statuses, (std::vector<StatusRecord>{{"NetStream.Play.StreamNotFound", "error", ""}}));
    EXPECT_FALSE(fs.hasMessages());
}

TEST_F(LoaderTest, ALocalFilePlaysWholeByItsPathOrFileUrl)
{
    const Bytes file = readFile(fixture("spark-mp3.flv"));
    const size_t expected = messageCountOf(file);
    for (const std::string& url : {fixture("spark-mp3.flv"), "file://" + fixture("spark-mp3.flv")}) {
        SCOPED_TRACE(url);
        FileStream& fs = play(url);
        const auto messages =
            collect(fs, [&] { return (fs.requestFlags() & MediaFileLoader::FlagEnd) != 0 && !fs.hasMessages(); });
        EXPECT_EQ(messages.size(), expected);
        EXPECT_EQ(fs.bytesTotal(), double(file.size()));
        EXPECT_EQ(fs.bytesLoaded(), double(file.size()));
        EXPECT_TRUE(fs.complete());
        loader.reset();
    }
}

TEST_F(LoaderTest, TooFewBytesWaitAndTextIsNoMedia)
{
    struct Case {
        Bytes bytes;
        uint32_t flags;
    };
    const Case cases[] = {
        {{'F', 'L', 'V', 1, 5}, 0},
        {{'F', 'L', 'V', 1, 5, 0, 0, 0}, 0},
        {{'h', 'e', 'l', 'l', 'o', ' ', 'y', 'o'}, MediaFileLoader::FlagNotFound},
        {{0, 0, 0, 8, 'f', 't', 'y', 'p'}, 0},
    };
    for (const Case& c : cases) {
        BareLoader bare(10);
        bare.load(c.bytes, false);
        EXPECT_TRUE(bare.run().empty());
        EXPECT_EQ(bare.requestFlags(), c.flags);
    }
    // More bytes after the five: the header is read and the tags follow.
    const Bytes file = readFile(fixture("mp3.flv"));
    BareLoader bare(10);
    bare.load(Bytes(file.begin(), file.begin() + 5), false);
    EXPECT_TRUE(bare.run().empty());
    bare.append(Bytes(file.begin() + 5, file.end()));
    EXPECT_EQ(bare.run().size(), messageCountOf(file));
    EXPECT_NE(bare.takeFlags(MediaFileLoader::FlagStart), 0u);
}

// Bytes of an http: URL pushed before the request reaches the thread are kept, and a
// request the thread has taken waits for them.
TEST_F(LoaderTest, PushedBytesAndTheRequestMeetInEitherOrder)
{
    const Bytes file = readFile(fixture("mp3.flv"));
    const size_t expected = messageCountOf(file);
    for (const bool pushFirst : {true, false}) {
        SCOPED_TRACE(pushFirst);
        auto made = std::make_unique<FileStream>(stream.get(), 10, gc.get(), "http://127.0.0.1/mp3.flv");
        FileStream& fs = *made;
        loader = std::move(made);
        if (pushFirst) {
            // At once after the request: the thread has most likely not taken it yet.
            fs.play();
            pushWhole(fs, file, int64_t(file.size()));
        } else {
            fs.play();
            platform::sleepMilliseconds(120);
            EXPECT_FALSE(fs.hasMessages());
            pushWhole(fs, file, int64_t(file.size()));
        }
        fs.pushData(nullptr, 0, int64_t(file.size()));
        const auto messages =
            collect(fs, [&] { return (fs.requestFlags() & MediaFileLoader::FlagEnd) != 0 && !fs.hasMessages(); });
        EXPECT_EQ(messages.size(), expected);
        EXPECT_EQ(fs.bytesTotal(), double(file.size()));
        EXPECT_EQ(fs.bytesLoaded(), double(file.size()));
        EXPECT_TRUE(fs.complete());
        loader.reset();
    }
}

// The end of pushed data of unknown size sets the end once the reader waits there,
// whether the bytes were queued for a temporary file or written into memory pages.
TEST_F(LoaderTest, TheEndOfPushedDataOfUnknownSizeEndsTheStream)
{
    const Bytes file = readFile(fixture("spark-mp3.flv"));
    const size_t expected = messageCountOf(file);
    for (const bool temporary : {true, false}) {
        SCOPED_TRACE(temporary);
        auto made = temporary ? std::unique_ptr<FileStream>(
                                    std::make_unique<TrackedLoader>(stream.get(), 10, gc.get(), "http://127.0.0.1/a.flv"))
                              : std::unique_ptr<FileStream>(
                                    std::make_unique<NoTemporaryFileLoader>(stream.get(), 10, gc.get(), "http://127.0.0.1/a.flv"));
        FileStream& fs = *made;
        loader = std::move(made);
        fs.play();
        pushWhole(fs, file, -1, 3'000);
        const auto messages = collect(fs, [&] { return fs.bytesLoaded() == double(file.size()) && !fs.hasMessages(); });
        const auto more = collect(fs, [&] { return false; }, 0.2);
        EXPECT_EQ(messages.size() + more.size(), expected);
        EXPECT_EQ(fs.requestFlags() & MediaFileLoader::FlagEnd, 0u);
        EXPECT_EQ(fs.bytesTotal(), -1.0);
        fs.pushData(nullptr, 0, -1);
        EXPECT_TRUE(waitFor([&] { return (fs.requestFlags() & MediaFileLoader::FlagEnd) != 0; }));
        EXPECT_EQ(fs.bytesTotal(), double(file.size()));
        EXPECT_TRUE(fs.complete());
        loader.reset();
    }
}

// The main thread pushes and takes while the loader thread writes, reads and rings.
TEST_F(LoaderTest, PushingAndTakingWhileTheThreadProduces)
{
    const Bytes file = readFile(fixture("h264-aac.flv"));
    const size_t expected = messageCountOf(file);
    for (const bool temporary : {true, false}) {
        SCOPED_TRACE(temporary);
        auto made = temporary ? std::unique_ptr<FileStream>(
                                    std::make_unique<TrackedLoader>(stream.get(), 10, gc.get(), "http://127.0.0.1/a.flv"))
                              : std::unique_ptr<FileStream>(
                                    std::make_unique<NoTemporaryFileLoader>(stream.get(), 10, gc.get(), "http://127.0.0.1/a.flv"));
        FileStream& fs = *made;
        loader = std::move(made);
        fs.play();
        size_t taken = 0;
        for (size_t at = 0; at < file.size(); at += 1'500) {
            fs.pushData(file.data() + at, uint32_t(std::min<size_t>(1'500, file.size() - at)), int64_t(file.size()));
            while (media::QKMessage* message = fs.popMessage()) {
                ++taken;
                media::releaseQKMessage(message);
            }
            fs.wake();
        }
        fs.pushData(nullptr, 0, int64_t(file.size()));
        taken += collect(fs, [&] { return (fs.requestFlags() & MediaFileLoader::FlagEnd) != 0 && !fs.hasMessages(); })
                     .size();
        EXPECT_EQ(taken, expected);
        loader.reset();
    }
}

// A progressive download: the player's URL stream loads the file from a server on
// 127.0.0.1 and feeds the stream's URL loader, which pushes into the loader; into a
// temporary file or, when none can be made, memory pages.
TEST_F(LoaderTest, AProgressiveDownloadPlaysAsTheLocalFileDoes)
{
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    struct Case {
        const char* name;
        bool temporary;
    };
    for (const Case& c : {Case{"mp3.flv", true}, Case{"mp3.flv", false}, Case{"h264-aac-faststart.mp4", true},
                          Case{"h264-aac-faststart.mp4", false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.temporary ? " into a temporary file" : " into memory pages"));
        const Bytes file = readFile(fixture(c.name));
        ASSERT_FALSE(file.empty());
        BareLoader bare(10);
        bare.load(file);
        const std::vector<media::testing::Ringed> local = bare.run();
        const std::string url = server.url("/disk?path=" + fixture(c.name) + "&chunk=4096&pause=1");
        // A stream of a connection, reporting to its older-engine object, plays through
        // its loader; the player's seam finds the loader by the object.
        ScriptNetConnection* const connection = makeConnection();
        auto played = std::make_unique<LoaderStream>(player.get(), connection, 0);
        {
            Gelmo::CriticalSectionGuard guard(connection->streamLock());
            connection->attachStream(played.get());
        }
        ScriptObject* const netStream = player->newScriptObject();
        played->m_clientObject = netStream;
        StorageProbe* const fs = c.temporary ? new StorageProbe(played.get(), 10, gc.get(), url)
                                             : new UnwritableTemporaryLoader(played.get(), 10, gc.get(), url);
        played->m_fileStream = fs;
        fs->play();
        EXPECT_EQ(player->loading().m_loading.netStreamFileSource(netStream), &fs->fileSource());
        EXPECT_EQ(player->loading().m_loading.netStreamFileSource(player->newScriptObject()), nullptr);
        auto* const download = new PlatformURLStream(player.get());
        UrlStreamRequest request;
        request.url.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
        request.kindFlags = URLStream::kNetStreamFile;
        request.target.setWord(uintptr_t(netStream) | ScriptAtom::kObject);
        download->open(std::move(request));
        ASSERT_TRUE(download->startLoad());
        std::vector<media::testing::Ringed> messages;
        const bool ended = waitFor(
            [&] {
            player->messageManager().processMessages(1e12);
            while (media::QKMessage* message = fs->popMessage()) {
                messages.push_back(media::testing::copyOf(*message));
                media::releaseQKMessage(message);
            }
            fs->wake();
            return (fs->requestFlags() & MediaFileLoader::FlagEnd) != 0 && !fs->hasMessages();
            },
            20);
        EXPECT_TRUE(ended);
        EXPECT_EQ(fs->storage(), c.temporary ? StorageProbe::Storage::TemporaryFile : StorageProbe::Storage::Memory);
        EXPECT_EQ(fs->storedBytes(), int64_t(file.size()));
        ASSERT_EQ(messages.size(), local.size());
        for (size_t i = 0; i < local.size(); ++i) {
            EXPECT_EQ(messages[i].type, local[i].type) << i;
            EXPECT_EQ(messages[i].time, local[i].time) << i;
            EXPECT_EQ(messages[i].payload, local[i].payload) << i;
        }
        EXPECT_EQ(fs->bytesLoaded(), double(file.size()));
        EXPECT_EQ(fs->bytesTotal(), double(file.size()));
        EXPECT_TRUE(fs->complete());
        EXPECT_EQ(fs->url(), url);
        played.reset();
    }
}

TEST_F(LoaderTest, TheEndOfDataWithoutAnyBytesIsNotFound)
{
    FileStream& fs = play("http://127.0.0.1/none.flv");
    fs.pushData(nullptr, 0, -1);
    EXPECT_EQ(stream->m_statuses, (std::vector<StatusRecord>{{"NetStream.Play.StreamNotFound", "error", ""}}));
}

// A seek asked before the header: an FLV carries it out once its header is read, an
// ISO file drops it as it opens.
TEST_F(LoaderTest, ASeekBeforeTheHeader)
{
    const Bytes flv = readFile(fixture("spark-mp3.flv"));
    const Bytes mp4 = readFile(fixture("h264-aac-faststart.mp4"));
    struct Case {
        const Bytes* file;
        uint32_t flagsAfter;
        uint8_t firstType;
    };
    for (const Case& c : {Case{&flv, MediaFileLoader::FlagStart | MediaFileLoader::FlagSeekNotify, 18},
                          Case{&mp4, MediaFileLoader::FlagStart, 18}}) {
        BareLoader bare(10);
        bare.load(Bytes(c.file->begin(), c.file->begin() + 6), false);
        bare.requestSeek(0);
        EXPECT_TRUE(bare.run().empty());
        EXPECT_EQ(bare.requestFlags(), uint32_t(MediaFileLoader::FlagSeek));
        bare.append(Bytes(c.file->begin() + 6, c.file->end()));
        bare.setTotal(int64_t(c.file->size()));
        const auto messages = bare.passes(3);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(bare.takeFlags(~uint32_t(MediaFileLoader::FlagEnd)), c.flagsAfter);
        EXPECT_EQ(messages[0].type, c.firstType);
        if (c.file == &mp4) {
            EXPECT_EQ(messages[0].time, 0u);
        }
    }
}

TEST_F(LoaderTest, DestroyingTheLoaderWhileItsThreadWaitsEndsItAtOnce)
{
    FileStream& fs = play(fixture("mp3.flv"));
    collect(fs, [&] { return (fs.requestFlags() & MediaFileLoader::FlagEnd) != 0 && !fs.hasMessages(); });
    platform::sleepMilliseconds(20);
    const auto start = std::chrono::steady_clock::now();
    loader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// The thread ends its byte source: when the loader goes, it is the loader thread that
// deletes the source, and the destructor waits for it even past its stop limit.
TEST_F(LoaderTest, TheThreadDeletesItsSourceAndTheDestructorWaitsForIt)
{
    const Bytes file = readFile(fixture("mp3.flv"));
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow);
        TrackedSource::ended = false;
        auto made = std::make_unique<TrackedLoader>(stream.get(), 10, gc.get(), "http://127.0.0.1/a.flv");
        TrackedLoader& fs = *made;
        loader = std::move(made);
        fs.setStopWait(20);
        fs.play();
        pushWhole(fs, Bytes(file.begin(), file.begin() + 2'000), -1);
        collect(fs, [&] { return fs.bytesLoaded() == 2'000.0; });
        if (slow) {
            TrackedSource::slow = true;
            pushWhole(fs, Bytes(file.begin() + 2'000, file.end()), -1);
            platform::sleepMilliseconds(100);
        }
        loader.reset();
        EXPECT_TRUE(TrackedSource::ended);
        EXPECT_NE(TrackedSource::endedOn, std::this_thread::get_id());
    }
}

} // namespace
