// The synchronous FileStream over files of a temporary folder: the mode names, what each
// mode opens, creates, truncates and where it writes, reads to the end and past it, the
// closed stream, the buffered writes and when they reach the file, and the settings.
#include "api/filesystem/tests/FileApiTest.h"

#include "api/filesystem/FileStream.h"

#include "testsupport/Eventually.h"

#include "memory/GCRoot.h"
#include "memory/GCWeakRef.h"
#include "vm/builtins/ByteArray.h"

#include <cmath>
#include <iterator>

namespace ovrik::test {
namespace {

class FileStreamTest : public FileApiTest {
protected:
    FileStreamTest() { queue().setWake([](vello::NetworkASync&) {}); }
    ~FileStreamTest() override
    {
        // The player's shutdown closes (disposes of) the streams still open.
        queue().shutdownPlayer(&player);
        streams.clear();
    }

    vello::ASyncManager& queue() { return player.messageManager(); }
    void pump() { queue().processMessages(1000); }

    FileStreamObject* newStream()
    {
        auto* const cls = static_cast<FileStreamClass*>(toplevel->getPlayerClass(pg::cid::FileStream));
        FileStreamObject* made = nullptr;
        EXPECT_EQ(core.callInFrame(application, [&] { made = static_cast<FileStreamObject*>(cls->createInstance(cls->ivtable(), cls->prototypePtr())); }), nullptr);
        streams.emplace_back(made);
        return made;
    }
    ByteArrayObject* newBytes()
    {
        return static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
    }
    std::string path(const std::string& name) const { return (m_root / name).string(); }
    FileObject* file(const std::string& name) { return fileAt(path(name), 0); }
    void writeFile(const std::string& name, const std::string& bytes)
    {
        fs::create_directories(fs::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string contents(const std::string& name)
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // "ok" when `body` raised nothing.
    std::string call(const std::function<void()>& body)
    {
        return run(true, [&] {
            body();
            return std::string("ok");
        });
    }
    String* mode(const char* name) { return name ? str(name) : nullptr; }

    // Listeners that log the stream's events with their values.
    void listen(FileStreamObject* target)
    {
        for (const char* type : {"ioError", "progress", "outputProgress", "complete", "close"}) {
            RecordingFunction* const listener = function(type);
            recordings.recordings[listener].action = [this, type](Atom event) { events.push_back(describe(type, event)); };
            EXPECT_TRUE(add(target, type, listener));
        }
    }
    std::string describe(const std::string& type, Atom event)
    {
        auto number = [&](const char* name) {
            return std::to_string(
                int64_t(core.toNumber(toplevel->getPublicProperty(event, core.internConstantString(name)))));
        };
        if (type == "progress")
            return type + " " + number("bytesLoaded") + "/" + number("bytesTotal");
        if (type == "outputProgress")
            return type + " " + number("bytesPending") + "/" + number("bytesTotal");
        if (type == "ioError")
            return type + " " + number("errorID");
        return type;
    }
    // Delivers the stream's messages until an event of `type` came.
    bool until(const std::string& type)
    {
        return testsupport::eventually([&] {
            pump();
            for (const std::string& event : events) {
                if (event.starts_with(type))
                    return true;
            }
            return false;
        });
    }
    std::string last() const { return events.empty() ? "" : events.back(); }
    std::string bigFile(const std::string& name, size_t size)
    {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = char(i * 7 + i / 251);
        writeFile(name, data);
        return data;
    }

    std::vector<std::string> events;

    std::vector<Gelmo::RCPtr<FileStreamObject>> streams;
};

TEST_F(FileStreamTest, TheModeNamesOpenWhatTheySayAndAnyOtherTextIsRefusedBeforeOpening)
{
    writeFile("data.bin", "abc");
    FileStreamObject* stream = newStream();
    for (const char* name : {static_cast<const char*>(nullptr), "read"}) {
        EXPECT_EQ(call([&] { stream->open(file("data.bin"), mode(name)); }), "ok");
        EXPECT_EQ(run(true, [&] { return std::to_string(stream->get_bytesAvailable()); }), "3");
        EXPECT_EQ(call([&] { stream->writeByte(1); }), "IOError 2029") << "read mode cannot write";
    }
    EXPECT_EQ(call([&] { stream->open(file("new.bin"), mode("Write")); }), "ArgumentError 2004");
    EXPECT_FALSE(fs::exists(path("new.bin")));
    EXPECT_EQ(call([&] { stream->open(nullptr, mode("read")); }), "ArgumentError 2007 file");
    EXPECT_EQ(call([&] { stream->open(newFile(), mode("read")); }), "IllegalOperationError 2037");

    EXPECT_EQ(call([&] { stream->open(file("missing.bin"), mode("read")); }), "IOError 3003");
    for (const char* name : {"write", "append", "update"}) {
        const std::string made = std::string("made/") + name + "/file.bin";
        EXPECT_EQ(call([&] { stream->open(file(made), mode(name)); }), "ok") << name;
        EXPECT_TRUE(fs::is_regular_file(path(made))) << name;
    }
}

TEST_F(FileStreamTest, WriteTruncatesAppendWritesAtTheEndAndUpdateChangesTheByteAfterARead)
{
    FileStreamObject* stream = newStream();
    writeFile("w.bin", "old contents");
    EXPECT_EQ(call([&] {
                  stream->open(file("w.bin"), mode("write"));
                  stream->writeUTFBytes(str("new"));
                  stream->close();
              }),
              "ok");
    EXPECT_EQ(contents("w.bin"), "new");

    writeFile("a.bin", "start");
    EXPECT_EQ(call([&] {
                  stream->open(file("a.bin"), mode("append"));
                  EXPECT_EQ(stream->get_position(), 5);
                  stream->writeUTFBytes(str("+end"));
              }),
              "ok");
    EXPECT_EQ(call([&] { stream->set_position(0); }), "IllegalOperationError 2037");
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    EXPECT_EQ(contents("a.bin"), "start+end");

    writeFile("u.bin", "0123456789abcdef");
    EXPECT_EQ(call([&] {
                  stream->open(file("u.bin"), mode("update"));
                  ByteArrayObject* bytes = newBytes();
                  stream->readBytes(bytes, 0, 10);
                  stream->writeByte('X');
                  EXPECT_EQ(stream->readUnsignedByte(), uint32_t('b'));
                  stream->close();
              }),
              "ok");
    EXPECT_EQ(contents("u.bin"), "0123456789Xbcdef");
}

TEST_F(FileStreamTest, ReadsGoToTheEndAndAReadPastItKeepsThePosition)
{
    // Larger than the buffer, so reads cross its boundary and bypass it.
    std::string data;
    for (int i = 0; i < 10000; ++i)
        data += char('a' + i % 26);
    writeFile("r.bin", data);
    FileStreamObject* stream = newStream();
    EXPECT_EQ(call([&] {
                  stream->open(file("r.bin"), nullptr);
                  ByteArrayObject* first = newBytes();
                  stream->readBytes(first, 0, 4095);
                  EXPECT_EQ(textOf(stream->readUTFBytes(2)), data.substr(4095, 2));
                  ByteArrayObject* rest = newBytes();
                  stream->readBytes(rest, 0, 0);
                  EXPECT_EQ(rest->byteArray().length(), 10000u - 4097u);
                  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest->byteArray().buffer()), 5),
                            data.substr(4097, 5));
                  stream->set_position(9998);
              }),
              "ok");
    EXPECT_EQ(call([&] { stream->readInt(); }), "EOFError 2030");
    EXPECT_EQ(run(true, [&] { return std::to_string(int64_t(stream->get_position())); }), "9998");
    EXPECT_EQ(run(true, [&] { return std::to_string(stream->readUnsignedShort()); }),
              std::to_string((uint32_t(uint8_t(data[9998])) << 8) | uint8_t(data[9999])));

    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    for (const auto& body : std::vector<std::function<void()>>{[&] { stream->get_position(); },
                                                               [&] { stream->readByte(); },
                                                               [&] { stream->writeByte(1); },
                                                               [&] { stream->get_bytesAvailable(); }})
        EXPECT_EQ(call(body), "IOError 2029");
    EXPECT_EQ(call([&] { newStream()->close(); }), "ok") << "a never-opened stream closes quietly";
}

TEST_F(FileStreamTest, LargeWritesGoAtOnceAndSmallOnesByTheNextPassOfTheQueue)
{
    FileStreamObject* stream = newStream();
    EXPECT_EQ(call([&] {
                  stream->open(file("out.bin"), mode("write"));
                  ByteArrayObject* bytes = newBytes();
                  bytes->byteArray().setLength(5000);
                  stream->writeBytes(bytes, 0, 0);
              }),
              "ok");
    EXPECT_EQ(fs::file_size(path("out.bin")), 5000u);
    EXPECT_EQ(call([&] { stream->writeUTFBytes(str("0123456789")); }), "ok");
    EXPECT_EQ(fs::file_size(path("out.bin")), 5000u);
    pump();
    EXPECT_EQ(fs::file_size(path("out.bin")), 5010u);
    EXPECT_EQ(contents("out.bin").substr(5000), "0123456789");

    // Truncation cuts at the position and keeps the stream writable.
    EXPECT_EQ(call([&] {
                  stream->set_position(10);
                  stream->truncate();
                  stream->writeByte('!');
                  stream->close();
              }),
              "ok");
    EXPECT_EQ(contents("out.bin"), std::string(10, '\0') + "!");
}

TEST_F(FileStreamTest, TheSettingsCheckTheirValuesAndReachTheStream)
{
    FileStreamObject* stream = newStream();
    EXPECT_EQ(call([&] {
                  stream->set_readAhead(std::numeric_limits<double>::infinity());
                  EXPECT_TRUE(std::isinf(stream->get_readAhead()));
                  stream->set_readAhead(100.7);
                  EXPECT_EQ(stream->get_readAhead(), 100);
              }),
              "ok");
    EXPECT_EQ(call([&] { stream->set_readAhead(-1); }), "ArgumentError 2006");
    EXPECT_EQ(call([&] { stream->set_readAhead(std::nan("")); }), "ArgumentError 2006");
    EXPECT_EQ(call([&] { stream->set_endian(nullptr); }), "ArgumentError 2007 endian");
    EXPECT_EQ(call([&] { stream->set_endian(str("middle")); }), "ArgumentError 2008 type");
    EXPECT_EQ(call([&] { stream->set_objectEncoding(1); }), "ArgumentError 2008 objectEncoding");

    writeFile("le.bin", std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(call([&] {
                  stream->set_endian(str("littleEndian"));
                  stream->open(file("le.bin"), nullptr);
                  EXPECT_EQ(stream->readInt(), 1);
                  EXPECT_EQ(textOf(stream->get_endian()), "littleEndian");
              }),
              "ok");
    EXPECT_EQ(call([&] { stream->set_position(-1); }), "ArgumentError 2006");
}

TEST_F(FileStreamTest, AnAsynchronousOpenOfAMissingFileReportsIOErrorAndLeavesTheStreamUnusable)
{
    FileStreamObject* stream = newStream();
    listen(stream);
    EXPECT_EQ(call([&] { stream->openAsync(file("missing.bin"), nullptr); }), "ok");
    ASSERT_TRUE(until("ioError"));
    EXPECT_EQ(events, std::vector<std::string>{"ioError 3003"});
    EXPECT_EQ(call([&] { stream->readByte(); }), "IOError 2029");
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
}

TEST_F(FileStreamTest, AnAsynchronousReadGivesProgressThenCompleteAndReadsOnlyWhatIsBuffered)
{
    const std::string data = bigFile("small.bin", 20000);
    FileStreamObject* stream = newStream();
    listen(stream);
    EXPECT_EQ(call([&] { stream->openAsync(file("small.bin"), mode("read")); }), "ok");
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(last(), "complete");
    EXPECT_EQ(events.end()[-2], "progress 20000/20000");
    EXPECT_EQ(run(true, [&] { return std::to_string(stream->get_bytesAvailable()); }), "20000");
    EXPECT_EQ(call([&] {
                  ByteArrayObject* bytes = newBytes();
                  stream->readBytes(bytes, 0, 19999);
                  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->byteArray().buffer()), 19999),
                            data.substr(0, 19999));
              }),
              "ok");
    EXPECT_EQ(call([&] { stream->readShort(); }), "EOFError 2030");
    EXPECT_EQ(run(true, [&] { return std::to_string(stream->readUnsignedByte()); }),
              std::to_string(uint8_t(data[19999])));
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    ASSERT_TRUE(until("close"));
    EXPECT_EQ(call([&] { stream->readByte(); }), "IOError 2029");
}

