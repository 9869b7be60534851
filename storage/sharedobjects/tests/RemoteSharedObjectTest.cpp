// Remote shared objects of the older engine against a scripted connection: the server
// URI, lookup and creation, the use, change and release messages, the throttle, the
// server's events with their change records, disconnection, and crafted messages.
#include "storage/sharedobjects/tests/SharedObjectFixture.h"

#include "storage/sharedobjects/RemoteConnection.h"

#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script2/ScriptServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vello {
namespace {

using test::SharedObjectFixture;

// A sent or scripted message, parsed.
struct Event {
    uint8_t type = 0;
    std::vector<uint8_t> data;
};
struct Message {
    uint8_t messageType = 0;
    std::string name;
    uint32_t flags = 0;
    std::vector<Event> events;
};

uint32_t readU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

Message parse(uint8_t type, const std::vector<uint8_t>& bytes)
{
    Message out;
    out.messageType = type;
    size_t at = type == 16 ? 1 : 0;
    const size_t nameLength = size_t(bytes[at]) << 8 | bytes[at + 1];
    at += 2;
    out.name.assign(bytes.begin() + long(at), bytes.begin() + long(at + nameLength));
    at += nameLength + 4;
    out.flags = readU32(bytes, at);
    at += 8;
    while (at + 5 <= bytes.size()) {
        Event event;
        event.type = bytes[at];
        const uint32_t length = readU32(bytes, at + 1);
        at += 5;
        event.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + length));
        at += length;
        out.events.push_back(std::move(event));
    }
    return out;
}

// The property name at the start of an event's data.
std::string eventName(const Event& event)
{
    const size_t length = size_t(event.data[0]) << 8 | event.data[1];
    return std::string(event.data.begin() + 2, event.data.begin() + 2 + long(length));
}

// The server's side of a message, built up.
class ServerMessage {
public:
    ServerMessage(const std::string& name, uint32_t flags = 0)
    {
        putString(name);
        putU32(0);
        putU32(flags);
        putU32(0);
    }
    ServerMessage& event(uint8_t type, const std::vector<uint8_t>& data)
    {
        m_bytes.push_back(type);
        putU32(uint32_t(data.size()));
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    // Event 4 with an AMF0 number.
    ServerMessage& change(const std::string& name, double value)
    {
        std::vector<uint8_t> data = string(name);
        data.push_back(0);
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int shift = 56; shift >= 0; shift -= 8)
            data.push_back(uint8_t(bits >> shift));
        return event(4, data);
    }
    ServerMessage& names(uint8_t type, const std::vector<std::string>& names)
    {
        std::vector<uint8_t> data;
        for (const std::string& name : names) {
            const std::vector<uint8_t> one = string(name);
            data.insert(data.end(), one.begin(), one.end());
        }
        return event(type, data);
    }
    static std::vector<uint8_t> string(const std::string& text)
    {
        std::vector<uint8_t> out{uint8_t(text.size() >> 8), uint8_t(text.size())};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    std::vector<uint8_t> m_bytes;

private:
    void putString(const std::string& text)
    {
        const std::vector<uint8_t> one = string(text);
        m_bytes.insert(m_bytes.end(), one.begin(), one.end());
    }
    void putU32(uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(uint8_t(value >> shift));
    }
};

// The connection as the script sees it: its messages, the objects it keeps, its status
// reports and the handler calls of "send" events.
class ScriptedConnection final : public RemoteConnection {
public:
    void sendSharedObjectMessage(uint8_t type, std::span<const uint8_t> body) override
    {
        m_sent.push_back(parse(type, std::vector<uint8_t>(body.begin(), body.end())));
    }
    uint32_t netTimeMs() override { return m_clock; }
    void keepAlive(ScriptObject* object) override { ++m_kept[object]; }
    void letGo(ScriptObject* object) override { --m_kept[object]; }
    void reportStatus(const char* code, const char* level) override
    {
        m_statuses.push_back(std::string(code) + "/" + level);
    }
    void dispatchMessage(ScriptObject*, const uint8_t* data, int32_t length, bool) override
    {
        m_dispatched.emplace_back(data, data + length);
    }
    std::string uri() const override { return m_uri; }
    uint32_t objectEncoding() const override { return m_encoding; }
    bool hasAS3Side() const override { return m_as3; }
    SecurityContext* securityContext() const override { return m_context; }

