// URLStream and URLLoader as script sees them, against a scripted HTTP server the test
// starts on 127.0.0.1: the natives' errors and order of checks, the events of loads
// (chunks, no length, error statuses, a refused decision, a held buffer), a second load
// that hides the first, and the loader's conversions; and the toplevel's teardown.
#include "testsupport/LocalHttpServer.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/net/DataURLStream.h"
#include "api/net/URLLoaderObject.h"
#include "api/net/URLRequestObject.h"
#include "api/net/URLStreamObject.h"

#include "player/host/ASyncManager.h"
#include "player/host/UrlRequests.h"
#include "net/http/security/PolicyFileManager.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/BindingOperations.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovrik::test {
namespace {

// A port of 127.0.0.1 that nothing listens on: bound, then let go.
int closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string text(String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string("(null)");
}

class URLStreamTest : public PlayerApiTest {
protected:
    URLStreamTest()
    {
        // Content of the server's own host, so that its loads are same-origin.
        serverContext = vello::test::newTestContext(player, server.url("/movie.swf").c_str(), 10, movie->getHandle());
        serverCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, serverContext);
    }

    template <class Body>
    ExceptionRecord* asServerMovie(Body&& body)
    {
        return core.callInFrame(serverCode, std::forward<Body>(body));
    }
    URLStreamObject* newStream()
    {
        return dynamic_cast<URLStreamObject*>(construct(pg::cid::URLStream));
    }
    URLRequestObject* request(const std::string& url)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asServerMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::URLRequest), "S",
                                                       core.newStringUTF8(url.c_str()));
                  }),
                  nullptr);
        return dynamic_cast<URLRequestObject*>(made);
    }
    // Listeners for the load events that log each event with its values.
    void listen(EventDispatcherObject* target)
    {
        const char* const types[] = {"open", "progress", "httpStatus", "complete", "ioError", "securityError"};
        for (const char* type : types) {
            RecordingFunction* const listener = function(type);
            recordings.recordings[listener].action = [this, type](Atom event) { events.push_back(describe(type, event)); };
            add(target, type, listener);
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
        if (type == "httpStatus")
            return type + " " + number("status");
        if (type == "ioError" || type == "securityError")
            return type + " " + number("errorID");
        return type;
    }
    // Drains the request and stream queues and the messages until `done` or ten seconds
    // passed.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            asServerMovie([&] {
                player.urlRequests().processUrlRequests(false);
                player.urlStreamQueue().startQueued();
                if (vello::PolicyFileManager* policyFiles = player.policyFileManager())
                    policyFiles->service();
                player.messageManager().processMessages(1e12);
            });
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool ended()
    {
        for (const std::string& event : events) {
            if (event == "complete" || event.rfind("ioError", 0) == 0 || event.rfind("securityError", 0) == 0)
                return true;
        }
        return false;
    }

    vello::test::LocalHttpServer server;
    vello::SecurityContext* serverContext = nullptr;
    PlayerCodeContext* serverCode = nullptr;
    std::vector<std::string> events;
    Gelmo::GCRoot m_ownRoot{gc(), &serverContext, sizeof(void*) * 2};
};

TEST_F(URLStreamTest, NativesCheckInTheirOrder)
{
    URLStreamObject* const stream = newStream();
    ASSERT_NE(stream, nullptr);
    URLRequestObject* const mhtml = request("mhtml:http://127.0.0.1/a.mht!b");
    struct Row {
        const char* name;
        std::function<void()> call;
        int32_t error;
    };
    const Row rows[] = {
        {"close", [&] { stream->close(); }, 2029},
        {"readByte", [&] { stream->readByte(); }, 2029},
        {"readUTF", [&] { stream->readUTF(); }, 2029},
        {"bytesAvailable", [&] { stream->get_bytesAvailable(); }, 2029},
        {"readBytes(null) tests the buffer first", [&] { stream->readBytes(nullptr, 0, 0); }, 2029},
        {"readMultiByte(4, null) tests the charSet first", [&] { stream->readMultiByte(4, nullptr); }, 2007},
        {"load(null)", [&] { stream->load(nullptr); }, 2007},
        {"objectEncoding 1", [&] { stream->set_objectEncoding(1); }, 2008},
        {"objectEncoding 0", [&] { stream->set_objectEncoding(0); }, 0},
        {"endian in capitals", [&] { stream->set_endian(str("BIGENDIAN")); }, 2008},
        {"endian null", [&] { stream->set_endian(nullptr); }, 2007},
        {"an mhtml URL", [&] { stream->load(mhtml); }, 2147},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorIdOf(asServerMovie(row.call)), row.error);
        EXPECT_FALSE(stream->get_connected());
    }
    EXPECT_EQ(stream->get_objectEncoding(), 0u);
    EXPECT_EQ(text(stream->get_endian()), "bigEndian");
}

