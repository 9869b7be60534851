// Data messages of a played stream on an older-engine client: the handler called with
// the values read, the metadata test, the server's sample-access grant, and the
// fixture's "onMetaData" as ffmpeg wrote it.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "player/core/CString.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace vello;

namespace {

// AMF0 values.
struct Amf0 {
    std::vector<uint8_t> bytes;
    Amf0& text(const char* value)
    {
        const size_t n = std::strlen(value);
        bytes.push_back(0x02);
        bytes.push_back(uint8_t(n >> 8));
        bytes.push_back(uint8_t(n));
        bytes.insert(bytes.end(), value, value + n);
        return *this;
    }
    Amf0& boolean(bool value)
    {
        bytes.push_back(0x01);
        bytes.push_back(value ? 1 : 0);
        return *this;
    }
    Amf0& number(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        bytes.push_back(0x00);
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(bits >> shift));
        return *this;
    }
};

media::QKMessage* dataMessage(uint32_t time, const std::vector<uint8_t>& body, uint8_t type = 18)
{
    media::QKMessage* message = media::newQKMessage(uint32_t(body.size()));
    message->setType(type);
    message->setTimestamp(time);
    if (!body.empty())
        message->append(body.data(), uint32_t(body.size()));
    message->setDataSize(uint32_t(body.size()));
    return message;
}

struct Call {
    std::string name;
    std::vector<std::string> arguments;
    ScriptAtom first;
};
std::vector<Call>* g_calls = nullptr;

void recordCall(Script2Host& host, ScriptObject*, uintptr_t datum)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    auto& player = static_cast<CorePlayer&>(host);
    Call heard{reinterpret_cast<const char*>(datum), {}, {}};
    for (int32_t i = 0; call && i < call->m_argc; ++i) {
        const OwnedCString text(player.scriptConversions().toString(call->m_argv[i]));
        heard.arguments.push_back(text ? text.get() : "");
    }
    if (call && call->m_argc > 0)
        heard.first = call->m_argv[0];
    if (g_calls)
        g_calls->push_back(heard);
}

class DataMessagesTest : public test::StreamFixture {
protected:
    DataMessagesTest()
        : connection(makeConnection())
        , stream(std::make_unique<test::RecordingStream>(player.get(), connection, 0))
        , buffer(stream->m_playback)
    {
        g_calls = &calls;
        client = hold(ScriptObject::create(*player, 8));
        client->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        for (const char* name : {"onData", "onMetaData", "onCuePoint"}) {
            ScriptObject* const function = makeNativeFunction(*player, &recordCall, uintptr_t(name));
            function->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
            ScriptAtom key;
            player->scriptNames().makeName(key, name);
            client->setMember(key, ScriptAtom::fromWord(uintptr_t(function) | ScriptAtom::kObject));
            key.release();
        }
        stream->m_clientObject = client;
    }
    ~DataMessagesTest() override
    {
        g_calls = nullptr;
        stream.reset();
        for (ScriptObject* object : held)
            Gelmo::RCObject::decrementRefOf(object);
    }
    ScriptObject* hold(ScriptObject* object)
    {
        Gelmo::RCObject::incrementRefOf(object);
        held.push_back(object);
        return object;
    }
    std::string member(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        player->scriptLookup().getPropertyByName(object, name, value, 0, nullptr);
        const OwnedCString text(player->scriptConversions().toString(value));
        value.release();
        return text ? text.get() : "";
    }

    test::VirtualClock clock;
    ScriptNetConnection* connection;
    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
    ScriptObject* client = nullptr;
    std::vector<ScriptObject*> held;
    std::vector<Call> calls;
};