    std::string m_uri = "rtmp://127.0.0.1/app";
    // The connection's clock, far from the process timer a shared object starts its sync
    // period from (a process just started reads 0 there, which at 0 here would hold the
    // first batch back).
    uint32_t m_clock = 1u << 24;
    uint32_t m_encoding = 0;
    bool m_as3 = false;
    SecurityContext* m_context = nullptr;
    std::vector<Message> m_sent;
    std::map<ScriptObject*, int> m_kept;
    std::vector<std::string> m_statuses;
    std::vector<std::vector<uint8_t>> m_dispatched;
};

std::map<ScriptObject*, ScriptedConnection*>& connections()
{
    static std::map<ScriptObject*, ScriptedConnection*> table;
    return table;
}

class RemoteSharedObjectTest : public SharedObjectFixture {
public:
    std::string memberText(ScriptObject* object, const char* memberName) { return member(object, memberName); }

protected:
    RemoteSharedObjectTest()
    {
        s_fixture = this;
        installRemoteConnectionLookup([](ScriptObject* object) -> RemoteConnection* {
            const auto found = connections().find(object);
            return found == connections().end() ? nullptr : found->second;
        });
        m_connection.m_context = m_context;
        m_connectionObject = hold(player().newScriptObject());
        connections()[m_connectionObject] = &m_connection;
    }
    ~RemoteSharedObjectTest() override
    {
        SharedObject::detachConnection(registry(), m_connection);
        connections().clear();
        installRemoteConnectionLookup(nullptr);
    }

    ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    // getRemote as the class does it: the live object, else a new one; null when refused.
    ScriptObject* getRemote(const char* objectName, const char* uri, ScriptAtom persistence = ScriptAtom(),
                            ScriptAtom secure = ScriptAtom())
    {
        const ScriptAtom found = run(sharedobjectop::kLookUpRemote, {text(objectName), text(uri), persistence, secure});
        if (found.tag() == ScriptAtom::kObject)
            return found.object();
        ScriptObject* const made = hold(player().newScriptObject());
        const ScriptAtom created
            = run(sharedobjectop::kCreateRemote, {word(made), text(objectName), text(uri), persistence, secure});
        return created.word() == ScriptAtom::kTrue ? made : nullptr;
    }
    // A remote object connected to the scripted server, its initial state delivered.
    ScriptObject* connected(const char* objectName = "so")
    {
        ScriptObject* const so = getRemote(objectName, "rtmp://127.0.0.1/app");
        watchSync(so);
        EXPECT_EQ(run(sharedobjectop::kConnect, {word(m_connectionObject)}, so).word(), ScriptAtom::kTrue);
        deliver(ServerMessage(objectName).event(11, {}));
        m_syncs.clear();
        m_connection.m_sent.clear();
        return so;
    }
    void deliver(const ServerMessage& message, int32_t type = 19)
    {
        SharedObject::deliverMessage(registry(), message.m_bytes.data(), int32_t(message.m_bytes.size()), type,
                                     m_connection);
    }
    // Records every onSync list as "code:name" entries.
    void watchSync(ScriptObject* so)
    {
        set(so, "onSync", word(makeNativeFunction(player(), [](Script2Host& host, ScriptObject*, uintptr_t) {
            NativeCallInfo* const call = host.scriptCalls().nativeCall();
            std::vector<std::string> list;
            ScriptObject* const array = call && call->m_argc > 0 ? call->m_argv[0].unboxed().object() : nullptr;
            for (uint32_t i = 0; array && i < array->getLength(); ++i) {
                ScriptProperty* const entry = array->findMemberByName(std::to_string(i).c_str());
                ScriptObject* const record = entry ? entry->m_value.unboxed().object() : nullptr;
                std::string text = s_fixture->member(record, "code");
                if (record->findMemberByName("name"))
                    text += ":" + s_fixture->member(record, "name");
                if (record->findMemberByName("oldValue"))
                    text += ":" + s_fixture->member(record, "oldValue");
                list.push_back(text);
            }
            s_fixture->m_syncs.push_back(list);
        }, 0)));
    }
    void serviceFrame() { registry().serviceAll(0, false); }
    uint8_t state(ScriptObject* so, const char* memberName)
    {
        ScriptProperty* const record = data(so)->findMemberByName(memberName);
        return record ? record->extraByte() : 0xFF;
    }

