// vello.net.Socket, XMLSocket and the unsupported network classes as script sees them,
// over both real libraries, against servers the tests start on 127.0.0.1: connections of
// an application movie and of a remote movie whose server answers (or refuses) the socket
// policy request, the stream's typed reads and writes and objects, the natives' checks
// and errors, the connect time-out on a virtual clock, and the XML socket's framing.
#include "net/sockets/SocketObject.h"
#include "net/sockets/XMLSocketFraming.h"
#include "net/sockets/XMLSocketTransport.h"
#include "net/sockets/PolicySocket.h"
#include "net/amf/ScriptVariableBridges.h"
#include "net/sockets/tests/LoopbackServer.h"

#include "testsupport/PlayerApiTest.h"

#include "api/system/TimerObject.h"
#include "net/http/security/PolicyFile.h"
#include "net/http/security/PolicyFileManager.h"
#include "player/host/IntervalMgr.h"
#include "player/host/PlayerServices.h"
#include "player/host/SocketPoll.h"
#include "player/host/CoreGlobals.h"
#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptServices.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include "memory/RuntimeClocks.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ovrik::test {
namespace {

using vello::test::LoopbackServer;

std::atomic<uint64_t> g_microseconds{0};
constexpr uint64_t kStartMicroseconds = 9'000'000'000;

uint64_t fakeMicroseconds()
{
    return g_microseconds.load();
}

std::string text(String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string("(null)");
}

// A port of 127.0.0.1 that nothing listens on: bound, then let go.
int closedPort()
{
    LoopbackServer server;
    return server.port();
}

// A handler that answers a policy request with `policy` and hands every other
// connection to `session`.
LoopbackServer::Handler policyOr(std::string policy, std::function<void(int, const std::string&)> session)
{
    return [policy = std::move(policy), session = std::move(session)](int connection) {
        // A policy request comes at once; a script connection sends nothing first.
        const std::string first = LoopbackServer::readBytes(connection, 1, 300);
        if (first == "<") {
            LoopbackServer::readBytes(connection, 22);
            LoopbackServer::sendAll(connection, policy + std::string(1, '\0'));
            LoopbackServer::readBytes(connection, 1);
            return;
        }
        session(connection, first);
    };
}

class ScriptSocketTest : public PlayerApiTest {
protected:
    ScriptSocketTest()
    {
        g_microseconds = kStartMicroseconds;
        Gelmo::setTimerSource(&fakeMicroseconds);
        movie->framePeriod = 1000.0 / 24.0;
        player.m_rootMovie = movie;
        player.services().m_intervals.make({&vello::IntervalMgr::create, &vello::IntervalMgr::destroy}, player);
        player.services().m_policyFiles.make(vello::PlayerFactories::standard().policyFiles, player);
        player.testPolicyTransport = &vello::makePolicySocketTransport;
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
        remote = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel,
            vello::test::newTestContext(player, "http://127.0.0.1/movie.swf", 10, movie->getHandle()));
        code = application;
    }
    ~ScriptSocketTest() override
    {
        // The policy files' own sockets close with their manager.
        player.services().m_policyFiles.reset();
        closeAll();
        player.services().m_intervals.reset();
        player.m_rootMovie = nullptr;
        Gelmo::setTimerSource(nullptr);
    }

    template <class Body>
    ExceptionRecord* run(Body&& body)
    {
        return core.callInFrame(code, std::forward<Body>(body));
    }
    // Runs `body` and answers the error number it threw (0 for none).
    int32_t errorOf(const std::function<void()>& body) { return errorIdOf(run(body)); }

