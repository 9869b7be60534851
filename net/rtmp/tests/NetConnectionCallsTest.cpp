// Calls and their replies on an older-engine connection, driven through native 2100 on
// a test player: what `call` sends (read back with the AMF0 reader), the server's
// command messages put straight on the connection's incoming list, and what reaches
// the handlers and the responders. Every carrier attempt fails, so nothing leaves the
// machine; remoting runs over HTTP to the scripted server's gateway on 127.0.0.1.
#include "net/rtmp/NetConnectionNatives.h"

#include "net/amf/ScriptVariableParser.h"
#include "net/rtmp/FAPPacket.h"
#include "net/rtmp/NetConnectionIO.h"
#include "platform/UdpSocket.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LocalRtmpServer.h"
#include "testsupport/SecurityContexts.h"
#include "testsupport/TestCertificates.h"
#include "platform/SocketStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vello;

namespace {

enum : uint32_t { kConnect = 0, kClose = 1, kCall = 2, kAddHeader = 3, kConstructor = 200 };
// The page's allowNetworking mode "none".
constexpr int32_t kNetworkingNone = 2;

bool failEveryAttempt(NetConnectionIO&, const char*, int, int, bool, bool)
{
    return false;
}

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

std::vector<std::string>* g_heard = nullptr;

class NetConnectionCallsTest : public test::ProcessHeapTest {
protected:
    NetConnectionCallsTest()
        : gc(std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3))
        , player(std::make_unique<test::ScriptTestPlayer>(gc.get()))
        , contexts(std::make_unique<test::TestSecurityContexts>(*player))
        , root(std::make_unique<Gelmo::GCRoot>(gc.get(), objects, sizeof objects))
    {
        NetConnectionIO::setDefaultAttemptHook(&failEveryAttempt);
        // Proxy discovery asks on the loopback interface only, never the network's.
        NetConnectionIO::setDefaultVpadSocketFactory(&makeLoopbackSocket);
        g_heard = &heard;
    }
    ~NetConnectionCallsTest() override
    {
        if (player->services().m_rtmpConnections) {
            player->services().m_rtmpConnections->shutdown();
            player->services().m_rtmpConnections.reset();
        }
        g_heard = nullptr;
        NetConnectionIO::setDefaultAttemptHook(nullptr);
        NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
        root.reset();
        contexts.reset();
        player.reset();
        gc.reset();
    }