TEST_F(URLStreamTest, LoadsReportTheirEvents)
{
    struct Row {
        const char* name;
        std::string path;
        std::vector<std::string> expected;
        uint32_t total;
    };
    const Row rows[] = {
        {"ten bytes in two chunks", "/chunked?n=2&size=5&pause=50",
         {"open", "progress 5/0", "progress 10/0", "httpStatus 200", "complete"}, 0},
        {"no length keeps the total 0", "/nolength?size=7", {"open", "progress 7/0", "httpStatus 200", "complete"}, 0},
        {"a length is the total", "/bytes?size=6", {"open", "progress 6/6", "httpStatus 200", "complete"}, 6},
        {"two dots", "/a/../b", {"httpStatus 0", "ioError 2032"}, 0},
        {"escaped dots", "/a/%2e%2E/b", {"httpStatus 0", "ioError 2032"}, 0},
        {"overlong dots", "/a/%C0%AE%C0%AE/b", {"httpStatus 0", "ioError 2032"}, 0},
        {"a status of 404 with its body (SWF 10)", "/status/404",
         {"open", "progress 10/10", "httpStatus 404", "ioError 2032"}, 10},
        {"a transport failure before any response",
         "http://127.0.0.1:" + std::to_string(closedPort()) + "/refused",
         {"open", "httpStatus 0", "ioError 2032"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        URLStreamObject* const stream = newStream();
        listen(stream);
        URLRequestObject* const load = request(row.path.rfind("http", 0) == 0 ? row.path : server.url(row.path));
        ASSERT_EQ(asServerMovie([&] { stream->load(load); }), nullptr);
        EXPECT_TRUE(stream->get_connected());
        EXPECT_EQ(stream->get_bytesAvailable(), 0u);
        EXPECT_TRUE(pump([&] { return ended(); }));
        // The transport may cut one body into several deliveries: but for the chunked
        // answer, a run of "progress" events counts as its last.
        std::vector<std::string> seen;
        for (const std::string& event : events) {
            if (event.rfind("progress", 0) == 0 && !seen.empty() && seen.back().rfind("progress", 0) == 0
                && row.path.find("chunked") == std::string::npos)
                seen.back() = event;
            else
                seen.push_back(event);
        }
        EXPECT_EQ(seen, row.expected);
        EXPECT_EQ(stream->m_bytesTotal, row.total);
        asServerMovie([&] { stream->close(); });
    }
}

TEST_F(URLStreamTest, ReadsTheBytesInTheStreamsOrder)
{
    URLStreamObject* const stream = newStream();
    listen(stream);
    URLRequestObject* const load = request(server.url("/bytes?size=256"));
    ASSERT_EQ(asServerMovie([&] {
                  stream->load(load);
                  stream->set_objectEncoding(3);
                  stream->set_endian(str("littleEndian"));
              }),
              nullptr);
    ASSERT_TRUE(pump([&] { return ended(); }));
    // The server's pattern counts the bytes up from 0.
    ASSERT_EQ(asServerMovie([&] {
                  EXPECT_EQ(stream->get_bytesAvailable(), 256u);
                  EXPECT_EQ(stream->readShort(), 0x0100);
                  stream->set_endian(str("bigEndian"));
                  EXPECT_EQ(stream->readUnsignedShort(), 0x0203u);
                  EXPECT_EQ(stream->readInt(), 0x04050607);
                  auto* const skipped = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
                  stream->readBytes(skipped, 0, 246);
                  EXPECT_EQ(skipped->byteArray().length(), 246u);
                  stream->set_endian(str("littleEndian"));
                  // FE FF, little-endian.
                  EXPECT_EQ(stream->readShort(), -2);
              }),
              nullptr);
    EXPECT_EQ(errorIdOf(asServerMovie([&] { stream->readByte(); })), 2030);
    ASSERT_EQ(asServerMovie([&] { stream->close(); }), nullptr);
    EXPECT_FALSE(stream->get_connected());
}

TEST_F(URLStreamTest, AHeldBufferShowsNothingUntilItsRelease)
{
    URLStreamObject* const stream = newStream();
    listen(stream);
    URLRequestObject* const load = request(server.url("/bytes?size=4"));
    ASSERT_EQ(asServerMovie([&] {
                  stream->load(load);
                  player.urlRequests().processUrlRequests(false);
                  player.urlStreamQueue().startQueued();
              }),
              nullptr);
    // Both decisions came at once and the transfer runs; a decision still outstanding
    // would hold the buffer as this stand-in does.
    stream->buffer()->setHeld(true);
    ASSERT_TRUE(pump([&] { return stream->m_complete; }));
    EXPECT_EQ(events, (std::vector<std::string>{"open"}));
    EXPECT_EQ(stream->m_bytesLoaded, 4u);
    EXPECT_EQ(errorIdOf(asServerMovie([&] { EXPECT_EQ(stream->get_bytesAvailable(), 0u); })), 0);
    EXPECT_EQ(errorIdOf(asServerMovie([&] { stream->readByte(); })), 2030);
    asServerMovie([&] { stream->releaseHold(); });
    EXPECT_EQ(events, (std::vector<std::string>{"open", "progress 4/4", "httpStatus 200", "complete"}));
    EXPECT_EQ(stream->get_bytesAvailable(), 4u);
}

TEST_F(URLStreamTest, ARefusedDecisionIsASecurityError)
{
    // The fixture's movie is of another domain, whose policy file lets only b.example in;
    // a request with headers of its own is refused as one that sends them.
    struct Row {
        const char* name;
        bool headers;
        std::string expected;
    };
    for (const Row& row : {Row{"data", false, "securityError 2048"}, Row{"headers", true, "securityError 2170"}}) {
        SCOPED_TRACE(row.name);
        events.clear();
        URLStreamObject* const stream = newStream();
        listen(stream);
        URLRequestObject* const load = request(server.url("/bytes?size=4"));
        if (row.headers) {
            ScriptObject* header = nullptr;
            ASSERT_EQ(asMovie([&] {
                          header = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::URLRequestHeader), "SS",
                                                             str("X-Extra"), str("1"));
                      }),
                      nullptr);
            auto* const list = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
            const Atom entry = header->atom();
            list->push(&entry, 1);
            load->setRequestHeaders(list);
        }
        ASSERT_EQ(asMovie([&] { stream->load(load); }), nullptr);
        EXPECT_TRUE(pump([&] { return ended(); }));
        EXPECT_EQ(events, (std::vector<std::string>{"httpStatus 0", row.expected}));
    }
}

