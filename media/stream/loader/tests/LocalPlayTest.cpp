// A local file played end to end as an older-engine movie plays it: a connection made to
// null by native 2100, a stream object made and driven by native 2101 with the loader
// the natives install, and the player's connection service run frame by frame on a
// clock moved by hand; what the object's handlers hear is recorded.
#include "media/stream/loader/FileStream.h"
#include "media/stream/loader/tests/LoaderSupport.h"
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "net/rtmp/NetConnectionNatives.h"
#include "platform/AudioOutput.h"
#include "player/host/UrlRequests.h"
#include "testsupport/LocalHttpServer.h"
#include "platform/Thread.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/core/CString.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vello;

namespace {

std::vector<std::string>* g_heard = nullptr;

// Records the handler's name and, for an info object, its code.
void recordHandler(Script2Host& host, ScriptObject*, uintptr_t datum)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    auto& player = static_cast<CorePlayer&>(host);
    std::string line = reinterpret_cast<const char*>(datum);
    if (call && call->m_argc >= 1 && call->m_argv[0].tag() == ScriptAtom::kObject) {
        ScriptAtom code;
        if (player.scriptLookup().getPropertyByName(call->m_argv[0].object(), "code", code, 0, nullptr)) {
            const OwnedCString text(player.scriptConversions().toString(code));
            line = text ? text.get() : "";
        }
        code.release();
    }
    if (g_heard)
        g_heard->push_back(line);
}

class LocalPlayTest : public test::StreamFixture {
protected:
    LocalPlayTest()
        : path((std::filesystem::temp_directory_path() / ("tarmo-localplay-" + std::to_string(::getpid()) + ".wav"))
                   .string())
        , output(std::make_unique<platform::WavAudioOutput>(path))
        , mix(std::make_unique<PlatformSoundMix>(soundLock, *output))
        , root(std::make_unique<Gelmo::GCRoot>(gc.get(), objects, sizeof objects))
    {
        player->sound().m_timelineSoundMix = mix.get();
        player->version().setRootSwfVersion(10);
        installNetStreamNatives();
        player->security().setCurrentContext(contexts->forUrl(movieUrl.c_str(), 10));
        g_heard = &heard;
    }
    ~LocalPlayTest() override
    {
        if (player->services().m_rtmpConnections) {
            player->services().m_rtmpConnections->shutdown();
            player->services().m_rtmpConnections.reset();
        }
        closeMixer();
        std::filesystem::remove(path);
        g_heard = nullptr;
        player->security().setCurrentContext(nullptr);
        root.reset();
    }

    static ScriptAtom word(ScriptObject* object)
    {
        return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
    }
    ScriptAtom text(const std::string& value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value.c_str(), 10);
        return atom;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*player, value);
        return atom;
    }
    ScriptObject* newObject()
    {
        ScriptObject* const object = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(object);
        objects[count++] = object;
        object->setSecurityContext(contexts->forUrl(movieUrl.c_str(), 10));
        return object;
    }
    void setHandler(ScriptObject* object, const char* name)
    {
        ScriptObject* const function = makeNativeFunction(*player, &recordHandler, uintptr_t(name));
        function->setSecurityContext(contexts->forUrl(movieUrl.c_str(), 10));
        ScriptAtom key;
        player->scriptNames().makeName(key, name);
        object->setMember(key, word(function));
        key.release();
    }
    ScriptAtom native(uint32_t family, uint32_t index, const ScriptAtom& self, std::vector<ScriptAtom> arguments)
    {
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = int32_t(arguments.size());
        info.m_argv = arguments.data();
        info.m_this = self;
        info.m_index = index;
        for (size_t position = 0; position < NativeDispatchTable::kEntryCount; ++position) {
            if (NativeDispatchTable::entry(position).id == family)
                NativeDispatchTable::dispatcher(position)(&info);
        }
        return info.m_result;
    }
    // A NetConnection object connected to null and a NetStream object made on it with
    // "onStatus" and "onMetaData" handlers.
    ScriptObject* streamObject()
    {
        ScriptObject* const connection = newObject();
        NativeCallInfo make;
        make.m_player = player.get();
        ScriptAtom self = word(connection);
        make.m_argc = 1;
        make.m_argv = &self;
        make.m_this = self;
        make.m_index = 200;
        netConnectionNativeDispatch(&make);
        ScriptAtom none;
        none.setNull();
        NativeCallInfo connect;
        connect.m_player = player.get();
        connect.m_argc = 1;
        connect.m_argv = &none;
        connect.m_this = self;
        connect.m_index = 0;
        netConnectionNativeDispatch(&connect);
        ScriptObject* const stream = newObject();
        native(2101, 200, ScriptAtom(), {word(stream), word(connection)});
        setHandler(stream, "onStatus");
        setHandler(stream, "onMetaData");
        return stream;
    }
    NetStream* coreOf(ScriptObject* object)
    {
        return reinterpret_cast<NetStream*>(object->nativeRecord()->m_nativeData);
    }
    std::string command(ScriptObject* stream, const char* name, std::vector<ScriptAtom> arguments)
    {
        ScriptAtom none;
        none.setNull();
        std::vector<ScriptAtom> values{word(stream), text(name), none};
        values.insert(values.end(), arguments.begin(), arguments.end());
        ScriptAtom result = native(2101, 202, ScriptAtom(), values);
        if (result.isUndefined())
            return "undefined";
        const OwnedCString out(player->scriptConversions().toString(result));
        return out ? out.get() : "";
    }
    // Frames of 20 ms of the player's connection service until `done` or the limit.
    bool runFrames(const std::function<bool()>& done, int limit = 3'000)
    {
        for (int frame = 0; frame < limit; ++frame) {
            if (done())
                return true;
            player->urlRequests().processUrlRequests(false);
            player->messageManager().processMessages(1e12);
            PlayerNetConnections::of(*player).serviceAll();
            if (output)
                output->pump(1);
            clock.advance(20);
            platform::sleepMilliseconds(1);
        }
        return done();
    }
    void closeMixer()
    {
        if (!mix)
            return;
        mix->destroy();
        player->sound().m_timelineSoundMix = nullptr;
        mix.reset();
        output.reset();
    }
    // The largest sample the sink was given.
    int peakOfSink()
    {
        closeMixer();
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int peak = 0;
        for (size_t at = 44; at + 2 <= bytes.size(); at += 2) {
            int16_t sample;
            std::memcpy(&sample, bytes.data() + at, 2);
            peak = std::max(peak, std::abs(int(sample)));
        }
        return peak;
    }
    bool heardCode(const std::string& code) const
    {
        return std::find(heard.begin(), heard.end(), code) != heard.end();
    }

    test::VirtualClock clock;
    std::string path;
    Gelmo::CriticalSection soundLock;
    std::unique_ptr<platform::WavAudioOutput> output;
    std::unique_ptr<PlatformSoundMix> mix;
    std::string movieUrl = "file://" + media::testing::fixture("movie.swf");
    std::unique_ptr<Gelmo::GCRoot> root;
    ScriptObject* objects[32] = {};
    size_t count = 0;
    std::vector<std::string> heard;
};