    // Records "<name> <first argument's code or text>"; the name is the native's datum.
    static void record(Script2Host& host, ScriptObject* self, uintptr_t datum)
    {
        NativeCallInfo* const call = host.scriptCalls().nativeCall();
        auto& player = static_cast<CorePlayer&>(host);
        std::string line = reinterpret_cast<const char*>(datum);
        if (call && call->m_argc >= 1) {
            ScriptAtom shown = call->m_argv[0];
            ScriptAtom code;
            if (shown.tag() == ScriptAtom::kObject
                && player.scriptLookup().getPropertyByName(shown.object(), "code", code, 0, nullptr))
                shown = code;
            const OwnedCString text(player.scriptConversions().toString(shown));
            line += std::string(" ") + (text ? text.get() : "");
            code.release();
            ScriptAtom keyed;
            if (call->m_argv[0].tag() == ScriptAtom::kObject
                && player.scriptLookup().getPropertyByName(call->m_argv[0].object(), "stream", keyed, 0, nullptr)
                && keyed.tag() == ScriptAtom::kObject) {
                ScriptAtom keyedTag;
                player.scriptLookup().getPropertyByName(keyed.object(), "tag", keyedTag, 0, nullptr);
                const OwnedCString tagText(player.scriptConversions().toString(keyedTag));
                line += std::string(" stream=") + (tagText ? tagText.get() : "");
                keyedTag.release();
            }
            keyed.release();
        }
        ScriptAtom tag;
        if (self && player.scriptLookup().getPropertyByName(self, "tag", tag, 0, nullptr)) {
            const OwnedCString text(player.scriptConversions().toString(tag));
            line += std::string(" on ") + (text ? text.get() : "");
        }
        tag.release();
        if (g_heard)
            g_heard->push_back(line);
        if (call)
            call->m_result.setCString(player, "answer", 10);
    }

    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        return atom;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*player, value);
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptObject* held(ScriptObject* object)
    {
        Gelmo::RCObject::incrementRefOf(object);
        objects[count++] = object;
        return object;
    }
    void setMember(ScriptObject* object, const char* name, const ScriptAtom& value)
    {
        ScriptAtom key;
        player->scriptNames().makeName(key, name);
        object->setMember(key, value);
        key.release();
    }
    // A handler that records under `label`.
    void setHandler(ScriptObject* object, const char* name, const char* label)
    {
        ScriptObject* const function = makeNativeFunction(*player, &record, uintptr_t(label));
        function->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        setMember(object, name, word(function));
    }
    ScriptObject* newObject(std::initializer_list<std::pair<const char*, ScriptAtom>> members = {})
    {
        ScriptObject* const object = held(ScriptObject::create(*player, 8));
        object->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        for (const auto& [name, value] : members)
            setMember(object, name, value);
        return object;
    }
    // A constructed NetConnection object of a movie over http with "onStatus", connected
    // to `url`.
    ScriptObject* connected(const char* url = "rtmp:/live")
    {
        ScriptObject* const object = held(ScriptObject::create(*player, 8));
        object->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        call(object, kConstructor, {word(object)});
        setHandler(object, "onStatus", "status");
        EXPECT_EQ(answer(object, kConnect, {text(url)}), "true");
        return object;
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
    std::string answer(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments)
    {
        ScriptAtom value = call(object, index, std::move(arguments));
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
    ScriptNetConnection* connection()
    {
        PlayerNetConnections* const list = PlayerNetConnections::find(*player);
        return list && !list->connections().empty() ? list->connections().back() : nullptr;
    }
    // A command message from the server with those values, on the incoming list.
    void fromServer(std::vector<ScriptAtom> values, uint8_t type = 20)
    {
        QKScriptVariableParser writer(*player, false);
        for (const ScriptAtom& atom : values) {
            ScriptVariable value(atom);
            writer.writeValue(value, false);
        }
        writer.releaseReferences();
        fromServerBytes(std::vector<uint8_t>(writer.buffer(), writer.buffer() + writer.position()), type);
    }
    void fromServerBytes(const std::vector<uint8_t>& bytes, uint8_t type = 20)
    {
        RtmpMessageQueue& queue = connection()->messageQueue();
        queue.postIncoming(makeRtmpMessage(queue, type, bytes.data(), uint32_t(bytes.size()), 0));
    }
    // The next message the connection sends: its type, then its values as text (an
    // object shows its code).
    std::vector<std::string> sent()
    {
        int32_t streamId = 0, timestamp = 0;
        QKMessage* const message = connection()->messageQueue().nextOutgoing(&streamId, &timestamp);
        if (!message)
            return {};
        std::vector<std::string> values{std::to_string(message->type())};
        QKScriptVariableParser reader(message->payload(), int32_t(message->dataSize()), *player, false);
        while (reader.position() < reader.size() && !reader.error()) {
            ScriptVariable value;
            reader.readValue(value, false);
            if (reader.error())
                break;
            const ScriptAtom plain = value.m_value.unboxed();
            values.push_back(plain.tag() == ScriptAtom::kObject ? "{" + member(plain.object(), "code") + "}"
                             : plain.isNull()                   ? "null"
                                                                : textOf(plain));
        }
        reader.releaseReferences();
        media::releaseQKMessage(message);
        return values;
    }
    std::string textOf(const ScriptAtom& value)
    {
        const OwnedCString out(player->scriptConversions().toString(value));
        return out ? out.get() : "";
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<test::ScriptTestPlayer> player;
    std::unique_ptr<test::TestSecurityContexts> contexts;
    ScriptObject* objects[64] = {};
    size_t count = 0;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::vector<std::string> heard;
};

using Lines = std::vector<std::string>;

TEST_F(NetConnectionCallsTest, ACallWithAResponderGetsItsResultOnce)
{
    ScriptObject* const object = connected();
    ScriptObject* const responder = newObject();
    setHandler(responder, "onResult", "result");
    call(object, kCall, {text("N"), word(responder), number(1), text("a")});
    EXPECT_EQ(sent(), (Lines{"20", "N", "2", "null", "1", "a"})) << "the first call after connect gets id 2";
    EXPECT_EQ(connection()->responderCount(), 1u);

    fromServer({text("_result"), number(2), ScriptAtom(), number(7)});
    fromServer({text("_result"), number(2), ScriptAtom(), number(8)});
    connection()->processCommands();
    EXPECT_EQ(heard, (Lines{"result 7"})) << "the responder is gone after its reply";
    EXPECT_EQ(connection()->responderCount(), 0u);
}

TEST_F(NetConnectionCallsTest, ACallWithoutAResponderCarriesIdZero)
{
    ScriptObject* const object = connected();
    ScriptAtom null;
    null.setNull();
    call(object, kCall, {text("N"), null});
    call(object, kCall, {text("M")});
    EXPECT_EQ(sent(), (Lines{"20", "N", "0", "null"}));
    EXPECT_EQ(sent(), (Lines{"20", "M", "0", "null"}));
    EXPECT_EQ(connection()->responderCount(), 0u);
    EXPECT_EQ(connection()->nextTransactionId(), 2u);

    fromServer({text("_result"), number(0), ScriptAtom(), number(7)});
    connection()->processCommands();
    EXPECT_TRUE(heard.empty());
}

TEST_F(NetConnectionCallsTest, AnErrorWithoutTheResponderHandlerReachesTheConnection)
{
    ScriptObject* const object = connected();
    ScriptObject* const withStatus = newObject();
    setHandler(withStatus, "onStatus", "responder");
    ScriptObject* const without = newObject();
    setHandler(without, "onResult", "result");
    call(object, kCall, {text("N"), word(withStatus)});
    call(object, kCall, {text("N"), word(without)});
    ScriptObject* const info = newObject({{"code", text("Server.Refused")}, {"level", text("error")}});
    fromServer({text("_error"), number(2), ScriptAtom(), word(info)});
    fromServer({text("_error"), number(3), ScriptAtom(), word(info)});
    connection()->processCommands();
    EXPECT_EQ(heard, (Lines{"responder Server.Refused", "status Server.Refused"}));
}

TEST_F(NetConnectionCallsTest, ServerCallsRunTheMethodAndAreAnsweredWhenAsked)
{
    ScriptObject* const object = connected();
    setHandler(object, "present", "present");
    ScriptObject* const b = newObject({{"tag", text("b")}});
    setHandler(b, "c", "path");
    setMember(object, "a", word(newObject({{"b", word(b)}})));
    struct Case {
        const char* name;
        double id;
        Lines heard;
        Lines reply;
    };
    const Case cases[] = {
        {"present", 0, {"present x"}, {}},
        {"present", 5, {"present x"}, {"20", "_result", "5", "null", "answer"}},
        {"missing", 5, {}, {"20", "_error", "5", "null", "{NetConnection.Call.Failed}"}},
        {"missing", 0, {}, {}},
        {"a/b/c", 6, {"path x on b"}, {"20", "_result", "6", "null", "answer"}},
        {"/b/c", 6, {}, {"20", "_error", "6", "null", "{NetConnection.Call.Failed}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
        heard.clear();
        fromServer({text(c.name), number(c.id), ScriptAtom(), text("x")});
        connection()->processCommands();
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(sent(), c.reply);
    }
}

TEST_F(NetConnectionCallsTest, TheConnectReplyConnectsOrFailsOnTheEncoding)
{
    struct Case {
        const char* name;
        double encoding; // -1: the info has none
        int capabilities;
        Lines heard;
        std::string connected;
        bool serverCapability;
    };
    const Case cases[] = {
        {"_result", -1, 31, {"status NetConnection.Connect.Success"}, "true", false},
        {"_result", 0, 0x20 | 31, {"status NetConnection.Connect.Success"}, "true", true},
        // A server's number is taken as script integers wrap: 2^32 is 0.
        {"_result", 4294967296.0, 31, {"status NetConnection.Connect.Success"}, "true", false},
        {"_result", 3, 31, {"status NetConnection.Connect.Failed", "status NetConnection.Connect.Closed"}, "false",
         false},
        {"_error", -1, 31, {"status NetConnection.Connect.Rejected"}, "false", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.encoding));
        ScriptObject* const object = connected();
        heard.clear();
        ScriptObject* const info = newObject({{"code", text(c.name[1] == 'r' ? "NetConnection.Connect.Success"
                                                                              : "NetConnection.Connect.Rejected")}});
        if (c.encoding >= 0)
            setMember(info, "objectEncoding", number(c.encoding));
        ScriptObject* const command = newObject({{"capabilities", number(c.capabilities)}});
        fromServer({text(c.name), number(1), word(command), word(info)});
        ScriptNetConnection* const made = connection();
        made->processCommands();
        if (c.encoding == 3) {
            // The mismatch's own Closed is kept from the handler; the dispatch shows the
            // description.
            EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Failed"}));
            EXPECT_FALSE(made->transport()->isOpen()) << "the transport is closed";
        } else {
            EXPECT_EQ(heard, c.heard);
        }
        EXPECT_EQ(member(object, "isConnected"), c.connected);
        EXPECT_EQ(made->hasServerCapability(), c.serverCapability);
        EXPECT_EQ(made->connectSent(), false);
    }
}

TEST_F(NetConnectionCallsTest, ABadCommandEndsTheFramesHandlingAndSixteenGoPerFrame)
{
    ScriptObject* const object = connected();
    setHandler(object, "m", "m");
    fromServer({text("m"), number(0), ScriptAtom(), text("1")});
    fromServer({text("m"), number(0)});
    fromServer({text("m"), number(0), ScriptAtom(), text("2")});
    connection()->processCommands();
    EXPECT_EQ(heard, (Lines{"m 1"})) << "two values end the pass";
    connection()->processCommands();
    EXPECT_EQ(heard, (Lines{"m 1", "m 2"}));

    heard.clear();
    fromServer({number(3), number(0), ScriptAtom(), text("x")});
    fromServer({text("m"), number(0), ScriptAtom(), text("3")});
    connection()->processCommands();
    EXPECT_TRUE(heard.empty()) << "a name that is not text ends the pass";
    connection()->processCommands();
    EXPECT_EQ(heard, (Lines{"m 3"}));

    heard.clear();
    for (int i = 0; i < 17; ++i)
        fromServer({text("m"), text("not a number"), ScriptAtom(), number(i)});
    connection()->processCommands();
    EXPECT_EQ(heard.size(), 16u);
    EXPECT_TRUE(sent().empty()) << "an id that is no number is 0: no reply";
    connection()->processCommands();
    EXPECT_EQ(heard.size(), 17u);
}

// The packet layout: version, header count, headers (name, flag byte, length, value),
// call count, calls (target, response, length, arguments as one strict array).
TEST_F(NetConnectionCallsTest, RemotingCallsAndHeadersMakeThePacketRequest)
{
    ScriptObject* const object = connected("http://h.example/gateway");
    auto* const packet = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(packet, nullptr);
    ScriptObject* const responder = newObject();
    call(object, kCall, {text("svc.one"), word(responder), number(1)});
    call(object, kCall, {text("svc.three")});

    call(object, kAddHeader, {text("Credentials"), ScriptAtom::fromWord(ScriptAtom::kTrue), number(4)});
    call(object, kAddHeader, {text("Empty")});
    call(object, kAddHeader, {text("credentials"), ScriptAtom::fromWord(ScriptAtom::kFalse), number(5)});
    call(object, kAddHeader, {text("Gone"), ScriptAtom(), number(1)});
    call(object, kAddHeader, {text("GONE"), ScriptAtom::fromWord(ScriptAtom::kFalse), ScriptAtom()});
    call(object, kAddHeader, {number(3), ScriptAtom(), number(4)});

    const auto shortString = [](std::vector<uint8_t>& to, const std::string& text) {
        to.push_back(uint8_t(text.size() >> 8));
        to.push_back(uint8_t(text.size()));
        to.insert(to.end(), text.begin(), text.end());
    };
    std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x02};
    shortString(expected, "credentials");
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x40, 0x14, 0, 0, 0, 0, 0, 0});
    shortString(expected, "Empty");
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00, 0x01, 0x05});
    expected.insert(expected.end(), {0x00, 0x02});
    shortString(expected, "svc.one");
    shortString(expected, "/1");
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x0e, 0x0a, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3f, 0xf0, 0, 0, 0, 0,
                                     0, 0});
    shortString(expected, "svc.three");
    shortString(expected, "/");
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x05, 0x0a, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(packet->takeRequest(), expected)
        << "a remoting connection's first responder is 1; a header of the same name in another case takes the "
           "old one's place, undefined removes one, a missing value is null, a name that is not text adds nothing";
    EXPECT_EQ(packet->callCount(), 0);
    EXPECT_EQ(packet->headers().size(), 2u) << "the headers stay for the next request";
    EXPECT_TRUE(packet->takeRequest().empty()) << "no calls, no request";

    call(object, kCall, {text("late")});
    call(object, kClose, {});
    ASSERT_NE(player->urlRequests().queueHead(), nullptr) << "close posts the pending calls";
    EXPECT_EQ(packet->outstanding(), 1);
    call(object, kCall, {text("after")});
    call(object, kAddHeader, {text("After"), ScriptAtom(), number(1)});
    EXPECT_EQ(packet->callCount(), 0) << "a closing packet takes no calls";
    EXPECT_EQ(packet->headers().size(), 2u) << "nor headers";
}