TEST_F(DataMessagesTest, TheHandlerIsCalledWithTheValuesAndTheSampleAccessMessageSetsTheGrants)
{
    Amf0 seventy;
    seventy.text("onData");
    for (int i = 1; i < 70; ++i)
        seventy.number(i);
    const char* const filter[] = {"ONCUEPOINT", nullptr};
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        uint8_t grantsBefore;
        int audio;
        int video;
        std::vector<std::string> called;
        size_t arguments;
        const char* firstArgument = "1";
    };
    const Case cases[] = {
        {"true, false", Amf0().text("|RtmpSampleAccess").boolean(true).boolean(false).bytes, 0, 1, 0, {}, 0},
        {"the name alone", Amf0().text("|RtmpSampleAccess").bytes, 1, 0, 0, {}, 0},
        {"letter case", Amf0().text("|rtmpSAMPLEaccess").boolean(true).boolean(true).bytes, 0, 1, 1, {}, 0},
        {"not booleans", Amf0().text("|RtmpSampleAccess").number(1).text("true").bytes, 1, 0, 0, {}, 0},
        {"70 values", seventy.bytes, 0, 0, 0, {"onData"}, 63},
        {"filtered in any case", Amf0().text("onCuePoint").number(1).bytes, 0, 0, 0, {}, 0},
        {"no name first", Amf0().number(1).text("onData").bytes, 0, 0, 0, {}, 0},
        {"empty", {}, 0, 0, 0, {}, 0},
        {"a broken value stops the reading", [] {
             std::vector<uint8_t> b = Amf0().text("onData").number(7).bytes;
             b.push_back(0x02);
             b.push_back(0x7F);
             return b;
         }(), 0, 0, 0, {"onData"}, 1, "7"},
    };
    for (const Case& c : cases) {
        calls.clear();
        stream->m_audioSampleAccessGranted = stream->m_videoSampleAccessGranted = c.grantsBefore;
        stream->dispatchDataMessage(c.body.data(), int32_t(c.body.size()), filter);
        EXPECT_EQ(stream->m_audioSampleAccessGranted, c.audio) << c.name;
        EXPECT_EQ(stream->m_videoSampleAccessGranted, c.video) << c.name;
        ASSERT_EQ(calls.size(), c.called.size()) << c.name;
        if (!calls.empty()) {
            EXPECT_EQ(calls[0].name, c.called[0]) << c.name;
            EXPECT_EQ(calls[0].arguments.size(), c.arguments) << c.name;
            EXPECT_EQ(calls[0].arguments.front(), c.firstArgument) << c.name;
            if (c.arguments == 63) {
                EXPECT_EQ(calls[0].arguments.back(), "63") << c.name;
            }
        }
    }
}

TEST_F(DataMessagesTest, OnMetaDataIsRecognisedInAnyLetterCase)
{
    struct Case {
        std::vector<uint8_t> body;
        bool expected;
    };
    const Case cases[] = {
        {Amf0().text("onMetaData").number(1).bytes, true},
        {Amf0().text("ONMETADATA").bytes, true},
        {Amf0().text("onMetaData2").bytes, false},
        {Amf0().number(1).bytes, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        media::QKMessage* const message = dataMessage(0, c.body);
        EXPECT_EQ(buffer.isOnMetaData(*message), c.expected);
        media::releaseQKMessage(message);
    }
}

TEST_F(DataMessagesTest, TheFixturesMetaDataReachesTheClientWithTheValuesFfmpegWrote)
{
    std::ifstream in(std::string(TARMO_MEDIA_FIXTURE_DIR) + "/mp3.flv", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(file.size(), 24u);
    // The first tag follows the header and the first back pointer.
    const size_t at = 13;
    ASSERT_EQ(file[at], 18);
    const uint32_t size = uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    const std::vector<uint8_t> body(file.begin() + at + 11, file.begin() + long(at + 11 + size));
    stream->m_mode = NetStream::kPlaying;
    stream->applyBufferTime(1'000, true);
    buffer.m_pauseSent = 0;
    buffer.enqueue(dataMessage(0, body), false);
    EXPECT_TRUE(buffer.isOnMetaData(*buffer.head(2)));
    buffer.m_buffering = 0;
    EXPECT_TRUE(stream->deliverDataMessage());
    EXPECT_FALSE(stream->deliverDataMessage()) << "one message";
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "onMetaData");
    ASSERT_EQ(calls[0].first.tag(), ScriptAtom::kObject);
    ScriptObject* const info = calls[0].first.object();
    EXPECT_EQ(member(info, "audiocodecid"), "2");
    EXPECT_EQ(member(info, "audiosamplerate"), "22050");
    EXPECT_EQ(member(info, "stereo"), "false");
    EXPECT_NEAR(std::stod(member(info, "duration")), 4.0, 0.1);
    calls.clear();

    // An AMF3 data message needs its zero byte; an older-engine client reads the rest.
    std::vector<uint8_t> amf3 = Amf0().text("onData").number(5).bytes;
    amf3.insert(amf3.begin(), 0);
    buffer.enqueue(dataMessage(10, amf3, 15), false);
    amf3[0] = 1;
    buffer.enqueue(dataMessage(20, amf3, 15), false);
    buffer.startWallClock(100);
    EXPECT_TRUE(stream->deliverDataMessage());
    EXPECT_FALSE(stream->deliverDataMessage());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"5"});
}

} // namespace
