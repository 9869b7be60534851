// Remote shared objects of the older engine over a real connection: a scripted server on
// 127.0.0.1 answers the connect and plays its shared-object events, and records what the
// client sends; nginx takes a use message and goes on answering calls.
#include "net/rtmp/NetConnectionNatives.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/RtmpWire.h"
#include "platform/UdpSocket.h"
#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"
#include "storage/sharedobjects/SharedObject.h"
#include "testsupport/LocalRtmpServer.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmpTestPeer.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vello;
using rtmptest::Bytes;

namespace {

enum : uint32_t { kConnect = 0, kCall = 2, kConstructor = 200 };

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

void amfText(Bytes& to, const std::string& text, bool marker = true)
{
    if (marker)
        to.push_back(0x02);
    to.push_back(uint8_t(text.size() >> 8));
    to.push_back(uint8_t(text.size()));
    to.insert(to.end(), text.begin(), text.end());
}

void amfNumber(Bytes& to, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    to.push_back(0x00);
    for (int i = 7; i >= 0; --i)
        to.push_back(uint8_t(bits >> (8 * i)));
}

// A whole message of the server on chunk stream 3.
Bytes serverMessage(uint8_t type, const Bytes& payload)
{
    Bytes message = rtmptest::format0({0x03}, 0, uint32_t(payload.size()), type, 0);
    rtmptest::append(message, payload);
    return message;
}

Bytes connectSuccess()
{
    Bytes payload;
    amfText(payload, "_result");
    amfNumber(payload, 1);
    payload.push_back(0x05);
    payload.push_back(0x03);
    amfText(payload, "code", false);
    amfText(payload, "NetConnection.Connect.Success");
    amfText(payload, "level", false);
    amfText(payload, "status");
    payload.insert(payload.end(), {0x00, 0x00, 0x09});
    return serverMessage(20, payload);
}

// A shared-object message (type 19) for `name` with the events given as type and data.
Bytes sharedObjectMessage(const std::string& name, const std::vector<std::pair<uint8_t, Bytes>>& events)
{
    Bytes payload;
    amfText(payload, name, false);
    for (int i = 0; i < 12; ++i)
        payload.push_back(0);
    for (const auto& [type, data] : events) {
        payload.push_back(type);
        rtmptest::append32(payload, uint32_t(data.size()));
        rtmptest::append(payload, data);
    }
    return serverMessage(19, payload);
}

bool contains(const std::vector<uint8_t>& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::vector<std::string>* g_heard = nullptr;

class NetConnectionSharedObjectTest : public test::ProcessHeapTest {
protected:
    NetConnectionSharedObjectTest()
        : gc(std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3))
        , player(std::make_unique<test::ScriptTestPlayer>(gc.get()))
        , contexts(std::make_unique<test::TestSecurityContexts>(*player))
        , root(std::make_unique<Gelmo::GCRoot>(gc.get(), objects, sizeof objects))
    {
        NetConnectionIO::setDefaultVpadSocketFactory(&makeLoopbackSocket);
        installNetConnectionNatives();
        player->services().m_sharedObjects.make({&makeSharedObjectRegistry, &destroySharedObjectRegistry}, *player);
        context = contexts->forUrl("http://h.example/m.swf", 10);
        player->security().setCurrentContext(context);
        g_heard = &heard;
    }
    ~NetConnectionSharedObjectTest() override
    {
        player->services().m_sharedObjects.reset();
        if (player->services().m_rtmpConnections) {
            player->services().m_rtmpConnections->shutdown();
            player->services().m_rtmpConnections.reset();
        }
        g_heard = nullptr;
        NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
        player->security().setCurrentContext(nullptr);
        root.reset();
        contexts.reset();
        player.reset();
        gc.reset();
    }

    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        return atom;
    }
    std::string textOf(const ScriptAtom& value)
    {
        const OwnedCString out(player->scriptConversions().toString(value));
        return out ? out.get() : "";
    }
    ScriptObject* held(ScriptObject* object)
    {
        Gelmo::RCObject::incrementRefOf(object);
        objects[count++] = object;
        object->setSecurityContext(context);
        return object;
    }
    void setMember(ScriptObject* object, const char* name, const ScriptAtom& value)
    {
        ScriptAtom key;
        player->scriptNames().makeName(key, name);
        object->setMember(key, value);
        key.release();
    }
    // Records "<label> <first argument as text, or the code or length of an object>".
    static void record(Script2Host& host, ScriptObject*, uintptr_t datum)
    {
        auto& player = static_cast<CorePlayer&>(host);
        NativeCallInfo* const call = host.scriptCalls().nativeCall();
        std::string line = reinterpret_cast<const char*>(datum);
        if (call && call->m_argc > 0) {
            const ScriptAtom plain = call->m_argv[0].unboxed();
            ScriptAtom code;
            if (plain.tag() == ScriptAtom::kObject
                && player.scriptLookup().getPropertyByName(plain.object(), "code", code, 0, nullptr)) {
                const OwnedCString out(player.scriptConversions().toString(code));
                line += std::string(" ") + (out ? out.get() : "");
            } else if (plain.tag() == ScriptAtom::kObject) {
                line += " [" + std::to_string(plain.object()->getLength()) + "]";
            } else {
                const OwnedCString out(player.scriptConversions().toString(plain));
                line += std::string(" ") + (out ? out.get() : "");
            }
            code.release();
        }
        if (g_heard)
            g_heard->push_back(line);
    }
    void setHandler(ScriptObject* object, const char* name, const char* label)
    {
        ScriptObject* const function = makeNativeFunction(*player, &record, uintptr_t(label));
        function->setSecurityContext(context);
        setMember(object, name, word(function));
    }
    ScriptAtom connectionCall(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments)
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
    ScriptAtom sharedObjectCall(int32_t index, std::vector<ScriptAtom> arguments, ScriptObject* self = nullptr)
    {
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = int32_t(arguments.size());
        info.m_argv = arguments.data();
        if (self)
            info.m_this = word(self);
        sharedObjectOperation(*player->services().m_sharedObjects.get(), index, info);
        return info.m_result;
    }
    ScriptObject* netConnection(const std::string& url)
    {
        ScriptObject* const object = held(ScriptObject::create(*player, 8));
        connectionCall(object, kConstructor, {word(object)});
        setHandler(object, "onStatus", "status");
        EXPECT_EQ(connectionCall(object, kConnect, {text(url.c_str())}).word(), ScriptAtom::kTrue);
        return object;
    }
    // A remote object on `url`, connected through `connection`, with "onSync" and
    // "onHello" recorded.
    ScriptObject* sharedObject(const std::string& url, ScriptObject* connection)
    {
        ScriptObject* const object = held(player->newScriptObject());
        EXPECT_EQ(sharedObjectCall(sharedobjectop::kCreateRemote, {word(object), text("so"), text(url.c_str())}).word(),
                  ScriptAtom::kTrue);
        setHandler(object, "onSync", "sync");
        setHandler(object, "onHello", "hello");
        EXPECT_EQ(sharedObjectCall(sharedobjectop::kConnect, {word(connection)}, object).word(), ScriptAtom::kTrue);
        return object;
    }
    ScriptObject* dataOf(ScriptObject* object)
    {
        return player->services().m_sharedObjects.get()->findByScriptObject(object)->dataObject();
    }
    template <typename Done>
    bool frames(Done done)
    {
        for (int i = 0; i < 500; ++i) {
            PlayerNetConnections::of(*player).serviceFrame();
            player->m_flushSharedObjects(0);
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
    SecurityContext* context = nullptr;
    std::vector<std::string> heard;
};

using Lines = std::vector<std::string>;

TEST_F(NetConnectionSharedObjectTest, TheServersEventsReachTheObjectAndItsChangesTheServer)
{
    Bytes change;
    amfText(change, "a", false);
    amfNumber(change, 5);
    Bytes hello;
    amfText(hello, "onHello");
    amfText(hello, "there");
    Bytes script = rtmptest::serverHandshake();
    rtmptest::append(script, connectSuccess());
    rtmptest::append(script, sharedObjectMessage("so", {{4, change}, {11, {}}}));
    rtmptest::append(script, sharedObjectMessage("so", {{4, change}, {6, hello}}));
    test::RtmpTestPeer peer(script, 1537, false);
    ASSERT_NE(peer.port(), 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/app";
    ScriptObject* const connection = netConnection(url);
    ScriptObject* const so = sharedObject(url, connection);
    ASSERT_TRUE(frames([&] { return heard.size() >= 4; })) << heard.size();
    EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Success", "sync [0]", "hello there", "sync [1]"}))
        << "the change before the initial state is ignored";
    ScriptProperty* const a = dataOf(so)->findMemberByName("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(textOf(a->m_value), "5");

    // The use message went out: the name, the zero header words, event 1 of length 0.
    Bytes use{0, 2, 's', 'o'};
    use.insert(use.end(), 12, 0);
    use.insert(use.end(), {1, 0, 0, 0, 0});
    ASSERT_TRUE(frames([&] { return contains(peer.received(), use); }));

    // A local change goes out as event 3; the server's own never does.
    ScriptAtom b;
    b.setNumber(*player, 7);
    setMember(dataOf(so), "b", b);
    Bytes changeEvent{3, 0, 0, 0, 12, 0, 1, 'b'};
    ASSERT_TRUE(frames([&] { return contains(peer.received(), changeEvent); }));
    EXPECT_FALSE(contains(peer.received(), Bytes{3, 0, 0, 0, 12, 0, 1, 'a'}));
}

// A native handler that runs the test's own steps.
void runProbe(Script2Host&, ScriptObject*, uintptr_t datum)
{
    (*reinterpret_cast<std::function<void()>*>(datum))();
}

// A handler in the service pass may let go of every shared object it reaches; the pass
// holds a count on the ones connected to its connections and on the ones made during it,
// and gives them back when it ends.
TEST_F(NetConnectionSharedObjectTest, TheServicePassHoldsConnectedSharedObjectsAndTheOnesMadeInIt)
{
    Bytes script = rtmptest::serverHandshake();
    rtmptest::append(script, connectSuccess());
    test::RtmpTestPeer peer(script, 1537, false);
    ASSERT_NE(peer.port(), 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/app";
    ScriptObject* const connection = netConnection(url);
    ScriptObject* const so = sharedObject(url, connection);
    ScriptObject* const early = held(player->newScriptObject());
    const uint32_t connectedOutside = so->refCount();
    const uint32_t earlyBefore = early->refCount();
    sharedObjectCall(sharedobjectop::kCreateRemote, {word(early), text("early"), text(url.c_str())});
    EXPECT_EQ(early->refCount(), earlyBefore) << "made outside a pass: nothing held";

    struct Seen {
        uint32_t connected = 0;
        int64_t made = -1;
    } seen;
    std::function<void()> probe = [&] {
        seen.connected = so->refCount();
        ScriptObject* const remote = held(player->newScriptObject());
        const uint32_t before = remote->refCount();
        sharedObjectCall(sharedobjectop::kCreateRemote, {word(remote), text("late"), text(url.c_str())});
        seen.made = int64_t(remote->refCount()) - before;
    };
    ScriptObject* const function = makeNativeFunction(*player, &runProbe, uintptr_t(&probe));
    function->setSecurityContext(context);
    setMember(connection, "onStatus", word(function));
    ASSERT_TRUE(frames([&] { return seen.made >= 0; }));
    EXPECT_EQ(seen.connected, connectedOutside + 1) << "a connected object is held while the pass runs";
    EXPECT_EQ(seen.made, 1) << "an object made in a handler is held";
    EXPECT_EQ(so->refCount(), connectedOutside) << "given back when the pass ends";
}

TEST_F(NetConnectionSharedObjectTest, AfterAUseMessageToNginxTheConnectionsCallsStillAnswer)
{
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live";
    ScriptObject* const connection = netConnection(url);
    ASSERT_TRUE(frames([&] { return !heard.empty(); }));
    ASSERT_EQ(heard, (Lines{"status NetConnection.Connect.Success"}));
    sharedObject(url, connection);
    ScriptObject* const responder = held(ScriptObject::create(*player, 8));
    setHandler(responder, "onResult", "result");
    connectionCall(connection, kCall, {text("createStream"), word(responder)});
    ASSERT_TRUE(frames([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard.back(), "result 1");
}

} // namespace