// An answer of the packet layout, built by hand: AMF0 values with their records.
struct AnswerBytes {
    std::vector<uint8_t> bytes;
    void u16(size_t value) { bytes.insert(bytes.end(), {uint8_t(value >> 8), uint8_t(value)}); }
    void u32(size_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(value >> shift));
    }
    void shortString(const std::string& text)
    {
        u16(text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    static std::vector<uint8_t> number(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        std::vector<uint8_t> out = {0x00};
        for (int i = 7; i >= 0; --i)
            out.push_back(uint8_t(bits >> (8 * i)));
        return out;
    }
    static std::vector<uint8_t> string(const std::string& text)
    {
        std::vector<uint8_t> out = {0x02, uint8_t(text.size() >> 8), uint8_t(text.size())};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    // An object with a code and a level.
    static std::vector<uint8_t> status(const std::string& code, const std::string& level)
    {
        std::vector<uint8_t> out = {0x03};
        for (const auto& [name, value] : {std::pair{std::string("code"), code}, std::pair{std::string("level"), level}}) {
            out.push_back(uint8_t(name.size() >> 8));
            out.push_back(uint8_t(name.size()));
            out.insert(out.end(), name.begin(), name.end());
            const std::vector<uint8_t> text = string(value);
            out.insert(out.end(), text.begin(), text.end());
        }
        out.insert(out.end(), {0x00, 0x00, 0x09});
        return out;
    }
    void header(const std::string& name, bool mustUnderstand, const std::vector<uint8_t>& value)
    {
        shortString(name);
        bytes.push_back(mustUnderstand ? 1 : 0);
        u32(value.size());
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    void message(const std::string& target, const std::vector<uint8_t>& value)
    {
        shortString(target);
        shortString("null");
        u32(value.size());
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
};

TEST_F(NetConnectionCallsTest, RemotingAnswersReachTheirResponders)
{
    ScriptObject* const object = connected("http://h.example/gateway");
    auto* const packet = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(packet, nullptr);
    setHandler(object, "greet", "greet");
    ScriptObject* const first = newObject();
    setHandler(first, "onResult", "result");
    ScriptObject* const second = newObject();
    setHandler(second, "onStatus", "responder");
    ScriptObject* const third = newObject();
    setHandler(third, "onResult", "third");
    for (ScriptObject* responder : {first, second, third})
        call(object, kCall, {text("svc"), word(responder)});
    ASSERT_EQ(connection()->responderCount(), 3u);

    AnswerBytes answer;
    answer.u16(0);
    answer.u16(0);
    answer.u16(7);
    answer.message("/1/onResult", AnswerBytes::number(7));
    answer.message("/1/onResult", AnswerBytes::number(8));
    answer.message("/2/onStatus", AnswerBytes::status("Svc.Refused", "error"));
    answer.message("/3/onStatus", AnswerBytes::status("Svc.Late", "error"));
    answer.message("/0/onResult", AnswerBytes::number(9));
    answer.message("/x/onResult", AnswerBytes::number(10));
    answer.message("greet", {0x0a, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x02, 'h', 'i'});
    packet->appendAnswer(answer.bytes.data(), int32_t(answer.bytes.size()));
    EXPECT_FALSE(connection()->processRemotingAnswer(*packet));
    EXPECT_EQ(heard, (Lines{"result 7", "result 8", "responder Svc.Refused", "status Svc.Late", "greet hi"}))
        << "two messages reach one responder; an error its responder cannot take goes to the connection; "
           "0 and a letter reach nobody; a plain call takes the array's elements";
    EXPECT_EQ(connection()->responderCount(), 0u) << "the answered responders are released after the routing";
    EXPECT_TRUE(packet->answer().empty());
}

TEST_F(NetConnectionCallsTest, RemotingAnswerFaultsAreReported)
{
    ScriptObject* const object = connected("http://h.example/gateway");
    auto* const packet = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(packet, nullptr);
    setHandler(object, "known", "known");
    ScriptObject* const responder = newObject();
    setHandler(responder, "onResult", "result");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Lines heard;
    };
    AnswerBytes badVersion;
    badVersion.u16(3);
    badVersion.u16(0);
    badVersion.u16(0);
    badVersion.bytes.push_back(0);
    AnswerBytes mustUnderstand;
    mustUnderstand.u16(0);
    mustUnderstand.u16(2);
    mustUnderstand.header("known", true, AnswerBytes::string("k"));
    mustUnderstand.header("unknown", true, AnswerBytes::string("u"));
    mustUnderstand.u16(1);
    mustUnderstand.message("/1/onResult", AnswerBytes::number(1));
    AnswerBytes truncated;
    truncated.u16(0);
    truncated.u16(0);
    truncated.u16(2);
    truncated.message("/1/onResult", AnswerBytes::number(5));
    truncated.message("/1/onResult", AnswerBytes::number(6));
    truncated.bytes.resize(truncated.bytes.size() - 3);
    const Case cases[] = {
        {"six bytes", {0, 0, 0, 0, 0, 1}, {}},
        {"version 3 on encoding 0", badVersion.bytes, {"status NetConnection.Call.BadVersion"}},
        {"must understand", mustUnderstand.bytes, {"known k", "status Client.Header.MustUnderstand"}},
        {"truncated", truncated.bytes, {"result 5", "status Client.Data.UnderFlow"}},
    };
    // Responder 1 waits through the cases until an answer reaches it.
    call(object, kCall, {text("svc"), word(responder)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        EXPECT_FALSE(connection()->parseRemotingAnswer(*packet, c.bytes.data(), int32_t(c.bytes.size())));
        EXPECT_EQ(heard, c.heard);
    }
    EXPECT_EQ(connection()->responderCount(), 0u) << "an answered responder goes though later messages ran out";
}

TEST_F(NetConnectionCallsTest, AClosingPacketGoesWithItsLastAnswer)
{
    ScriptObject* const object = connected("http://h.example/gateway");
    auto* const packet = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(packet, nullptr);
    packet->addOutstanding();
    packet->addOutstanding();
    call(object, kClose, {});
    AnswerBytes answer;
    answer.u16(0);
    answer.u16(0);
    answer.u16(0);
    answer.bytes.push_back(0);
    EXPECT_FALSE(connection()->parseRemotingAnswer(*packet, answer.bytes.data(), int32_t(answer.bytes.size())))
        << "one answer still outstanding";
    EXPECT_TRUE(connection()->parseRemotingAnswer(*packet, answer.bytes.data(), int32_t(answer.bytes.size())));
    EXPECT_EQ(connection()->openRemotingPacket(), nullptr);
}

// Records "<code>|<description>|<details>" of the status object it is given.
void recordStatus(Script2Host& host, ScriptObject*, uintptr_t)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    auto& player = static_cast<CorePlayer&>(host);
    if (!call || call->m_argc < 1 || call->m_argv[0].tag() != ScriptAtom::kObject || !g_heard)
        return;
    std::string line;
    for (const char* name : {"level", "code", "description", "details"}) {
        ScriptAtom value;
        const bool found = player.scriptLookup().getPropertyByName(call->m_argv[0].object(), name, value, 0, nullptr);
        const OwnedCString text(player.scriptConversions().toString(value));
        line += std::string(line.empty() ? "" : "|") + (found && text ? text.get() : "(none)");
        value.release();
    }
    g_heard->push_back(line);
}

TEST_F(NetConnectionCallsTest, TheFramePostsThePacketAndTheRequestsRoadReachesIt)
{
    ScriptObject* const object = connected("http://h.example/gateway");
    ScriptObject* const handler = makeNativeFunction(*player, &recordStatus, 0);
    handler->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
    setMember(object, "onStatus", word(handler));
    auto* const first = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(first, nullptr);
    ScriptObject* const responder = newObject();
    setHandler(responder, "onResult", "result");
    call(object, kAddHeader, {text("Credentials"), ScriptAtom::fromWord(ScriptAtom::kFalse), number(4)});
    call(object, kCall, {text("svc.echo"), word(responder), number(1)});
    PlayerNetConnections& connections = PlayerNetConnections::of(*player);

    connections.serviceFrame();
    URLRequest* const request = player->urlRequests().queueHead();
    ASSERT_NE(request, nullptr) << "the frame posts the packet's calls";
    EXPECT_EQ(request->next, nullptr);
    EXPECT_EQ(request->flags, 0x282u);
    EXPECT_EQ(request->url, "http://h.example/gateway");
    EXPECT_TRUE(request->hasPostData);
    ASSERT_GE(request->postData.size(), 6u);
    EXPECT_EQ(request->postData.substr(0, 4), std::string("\0\0\0\1", 4)) << "version 0, one header";
    ScriptObject* const holder = request->targetObject();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->type(), 24);
    EXPECT_EQ(first->holder(), holder);
    EXPECT_EQ(first->outstanding(), 1);
    auto* const current = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(current, first) << "an accepted request makes a new current packet";
    EXPECT_TRUE(connection()->hasRemotingPacket(first));
    ASSERT_EQ(current->headers().size(), 1u) << "with the headers";
    EXPECT_EQ(current->headers()[0].m_name, "Credentials");
    connections.serviceFrame();
    EXPECT_EQ(player->urlRequests().queueHead()->next, nullptr) << "a packet without calls posts nothing";

    AnswerBytes answer;
    answer.u16(0);
    answer.u16(0);
    answer.u16(1);
    answer.message("/1/onResult", AnswerBytes::number(7));
    const size_t half = answer.bytes.size() / 2;
    ScriptObject* const stranger = player->newScriptObject();
    stranger->setType(24);
    connections.remotingData(stranger, answer.bytes.data(), int32_t(half));
    connections.remotingData(holder, answer.bytes.data(), int32_t(half));
    connections.remotingData(holder, answer.bytes.data() + half, int32_t(answer.bytes.size() - half));
    EXPECT_EQ(first->answer(), answer.bytes) << "the blocks reach the packet the holder carries, none else";
    connections.remotingFinished(stranger);
    EXPECT_TRUE(heard.empty());
    connections.remotingFinished(holder);
    EXPECT_EQ(heard, (Lines{"result 7"}));
    EXPECT_TRUE(first->answer().empty());
    EXPECT_EQ(first->outstanding(), 0);

    struct Failure {
        int32_t status;
        const char* line;
    };
    for (const Failure& failure : {Failure{500, "error|NetConnection.Call.Failed|HTTP: Status 500|http://h.example/gateway"},
                                   Failure{0, "error|NetConnection.Call.Failed|HTTP: Failed|http://h.example/gateway"}}) {
        heard.clear();
        connections.remotingFailed(holder, failure.status);
        EXPECT_EQ(heard, (Lines{failure.line}));
    }
    heard.clear();
    connections.remotingRefused(holder, "http://h.example/m.swf", "http://h.example/gateway");
    EXPECT_EQ(heard, (Lines{"error|NetConnection.Call.Prohibited|(none)|(none)"}));
    double seconds = 0;
    EXPECT_FALSE(connections.remotingIdleTimeout(holder, seconds)) << "an older-engine connection gives none";

    // The holder's death retires the packet it carries; a holder whose packet went
    // first finds nothing.
    FAPPacket::holderCleanup(holder, holder->nativeRecord()->m_nativeData);
    EXPECT_FALSE(connection()->hasRemotingPacket(first));
    EXPECT_EQ(holder->nativeRecord()->m_nativeData, 0u) << "the holder no longer carries the packet";
    EXPECT_EQ(connection()->openRemotingPacket(), current);
    heard.clear();
    connections.remotingFinished(holder);
    connections.remotingFailed(holder, 404);
    EXPECT_TRUE(heard.empty());
    player->urlRequests().processUrlRequests(true);
}

TEST_F(NetConnectionCallsTest, CloseTellsEveryPacketAndAnAbortedPlayerRoutesNoAnswer)
{
    ScriptObject* const object = connected("http://h.example/gateway");
    ScriptObject* const handler = makeNativeFunction(*player, &recordStatus, 0);
    handler->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
    setMember(object, "onStatus", word(handler));
    ScriptObject* const responder = newObject();
    setHandler(responder, "onResult", "result");
    call(object, kCall, {text("svc.first"), word(responder)});
    auto* const first = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    PlayerNetConnections::of(*player).serviceFrame();
    auto* const posted = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(posted, nullptr);
    call(object, kCall, {text("svc.second")});

    AnswerBytes answer;
    answer.u16(0);
    answer.u16(0);
    answer.u16(1);
    answer.message("/1/onResult", AnswerBytes::number(7));
    player->life().m_playbackAborted = true;
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(connection()->parseRemotingAnswer(*first, answer.bytes.data(), int32_t(answer.bytes.size())));
    EXPECT_TRUE(heard.empty()) << "an aborted player routes no answer";
    EXPECT_EQ(first->outstanding(), 0) << "though the answer counts";
    EXPECT_EQ(connection()->responderCount(), 1u);
    player->life().m_playbackAborted = false;

    call(object, kClose, {});
    int requests = 0;
    for (URLRequest* request = player->urlRequests().queueHead(); request; request = request->next)
        ++requests;
    EXPECT_EQ(requests, 2) << "close posts the pending call";
    EXPECT_EQ(heard, (Lines{"status|NetConnection.Connect.Closed|(none)|(none)", "status|||", "status|||"}))
        << "each packet of the list tells its empty-code status";
    player->urlRequests().processUrlRequests(true);
}

// Records "result <elements of the array argument, comma-separated>".
void recordElements(Script2Host& host, ScriptObject*, uintptr_t)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    auto& player = static_cast<CorePlayer&>(host);
    if (!call || call->m_argc < 1 || call->m_argv[0].tag() != ScriptAtom::kObject || !g_heard)
        return;
    ScriptObject* const array = call->m_argv[0].object();
    std::string line = "result";
    for (int32_t i = 0; i < int32_t(array->getLength()); ++i) {
        ScriptAtom element;
        array->getElementAt(i, element);
        const OwnedCString text(player.scriptConversions().toString(element));
        line += std::string(i == 0 ? " " : ",") + (text ? text.get() : "");
    }
    g_heard->push_back(line);
}

// Remoting over real HTTP against the scripted gateway of the HTTP test server on
// 127.0.0.1: the frame posts the packet, the player's request road carries it, and the
// answer the gateway builds from the request's own records comes back to the script.
class RemotingGatewayTest : public NetConnectionCallsTest {
protected:
    RemotingGatewayTest()
    {
        // Deliveries happen when the test drains the queue, never from a run loop.
        player->messageManager().setWake([](NetworkASync&) {});
    }
    // The streams go, and with them the request holders, while the player is there to
    // run the holders' clean-up.
    ~RemotingGatewayTest() override
    {
        player->urlRequests().processUrlRequests(true);
        player->messageManager().shutdownPlayer(player.get());
        player->messageManager().reapClients(player.get());
        gc->collect();
    }

    // A connection object of the movie whose "onStatus" records the four texts of its
    // status, connected to the gateway with `query`.
    ScriptObject* gateway(const std::string& query = "", const char* movieUrl = "http://h.example/m.swf")
    {
        ScriptObject* const object = held(ScriptObject::create(*player, 8));
        object->setSecurityContext(contexts->forUrl(movieUrl, 10));
        call(object, kConstructor, {word(object)});
        ScriptObject* const handler = makeNativeFunction(*player, &recordStatus, 0);
        handler->setSecurityContext(contexts->forUrl(movieUrl, 10));
        setMember(object, "onStatus", word(handler));
        EXPECT_EQ(answer(object, kConnect, {text(server.url("/gateway" + query).c_str())}), "true");
        return object;
    }
    // Frames (each posting the current packets) with the requests run and the answers
    // delivered, until `done` holds; at most `limitMs`.
    template <typename Done>
    bool frames(Done done, int limitMs = 10'000)
    {
        for (int i = 0; i < limitMs / 5; ++i) {
            PlayerNetConnections::of(*player).serviceFrame();
            player->urlRequests().processUrlRequests(false);
            player->messageManager().processMessages(1e12);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The number of packets the gateway has answered.
    int gatewayCount() { return std::atoi(server.fetch("/gateway/count").c_str()); }

    test::LocalHttpServer server;
};

TEST_F(RemotingGatewayTest, CallsReachTheirRespondersAndTheHeadersTheConnection)
{
    ScriptObject* const object = gateway();
    setHandler(object, "Credentials", "header");
    ScriptObject* const echoed = newObject();
    setMember(echoed, "onResult", word(makeNativeFunction(*player, &recordElements, 0)));
    ScriptObject* const failing = newObject();
    setHandler(failing, "onResult", "unexpected");
    call(object, kAddHeader, {text("Credentials"), ScriptAtom::fromWord(ScriptAtom::kFalse), number(4)});
    call(object, kCall, {text("echo"), word(echoed), number(1), text("two")});
    call(object, kCall, {text("fail"), word(failing)});
    call(object, kCall, {text("echo"), ScriptAtom(), number(3)});
    call(object, kCall, {text("unknown"), word(failing)});
    ASSERT_EQ(connection()->responderCount(), 3u);
    ASSERT_TRUE(frames([&] { return heard.size() >= 3; })) << heard.size();
    EXPECT_EQ(heard, (Lines{"header 4", "result 1,two", "error|Gateway.Fail|(none)|(none)"}))
        << "the header sent comes back to the connection's method of its name; an error the responder cannot "
           "take goes to the connection's onStatus; a call without a responder reaches nobody";
    EXPECT_EQ(connection()->responderCount(), 1u) << "the answered responders are released, the unanswered one waits";

    // The next frame's packet carries the header again, without a new addHeader.
    heard.clear();
    call(object, kCall, {text("echo"), word(echoed), text("again")});
    ASSERT_TRUE(frames([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (Lines{"header 4", "result again"}));
}

TEST_F(RemotingGatewayTest, TheGatewaysFaultsReachTheConnection)
{
    struct Case {
        const char* query;
        Lines heard;
    };
    const std::string uri = server.url("/gateway?status=500");
    const Case cases[] = {
        {"?version=3", {"error|NetConnection.Call.BadVersion||"}},
        {"?must=Unknown", {"error|Client.Header.MustUnderstand|Unknown|"}},
        {"?truncate=3", {"error|Client.Data.UnderFlow||"}},
        {"?status=500", {"error|NetConnection.Call.Failed|HTTP: Status 500|" + uri}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        heard.clear();
        ScriptObject* const object = gateway(c.query);
        ScriptObject* const responder = newObject();
        setHandler(responder, "onResult", "result");
        call(object, kCall, {text("echo"), word(responder), number(1)});
        ASSERT_TRUE(frames([&] { return !heard.empty(); }));
        EXPECT_EQ(heard, c.heard);
        call(object, kClose, {});
    }
}

// A movie that may not reach the network has its post refused: nothing reaches the
// gateway, no status is told, and the calls go with the refused request.
TEST_F(RemotingGatewayTest, APostTheSecurityRulesRefuseReachesNobody)
{
    ScriptObject* const object = gateway();
    // The page lets the movie use no network: the post is refused when it is drained.
    player->security().m_networkingMode = kNetworkingNone;
    ScriptObject* const responder = newObject();
    setHandler(responder, "onResult", "result");
    auto* const packet = static_cast<FAPPacket*>(connection()->openRemotingPacket());
    ASSERT_NE(packet, nullptr);
    call(object, kCall, {text("echo"), word(responder), number(1)});
    EXPECT_FALSE(frames([&] { return !heard.empty(); }, 500));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(gatewayCount(), 0);
    EXPECT_EQ(packet->callCount(), 0) << "the calls went with the request";
    player->security().m_networkingMode = 0;
}

// The whole road against nginx on 127.0.0.1: the frames' service pass handles the
// replies and the ends of transports.
class NetConnectionServicePassTest : public NetConnectionCallsTest {
protected:
    NetConnectionServicePassTest() { NetConnectionIO::setDefaultAttemptHook(nullptr); }

    std::string url(const char* app) { return "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/" + app; }
    // Frames until `done` holds, for at most 5 seconds.
    template <typename Done>
    bool frames(Done done)
    {
        for (int i = 0; i < 500; ++i) {
            PlayerNetConnections::of(*player).serviceFrame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    size_t connectionCount() { return PlayerNetConnections::of(*player).connections().size(); }

    test::LocalRtmpServer server;
};

TEST_F(NetConnectionServicePassTest, ConnectCallAndTheServersEndReachTheScript)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    ScriptObject* const object = connected(url("live").c_str());
    ASSERT_TRUE(frames([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Success"})) << "nginx's own info object";
    EXPECT_EQ(member(object, "isConnected"), "true");
    EXPECT_FALSE(connection()->hasServerCapability()) << "nginx's capabilities 31 lack the bit";

    ScriptObject* const responder = newObject();
    setHandler(responder, "onResult", "result");
    call(object, kCall, {text("createStream"), word(responder)});
    ASSERT_TRUE(frames([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard.back(), "result 1");

    server.stop();
    ASSERT_TRUE(frames([&] { return connectionCount() == 0; }));
    for (int i = 0; i < 5; ++i)
        PlayerNetConnections::of(*player).serviceFrame();
    EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Success", "result 1", "status NetConnection.Connect.Closed"}))
        << "Closed exactly once";
    EXPECT_EQ(member(object, "isConnected"), "false");
}

TEST_F(NetConnectionServicePassTest, AnApplicationTheServerLacksFailsAndIsDeletedInThatPass)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    connected(url("nothing-here").c_str());
    ASSERT_EQ(connectionCount(), 1u);
    ASSERT_TRUE(frames([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (Lines{"status NetConnection.Connect.Failed"}));
    EXPECT_EQ(connectionCount(), 0u) << "deleted in the pass that reported it";
}

TEST_F(NetConnectionServicePassTest, AStatusRecordOfAnotherThreadReachesOnStatusWithItsKey)
{
    ScriptObject* const object = connected("rtmp:/live");
    ScriptObject* const stream = newObject({{"tag", text("the stream")}});
    const uintptr_t value = word(stream).word();
    connection()->queueStatusEvent("NetStream.Play.Start", "status", &value);
    std::thread([&] { connection()->queueStatusEvent("NetConnection.Connect.Success", "status", nullptr); }).join();
    connection()->processCommands();
    EXPECT_EQ(heard, (Lines{"status NetStream.Play.Start stream=the stream", "status NetConnection.Connect.Success"}));
    EXPECT_EQ(member(object, "isConnected"), "true") << "a Success record connects the object";
}

TEST_F(NetConnectionCallsTest, ThePassServesEachStreamAndTheLocalFilesOfANullConnection)
{
    ScriptObject* const object = held(ScriptObject::create(*player, 8));
    object->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
    call(object, kConstructor, {word(object)});
    ScriptAtom null;
    null.setNull();
    EXPECT_EQ(answer(object, kConnect, {null}), "true");
    ScriptNetConnection* const made = connection();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->isNullConnection());
    rtmptest::TestStream busy(*made);
    rtmptest::TestStream idle(*made);
    rtmptest::TestStream gone(*made);
    busy.m_dataMessages = 20;
    gone.m_dataMessages = 5;
    for (rtmptest::TestStream* stream : {&busy, &idle, &gone})
        made->attachStream(stream);
    const auto record = [&](rtmptest::TestStream& stream, const char* code, const char* key) {
        auto event = std::make_unique<ConnectionEvent>();
        event->m_kind = 12;
        event->m_stream = &stream;
        event->m_code = code;
        event->m_level = "status";
        event->m_key = key;
        event->m_value = 7;
        made->queueEvent(std::move(event));
    };
    record(busy, "NetStream.Play.Start", "stream");
    record(gone, "NetStream.Play.Reset", nullptr);
    // A stream that leaves the connection takes its records along.
    made->detachStream(&gone);
    PlayerNetConnections& list = PlayerNetConnections::of(*player);
    list.serviceAll();
    const auto pass = [](int dataMessages) {
        Lines lines{"video"};
        for (int i = 0; i < dataMessages; ++i)
            lines.push_back("data message");
        lines.push_back("deferred close");
        lines.push_back("local file");
        return lines;
    };
    Lines first{"status NetStream.Play.Start status stream=7"};
    for (const std::string& line : pass(17))
        first.push_back(line);
    EXPECT_EQ(busy.events(), first) << "17 data messages a pass";
    EXPECT_EQ(idle.events(), pass(0));
    EXPECT_TRUE(gone.events().empty()) << "neither its record nor a pass";
    list.serviceAll();
    Lines both = first;
    for (const std::string& line : pass(3))
        both.push_back(line);
    EXPECT_EQ(busy.events(), both) << "the other 3 in the next pass";
    EXPECT_TRUE(list.contains(made)) << "its script object keeps a null connection";
    made->detachStream(&busy);
    made->detachStream(&idle);
}

TEST_F(NetConnectionCallsTest, TheFramePlannerReadsTheEarliestDeadlineOfPlayingVideo)
{
    PlayerNetConnections& list = PlayerNetConnections::of(*player);
    EXPECT_EQ(list.earliestStreamDeadline(), 4294967295.0) << "no streams";
    EXPECT_EQ(list.countActiveStreams(), 0);
    connected();
    struct Case {
        bool decoding, paused, pending;
        double deadline;
        bool counts;
    };
    const Case cases[] = {
        {true, false, true, 500, true},
        {true, true, true, 300, false},   // paused with video waiting: the deadline only
        {true, true, false, 100, false},  // paused without video: neither
        {false, false, true, 50, false},  // no video decoding: neither
        {true, false, false, 400, false}, // playing, nothing waiting: the deadline only
    };
    std::vector<std::unique_ptr<rtmptest::TestStream>> streams;
    for (const Case& c : cases) {
        streams.push_back(std::make_unique<rtmptest::TestStream>(*connection()));
        rtmptest::TestStream& stream = *streams.back();
        stream.m_decoding = c.decoding;
        stream.m_paused = c.paused;
        stream.m_pendingVideo = c.pending;
        stream.m_deadline = c.deadline;
        connection()->attachStream(&stream);
    }
    EXPECT_EQ(list.earliestStreamDeadline(), 300.0);
    EXPECT_EQ(list.countActiveStreams(), 1);
    for (auto& stream : streams)
        connection()->detachStream(stream.get());
}

// A handler that lets go of every object the test holds and collects.
void dropEverything(Script2Host& host, ScriptObject*, uintptr_t datum)
{
    auto* const test = reinterpret_cast<std::pair<Gelmo::GC*, ScriptObject**>*>(datum);
    for (ScriptObject** slot = test->second; *slot; ++slot) {
        Gelmo::RCObject::decrementRefOf(*slot);
        *slot = nullptr;
    }
    test->first->collect();
    if (g_heard)
        g_heard->push_back("dropped");
}

TEST_F(NetConnectionCallsTest, AHandlerThatDropsItsConnectionObjectLeavesThePassSafe)
{
    ScriptObject* const first = connected();
    ScriptObject* const second = connected();
    std::pair<Gelmo::GC*, ScriptObject**> datum{gc.get(), objects};
    ScriptObject* const dropper = makeNativeFunction(*player, &dropEverything, uintptr_t(&datum));
    dropper->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
    setMember(first, "onStatus", word(dropper));
    PlayerNetConnections& list = PlayerNetConnections::of(*player);
    list.connections().front()->postStatusCode("NetConnection.Connect.NetworkChange");
    list.connections().back()->postStatusCode("NetConnection.Connect.NetworkChange");
    (void)second;
    for (ScriptNetConnection* connection : list.connections()) {
        for (int i = 0; i < 500 && connection->transport()->isOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    list.serviceAll();
    EXPECT_EQ(heard, (Lines{"dropped", "dropped", "status NetConnection.Connect.NetworkChange",
                            "status NetConnection.Connect.Failed"}))
        << "the first object outlived its handler's collection; both failed transports were reported";
    EXPECT_TRUE(list.connections().empty());
    count = 0;
}

std::vector<int>* g_sharedObjectSizes = nullptr;
int g_connectionsGone = 0;

TEST_F(NetConnectionCallsTest, SharedObjectMessagesGoSixteenAPassAndTheEndOfTheConnectionIsTold)
{
    std::vector<int> sizes;
    g_sharedObjectSizes = &sizes;
    g_connectionsGone = 0;
    SharedObjectTraffic traffic;
    traffic.onMessage = [](CorePlayer&, NetConnection&, const QKMessage& message) {
        g_sharedObjectSizes->push_back(int(message.dataSize()));
    };
    traffic.onConnectionGone = [](CorePlayer&, NetConnection&) { ++g_connectionsGone; };
    installSharedObjectTraffic(&traffic);
    connected();
    fromServerBytes({}, 19);
    for (int i = 0; i < 17; ++i)
        fromServerBytes(std::vector<uint8_t>(size_t(i % 2 ? 3 : 1), 0), i % 2 ? 16 : 19);
    connection()->drainSharedObjectMessages();
    EXPECT_EQ(sizes.size(), 15u) << "sixteen taken, the empty one released unread";
    connection()->drainSharedObjectMessages();
    EXPECT_EQ(sizes.size(), 17u);
    EXPECT_EQ(sizes[1], 3) << "the AMF3 twin comes in order";
    PlayerNetConnections::of(*player).shutdown();
    EXPECT_EQ(g_connectionsGone, 1);
    installSharedObjectTraffic(nullptr);
    g_sharedObjectSizes = nullptr;
}

// rtmps with proxyType "CONNECT" to nginx's TLS ports: direct TLS first, then TLS
// through the tunnel (no proxy here), and never the HTTPS tunnel.
TEST_F(NetConnectionCallsTest, AnRtmpsCertificateRefusalIsReportedBeforeTheFailure)
{
    NetConnectionIO::setDefaultAttemptHook(nullptr);
    test::TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << "the openssl tool makes the certificates";
    test::LocalRtmpServer server({{certificates.file("trusted.pem"), certificates.file("trusted.key")},
                                  {certificates.file("self.pem"), certificates.file("self.key")}});
    ASSERT_TRUE(server.ready()) << server.errorLog();
    platform::setExtraTrustAnchors(certificates.file("ca.pem"));
    struct Case {
        size_t port;
        Lines heard;
    };
    const Case cases[] = {
        {1, {"status NetConnection.Connect.CertificateUntrustedSigner", "status NetConnection.Connect.Failed"}},
        {0, {"status NetConnection.Connect.Success"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        heard.clear();
        ScriptObject* const object = held(ScriptObject::create(*player, 8));
        object->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        call(object, kConstructor, {word(object)});
        setHandler(object, "onStatus", "status");
        setMember(object, "proxyType", text("CONNECT"));
        const std::string url = "rtmps://127.0.0.1:" + std::to_string(server.tlsPort(c.port)) + "/live";
        ASSERT_EQ(answer(object, kConnect, {text(url.c_str())}), "true");
        for (int i = 0; i < 500 && heard.size() < c.heard.size(); ++i) {
            PlayerNetConnections::of(*player).serviceFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(heard, c.heard);
    }
    platform::setExtraTrustAnchors("");
}

} // namespace
