// The older engine's NetConnection over the peer-to-peer stack, driven through native
// 2100 as scripts call it on a test player, with the frames' service pass: "rtmfp:"
// connected at once, and a connection to the test server on 127.0.0.1 whose reply
// connects the object, whose peer info reaches the server and whose lost server flow is
// reported as closed.
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "platform/UdpSocket.h"
#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/RtmfpTestServer.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vello;

namespace {

enum : uint32_t { kConnect = 0, kClose = 1, kProtocol = 6, kNearId = 7, kFarId = 8, kConstructor = 200 };

using Lines = std::vector<std::string>;
Lines* g_heard = nullptr;

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

class RTMFPScriptConnectionTest : public test::ProcessHeapTest {
protected:
    RTMFPScriptConnectionTest()
        : gc(std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3))
        , player(std::make_unique<test::ScriptTestPlayer>(gc.get()))
        , contexts(std::make_unique<test::TestSecurityContexts>(*player))
        , root(std::make_unique<Gelmo::GCRoot>(gc.get(), objects, sizeof objects))
    {
        NetConnectionIO::setDefaultVpadSocketFactory(&makeLoopbackSocket);
        rtmfp::installRTMFPConnections(rtmfp::RTMFPSettings{});
        g_heard = &heard;
    }
    ~RTMFPScriptConnectionTest() override
    {
        if (player->services().m_rtmpConnections) {
            player->services().m_rtmpConnections->shutdown();
            player->services().m_rtmpConnections.reset();
        }
        g_heard = nullptr;
        installPeerTransportFactory(nullptr);
        NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
        root.reset();
        contexts.reset();
        player.reset();
        gc.reset();
    }

    // "status <code>" for each status event the object hears.
    static void onStatus(Script2Host& host, ScriptObject*, uintptr_t)
    {
        NativeCallInfo* const call = host.scriptCalls().nativeCall();
        if (!g_heard || !call || call->m_argc < 1 || call->m_argv[0].tag() != ScriptAtom::kObject)
            return;
        auto& player = static_cast<CorePlayer&>(host);
        ScriptAtom code;
        player.scriptLookup().getPropertyByName(call->m_argv[0].object(), "code", code, 0, nullptr);
        const OwnedCString text(player.scriptConversions().toString(code));
        code.release();
        g_heard->push_back(std::string("status ") + (text ? text.get() : ""));
    }

    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        return atom;
    }
    ScriptAtom call(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments)
    {
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = int32_t(arguments.size());
        info.m_argv = arguments.data();
        info.m_this = word(object);
        info.m_index = index;
        netConnectionNativeDispatch(&info);
        return info.m_result;
    }
    std::string answer(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments = {})
    {
        ScriptAtom value = call(object, index, std::move(arguments));
        if (value.isUndefined())
            return "undefined";
        const OwnedCString out(player->scriptConversions().toString(value));
        value.release();
        return out ? out.get() : "";
    }
    std::string member(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        if (!player->scriptLookup().getPropertyByName(object, name, value, 0, nullptr))
            return "(none)";
        const OwnedCString out(player->scriptConversions().toString(value));
        value.release();
        return out ? out.get() : "";
    }
    // A NetConnection object of a movie over http with "onStatus", connected to `url`.
    ScriptObject* connected(const char* url)
    {
        ScriptObject* const object = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(object);
        objects[count++] = object;
        object->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        call(object, kConstructor, {word(object)});
        ScriptObject* const function = makeNativeFunction(*player, &onStatus, 0);
        function->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        ScriptAtom key;
        player->scriptNames().makeName(key, "onStatus");
        object->setMember(key, word(function));
        key.release();
        EXPECT_EQ(answer(object, kConnect, {text(url)}), "true");
        return object;
    }
    // Frames until `done` holds, for at most 10 seconds.
    template <typename Done> bool frames(Done done)
    {
        for (int i = 0; i < 1000; ++i) {
            PlayerNetConnections::of(*player).serviceFrame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<test::ScriptTestPlayer> player;
    std::unique_ptr<test::TestSecurityContexts> contexts;
    ScriptObject* objects[16] = {};
    size_t count = 0;
    std::unique_ptr<Gelmo::GCRoot> root;
    Lines heard;
};

TEST_F(RTMFPScriptConnectionTest, TheBareSchemeConnectsTheObjectInTheNextPass)
{
    ScriptObject* const object = connected("rtmfp:");
    ASSERT_TRUE(frames([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Success"}));
    EXPECT_EQ(member(object, "isConnected"), "true");
    EXPECT_EQ(answer(object, kProtocol), "rtmfp");
    EXPECT_EQ(answer(object, kNearId).size(), 64u) << "the own peer ID";
    call(object, kClose, {});
}

TEST_F(RTMFPScriptConnectionTest, AServerConnectionIsAcceptedAndItsLostServerReportedClosed)
{
    test::RtmfpTestServer server;
    ASSERT_NE(server.port(), 0);
    ScriptObject* const object = connected(server.uri().c_str());
    ASSERT_TRUE(frames([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Success"})) << "the server's reply";
    EXPECT_EQ(member(object, "isConnected"), "true");
    EXPECT_EQ(answer(object, kFarId).size(), 64u) << "the server's peer ID";
    // The accepted connection sends its peer info.
    const std::vector<uint8_t> setPeerInfo{0x02, 0x00, 0x0b, 's', 'e', 't', 'P', 'e', 'e', 'r', 'I', 'n', 'f', 'o'};
    ASSERT_TRUE(frames([&] {
        for (const auto& message : server.received())
            if (message.type == 20 && message.payload.size() >= setPeerInfo.size()
                && std::equal(setPeerInfo.begin(), setPeerInfo.end(), message.payload.begin()))
                return true;
        return false;
    }));
    server.closeServerFlows();
    ASSERT_TRUE(frames([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Success", "status NetConnection.Connect.Closed"}));
    EXPECT_EQ(member(object, "isConnected"), "false");
}

} // namespace