    SocketObject* newSocket()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(run([&] { made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Socket), ""); }),
                  nullptr);
        auto* const socket = dynamic_cast<SocketObject*>(made);
        if (socket)
            listen(socket, {"connect", "socketData", "close", "ioError", "securityError"});
        return socket;
    }
    XMLSocketObject* newXmlSocket(const char* host = nullptr, int32_t port = 0)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(run([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::XMLSocket), "si", host, port);
                  }),
                  nullptr);
        auto* const socket = dynamic_cast<XMLSocketObject*>(made);
        if (socket)
            listen(socket, {"connect", "data", "close", "ioError", "securityError"});
        return socket;
    }
    ScriptObject* newObject(uint32_t cid)
    {
        ScriptObject* made = nullptr;
        run([&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), ""); });
        return made;
    }
    Atom call(ScriptObject* receiver, uint32_t method, std::vector<Atom> arguments = {})
    {
        Atom result = undefinedAtom;
        lastError = errorIdOf(run([&] { result = callMethod(method, receiver, std::move(arguments)); }));
        return result;
    }
    void connect(ScriptObject* socket, const char* host, int32_t port)
    {
        call(socket, pg::mid::Socket_connect, {host ? stringAtom(str(host)) : nullObjectAtom, intAtom(port)});
    }
    Atom intAtom(int32_t value) { return intToAtom(gc(), value); }

    // Listeners that log each event with what it carries.
    void listen(EventDispatcherObject* target, std::initializer_list<const char*> types)
    {
        for (const char* type : types) {
            RecordingFunction* const listener = function(type);
            recordings.recordings[listener].action = [this, type](Atom event) { events.push_back(describe(type, event)); };
            run([&] { add(target, type, listener); });
        }
    }
    std::string describe(const std::string& type, Atom event)
    {
        auto property = [&](const char* name) {
            return toplevel->getPublicProperty(event, core.internConstantString(name));
        };
        auto number = [&](const char* name) { return std::to_string(int64_t(core.toNumber(property(name)))); };
        if (type == "socketData")
            return type + " " + number("bytesLoaded");
        if (type == "error")
            return type + " " + number("errorID");
        if (type == "ioError" || type == "securityError")
            return type + " " + number("errorID") + " " + text(core.atomToString(property("text")));
        if (type == "data")
            return type + " [" + text(core.atomToString(property("data"))) + "]";
        return type;
    }

    // One pass of the player: the policy files, the sockets' poll and messages, the
    // intervals; `ms` of virtual time pass first.
    void pass(double ms = 0)
    {
        g_microseconds += uint64_t(ms * 1000);
        run([&] {
            if (vello::PolicyFileManager* const policyFiles = player.policyFileManager())
                policyFiles->service();
            vello::pollSockets(player.messageManager());
            player.messageManager().processMessages(1e12);
            player.services().m_intervals.get()->fireFrameIntervals();
        });
    }
    // Passes (without virtual time) until `done` or ten seconds of real time.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pass();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool sawEvent(const std::string& prefix)
    {
        for (const std::string& event : events) {
            if (event.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    // The virtual clock runs `ms` in frame-sized steps.
    void runClock(double ms)
    {
        for (double passed = 0; passed < ms; passed += 10)
            pass(10);
    }
    // Moves the master policy file of 127.0.0.1 to `server`'s port, once it exists.
    void redirectMasterPolicy(const LoopbackServer& server)
    {
        vello::PolicyFileManager* const policyFiles = player.policyFileManager();
        for (vello::PolicyFile* file = policyFiles->firstPolicy(); file; file = file->m_next) {
            if (file->m_url == "xmlsocket://127.0.0.1:843") {
                file->m_address = server.address();
                file->m_addressBound = true;
            }
        }
    }
    void closeAll()
    {
        for (NetworkSocketList::value_type socket : made)
            socket->detachNative();
        made.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            player.messageManager().reapClients(nullptr);
        } while (player.messageManager().socketClientIds().size() && std::chrono::steady_clock::now() < deadline);
    }
    using NetworkSocketList = std::vector<SocketObject*>;

    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* application = nullptr;
    PlayerCodeContext* remote = nullptr;
    PlayerCodeContext* code = nullptr;
    std::vector<std::string> events;
    NetworkSocketList made;
    int32_t lastError = 0;
    Gelmo::GCRoot m_ownRoot{gc(), &application, sizeof(void*) * 3};
};

TEST_F(ScriptSocketTest, AnApplicationSocketConnectsReadsWritesAndSeesThePeerClose)
{
    LoopbackServer server;
    std::mutex lock;
    std::string received;
    std::atomic<bool> answer{false};
    server.serve(1, [&](int connection) {
        // Three blocks, then echo what comes until 17 bytes arrived.
        LoopbackServer::sendAll(connection, std::string("\x01\x02\x03\x04", 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        LoopbackServer::sendAll(connection, std::string("\x04\x03\x02\x01", 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        LoopbackServer::sendAll(connection, std::string("\x00\x00\x07", 3));
        const std::string got = LoopbackServer::readBytes(connection, 10);
        {
            std::lock_guard<std::mutex> guard(lock);
            received = got;
        }
        while (!answer.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    SocketObject* const socket = newSocket();
    ASSERT_NE(socket, nullptr);
    made.push_back(socket);
    connect(socket, "127.0.0.1", server.port());
    EXPECT_EQ(lastError, 0);
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "socketData 4", "socketData 4", "socketData 3"}));
    EXPECT_TRUE(socket->get_connected());
    EXPECT_EQ(socket->get_bytesAvailable(), 11u);
    EXPECT_EQ(socket->readInt(), 0x01020304);
    run([&] { socket->set_endian(str("littleEndian")); });
    EXPECT_EQ(socket->readInt(), 0x01020304);
    // Three bytes are not an int: EOFError, and the bytes stay.
    EXPECT_EQ(errorOf([&] { socket->readInt(); }), 2030);
    EXPECT_EQ(socket->get_bytesAvailable(), 3u);
    EXPECT_EQ(socket->readUnsignedShort(), 0u);
    EXPECT_EQ(socket->readByte(), 7);
    // Little-endian writes, then big-endian.
    run([&] {
        socket->writeInt(0x0A0B0C0D);
        socket->set_endian(str("bigEndian"));
        socket->writeShort(0x0102);
        socket->writeInt(0x11121314);
        socket->flush();
    });
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return received.size() == 10;
    }));
    EXPECT_EQ(received, std::string("\x0D\x0C\x0B\x0A\x01\x02\x11\x12\x13\x14", 10));
    answer = true;
    ASSERT_TRUE(pumpUntil([&] { return sawEvent("close"); }));
    EXPECT_EQ(events.back(), "close");
    // After "close" the stream is gone; the settings still answer.
    EXPECT_FALSE(socket->get_connected());
    EXPECT_EQ(errorOf([&] { socket->get_bytesAvailable(); }), 2002);
    EXPECT_EQ(text(socket->get_endian()), "bigEndian");
    EXPECT_EQ(socket->get_objectEncoding(), 3u);
}

TEST_F(ScriptSocketTest, ObjectsEchoInBothEncodings)
{
    LoopbackServer server;
    server.serve(2, [&](int connection) {
        // Echo until the peer closes.
        char buffer[4096];
        while (LoopbackServer::waitReadable(connection, 5000)) {
            const int n = platform::socketReceive(connection, buffer, sizeof buffer);
            if (n <= 0)
                return;
            LoopbackServer::sendAll(connection, std::string(buffer, size_t(n)));
        }
    });
    for (const uint32_t encoding : {3u, 0u}) {
        SCOPED_TRACE(encoding);
        events.clear();
        SocketObject* const socket = newSocket();
        made.push_back(socket);
        run([&] { socket->set_objectEncoding(encoding); });
        connect(socket, "127.0.0.1", server.port());
        ASSERT_TRUE(pumpUntil([&] { return sawEvent("connect"); }));
        ScriptObject* const object = toplevel->constructObject(toplevel->objectClass(), "");
        run([&] {
            toplevel->setPublicProperty(object, str("name"), stringAtom(str("tarmo")));
            toplevel->setPublicProperty(object, str("count"), intAtom(42));
            socket->writeObject(object->atom());
            socket->flush();
        });
        ASSERT_TRUE(pumpUntil([&] { return sawEvent("socketData"); }));
        Atom back = undefinedAtom;
        ASSERT_EQ(run([&] { back = socket->readObject(); }), nullptr);
        ASSERT_TRUE(isObject(back));
        EXPECT_EQ(text(core.atomToString(toplevel->getPublicProperty(back, str("name")))), "tarmo");
        EXPECT_EQ(core.toNumber(toplevel->getPublicProperty(back, str("count"))), 42);
        EXPECT_EQ(socket->get_bytesAvailable(), 0u);
        run([&] { call(socket, pg::mid::Socket_close); });
    }
}

TEST_F(ScriptSocketTest, ARemoteMovieNeedsTheServersPolicy)
{
    struct Row {
        const char* name;
        const char* domain;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"the policy allows every domain", "*", {"connect", "socketData 2"}},
        {"the policy allows another domain", "other.example",
         {"securityError 0 Error #2048: Security sandbox violation: http://127.0.0.1/movie.swf cannot load data from "
          "127.0.0.1:"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        code = remote;
        // Each row reads its own master policy file.
        player.services().m_policyFiles.reset();
        player.services().m_policyFiles.make(vello::PlayerFactories::standard().policyFiles, player);
        LoopbackServer server;
        const std::string policy = std::string("<cross-domain-policy><allow-access-from domain=\"") + row.domain
                                   + "\" to-ports=\"*\"/></cross-domain-policy>";
        // The master file, perhaps the file of the port itself, then the connection.
        server.serve(3, policyOr(policy, [](int connection, const std::string&) {
            LoopbackServer::sendAll(connection, "hi");
            LoopbackServer::readBytes(connection, 1, 2000);
        }));
        SocketObject* const socket = newSocket();
        made.push_back(socket);
        connect(socket, "127.0.0.1", server.port());
        redirectMasterPolicy(server);
        pumpUntil([&] { return events.size() >= 2 || (socket->socket() && socket->socket()->failureOccurred()); });
        if (row.expected.size() == 1) {
            // Refused: nothing until the time-out, then one "securityError".
            EXPECT_TRUE(events.empty());
            runClock(20'010);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], row.expected[0] + std::to_string(server.port()) + ".");
            runClock(20'010);
            EXPECT_EQ(events.size(), 1u);
        } else {
            EXPECT_EQ(events, row.expected);
        }
        socket->detachNative();
        server.stop();
    }
}

TEST_F(ScriptSocketTest, TheNativesCheckAndAnswer)
{
    SocketObject* const socket = newSocket();
    ASSERT_NE(socket, nullptr);
    made.push_back(socket);
    struct Row {
        const char* name;
        std::function<void()> call;
        int32_t error;
    };
    const Row rows[] = {
        {"bytesAvailable", [&] { socket->get_bytesAvailable(); }, 2002},
        {"flush", [&] { socket->flush(); }, 2002},
        {"readByte", [&] { socket->readByte(); }, 2002},
        {"writeInt", [&] { socket->writeInt(1); }, 2002},
        {"internalClose", [&] { socket->internalClose(); }, 2002},
        {"readBytes(null) tests the stream first", [&] { socket->readBytes(nullptr, 0, 0); }, 2002},
        {"readMultiByte(1, null) tests charSet first", [&] { socket->readMultiByte(1, nullptr); }, 2007},
        {"writeUTF(null)", [&] { socket->writeUTF(nullptr); }, 2007},
        {"writeMultiByte(x, null)", [&] { socket->writeMultiByte(str("x"), nullptr); }, 2007},
        {"objectEncoding 1", [&] { socket->set_objectEncoding(1); }, 2008},
        {"endian null", [&] { socket->set_endian(nullptr); }, 2007},
        {"endian in capitals", [&] { socket->set_endian(str("LITTLEENDIAN")); }, 2008},
        {"endian littleEndian", [&] { socket->set_endian(str("littleEndian")); }, 0},
        {"port 65536", [&] { socket->internalConnect(str("127.0.0.1"), 65'536); }, 2003},
        {"port -1", [&] { socket->internalConnect(str("127.0.0.1"), -1); }, 2003},
        {"connected", [&] { EXPECT_FALSE(socket->get_connected()); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorOf(row.call), row.error);
    }
    EXPECT_EQ(text(socket->get_endian()), "littleEndian");
    EXPECT_EQ(socket->get_objectEncoding(), 3u);
    EXPECT_EQ(socket->get_localAddress(), nullptr);
    EXPECT_EQ(socket->get_remotePort(), 0);
    // A little-endian setting made before connect holds for the new stream.
    LoopbackServer server;
    server.serve(1, [](int connection) { LoopbackServer::readBytes(connection, 4, 3000); });
    connect(socket, "127.0.0.1", server.port());
    ASSERT_NE(socket->socket(), nullptr);
    EXPECT_EQ(socket->socket()->endian(), Endian::Little);
    ASSERT_TRUE(pumpUntil([&] { return sawEvent("connect"); }));
    // A script's own close: no "close" event, and the stream is gone.
    EXPECT_EQ(errorOf([&] { socket->internalClose(); }), 0);
    pass();
    EXPECT_FALSE(sawEvent("close"));
    EXPECT_EQ(socket->socket(), nullptr);
}

TEST_F(ScriptSocketTest, SecurityRefusalsAndFailures)
{
    const int port = closedPort();
    // wasCalledByAppContent(null) holds for application content only.
    for (PlayerCodeContext* context : {application, remote}) {
        code = context;
        SocketObject* const socket = newSocket();
        made.push_back(socket);
        run([&] { socket->internalConnect(str("127.0.0.1"), port); });
        EXPECT_EQ(socket->wasCalledByAppContent(nullptr), context == application);
        socket->detachNative();
    }
    code = application;
    // A closed port: "ioError" 2031 at once.
    events.clear();
    SocketObject* const refused = newSocket();
    made.push_back(refused);
    connect(refused, "127.0.0.1", port);
    ASSERT_TRUE(pumpUntil([&] { return sawEvent("ioError"); }));
    EXPECT_EQ(events, std::vector<std::string>{"ioError 2031 Error #2031: Socket Error. URL: 127.0.0.1"});
    EXPECT_EQ(refused->socket(), nullptr);
    // The time-out's timer was stopped: nothing follows.
    runClock(21'000);
    EXPECT_EQ(events.size(), 1u);
    // Networking "none", and a local-with-file-system movie.
    player.security().m_networkingMode = 2;
    EXPECT_EQ(errorOf([&] { refused->internalConnect(str("127.0.0.1"), port); }), 2146);
    player.security().m_networkingMode = 0;
    code = new (gc()) PlayerCodeContext(libraryEnv, toplevel, contexts.make(vello::kSandboxLocalWithFile, 10, "movie", movie->getHandle()));
    EXPECT_EQ(errorOf([&] { refused->internalConnect(str("127.0.0.1"), port); }), 2010);
    code = application;
}

TEST_F(ScriptSocketTest, ANullOrEmptyHostIsTheMoviesOwnDomain)
{
    code = remote;
    for (const char* host : {static_cast<const char*>(nullptr), ""}) {
        SocketObject* const socket = newSocket();
        made.push_back(socket);
        vello::SecurityCallbackData* seen = nullptr;
        (void)seen;
        run([&] { socket->internalConnect(host ? str(host) : nullptr, 4000); });
        ASSERT_NE(socket->socket(), nullptr);
        vello::PolicyFileManager* const policyFiles = player.policyFileManager();
        bool asked = false;
        for (vello::PolicyFile* file = policyFiles->firstPolicy(); file; file = file->m_next)
            asked = asked || file->m_url == "xmlsocket://127.0.0.1:843";
        EXPECT_TRUE(asked);
        socket->detachNative();
    }
}

TEST_F(ScriptSocketTest, ALateConnectionAfterTheTimeOutGivesNoEvent)
{
    LoopbackServer server;
    server.serve(1, [](int connection) { LoopbackServer::readBytes(connection, 1, 2000); });
    SocketObject* const socket = newSocket();
    made.push_back(socket);
    run([&] { socket->internalConnect(str("127.0.0.1"), server.port()); });
    // The script's time-out asks first.
    EXPECT_FALSE(socket->didFailureOccur());
    ASSERT_TRUE(pumpUntil([&] { return socket->socket() == nullptr; }));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(socket->didFailureOccur());
}

TEST_F(ScriptSocketTest, BytesWrittenAfterThePeerClosedAreDropped)
{
    LoopbackServer server;
    server.serve(1, [](int) {});
    SocketObject* const socket = newSocket();
    made.push_back(socket);
    // The "close" listener writes: the connection is closed already, so nothing is queued.
    int32_t writeError = -1;
    uint32_t queued = 1;
    RecordingFunction* const writer = function("writer");
    recordings.recordings[writer].action = [&](Atom) {
        writeError = errorOf([&] { socket->writeInt(7); });
        queued = socket->socket() ? socket->socket()->platformSocket()->sendQueue().available() : 99;
    };
    run([&] { add(socket, "close", writer); });
    connect(socket, "127.0.0.1", server.port());
    ASSERT_TRUE(pumpUntil([&] { return sawEvent("close"); }));
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "close"}));
    EXPECT_EQ(writeError, 0);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(socket->socket(), nullptr);
}

TEST_F(ScriptSocketTest, TheTimeOutOnTheVirtualClock)
{
    // new Socket(): the timer is made with 20,000 ms and nothing connects.
    SocketObject* const socket = newSocket();
    made.push_back(socket);
    auto* const timer = dynamic_cast<TimerObject*>(socket->m_slots._timeoutTimer);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->m_slots.m_delay, 20'000);
    EXPECT_FALSE(timer->get_running());
    EXPECT_EQ(socket->socket(), nullptr);
    struct Row {
        uint32_t set;
        uint32_t read;
    };
    for (const Row row : {Row{100, 250}, Row{4'000'000'000u, 4'000'000'000u}, Row{1000, 1000}}) {
        call(socket, pg::mid::Socket_set_timeout, {uintToAtom(gc(), row.set)});
        EXPECT_EQ(AvmCore::toUint32(call(socket, pg::mid::Socket_get_timeout)), row.read);
    }
    // Port 70000 throws 2003, and the time-out still reports.
    connect(socket, "127.0.0.1", 70'000);
    EXPECT_EQ(lastError, 2003);
    EXPECT_TRUE(timer->get_running());
    runClock(990);
    EXPECT_TRUE(events.empty());
    runClock(30);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("securityError 0 ", 0), 0u);
    // A refused check (networking through a closed port's policy) and two connects in a
    // row: the time-out runs from the second.
    events.clear();
    code = remote;
    const int port = closedPort();
    connect(socket, "127.0.0.1", port);
    runClock(600);
    connect(socket, "127.0.0.1", port);
    runClock(600);
    EXPECT_TRUE(events.empty());
    runClock(420);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "securityError 0 Error #2048: Security sandbox violation: http://127.0.0.1/movie.swf cannot "
                         "load data from 127.0.0.1:" + std::to_string(port) + ".");
}

TEST_F(ScriptSocketTest, DisabledSocketsAreRefusedButForTheEnabledHosts)
{
    vello::CoreGlobals configuration;
    configuration.disableSockets = true;
    configuration.enableSocketsTo = std::make_unique<vello::SocketHostElt>();
    configuration.enableSocketsTo->domain = vello::VelloString("LOCALHOST");
    player.testSocketConfiguration = &configuration;
    const std::string violation =
        "Error #2048: Security sandbox violation: app:/movie/movie.swf cannot load data from 127.0.0.1:4000.";
    const std::string refusal = "securityError 2048 " + violation;
    // The time-out's event carries the text alone.
    const std::string timedOut = "securityError 0 " + violation;
    // Socket.connect: the refusal at once, then the time-out's own report; no connection.
    SocketObject* const socket = newSocket();
    made.push_back(socket);
    connect(socket, "127.0.0.1", 4000);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(events, std::vector<std::string>{refusal});
    EXPECT_EQ(socket->socket(), nullptr);
    runClock(20'010);
    EXPECT_EQ(events, (std::vector<std::string>{refusal, timedOut}));
    // An XMLSocket built with the host: its listeners come after the internal socket's
    // refusal, so only the time-out's event passes on.
    events.clear();
    XMLSocketObject* const xml = newXmlSocket("127.0.0.1", 4000);
    ASSERT_NE(xml, nullptr);
    made.push_back(static_cast<SocketObject*>(xml->m_slots._internalSocket));
    EXPECT_TRUE(events.empty());
    runClock(20'010);
    EXPECT_EQ(events, std::vector<std::string>{timedOut});
    // A host of "EnableSocketsTo" (ASCII case ignored) still connects.
    LoopbackServer server;
    server.serve(1, [](int connection) { LoopbackServer::readBytes(connection, 1, 2000); });
    events.clear();
    SocketObject* const enabled = newSocket();
    made.push_back(enabled);
    connect(enabled, "localhost", server.port());
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"connect"});
}

TEST_F(ScriptSocketTest, XmlSocketFramesItsMessages)
{
    LoopbackServer server;
    std::mutex lock;
    std::string sent;
    server.serve(1, [&](int connection) {
        const std::vector<std::string> blocks = {std::string("x\0y", 3), std::string("z\0", 2), std::string("\0", 1),
                                                 std::string("\xEF\xBB\xBFx\0", 5)};
        for (const std::string& block : blocks) {
            LoopbackServer::sendAll(connection, block);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const std::string got = LoopbackServer::readBytes(connection, 13);
        std::lock_guard<std::mutex> guard(lock);
        sent = got;
    });
    XMLSocketObject* const socket = newXmlSocket("127.0.0.1", server.port());
    ASSERT_NE(socket, nullptr);
    made.push_back(static_cast<SocketObject*>(socket->m_slots._internalSocket));
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 5; }));
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "data [x]", "data [yz]", "data []", "data [x]"}));
    auto* const buffer = static_cast<ByteArrayObject*>(socket->m_slots._rcvBuffer);
    EXPECT_EQ(buffer->byteArray().length(), 0u);
    EXPECT_EQ(socket->m_slots._bytesInPacket, 0u);
    EXPECT_TRUE(AvmCore::toBoolean(call(socket, pg::mid::XMLSocket_get_connected)));
    // An XML value is sent as its markup, a number as its text; each with one zero byte.
    Atom xml = undefinedAtom;
    run([&] {
        xml = toplevel->constructObject(toplevel->xmlClass(), "s", "<a b=\"1\"/>")->atom();
    });
    call(socket, pg::mid::XMLSocket_send, {xml});
    EXPECT_EQ(lastError, 0);
    call(socket, pg::mid::XMLSocket_send, {intAtom(5)});
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return sent.size() == 13;
    }));
    EXPECT_EQ(sent, std::string("<a b=\"1\"/>\0" "5\0", 13));
    call(socket, pg::mid::XMLSocket_set_timeout, {intAtom(-1)});
    EXPECT_EQ(int32_t(core.toNumber(call(socket, pg::mid::XMLSocket_get_timeout))), -1);
    call(socket, pg::mid::XMLSocket_send, {nullObjectAtom});
    EXPECT_EQ(lastError, 1009);
}