TEST_F(URLStreamTest, ASecondLoadHidesTheFirst)
{
    URLStreamObject* const stream = newStream();
    listen(stream);
    URLRequestObject* const slow = request(server.url("/slow?ms=300"));
    URLRequestObject* const fast = request(server.url("/bytes?size=3"));
    ASSERT_EQ(asServerMovie([&] { stream->load(slow); }), nullptr);
    pump([&] { return !events.empty(); });
    events.clear();
    ASSERT_EQ(asServerMovie([&] { stream->load(fast); }), nullptr);
    EXPECT_TRUE(pump([&] { return ended(); }));
    // Past the slow answer: nothing of it arrives.
    pump([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(events, (std::vector<std::string>{"open", "progress 3/3", "httpStatus 200", "complete"}));
}

// ---- The loader

class URLLoaderTest : public URLStreamTest {
protected:
    URLLoaderObject* newLoader(URLRequestObject* request = nullptr)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asServerMovie([&] {
                      made = request ? toplevel->constructObject(toplevel->getPlayerClass(pg::cid::URLLoader), "o",
                                                                 static_cast<ScriptObject*>(request))
                                     : toplevel->constructObject(toplevel->getPlayerClass(pg::cid::URLLoader), "");
                  }),
                  nullptr);
        return dynamic_cast<URLLoaderObject*>(made);
    }
    Atom data(URLLoaderObject* loader) { return getSlotAtom(loader, pg::slot::URLLoader_data - 1); }
    std::string dataText(URLLoaderObject* loader) { return text(core.atomToString(data(loader))); }
    void setFormat(URLLoaderObject* loader, const char* format)
    {
        storeSlotAtom(loader, pg::slot::URLLoader_dataFormat - 1, stringAtom(str(format)));
    }
    void loadAndWait(URLLoaderObject* loader, const std::string& path)
    {
        URLRequestObject* const load = request(server.url(path));
        ASSERT_EQ(asServerMovie([&] {
                      callMethod(pg::mid::URLLoader_load, loader, {load->atom()});
                  }),
                  nullptr);
        auto* const stream = static_cast<URLStreamObject*>(loader->m_slots.stream);
        EXPECT_TRUE(pump([&] { return ended() || stream->m_complete; }));
    }
};