TEST_F(FileStreamTest, AFiniteReadAheadStopsTheThreadAndScriptReadsResumeIt)
{
    bigFile("large.bin", 1 << 20);
    FileStreamObject* stream = newStream();
    EXPECT_EQ(call([&] {
                  stream->set_readAhead(16384);
                  stream->openAsync(file("large.bin"), nullptr);
              }),
              "ok");
    auto buffered = [&] {
        uint32_t count = 0;
        EXPECT_EQ(call([&] { count = stream->get_bytesAvailable(); }), "ok");
        return count;
    };
    ASSERT_TRUE(testsupport::eventually([&] { return buffered() >= 16384; }));
    // The thread has stopped: a while later the buffer holds no more than one chunk past
    // the limit.
    EXPECT_FALSE(testsupport::eventually([&] { return buffered() > 16384 + 8191; }, 100));
    const uint32_t before = buffered();
    EXPECT_EQ(call([&] {
                  ByteArrayObject* bytes = newBytes();
                  stream->readBytes(bytes, 0, before);
              }),
              "ok");
    ASSERT_TRUE(testsupport::eventually([&] { return buffered() >= 16384; }));
    EXPECT_LE(buffered(), 16384u + 8191u);
    EXPECT_EQ(run(true, [&] { return std::to_string(int64_t(stream->get_position())); }), std::to_string(before));
}