TEST_F(ScriptSocketTest, TheUnsupportedClassesFailTheirWay)
{
    struct Row {
        const char* name;
        std::function<int32_t()> run;
        int32_t error;
    };
    ScriptObject* const datagram = newObject(pg::cid::DatagramSocket);
    ScriptObject* const server = newObject(pg::cid::ServerSocket);
    ScriptObject* const secure = newObject(pg::cid::SecureSocket);
    ScriptObject* const resolver = newObject(pg::cid::DNSResolver);
    ASSERT_TRUE(datagram && server && secure && resolver);
    listen(static_cast<EventDispatcherObject*>(secure), {"securityError", "ioError", "connect"});
    auto errorOfCall = [&](ScriptObject* receiver, uint32_t method, std::vector<Atom> arguments = {}) {
        call(receiver, method, std::move(arguments));
        return lastError;
    };
    const Row rows[] = {
        {"new NetworkInfo", [&] { return errorOf([&] {
             toplevel->constructObject(toplevel->getPlayerClass(pg::cid::NetworkInfo), ""); }); }, 2012},
        {"DatagramSocket.bind", [&] { return errorOfCall(datagram, pg::mid::DatagramSocket_bind); }, 2002},
        {"DatagramSocket.connected", [&] { return errorOfCall(datagram, pg::mid::DatagramSocket_get_connected); }, 0},
        {"ServerSocket.listen", [&] { return errorOfCall(server, pg::mid::ServerSocket_listen); }, 2002},
        {"ServerSocket.localPort", [&] { return errorOfCall(server, pg::mid::ServerSocket_get_localPort); }, 0},
        {"SecureSocket.connect", [&] { return errorOfCall(secure, pg::mid::SecureSocket_connect,
                                                          {stringAtom(str("127.0.0.1")), intAtom(443)}); }, 2002},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.run(), row.error);
    }
    // The static getters answer without an instance.
    ClassClosure* networkInfo = nullptr;
    run([&] { networkInfo = toplevel->getPlayerClass(pg::cid::NetworkInfo); });
    ASSERT_NE(networkInfo, nullptr);
    EXPECT_EQ(call(networkInfo, pg::mid::NetworkInfo_static_get_networkInfo), nullObjectAtom);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(call(networkInfo, pg::mid::NetworkInfo_static_get_isSupported), falseAtom);
    // No time-out follows SecureSocket's refused connect.
    runClock(21'000);
    EXPECT_TRUE(events.empty());
    // lookup dispatches its error before it returns.
    listen(static_cast<EventDispatcherObject*>(resolver), {"error"});
    call(resolver, pg::mid::DNSResolver_lookup, {stringAtom(str("example.com")), nullObjectAtom});
    EXPECT_EQ(events, std::vector<std::string>{"error 2014"});
}

