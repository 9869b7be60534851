// The input media stream over a test platform stream: the steps of 8,192 bytes with their
// progress and the complete in the last delivery, reads up to the loaded mark, the byte
// order and object encoding settings, a stream made by script, close while loading, a
// failed load, an empty stream, and the class entries of IDataInput.
#include "device/media/tests/MediaTest.h"

#include "memory/GCRoot.h"
#include "memory/GCWeakRef.h"
#include "vm/builtins/ByteArray.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/library/builtin_ids.h"

namespace ovrik::test {
namespace {

class MediaStreamTest : public MediaTest {
protected:
    // Made apart, so that no pointer to the object stays on the test's stack: a stream of
    // `size` bytes opened, its first step answered and its next one queued.
    __attribute__((noinline)) InputMediaStream* openUnreferenced(size_t size, Gelmo::GCWeakRef*& weak)
    {
        InputMediaStreamObject* const object = boundStream(size);
        kept.clear();
        listen(object);
        EXPECT_EQ(call([&] { object->open(); }), "ok");
        // One delivery at a time, so that the first step's is the last one handled.
        EXPECT_TRUE(testsupport::eventually([&] {
            queue().processMessages(0);
            return !events.empty();
        }));
        EXPECT_EQ(events, std::vector<std::string>{"progress 8192/" + std::to_string(size)});
        EXPECT_TRUE(testsupport::eventually([&] { return queue().queuedCount() > 0; }));
        weak = gc()->weakRefFor(object);
        return object->stream();
    }
};

TEST_F(MediaStreamTest, StepsOf8192BytesReportProgressAndTheLastOneCompletesInTheSameDelivery)
{
    InputMediaStreamObject* const stream = boundStream(20'000);
    listen(stream);
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(events, (std::vector<std::string>{"progress 8192/20000", "progress 16384/20000",
                                                "progress 20000/20000", "complete"}));
    // The complete stream is closed again, and every byte can still be read.
    uint32_t available = 0;
    EXPECT_EQ(call([&] { available = stream->get_bytesAvailable(); }), "ok");
    EXPECT_EQ(available, 20'000u);
    EXPECT_TRUE(testsupport::eventually([&] { return !stream->stream()->workerRunning(); }));
}

TEST_F(MediaStreamTest, AReadPastTheLoadedBytesRaisesEOFErrorAndKeepsThePosition)
{
    InputMediaStreamObject* const stream = boundStream(10);
    listen(stream);
    EXPECT_EQ(call([&] { stream->readByte(); }), "IOError 2029") << "before the data is loaded";
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("complete"));

    ByteArrayObject* const bytes = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
    EXPECT_EQ(call([&] { stream->readBytes(bytes, 0, 11); }), "EOFError 2030");
    EXPECT_EQ(call([&] { stream->readBytes(bytes, 0, 3); }), "ok");
    EXPECT_EQ(bytes->byteArray().length(), 3u);
    EXPECT_EQ(bytes->byteArray().buffer()[2], 14) << "read from the start";
    int32_t value = 0;
    EXPECT_EQ(call([&] { value = stream->readByte(); }), "ok");
    EXPECT_EQ(value, 21);
    EXPECT_EQ(call([&] { stream->readInt(); }), "ok");
    EXPECT_EQ(call([&] { stream->readInt(); }), "EOFError 2030") << "two bytes left";
    EXPECT_EQ(call([&] { value = int32_t(stream->readUnsignedShort()); }), "ok");
    EXPECT_EQ(value, (56 << 8) | 63);
    EXPECT_EQ(call([&] { stream->readBytes(nullptr, 0, 0); }), "TypeError 2007");
    EXPECT_EQ(call([&] { stream->readMultiByte(0, nullptr); }), "TypeError 2007");
}

TEST_F(MediaStreamTest, TheByteOrderAndObjectEncodingTakeOnlyTheirNamedValues)
{
    InputMediaStreamObject* const stream = boundStream(4);
    struct Case {
        const char* endian;
        const char* result;
    };
    for (const Case& c : {Case{"littleEndian", "ok"}, Case{"bigEndian", "ok"}, Case{"BIG", "ArgumentError 2008"},
                          Case{nullptr, "TypeError 2007"}}) {
        EXPECT_EQ(call([&] { stream->set_endian(c.endian ? str(c.endian) : nullptr); }), c.result) << c.endian;
    }
    EXPECT_EQ(textOf(stream->get_endian()), "bigEndian");
    for (uint32_t encoding : {0u, 1u, 2u, 3u, 4u})
        EXPECT_EQ(call([&] { stream->set_objectEncoding(encoding); }), encoding == 0 || encoding == 3 ? "ok" : "ArgumentError 2008")
            << encoding;
    EXPECT_EQ(stream->get_objectEncoding(), 3u);

    // The order is the stream's at open: little-endian reads the bytes the other way.
    EXPECT_EQ(call([&] { stream->set_endian(str("littleEndian")); }), "ok");
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    listen(stream, {"complete"});
    ASSERT_TRUE(until("complete"));
    uint32_t value = 0;
    EXPECT_EQ(call([&] { value = stream->readUnsignedInt(); }), "ok");
    EXPECT_EQ(value, (21u << 24) | (14u << 16) | (7u << 8));
}

TEST_F(MediaStreamTest, AStreamMadeByScriptOpensAndClosesNothingAndEveryReadRaises2029)
{
    InputMediaStreamObject* const stream = scriptStream();
    listen(stream);
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    pump();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(call([&] { stream->get_bytesAvailable(); }), "IOError 2029");
    EXPECT_EQ(call([&] { stream->readBoolean(); }), "IOError 2029");
    EXPECT_EQ(call([&] { stream->readUTF(); }), "IOError 2029");
    EXPECT_EQ(call([&] { stream->readObject(); }), "IOError 2029");
}

TEST_F(MediaStreamTest, CloseWhileLoadingGivesExactlyOneClose)
{
    control->held = true;
    InputMediaStreamObject* const stream = boundStream(50'000);
    listen(stream);
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    EXPECT_TRUE(testsupport::eventually([&] { return control->loads.load() == 1; }));
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    control->held = false;
    ASSERT_TRUE(until("close"));
    EXPECT_TRUE(testsupport::eventually([&] { return !stream->stream()->workerRunning(); }));
    pump();
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

TEST_F(MediaStreamTest, AFailedLoadReportsOneIOErrorAndThenNothing)
{
    control->fails = true;
    InputMediaStreamObject* const stream = boundStream(100);
    listen(stream);
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("ioError 2032"));
    // The failed stream stays with its object, closed and silent.
    control->fails = false;
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    EXPECT_EQ(call([&] { stream->close(); }), "ok");
    pump();
    EXPECT_EQ(events, std::vector<std::string>{"ioError 2032"});
    EXPECT_EQ(control->loads.load(), 1);
    EXPECT_EQ(call([&] { stream->readByte(); }), "IOError 2029");
}

TEST_F(MediaStreamTest, AnEmptyStreamCompletesAtOnceAndItsWorkerEnds)
{
    InputMediaStreamObject* const stream = boundStream(0);
    listen(stream);
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(events, (std::vector<std::string>{"progress 0/0", "complete"}));
    EXPECT_TRUE(testsupport::eventually([&] { return !stream->stream()->workerRunning(); }));

    // A second open reports the steps again.
    events.clear();
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(events, (std::vector<std::string>{"progress 0/0", "complete"}));
}

TEST_F(MediaStreamTest, AnObjectGoneAtANotificationStopsItsStreamWhichReportsNothing)
{
    const Gelmo::GCRoot fixture(gc(), this, sizeof(*this));
    Gelmo::GCWeakRef* weak = nullptr;
    InputMediaStream* const stream = openUnreferenced(50'000, weak);
    events.clear();
    coretest::collectWithCleanStack(gc());
    ASSERT_EQ(weak->get(), nullptr) << "nothing held the object between two steps";
    EXPECT_TRUE(testsupport::eventually([&] {
        pump();
        return !stream->workerRunning();
    }));
    pump();
    EXPECT_TRUE(events.empty());
}

TEST_F(MediaStreamTest, TheDataInputInterfaceReachesTheStreamsOwnReads)
{
    InputMediaStreamObject* const stream = boundStream(5);
    listen(stream, {"complete"});
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("complete"));
    ByteArrayObject* const bytes = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
    EXPECT_EQ(call([&] {
                  MethodEnv* const env = methodEnv(pg::mid::InputMediaStream_open, stream);
                  aotCallInterface(env, stream, builtin::ifn::IDataInput_readBytes, wordOfPointer(bytes), wordOfUint(0),
                                   wordOfUint(0));
              }),
              "ok");
    EXPECT_EQ(bytes->byteArray().length(), 5u);
    EXPECT_EQ(bytes->byteArray().buffer()[4], 28);
}

} // namespace
} // namespace ovrik::test