    static RemoteSharedObjectTest* s_fixture;
    ScriptedConnection m_connection;
    ScriptObject* m_connectionObject = nullptr;
    std::vector<std::vector<std::string>> m_syncs;
};

RemoteSharedObjectTest* RemoteSharedObjectTest::s_fixture = nullptr;

using Syncs = std::vector<std::vector<std::string>>;

TEST(RemoteServerUri, TheLastRtmpAddressOutsideAQueryIsTaken)
{
    const std::pair<const char*, const char*> cases[] = {
        {"rtmp://h/app", "rtmp://h/app"},
        {"rtmp://a/b?x=rtmpt://c/d", "rtmpt://c/d"},
        {"rtmps://a?b", "rtmps://a"},
        {"abc", "abc"},
        {"rtmpx://a/b", "rtmpx://a/b"},
        {"x rtmp://a/b?q rtmps://c?d", "rtmps://c"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(SharedObject::extractServerUri(input), expected) << input;
}

TEST_F(RemoteSharedObjectTest, LookupAndCreationRefuseWhatTheyMust)
{
    ScriptObject* const so = getRemote("so", "rtmp://127.0.0.1/app");
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(getRemote("so", "rtmp://127.0.0.1/app"), so);
    EXPECT_NE(getRemote("so", "rtmp://127.0.0.1/other"), so);
    EXPECT_NE(getRemote("so", "rtmp://127.0.0.1/app", boolean(true)), so);
    // Secure without https content, a server URI outside the rtmp family, a refused path.
    EXPECT_EQ(getRemote("s", "rtmp://127.0.0.1/app", ScriptAtom(), boolean(true)), nullptr);
    EXPECT_EQ(getRemote("s", "http://127.0.0.1/app"), nullptr);
    EXPECT_EQ(getRemote("s", "rtmp://127.0.0.1/a//b"), nullptr);
    player().security().m_networkingMode = 2;
    EXPECT_TRUE(run(sharedobjectop::kLookUpRemote, {text("so"), text("rtmp://127.0.0.1/app")}).isUndefined());
    EXPECT_EQ(getRemote("t", "rtmp://127.0.0.1/app"), nullptr);
    player().security().m_networkingMode = 0;
}

TEST_F(RemoteSharedObjectTest, AClientCopyKeepsUnsentMembersForTheNextConnect)
{
    ScriptObject* const so = getRemote("so", "rtmp://127.0.0.1/app", text("/"));
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(native(so)->m_kindFlags, SharedObject::kPersistentOnClient | SharedObject::kPersistentOnServer);
    set(data(so), "a", number(1));
    EXPECT_TRUE(flush(so));
    forget(so);
    ScriptObject* const again = getRemote("so", "rtmp://127.0.0.1/app", text("/"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(member(data(again), "a"), "1");
    EXPECT_EQ(state(again, "a"), 1);
    run(sharedobjectop::kConnect, {word(m_connectionObject)}, again);
    deliver(ServerMessage("so", SharedObject::kPersistentOnServer).event(11, {}));
    EXPECT_FALSE(native(again)->m_awaitingFirstSync);
    m_connection.m_clock += 1000;
    serviceFrame();
    ASSERT_EQ(m_connection.m_sent.size(), 2u);
    EXPECT_EQ(eventName(m_connection.m_sent[1].events[0]), "a");
}

TEST_F(RemoteSharedObjectTest, OlderEngineClassGetsRemoteObjectsAndConnectsThem)
{
    player().scriptGlobals().createGlobals();
    ScriptObject* const sharedClass
        = player().scriptGlobals().globalObject()->findMemberByName("SharedObject")->m_value.object();
    // Calls `method` on `object` with the arguments; the result.
    const auto call = [&](ScriptObject* object, const char* method, std::vector<ScriptAtom> args) {
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethodByName(object, nullptr, method, int32_t(args.size()), false, nullptr, 0,
                                                false);
        return player().stack().pop();
    };
    const ScriptAtom made = call(sharedClass, "getRemote", {text("so"), text("rtmp://127.0.0.1/app")});
    ASSERT_EQ(made.tag(), ScriptAtom::kObject);
    ScriptObject* const so = hold(made.object());
    EXPECT_EQ(call(sharedClass, "getRemote", {text("so"), text("rtmp://127.0.0.1/app")}).object(), so);
    EXPECT_EQ(call(so, "connect", {word(m_connectionObject)}).word(), ScriptAtom::kTrue);
    ASSERT_EQ(m_connection.m_sent.size(), 1u);
    EXPECT_EQ(m_connection.m_sent[0].events[0].type, 1);
}

TEST_F(RemoteSharedObjectTest, ALookupWithOtherClientPersistenceReportsBadPersistence)
{
    ScriptObject* const so = getRemote("so", "rtmp://127.0.0.1/app", boolean(true));
    static std::string s_code;
    set(so, "onStatus", word(makeNativeFunction(player(), [](Script2Host& host, ScriptObject*, uintptr_t) {
        NativeCallInfo* const call = host.scriptCalls().nativeCall();
        s_code = s_fixture->memberText(call->m_argv[0].unboxed().object(), "code");
    }, 0)));
    const ScriptAtom found
        = run(sharedobjectop::kLookUpRemote, {text("so"), text("rtmp://127.0.0.1/app"), text("/"), ScriptAtom()});
    EXPECT_EQ(found.unboxed().object(), so);
    EXPECT_EQ(s_code, "SharedObject.BadPersistence");
}

TEST_F(RemoteSharedObjectTest, ConnectSendsTheNameWithItsParameterAndUse)
{
    const std::pair<ScriptAtom, const char*> cases[] = {
        {text("p"), "so?p"}, {ScriptAtom(), "so"}, {ScriptAtom::fromWord(ScriptAtom::kNull), "so"}};
    ScriptObject* const so = getRemote("so", "rtmp://127.0.0.1/app");
    for (const auto& [parameter, expected] : cases) {
        m_connection.m_sent.clear();
        run(sharedobjectop::kConnect, {word(m_connectionObject), parameter}, so);
        ASSERT_FALSE(m_connection.m_sent.empty());
        const Message& use = m_connection.m_sent.back();
        EXPECT_EQ(use.messageType, 19);
        EXPECT_EQ(use.name, expected);
        ASSERT_EQ(use.events.size(), 1u);
        EXPECT_EQ(use.events[0].type, 1);
        EXPECT_TRUE(use.events[0].data.empty());
    }
    EXPECT_EQ(m_connection.m_kept[so], 1);
}

TEST_F(RemoteSharedObjectTest, EventsBeforeTheInitialStateAreIgnored)
{
    ScriptObject* const so = getRemote("so", "rtmp://127.0.0.1/app");
    watchSync(so);
    run(sharedobjectop::kConnect, {word(m_connectionObject)}, so);
    deliver(ServerMessage("so").change("a", 1));
    EXPECT_TRUE(m_syncs.empty());
    EXPECT_EQ(data(so)->findMemberByName("a"), nullptr);
    deliver(ServerMessage("so").event(11, {}));
    EXPECT_EQ(m_syncs, (Syncs{{}}));
    EXPECT_FALSE(native(so)->m_awaitingAck);
}

TEST_F(RemoteSharedObjectTest, AMemberChangedTwiceBeforeItsAcknowledgementIsResentAfterIt)
{
    ScriptObject* const so = connected();
    set(data(so), "a", number(1));
    serviceFrame();
    ASSERT_EQ(m_connection.m_sent.size(), 1u);
    ASSERT_EQ(m_connection.m_sent[0].events.size(), 1u);
    EXPECT_EQ(m_connection.m_sent[0].events[0].type, 3);
    EXPECT_EQ(eventName(m_connection.m_sent[0].events[0]), "a");
    set(data(so), "a", number(2));
    EXPECT_EQ(state(so, "a"), 3);
    // No second batch while the first awaits its acknowledgement.
    m_connection.m_clock += 1000;
    serviceFrame();
    EXPECT_EQ(m_connection.m_sent.size(), 1u);
    deliver(ServerMessage("so").names(5, {"a"}));
    EXPECT_EQ(state(so, "a"), 1);
    m_connection.m_clock += 1000;
    serviceFrame();
    ASSERT_EQ(m_connection.m_sent.size(), 2u);
    EXPECT_EQ(eventName(m_connection.m_sent[1].events[0]), "a");
    deliver(ServerMessage("so").names(5, {"a"}));
    EXPECT_EQ(state(so, "a"), 0);
    EXPECT_EQ(m_syncs, (Syncs{{"success:a"}}));
}

TEST_F(RemoteSharedObjectTest, AServerChangeOfAnUnacknowledgedMemberIsARejectAndTheServerWins)
{
    ScriptObject* const so = connected();
    set(data(so), "a", number(1));
    serviceFrame();
    deliver(ServerMessage("so").change("a", 7).change("b", 8));
    EXPECT_EQ(m_syncs, (Syncs{{"reject:a:1", "change:b"}}));
    EXPECT_EQ(member(data(so), "a"), "7");
    EXPECT_EQ(state(so, "a"), 0);
    EXPECT_FALSE(native(so)->m_awaitingAck);
    // The server's changes are never sent back.
    m_connection.m_clock += 1000;
    serviceFrame();
    EXPECT_EQ(m_connection.m_sent.size(), 1u);
    EXPECT_FALSE(native(so)->m_unsentChanges);
}

TEST_F(RemoteSharedObjectTest, ALocalDeleteSendsRemoveAndTheMemberGoesWhenAcknowledged)
{
    ScriptObject* const so = connected();
    deliver(ServerMessage("so").change("a", 1));
    ASSERT_TRUE(data(so)->deleteMember(name("a")));
    ASSERT_NE(data(so)->findMemberByName("a"), nullptr);
    m_connection.m_clock += 1000;
    serviceFrame();
    ASSERT_EQ(m_connection.m_sent.size(), 1u);
    EXPECT_EQ(m_connection.m_sent[0].events[0].type, 10);
    EXPECT_EQ(eventName(m_connection.m_sent[0].events[0]), "a");
    deliver(ServerMessage("so").names(5, {"a"}));
    EXPECT_EQ(data(so)->findMemberByName("a"), nullptr);
    // A server deletion leaves nothing to send.
    deliver(ServerMessage("so").change("b", 2));
    deliver(ServerMessage("so").names(9, {"b"}));
    EXPECT_EQ(data(so)->findMemberByName("b"), nullptr);
    m_connection.m_clock += 1000;
    serviceFrame();
    EXPECT_EQ(m_connection.m_sent.size(), 1u);
}

TEST_F(RemoteSharedObjectTest, AnArrayInTheDataSendsTheMemberHoldingItWhenItsElementsGo)
{
    ScriptObject* const so = connected();
    ScriptObject* const list = player().newArray(0);
    set(data(so), "list", word(list));
    for (double element : {1.0, 2.0, 3.0})
        list->push(number(element), 0);
    EXPECT_EQ(owners(data(so)), std::vector<ScriptObject*>{so});
    EXPECT_EQ(owners(list), std::vector<ScriptObject*>{data(so)});
    serviceFrame();
    ASSERT_EQ(m_connection.m_sent.size(), 1u);
    deliver(ServerMessage("so").names(5, {"list"}));
    ASSERT_EQ(state(so, "list"), 0);
    // Each removal the array helpers make reaches the data's member.
    const struct {
        const char* what;
        std::function<void()> change;
        uint32_t length;
    } removals[] = {
        {"pop", [&] { ScriptAtom out; list->pop(out); }, 2},
        {"shift", [&] { list->shiftElements(-1); }, 1},
        {"a shorter length", [&] { list->setLength(0, false); }, 0},
    };
    for (const auto& row : removals) {
        row.change();
        EXPECT_EQ(list->getLength(), row.length) << row.what;
        EXPECT_EQ(state(so, "list") & 1, 1) << row.what;
        m_connection.m_clock += 1000;
        serviceFrame();
        ASSERT_FALSE(m_connection.m_sent.empty()) << row.what;
        EXPECT_EQ(eventName(m_connection.m_sent.back().events[0]), "list") << row.what;
        deliver(ServerMessage("so").names(5, {"list"}));
        EXPECT_EQ(state(so, "list"), 0) << row.what;
    }
    EXPECT_EQ(m_connection.m_sent.size(), 4u);
}

TEST_F(RemoteSharedObjectTest, OneBatchPerPeriodOnTheClockAndSetFpsZeroHoldsChanges)
{
    ScriptObject* const so = connected();
    run(sharedobjectop::kSetFps, {number(10)}, so);
    native(so)->m_lastSyncTime = 0;
    m_connection.m_clock = 50;
    set(data(so), "a", number(1));
    serviceFrame();
    EXPECT_TRUE(m_connection.m_sent.empty());
    m_connection.m_clock = 100;
    serviceFrame();
    EXPECT_EQ(m_connection.m_sent.size(), 1u);
    deliver(ServerMessage("so").names(5, {"a"}));
    // The clock restarting at 0 after 2^31 ms does not hold updates back.
    native(so)->m_lastSyncTime = double(0x7FFFFFF0);
    m_connection.m_clock = 0x70;
    set(data(so), "b", number(1));
    serviceFrame();
    EXPECT_EQ(m_connection.m_sent.size(), 2u);
    deliver(ServerMessage("so").names(5, {"b"}));

    run(sharedobjectop::kSetFps, {number(0)}, so);
    set(data(so), "c", number(1));
    m_connection.m_clock += 100000;
    serviceFrame();
    EXPECT_EQ(m_connection.m_sent.size(), 2u);
    run(sharedobjectop::kSetFps, {number(5)}, so);
    ASSERT_EQ(m_connection.m_sent.size(), 3u);
    EXPECT_EQ(eventName(m_connection.m_sent[2].events[0]), "c");
}

TEST_F(RemoteSharedObjectTest, CloseSendsTheLastBatchThenRelease)
{
    ScriptObject* const so = connected();
    run(sharedobjectop::kSetFps, {number(0)}, so);
    set(data(so), "a", number(1));
    run(sharedobjectop::kClose, {}, so);
    ASSERT_EQ(m_connection.m_sent.size(), 2u);
    EXPECT_EQ(m_connection.m_sent[0].events[0].type, 3);
    ASSERT_EQ(m_connection.m_sent[1].events.size(), 1u);
    EXPECT_EQ(m_connection.m_sent[1].events[0].type, 2);
    EXPECT_EQ(native(so)->m_connection, nullptr);
    EXPECT_EQ(m_connection.m_kept[so], 0);
}

TEST_F(RemoteSharedObjectTest, AClosingConnectionReturnsSentMembersForTheNextConnect)
{
    ScriptObject* const so = connected();
    set(data(so), "a", number(1));
    serviceFrame();
    EXPECT_EQ(state(so, "a"), 2);
    SharedObject::detachConnection(registry(), m_connection);
    EXPECT_EQ(state(so, "a"), 1);
    EXPECT_EQ(native(so)->m_connection, nullptr);
    m_connection.m_sent.clear();
    run(sharedobjectop::kConnect, {word(m_connectionObject)}, so);
    deliver(ServerMessage("so").event(11, {}));
    m_connection.m_clock += 1000;
    serviceFrame();
    ASSERT_EQ(m_connection.m_sent.size(), 2u);
    EXPECT_EQ(eventName(m_connection.m_sent[1].events[0]), "a");
}

TEST_F(RemoteSharedObjectTest, UriMismatchAndUnhandledErrorsReachTheConnection)
{
    ScriptObject* const other = getRemote("so", "rtmp://127.0.0.1/elsewhere");
    static std::string s_code;
    set(other, "onStatus", word(makeNativeFunction(player(), [](Script2Host& host, ScriptObject*, uintptr_t) {
        NativeCallInfo* const call = host.scriptCalls().nativeCall();
        s_code = s_fixture->memberText(call->m_argv[0].unboxed().object(), "code");
    }, 0)));
    EXPECT_NE(run(sharedobjectop::kConnect, {word(m_connectionObject)}, other).word(), ScriptAtom::kTrue);
    EXPECT_EQ(native(other)->m_connection, nullptr);
    EXPECT_EQ(s_code, "SharedObject.UriMismatch");
    EXPECT_TRUE(m_connection.m_sent.empty());
    ScriptObject* const so = connected();
    std::vector<uint8_t> status = ServerMessage::string("SharedObject.Weird");
    const std::vector<uint8_t> level = ServerMessage::string("error");
    status.insert(status.end(), level.begin(), level.end());
    deliver(ServerMessage("so").event(7, status));
    EXPECT_EQ(m_connection.m_statuses, (std::vector<std::string>{"SharedObject.Weird/error"}));
    (void)so;
}

TEST_F(RemoteSharedObjectTest, SendWritesEveryArgumentAndASendEventReachesTheConnection)
{
    ScriptObject* const so = connected();
    run(sharedobjectop::kSend, {text("handler"), number(1)}, so);
    ASSERT_EQ(m_connection.m_sent.size(), 1u);
    ASSERT_EQ(m_connection.m_sent[0].events.size(), 1u);
    EXPECT_EQ(m_connection.m_sent[0].events[0].type, 6);
    // A string marker, "handler", then a number marker and 8 bytes.
    EXPECT_EQ(m_connection.m_sent[0].events[0].data.size(), 1u + 2 + 7 + 1 + 8);
    deliver(ServerMessage("so").event(6, {2, 0, 1, 'h'}));
    ASSERT_EQ(m_connection.m_dispatched.size(), 1u);
    EXPECT_EQ(m_connection.m_dispatched[0], (std::vector<uint8_t>{2, 0, 1, 'h'}));
}

TEST_F(RemoteSharedObjectTest, CraftedMessagesAreDropped)
{
    ScriptObject* const so = connected();
    ScriptObject* const elsewhere = getRemote("other", "rtmp://127.0.0.1/app");
    watchSync(elsewhere);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t type;
    };
    std::vector<uint8_t> amf3 = ServerMessage("so").change("a", 1).m_bytes;
    amf3.insert(amf3.begin(), 0);
    std::vector<uint8_t> amf3Marked = amf3;
    amf3Marked[0] = 1;
    std::vector<uint8_t> pastEnd = ServerMessage("so").change("a", 1).m_bytes;
    pastEnd[pastEnd.size() - 16] = 0x7F;
    std::vector<uint8_t> truncated = ServerMessage("so").m_bytes;
    truncated.resize(3);
    const Case cases[] = {
        {"type 16 on an AMF0 connection", amf3, 16},
        {"type 16 with a non-zero first byte", amf3Marked, 16},
        {"an unknown name", ServerMessage("nobody").change("a", 1).m_bytes, 19},
        {"an object connected elsewhere", ServerMessage("other").event(11, {}).m_bytes, 19},
        {"an event past the end", pastEnd, 19},
        {"a truncated name", truncated, 19},
    };
    for (const Case& c : cases) {
        SharedObject::deliverMessage(registry(), c.bytes.data(), int32_t(c.bytes.size()), c.type, m_connection);
        EXPECT_TRUE(m_syncs.empty()) << c.what;
        EXPECT_EQ(data(so)->findMemberByName("a"), nullptr) << c.what;
    }
    // Type 16 is taken on an AMF3 connection with a newer-engine side.
    m_connection.m_encoding = 3;
    m_connection.m_as3 = true;
    SharedObject::deliverMessage(registry(), amf3.data(), int32_t(amf3.size()), 16, m_connection);
    EXPECT_EQ(m_syncs, (Syncs{{"change:a"}}));
}

} // namespace
} // namespace vello