// ---- The older engine's XML socket

// What the older engine's callbacks heard, in order.
std::vector<std::string>* g_heard = nullptr;

void hear(vello::Script2Host& player, vello::ScriptObject*, uintptr_t which)
{
    const vello::NativeCallInfo* const call = player.scriptCalls().nativeCall();
    static const char* const kNames[] = {"onConnect", "onData", "onClose"};
    std::string line = kNames[which];
    for (int32_t i = 0; call && i < call->m_argc; ++i) {
        char* const text = player.scriptConversions().toString(call->m_argv[i]);
        line += std::string(" ") + text;
        vello::freeCString(text);
    }
    g_heard->push_back(line);
}

class OlderXmlSocketTest : public ScriptSocketTest {
protected:
    OlderXmlSocketTest() { g_heard = &heard; }
    ~OlderXmlSocketTest() override
    {
        for (vello::ScriptObject* object : objects) {
            vello::ScriptAtom close = callNative(object, 2, {});
            close.release();
        }
        player.services().m_socketRecords.reset();
        g_heard = nullptr;
    }

    // An older-engine object of `context` with the three natives and the three
    // callbacks, and `timeout` as its "timeout" unless none.
    vello::ScriptObject* newObject(vello::SecurityContext* context, const vello::ScriptAtom* timeout = nullptr)
    {
        vello::ScriptObject* const object = vello::ScriptObject::create(player, 8);
        object->setSecurityContext(context);
        // The methods are the XMLSocket family of the native table.
        vello::installXmlSocketNatives();
        const char* const natives[] = {"connect", "send", "close"};
        for (uint32_t i = 0; i < 3; ++i) {
            vello::ScriptAtom function;
            player.newNativeFunction(400, i, false, function);
            setMember(object, natives[i], function.object());
            function.release();
        }
        const char* const callbacks[] = {"onConnect", "onData", "onClose"};
        for (uintptr_t i = 0; i < 3; ++i)
            setMember(object, callbacks[i], vello::makeNativeFunction(player, &hear, i));
        if (timeout) {
            vello::ScriptAtom name;
            player.scriptNames().makeName(name, "timeout");
            object->setMember(name, *timeout);
        }
        objects.push_back(object);
        m_objectRoots.emplace_back(std::make_unique<Gelmo::GCRoot>(gc(), &objects.back(), sizeof(void*)));
        return object;
    }
    void setMember(vello::ScriptObject* object, const char* name, vello::ScriptObject* function)
    {
        vello::ScriptAtom key;
        player.scriptNames().makeName(key, name);
        object->setMember(key, vello::ScriptAtom::fromWord(uintptr_t(function) | vello::ScriptAtom::kObject));
    }
    // Calls native method `method` of the object with `arguments`; its result.
    vello::ScriptAtom callNative(vello::ScriptObject* object, int method, std::vector<vello::ScriptAtom> arguments)
    {
        static const char* const kNames[] = {"connect", "send", "close"};
        for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument)
            player.stack().push(*argument);
        vello::ScriptAtom name;
        player.scriptNames().makeName(name, kNames[method]);
        run([&] { player.callMethod(object, nullptr, name, int32_t(arguments.size())); });
        return player.stack().pop();
    }
    bool connect(vello::ScriptObject* object, vello::ScriptAtom host, int32_t port)
    {
        vello::ScriptAtom portAtom;
        portAtom = vello::ScriptAtom::fromWord(uintptr_t(intptr_t(port) << 3));
        vello::ScriptAtom result = callNative(object, 0, {host, portAtom});
        const bool connected = result.word() == vello::ScriptAtom::kTrue;
        result.release();
        return connected;
    }
    vello::ScriptAtom text(const char* value)
    {
        vello::ScriptAtom atom;
        atom.setCString(player, value, 10);
        return atom;
    }
    vello::XMLScriptSocket* connectionOf(vello::ScriptObject* object)
    {
        vello::ScriptObjectNativeRecord* const native = object->nativeRecord();
        return native && native->m_nativeKind == vello::kXmlSocketNativeConnection
                   ? reinterpret_cast<vello::XMLScriptSocket*>(native->m_nativeData)
                   : nullptr;
    }
    // Frame passes: the time-out records after the sockets.
    void frames(double ms)
    {
        for (double passed = 0; passed < ms; passed += 10) {
            pass(10);
            run([&] { vello::serviceSocketRecords(player); });
        }
    }
    bool pumpHeard(size_t count)
    {
        return pumpUntil([&] {
            run([&] { vello::serviceSocketRecords(player); });
            return heard.size() >= count;
        });
    }
    vello::SecurityContext* applicationContext() { return application->securityContext(); }

    std::vector<std::string> heard;
    std::vector<vello::ScriptObject*> objects;
    std::vector<std::unique_ptr<Gelmo::GCRoot>> m_objectRoots;
};