TEST_F(FileStreamTest, SmallAsynchronousWritesReportGrowingProgressAndAllLandBeforeTheClose)
{
    FileStreamObject* stream = newStream();
    listen(stream);
    std::string expected;
    EXPECT_EQ(call([&] {
                  stream->openAsync(file("out/many.bin"), mode("write"));
                  for (int i = 0; i < 3000; ++i) {
                      const std::string text = std::to_string(i) + ",";
                      stream->writeUTFBytes(str(text.c_str()));
                      expected += text;
                  }
                  stream->close();
              }),
              "ok");
    ASSERT_TRUE(until("close"));
    EXPECT_EQ(last(), "close");
    EXPECT_EQ(contents("out/many.bin"), expected);
    int64_t written = -1;
    for (const std::string& event : events) {
        if (!event.starts_with("outputProgress"))
            continue;
        const size_t space = event.find(' ');
        const size_t slash = event.find('/');
        const int64_t pending = std::stoll(event.substr(space + 1, slash - space - 1));
        const int64_t total = std::stoll(event.substr(slash + 1));
        EXPECT_EQ(total, int64_t(expected.size()));
        EXPECT_GT(total - pending, written);
        written = total - pending;
    }
    EXPECT_EQ(written, int64_t(expected.size())) << "the last report has nothing pending";
}