TEST_F(URLLoaderTest, StartsWithItsDefaults)
{
    URLLoaderObject* const loader = newLoader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(dataText(loader), "undefined");
    EXPECT_EQ(text(loader->m_slots.dataFormat), "text");
    EXPECT_EQ(loader->m_slots.bytesLoaded, 0u);
    EXPECT_EQ(loader->m_slots.bytesTotal, 0u);
    EXPECT_NE(loader->m_slots.stream, nullptr);
}

TEST_F(URLLoaderTest, ARequestInTheConstructorLoadsForLaterListeners)
{
    URLLoaderObject* const loader = newLoader(request(server.url("/bytes?size=5")));
    uint32_t loadedWhenSeen = 0;
    listen(loader);
    RecordingFunction* const progress = function("loader progress");
    recordings.recordings[progress].action = [&](Atom) { loadedWhenSeen = loader->m_slots.bytesLoaded; };
    add(loader, "progress", progress);
    EXPECT_TRUE(pump([&] { return ended(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"open", "progress 5/5", "httpStatus 200", "complete"}));
    EXPECT_EQ(loadedWhenSeen, 5u);
    EXPECT_EQ(loader->m_slots.bytesTotal, 5u);
}

TEST_F(URLLoaderTest, ConvertsByItsDataFormat)
{
    struct Row {
        const char* format;
        std::string path;
        std::string expected;
    };
    const Row rows[] = {
        {"text", "/file?body=hello", "hello"},
        {"Binary", "/file?body=hello", "hello"},
        {"variables", "/file?body=", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        events.clear();
        URLLoaderObject* const loader = newLoader();
        listen(loader);
        setFormat(loader, row.format);
        loadAndWait(loader, row.path);
        EXPECT_TRUE(isString(data(loader)));
        EXPECT_EQ(dataText(loader), row.expected);
    }

    events.clear();
    URLLoaderObject* const variables = newLoader();
    listen(variables);
    setFormat(variables, "variables");
    loadAndWait(variables, "/file?body=a%3D1%26b%3D2");
    ASSERT_TRUE(isObject(data(variables)));
    EXPECT_EQ(text(core.atomToString(toplevel->getPublicProperty(data(variables), str("a")))), "1");
    EXPECT_EQ(text(core.atomToString(toplevel->getPublicProperty(data(variables), str("b")))), "2");

    events.clear();
    URLLoaderObject* const binary = newLoader();
    listen(binary);
    setFormat(binary, "binary");
    loadAndWait(binary, "/bytes?size=3");
    auto* const bytes = dynamic_cast<ByteArrayObject*>(isObject(data(binary)) ? atomPtr<ScriptObject>(data(binary)) : nullptr);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->byteArray().length(), 3u);
}

TEST_F(URLLoaderTest, ARejectedBodyLeavesTheDataAndDispatchesNoComplete)
{
    URLLoaderObject* const loader = newLoader();
    listen(loader);
    setFormat(loader, "variables");
    loadAndWait(loader, "/file?body=novalue");
    EXPECT_EQ(dataText(loader), "undefined");
    EXPECT_EQ(std::count(events.begin(), events.end(), "complete"), 0);
}

TEST_F(URLLoaderTest, AnErrorStatusKeepsItsBodyFromSwf10On)
{
    struct Row {
        int32_t version;
        std::string data;
    };
    for (const Row& row : {Row{9, ""}, Row{10, "status 404"}}) {
        SCOPED_TRACE(row.version);
        serverContext = vello::test::newTestContext(player, server.url("/v" + std::to_string(row.version) + ".swf").c_str(),
                                                    row.version, movie->getHandle());
        serverCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, serverContext);
        events.clear();
        URLLoaderObject* const loader = newLoader();
        listen(loader);
        loadAndWait(loader, "/status/404");
        EXPECT_EQ(events.back(), "ioError 2032");
        EXPECT_EQ(dataText(loader), row.data);
    }
}

// ---- The toplevel's teardown

TEST_F(URLStreamTest, AToplevelGivesItsGrownMovieListBackToItsCollector)
{
    for (int round = 0; round < 3; ++round) {
        // The list holds its movies weakly: the collector takes them back as it goes.
        PlayerToplevel* const made = PlayerToplevel::create(&core);
        for (uint32_t i = 0; i <= PlayerToplevel::kFirstMovieCapacity; ++i)
            made->addScriptPlayer(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                      vello::ScriptPlayer(&player));
        EXPECT_GT(made->scriptPlayerCapacity(), PlayerToplevel::kFirstMovieCapacity);
        Gelmo::freeNow(made);
    }
    // A block freed twice or left behind would show in the collector's own checks here.
    gc()->collect();
}

} // namespace
} // namespace ovrik::test