TEST_F(OlderXmlSocketTest, TheDeadlineComesFromTheTimeoutProperty)
{
    struct Row {
        const char* name;
        std::optional<int32_t> timeout;
        uint32_t deadline;
    };
    const Row rows[] = {
        {"no property", std::nullopt, 20'000}, {"100", 100, 250},       {"700,000", 700'000, 600'000},
        {"-5 read unsigned", -5, 600'000},
    };
    const int port = closedPort();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vello::ScriptAtom timeout = vello::ScriptAtom::fromWord(uintptr_t(intptr_t(row.timeout.value_or(0)) << 3));
        vello::ScriptObject* const object = newObject(applicationContext(), row.timeout ? &timeout : nullptr);
        const uint32_t now = Gelmo::timerMilliseconds();
        EXPECT_TRUE(connect(object, text("127.0.0.1"), port));
        vello::SocketRecord* const record = vello::findSocketRecord(player, object);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->deadline - now, row.deadline);
    }
    // Out-of-range ports and a wrong argument count connect nothing.
    vello::ScriptObject* const other = newObject(applicationContext());
    EXPECT_FALSE(connect(other, text("127.0.0.1"), 65'536));
    EXPECT_FALSE(connect(other, text("127.0.0.1"), -1));
    vello::ScriptAtom result = callNative(other, 0, {text("127.0.0.1")});
    EXPECT_TRUE(result.isUndefined());
    EXPECT_EQ(vello::findSocketRecord(player, other), nullptr);
}

TEST_F(OlderXmlSocketTest, AFailureIsReportedAtTheDeadline)
{
    vello::ScriptAtom timeout = vello::ScriptAtom::fromWord(uintptr_t(intptr_t(1'500) << 3));
    vello::ScriptObject* const object = newObject(applicationContext(), &timeout);
    ASSERT_TRUE(connect(object, text("127.0.0.1"), closedPort()));
    // The refused connection fails at once; the failure waits for the deadline.
    ASSERT_TRUE(pumpUntil([&] { return connectionOf(object) == nullptr
                                       || connectionOf(object)->state() == vello::NetSocket::kClosed; }));
    frames(1'000);
    EXPECT_TRUE(heard.empty());
    frames(520);
    EXPECT_EQ(heard, std::vector<std::string>{"onConnect false"});
    frames(2'000);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(OlderXmlSocketTest, DisabledSocketsFailAtTheDeadline)
{
    vello::CoreGlobals configuration;
    configuration.disableSockets = true;
    player.testSocketConfiguration = &configuration;
    vello::ScriptAtom timeout = vello::ScriptAtom::fromWord(uintptr_t(intptr_t(1'500) << 3));
    vello::ScriptObject* const object = newObject(applicationContext(), &timeout);
    EXPECT_TRUE(connect(object, text("127.0.0.1"), 4000));
    // Refused before any request or connection; the failure waits for the deadline.
    vello::ScriptObjectNativeRecord* const native = object->nativeRecord();
    EXPECT_TRUE(!native || (native->m_nativeKind != vello::kXmlSocketNativeRequest
                            && native->m_nativeKind != vello::kXmlSocketNativeConnection));
    frames(1'480);
    EXPECT_TRUE(heard.empty());
    frames(40);
    EXPECT_EQ(heard, std::vector<std::string>{"onConnect false"});
}

TEST_F(OlderXmlSocketTest, AConnectOnAnObjectWithAnotherFamilysNativeDataLeavesItAlone)
{
    // A bridge's holder of a newer-engine value with the socket's natives as members: its
    // native data is the held value, which connect neither reads as a request nor replaces.
    vello::ScriptObject* const holder = newAs3ValueHolder(player, stringAtom(core.internConstantString("held")));
    const Gelmo::GCRoot holderRoot(gc(), const_cast<vello::ScriptObject**>(&holder), sizeof(void*));
    holder->setSecurityContext(applicationContext());
    vello::installXmlSocketNatives();
    vello::ScriptAtom function;
    player.newNativeFunction(400, 0, false, function);
    setMember(holder, "connect", function.object());
    function.release();
    vello::ScriptAtom port = vello::ScriptAtom::fromWord(uintptr_t(intptr_t(4000) << 3));
    vello::ScriptAtom result = callNative(holder, 0, {text("127.0.0.1"), port});
    EXPECT_NE(result.word(), vello::ScriptAtom::kTrue);
    result.release();
    EXPECT_EQ(core.atomToString(heldAs3Value(holder)), core.internConstantString("held"));
    EXPECT_EQ(vello::findSocketRecord(player, holder), nullptr);
}

TEST_F(OlderXmlSocketTest, MessagesSendAndClose)
{
    LoopbackServer server;
    std::mutex lock;
    std::string received;
    std::atomic<bool> closePeer{false};
    server.serve(2, [&](int connection) {
        LoopbackServer::sendAll(connection, std::string("a\0bc\0d", 6));
        const std::string got = LoopbackServer::readBytes(connection, 3, 3000);
        {
            std::lock_guard<std::mutex> guard(lock);
            received += got;
        }
        while (!closePeer.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    vello::ScriptObject* const object = newObject(applicationContext());
    ASSERT_TRUE(connect(object, text("127.0.0.1"), server.port()));
    // Still resolving: send queues nothing.
    vello::XMLScriptSocket* const connection = connectionOf(object);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->state(), vello::NetSocket::kConnectingByName);
    vello::ScriptAtom ignored = callNative(object, 1, {text("early")});
    EXPECT_EQ(connection->sendQueue().available(), 0u);
    ASSERT_TRUE(pumpHeard(3));
    EXPECT_EQ(heard, (std::vector<std::string>{"onConnect true", "onData a", "onData bc"}));
    EXPECT_EQ(vello::findSocketRecord(player, object), nullptr);
    // send("x", 5): both texts, then one zero byte.
    vello::ScriptAtom five = vello::ScriptAtom::fromWord(uintptr_t(intptr_t(5) << 3));
    ignored = callNative(object, 1, {text("x"), five});
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return received.size() == 3;
    }));
    EXPECT_EQ(received, std::string("x5\0", 3));
    // The peer's close: "onClose".
    closePeer = true;
    ASSERT_TRUE(pumpHeard(4));
    EXPECT_EQ(heard.back(), "onClose");
    // A script's own close: nothing heard.
    heard.clear();
    closePeer = false;
    ASSERT_TRUE(connect(object, text("127.0.0.1"), server.port()));
    ASSERT_TRUE(pumpHeard(3));
    ignored = callNative(object, 2, {});
    EXPECT_EQ(connectionOf(object), nullptr);
    closePeer = true;
    for (int i = 0; i < 50; ++i)
        pass();
    EXPECT_EQ(heard, (std::vector<std::string>{"onConnect true", "onData a", "onData bc"}));
}

TEST_F(OlderXmlSocketTest, ANullHostIsTheMoviesOwnDomain)
{
    vello::ScriptObject* const object = newObject(remote->securityContext());
    vello::ScriptAtom null = vello::ScriptAtom::fromWord(vello::ScriptAtom::kNull);
    EXPECT_TRUE(connect(object, null, 1024));
    vello::ScriptObjectNativeRecord* const native = object->nativeRecord();
    ASSERT_NE(native, nullptr);
    ASSERT_EQ(native->m_nativeKind, vello::kXmlSocketNativeRequest);
    auto* const request = reinterpret_cast<vello::SecurityCallbackData*>(native->m_nativeData);
    EXPECT_EQ(request->m_targetUrl, "xmlsocket://127.0.0.1:1024");
}

TEST(XmlSocketFraming, MessagesEndAtZeroBytesAndDecodeByVersion)
{
    struct Row {
        const char* name;
        std::string bytes;
        int version;
        bool codePage;
        std::vector<std::string> messages;
        std::string rest;
    };
    const Row rows[] = {
        {"three pieces", std::string("a\0bc\0d", 6), 10, false, {"a", "bc"}, "d"},
        {"UTF-16 little-endian", std::string("\xFF\xFE\x42\x30\0", 5), 10, false, {"\xE3\x81\x82"}, ""},
        {"UTF-16 big-endian", std::string("\xFE\xFF\x30\x42\0", 5), 10, false, {"\xE3\x81\x82"}, ""},
        {"a mark below SWF 6 stays", std::string("\xFF\xFE\x42\x30\0", 5), 5, true,
         {std::string("\xFF\xFE\x42\x30", 4)}, ""},
        {"the code page", std::string("caf\x8E\0", 5), 10, true, {"caf\xC3\xA9"}, ""},
        {"a lone zero", std::string("\0", 1), 10, false, {""}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string message;
        std::vector<std::string> got;
        // Byte by byte: the framing keeps the start of a message between calls.
        for (const char byte : row.bytes) {
            const auto value = uint8_t(byte);
            vello::collectXmlSocketMessages(message, &value, 1, row.version, row.codePage,
                                            [&](const std::string& text) { got.push_back(text); });
        }
        EXPECT_EQ(got, row.messages);
        EXPECT_EQ(message, row.rest);
    }
}

TEST(SocketConfiguration, DisableSocketsLeavesOnlyTheHostsOfEnableSocketsTo)
{
    vello::CoreGlobals globals;
    globals.enableSocketsTo = std::make_unique<vello::SocketHostElt>();
    globals.enableSocketsTo->domain = vello::VelloString("Game.Example");
    struct Row {
        const char* name;
        bool disabled;
        const char* host;
        bool refused;
    };
    const Row rows[] = {
        {"not disabled", false, "other.example", false},
        {"disabled, a listed host in other case", true, "game.example", false},
        {"disabled, another host", true, "other.example", true},
        {"disabled, the empty host", true, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        globals.disableSockets = row.disabled;
        EXPECT_EQ(socketsDisabledFor(&globals, row.host), row.refused);
    }
    EXPECT_FALSE(socketsDisabledFor(nullptr, "other.example"));
}

} // namespace
} // namespace ovrik::test