TEST_F(LocalPlayTest, AFileUrlPlaysToItsEnd)
{
    ScriptObject* const stream = streamObject();
    ASSERT_NE(coreOf(stream), nullptr);
    EXPECT_EQ(command(stream, "play", {text("file://" + media::testing::fixture("mp3.flv"))}), "true");
    ASSERT_TRUE(runFrames([&] { return heardCode("NetStream.Play.Stop"); })) << ::testing::PrintToString(heard);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "NetStream.Play.Start");
    EXPECT_TRUE(heardCode("onMetaData"));
    EXPECT_TRUE(heardCode("NetStream.Buffer.Flush"));
    EXPECT_EQ(heard.back(), "NetStream.Play.Stop");
    EXPECT_GT(peakOfSink(), 1000) << "the tone reached the sink";
}

TEST_F(LocalPlayTest, ASeekIsNotifiedAndPlaysOnFromItsTarget)
{
    ScriptObject* const stream = streamObject();
    command(stream, "play", {text("file://" + media::testing::fixture("mp3.flv"))});
    ASSERT_TRUE(runFrames([&] { return heardCode("NetStream.Play.Start"); }));
    command(stream, "seek", {number(2000)});
    ASSERT_TRUE(runFrames([&] { return heardCode("NetStream.Seek.Notify"); })) << ::testing::PrintToString(heard);
    NetStream* const core = coreOf(stream);
    ASSERT_TRUE(runFrames([&] { return core->m_time >= 2.0; })) << core->m_time;
    command(stream, "pause", {});
    EXPECT_EQ(core->m_paused, 1);
    command(stream, "pause", {});
    EXPECT_EQ(core->m_paused, 0);
}

// The same file from a web server on 127.0.0.1, with and without the policy check, and
// an MP4 file from the disk.
TEST_F(LocalPlayTest, AProgressiveDownloadAndAnMp4PlayToTheirEnds)
{
    test::LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    struct Case {
        std::string url;
        bool checkPolicyFile;
    };
    const Case cases[] = {
        {server.url("/disk?path=" + media::testing::fixture("mp3.flv") + "&chunk=4096"), false},
        {server.url("/disk?path=" + media::testing::fixture("mp3.flv") + "&chunk=4096"), true},
        {"file://" + media::testing::fixture("h264-aac.mp4"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.checkPolicyFile ? " with the policy check" : ""));
        heard.clear();
        // A movie of the web server fetches from it; a local one reads the disk.
        movieUrl = c.url.rfind("http:", 0) == 0 ? server.url("/movie.swf")
                                                : "file://" + media::testing::fixture("movie.swf");
        player->security().setCurrentContext(contexts->forUrl(movieUrl.c_str(), 10));
        ScriptObject* const stream = streamObject();
        if (c.checkPolicyFile) {
            ScriptAtom on;
            on.setBoolean(true);
            native(2101, 6, word(stream), {on});
        }
        EXPECT_EQ(command(stream, "play", {text(c.url)}), "true");
        EXPECT_TRUE(runFrames([&] { return heardCode("NetStream.Play.Stop"); })) << ::testing::PrintToString(heard);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), "NetStream.Play.Start");
        EXPECT_TRUE(heardCode("onMetaData"));
        EXPECT_GT(coreOf(stream)->m_time, 3.5);
        native(2101, 0, word(stream), {});
    }
}

TEST_F(LocalPlayTest, ScriptAndRefusedUrlsAnswerFalse)
{
    ScriptObject* const stream = streamObject();
    EXPECT_EQ(command(stream, "play", {text("asfunction:_root.f,1")}), "false");
    EXPECT_EQ(command(stream, "play", {text("javascript:alert(1)")}), "false");
}

} // namespace