// Made apart, so that no pointer to the stream stays on the test's stack.
__attribute__((noinline)) Gelmo::GCWeakRef* closeUnreferencedStream(FileStreamObject* stream,
                                                                      const std::function<void()>& body)
{
    body();
    return stream->gc()->weakRefFor(stream);
}

TEST_F(FileStreamTest, AnUnreferencedStreamWithACloseListenerStaysAliveUntilItsCloseEvent)
{
    // The fixture's objects stay; only the stream is left unreferenced.
    const Gelmo::GCRoot fixture(gc(), this, sizeof(*this));
    Gelmo::GCWeakRef* weak = nullptr;
    EXPECT_EQ(core.callInFrame(application, [&] {
                  auto* const cls = static_cast<FileStreamClass*>(toplevel->getPlayerClass(pg::cid::FileStream));
                  auto* const stream = static_cast<FileStreamObject*>(cls->createInstance(cls->ivtable(), cls->prototypePtr()));
                  weak = closeUnreferencedStream(stream, [&] {
                      RecordingFunction* const listener = function("close");
                      recordings.recordings[listener].action = [this](Atom) { events.push_back("close"); };
                      add(stream, "close", listener);
                      stream->openAsync(file("pinned.bin"), mode("write"));
                      stream->writeUTFBytes(str("kept"));
                      stream->close();
                  });
              }),
              nullptr);
    coretest::collectWithCleanStack(gc());
    EXPECT_NE(weak->get(), nullptr);
    ASSERT_TRUE(until("close"));
    EXPECT_EQ(contents("pinned.bin"), "kept");
}

TEST_F(FileStreamTest, AReopenedStreamsQueuedWritesLandWithoutEvents)
{
    FileStreamObject* stream = newStream();
    listen(stream);
    std::string expected(100000, 'q');
    EXPECT_EQ(call([&] {
                  stream->openAsync(file("first.bin"), mode("write"));
                  for (int i = 0; i < 100; ++i)
                      stream->writeUTFBytes(str(std::string(1000, 'q').c_str()));
                  stream->openAsync(file("second.bin"), mode("write"));
                  stream->close();
              }),
              "ok");
    ASSERT_TRUE(until("close"));
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    EXPECT_TRUE(testsupport::eventually([&] { return contents("first.bin") == expected; }));
}

TEST_F(FileStreamTest, TheEventsOfAnUpdateStreamComeInTheirOrder)
{
    bigFile("update.bin", 30000);
    FileStreamObject* stream = newStream();
    listen(stream);
    EXPECT_EQ(call([&] {
                  stream->openAsync(file("update.bin"), mode("update"));
                  stream->writeUTFBytes(str("head"));
              }),
              "ok");
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    ASSERT_TRUE(until("close"));
    // Within the run: outputs before the reading completes, progress before complete,
    // close last and once.
    const auto position = [&](const std::string& prefix) {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].starts_with(prefix))
                return i;
        }
        return events.size();
    };
    EXPECT_LT(position("outputProgress"), position("complete"));
    EXPECT_LT(position("progress"), position("complete"));
    EXPECT_EQ(last(), "close");
    EXPECT_EQ(position("close"), events.size() - 1);
    EXPECT_EQ(contents("update.bin").substr(0, 4), "head");
    EXPECT_EQ(position("ioError"), events.size());
}

} // namespace
} // namespace ovrik::test
