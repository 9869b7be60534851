// The request classes as a script of the application or of a remote sandbox sees them:
// URLRequest's construction, checked setters and sandboxed options, its digest, what a
// loader reads of it through a recording stream (the URL with GET data, the body, the
// header block and its refusals, the stored credentials), URLRequestDefaults' statics,
// URLVariables' decoding and encoding with the escaping functions, and the small records.
// The runtime refuses the permission "httpAll" to every sandbox but the application's.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/net/URLRequestObject.h"
#include "api/net/URLStreamBase.h"
#include "api/system/CapabilitiesClass.h"

#include "memory/GCRoot.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

// The runtime's answer: "httpAll" only for application content.
class SandboxPermissions final : public PlayerAvmCore::SecurityCallout {
public:
    explicit SandboxPermissions(PlayerAvmCore& core)
        : m_core(core)
    {
    }
    String* applicationId() override { return nullptr; }
    String* publisherId(int32_t) override { return nullptr; }
    String* applicationDirectory() override { return nullptr; }
    ExceptionRecord* checkPermission(int32_t kind, Atom) override
    {
        PlayerCodeContext* const caller = m_core.callingCodeContext();
        const bool application = caller && caller->securityContext()
                                 && caller->securityContext()->getSandboxType() == vello::kSandboxApplication;
        if (kind != PlayerAvmCore::kPermissionHttpAll || application)
            return nullptr;
        return ExceptionRecord::create(&m_core, stringAtom(m_core.internConstantString("refused")));
    }

private:
    PlayerAvmCore& m_core;
};

// A script-facing stream whose open writes down what it is handed, in order. The message
// queue owns it.
class RecordingStream final : public URLStreamBase {
public:
    using URLStreamBase::URLStreamBase;
    void open(vello::UrlStreamRequest request) override
    {
        const std::string body(reinterpret_cast<const char*>(request.body ? request.body : (const uint8_t*)""),
                               request.bodyLength);
        recorded = std::string(request.url.m_url.c_str()) + " | body " + std::to_string(request.bodyLength) + " "
                   + body + " | " + (request.headers ? request.headers : "(no headers)") + " | "
                   + (request.security ? "security" : "no security") + " | kind "
                   + std::to_string(request.loadKind) + " | " + (request.method ? request.method : "") + " | "
                   + (request.userAgent ? request.userAgent : "") + " | " + std::to_string(request.manageCookies)
                   + std::to_string(request.followRedirects) + std::to_string(request.useCache)
                   + std::to_string(request.cacheResponse) + " " + std::to_string(int(request.idleTimeout)) + " "
                   + std::to_string(request.authenticate) + std::to_string(request.synchronous)
                   + std::to_string(request.reportStatus);
        URLStreamBase::open(std::move(request));
    }
    // Closed, the message queue deletes it at its next reaping.
    void done() { close(); }
    std::string recorded;
};

class URLRequestTest : public PlayerApiTest {
protected:
    URLRequestTest()
    {
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
        remote = movieContext;
        core.setSecurityCallout(&permissions);
    }
    ~URLRequestTest() override { core.setSecurityCallout(nullptr); }

    // The player's default user agent, as a movie's request takes it.
    std::string playerAgent()
    {
        std::string agent;
        EXPECT_EQ(asMovie([&] { agent = buildDefaultUserAgent(toplevel); }), nullptr);
        return agent;
    }

    // What `body` gives as a text, or the error it raised ("ArgumentError 2008").
    std::string run(bool inApplication, const std::function<std::string()>& body)
    {
        std::string result;
        ExceptionRecord* thrown = core.callInFrame(inApplication ? application : remote, [&] { result = body(); });
        return thrown ? raised(thrown) : result;
    }
    std::string raised(ExceptionRecord* thrown)
    {
        const std::pair<const char*, ClassClosure*> classes[] = {
            {"ArgumentError", toplevel->argumentErrorClass()}, {"SecurityError", toplevel->securityErrorClass()},
            {"TypeError", toplevel->typeErrorClass()},         {"RangeError", toplevel->rangeErrorClass()},
            {"Error", toplevel->errorClass()},
        };
        const Atom error = thrown->atom();
        for (const auto& [name, cls] : classes) {
            if (isObject(error) && atomPtr<ScriptObject>(error)->vtable()->traits() == cls->ivtable()->traits())
                return std::string(name) + " " + std::to_string(errorIdOf(thrown));
        }
        return "another value";
    }
    std::string textOf(Atom value)
    {
        if (isNullOrUndefined(value))
            return value == undefinedAtom ? "undefined" : "null";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    Atom text(const char* value) { return stringAtom(core.newStringUTF8(value)); }
    ClassClosure* playerClass(uint32_t cid) { return toplevel->getPlayerClass(cid); }

    URLRequestObject* newRequest(const char* url = nullptr)
    {
        ScriptObject* made = url ? toplevel->constructObject(playerClass(pg::cid::URLRequest), "S", str(url))
                                 : toplevel->constructObject(playerClass(pg::cid::URLRequest), "");
        return static_cast<URLRequestObject*>(made);
    }
    std::string get(Atom object, const char* name) { return textOf(toplevel->getPublicProperty(object, str(name))); }
    std::string get(ScriptObject* object, const char* name) { return get(object->atom(), name); }
    void set(ScriptObject* object, const char* name, Atom value) { toplevel->setPublicProperty(object, str(name), value); }
    ArrayObject* array(std::initializer_list<Atom> values)
    {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (Atom value : values)
            made->push(&value, 1);
        return made;
    }
    Atom header(const char* name, const char* value)
    {
        return toplevel->constructObject(playerClass(pg::cid::URLRequestHeader), "SS", str(name), str(value))->atom();
    }
    Atom bytes(const char* content, uint32_t position)
    {
        auto* made = static_cast<ByteArrayObject*>(toplevel->constructObject(toplevel->byteArrayClass(), ""));
        made->byteArray().write(content, uint32_t(std::strlen(content)));
        made->byteArray().setPosition(position);
        return made->atom();
    }
    ClassClosure* defaults() { return playerClass(pg::cid::URLRequestDefaults); }
    // What the request hands a stream it fills for the running code.
    std::string opened(URLRequestObject* request)
    {
        auto* stream = new RecordingStream(&player);
        request->openStream(stream, 0, toplevel->getCurrentSecurityContext());
        stream->done();
        return stream->recorded;
    }
    // The user and password a stream the request fills is given to answer challenges.
    std::string credentials(URLRequestObject* request)
    {
        auto* stream = new RecordingStream(&player);
        request->openStream(stream, 0, toplevel->getCurrentSecurityContext());
        stream->done();
        return stream->m_userName.empty() ? "" : stream->m_userName + ":" + stream->m_password;
    }

    vello::test::TestSecurityContexts contexts{player};
    SandboxPermissions permissions{core};
    PlayerCodeContext* application = nullptr;
    PlayerCodeContext* remote = nullptr;
    // The fixture's own collected members: the base's root covers the base alone.
    Gelmo::GCRoot m_ownRoot{gc(), &application, sizeof(void*) * 2};
};

constexpr bool kApp = true;
constexpr bool kRemote = false;

struct Row {
    const char* label;
    bool inApplication;
    std::function<std::string()> body;
    std::string expected;
};

TEST_F(URLRequestTest, RequestsCheckTheirMethodsHeadersAndOptionsBySandbox)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string agent = playerAgent();
    auto method = [&](const char* value) {
        return [this, value] {
            URLRequestObject* request = newRequest("http://h.example/");
            set(request, "method", value ? text(value) : nullObjectAtom);
            return get(request, "method");
        };
    };
    auto headers = [&](std::function<ArrayObject*()> list, const char* reading) {
        return [this, list, reading] {
            URLRequestObject* request = newRequest("http://h.example/");
            ArrayObject* given = list();
            set(request, "requestHeaders", given->atom());
            const Atom pushed = text("late");
            given->push(&pushed, 1);
            return get(request->get_requestHeaders()->atom(), "length") + " " + get(request, reading);
        };
    };
    auto idle = [&](double value) {
        return [this, value] {
            URLRequestObject* request = newRequest();
            set(request, "idleTimeout", core.doubleToAtom(value));
            return get(request, "idleTimeout");
        };
    };
    const Row rows[] = {
        {"new URLRequest()", kApp,
         [&] {
             URLRequestObject* r = newRequest();
             return get(r, "url") + " " + get(r, "method") + " " + get(r, "data") + " "
                    + get(r->get_requestHeaders()->atom(), "length");
         },
         "null GET null 0"},
        {"new URLRequest(null)", kRemote,
         [&] {
             ScriptObject* r = toplevel->constructObject(playerClass(pg::cid::URLRequest), "S", nullptr);
             return get(r, "url") + " " + get(r, "method") + " "
                    + get(static_cast<URLRequestObject*>(r)->get_requestHeaders()->atom(), "length");
         },
         "null GET 0"},
        {"the defaults copied", kApp,
         [&] {
             URLRequestObject* r = newRequest(nullptr);
             return get(r, "followRedirects") + get(r, "manageCookies") + get(r, "useCache") + get(r, "cacheResponse")
                    + get(r, "authenticate") + " " + get(r, "idleTimeout") + " "
                    + std::to_string(get(r, "userAgent") == agent);
         },
         "truetruetruetruetrue 0 1"},
        {"PUT inside", kApp, method("PUT"), "PUT"},
        {"PUT outside", kRemote, method("PUT"), "ArgumentError 2008"},
        {"put inside", kApp, method("put"), "put"},
        {"put outside", kRemote, method("put"), "ArgumentError 2008"},
        {"get outside", kRemote, method("get"), "get"},
        {"POST outside", kRemote, method("POST"), "POST"},
        {"GET and a space", kApp, method("GET "), "ArgumentError 2004"},
        {"the empty method", kRemote, method(""), "ArgumentError 2004"},
        {"a method with a line end", kApp, method("GET\n"), "ArgumentError 2004"},
        {"a null method", kApp, method(nullptr), "TypeError 2007"},
        {"one User-Agent inside", kApp, headers([&] { return array({header("User-Agent", "ua/1")}); }, "userAgent"),
         "0 ua/1"},
        {"one User-Agent outside", kRemote,
         headers([&] { return array({header("User-Agent", "ua/1")}); }, "method"), "1 GET"},
        {"two User-Agents inside", kApp,
         headers([&] { return array({header("USER-AGENT", "first"), header("user-agent", "second")}); },
                 "userAgent"),
         "0 second"},
        {"a plain object and a text kept", kRemote,
         headers(
             [&] {
                 ScriptObject* plain = toplevel->constructObject(toplevel->objectClass(), "");
                 set(plain, "name", text("X"));
                 return array({plain->atom(), text("text")});
             },
             "method"),
         "2 GET"},
        {"idleTimeout -1 inside", kApp, idle(-1), "RangeError 2006"},
        {"idleTimeout -1 outside", kRemote, idle(-1), "RangeError 2006"},
        {"idleTimeout 0 outside", kRemote, idle(0), "SecurityError 3205"},
        {"idleTimeout NaN outside", kRemote, idle(nan), "SecurityError 3205"},
        {"idleTimeout NaN inside", kApp, idle(nan), "NaN"},
        {"the options outside", kRemote,
         [&] {
             std::string all;
             URLRequestObject* r = newRequest();
             for (const char* name : {"followRedirects", "userAgent", "manageCookies", "useCache", "cacheResponse",
                                      "idleTimeout", "authenticate"}) {
                 const std::string got = run(kRemote, [&] { return get(r, name); });
                 all += (all.empty() ? "" : ",") + got;
             }
             return all;
         },
         "SecurityError 3205,SecurityError 3205,SecurityError 3205,SecurityError 3205,SecurityError 3205,"
         "SecurityError 3205,SecurityError 3205"},
        {"the plain properties outside", kRemote,
         [&] {
             URLRequestObject* r = newRequest("http://h.example/");
             set(r, "data", text("d"));
             set(r, "contentType", text("text/plain"));
             set(r, "digest", nullObjectAtom);
             return get(r, "url") + " " + get(r, "data") + " " + get(r, "method") + " " + get(r, "contentType")
                    + " " + get(r->get_requestHeaders()->atom(), "length") + " " + get(r, "digest");
         },
         "http://h.example/ d GET text/plain 0 null"},
        {"shouldFilterHTTPHeader", kApp,
         [&] {
             return textOf(callMethod(pg::mid::URLRequest_shouldFilterHTTPHeader, newRequest(), {text("Referer")}));
         },
         "false"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.inApplication, row.body), row.expected) << row.label;
}

TEST_F(URLRequestTest, ADigestIsSixtyFourHexadecimalDigitsReadBackInUpperCase)
{
    const std::string zeros(64, '0');
    std::string lower;
    for (int i = 0; i < 32; ++i)
        lower += "ab";
    std::string upper;
    for (int i = 0; i < 32; ++i)
        upper += "AB";
    EXPECT_EQ(run(kRemote,
                  [&] {
                      URLRequestObject* r = newRequest();
                      set(r, "digest", text(zeros.c_str()));
                      const std::string first = get(r, "digest");
                      set(r, "digest", text(lower.c_str()));
                      return first + " " + get(r, "digest");
                  }),
              zeros + " " + upper);
    const std::string refused[] = {std::string(63, '0'), std::string(65, '0'), std::string(63, '0') + "g"};
    for (const std::string& digest : refused) {
        URLRequestObject* r = nullptr;
        EXPECT_EQ(run(kRemote,
                      [&] {
                          r = newRequest();
                          set(r, "digest", text(zeros.c_str()));
                          set(r, "digest", text(digest.c_str()));
                          return std::string("set");
                      }),
                  "ArgumentError 2034")
            << digest;
        EXPECT_EQ(run(kRemote, [&] { return get(r, "digest"); }), zeros) << "the old digest stays: " << digest;
    }
}

TEST_F(URLRequestTest, ALoaderReadsTheUrlTheBodyTheHeadersAndTheCredentials)
{
    const std::string agent = playerAgent();
    auto request = [&](const char* url, const char* method, Atom data, std::initializer_list<Atom> list = {}) {
        URLRequestObject* r = newRequest(url);
        set(r, "method", text(method));
        set(r, "data", data);
        set(r, "requestHeaders", array(list)->atom());
        return r;
    };
    const std::string form = "application/x-www-form-urlencoded";
    const std::string tail = " | no security | kind 10 | ";
    const std::string longValue(8'191 - form.size() - std::string("\r\nX-Long: ").size(), 'v');
    const Row rows[] = {
        {"GET with data", kRemote, [&] { return opened(request("http://h.example/p", "GET", text("a=1"))); },
         "http://h.example/p?a=1 | body 0  | " + form + tail + "GET | " + agent + " | 1111 0 100"},
        {"GET after a query", kRemote,
         [&] { return opened(request("http://h.example/p?x=1", "GET", text("a=1"))); },
         "http://h.example/p?x=1&a=1 | body 0  | " + form + tail + "GET | " + agent + " | 1111 0 100"},
        {"GET without data", kApp, [&] { return opened(request("http://h.example/p", "GET", nullObjectAtom)); },
         "http://h.example/p | body 0  | " + form + tail + "GET | " + agent + " | 1111 0 101"},
        {"POST a=1", kRemote, [&] { return opened(request("http://h.example/p", "POST", text("a=1"))); },
         "http://h.example/p | body 3 a=1 | " + form + tail + "POST | " + agent + " | 1111 0 100"},
        {"a ByteArray at position 5", kRemote,
         [&] { return opened(request("http://h.example/p", "POST", bytes("0123456789", 5))); },
         "http://h.example/p | body 10 0123456789 | " + form + tail + "POST | " + agent + " | 1111 0 100"},
        {"a remote GET with a ByteArray", kRemote,
         [&] { return opened(request("http://h.example/p", "GET", bytes("0123456789", 5))); },
         "http://h.example/p?0123456789 | body 0  | " + form + tail + "GET | " + agent + " | 1111 0 100"},
        {"an empty value", kRemote,
         [&] { return opened(request("http://h.example/p", "GET", nullObjectAtom, {header("X-Empty", "")})); },
         "http://h.example/p | body 0  | " + form + "\r\nX-Empty: \"\"" + tail + "GET | " + agent + " | 1111 0 100"},
        {"a block of 8,191 characters", kRemote,
         [&] {
             const std::string got =
                 opened(request("http://h.example/p", "GET", nullObjectAtom, {header("X-Long", longValue.c_str())}));
             return std::to_string(got.find(longValue) != std::string::npos);
         },
         "1"},
        {"a block of 8,192 characters", kRemote,
         [&] {
             return opened(request("http://h.example/p", "GET", nullObjectAtom,
                                   {header("X-Long", (longValue + "v").c_str())}));
         },
         "ArgumentError 2145"},
        {"a null element", kRemote,
         [&] { return opened(request("http://h.example/p", "GET", nullObjectAtom, {nullObjectAtom})); },
         "ArgumentError 2153"},
        {"a Date element", kRemote,
         [&] {
             Atom date = toplevel->constructObject(toplevel->dateClass(), "")->atom();
             return opened(request("http://h.example/p", "GET", nullObjectAtom, {date}));
         },
         "TypeError 1034"},
        {"Referer outside", kRemote,
         [&] { return opened(request("http://h.example/p", "GET", nullObjectAtom, {header("Referer", "r")})); },
         "ArgumentError 2096"},
        {"Referer inside", kApp,
         [&] { return opened(request("http://h.example/p", "GET", nullObjectAtom, {header("Referer", "r")})); },
         "http://h.example/p | body 0  | " + form + "\r\nReferer: r" + tail + "GET | " + agent + " | 1111 0 101"},
        {"a value with a line feed", kApp,
         [&] {
             return opened(request("http://h.example/p", "GET", nullObjectAtom, {header("X-A", "a\nHost: b")}));
         },
         "ArgumentError 2096"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.inApplication, row.body), row.expected) << row.label;
}

TEST_F(URLRequestTest, StoredCredentialsAreFoundByHostAndPortThenByTheBareHostOnTheWebPorts)
{
    ASSERT_EQ(run(kApp,
                  [&] {
                      toplevel->callPublicMethod(defaults()->atom(), str("setLoginCredentialsForHost"), "SSS",
                                                 str("p.example:8080"), str("u8080"), str("pw8080"));
                      toplevel->callPublicMethod(defaults()->atom(), str("setLoginCredentialsForHost"), "SSS",
                                                 str("h.example"), str("u"), str("pw"));
                      return std::string("set");
                  }),
              "set");
    const std::pair<const char*, const char*> rows[] = {
        {"http://h.example/", "u:pw"},
        {"https://h.example/", "u:pw"},
        {"http://h.example:8080/", ""},
        {"http://p.example:8080/", "u8080:pw8080"},
        {"http://p.example/", ""},
    };
    for (const auto& [url, found] : rows) {
        EXPECT_EQ(run(kApp, [&] { return credentials(newRequest(url)); }), found) << url;
    }
}

TEST_F(URLRequestTest, TheDefaultsServeTheApplicationAndReachOnlyLaterRequests)
{
    const std::string agent = playerAgent();
    auto read = [&](const char* name) { return [this, name] { return get(defaults()->atom(), name); }; };
    // The values the rows write, kept on this frame where the collector looks: the rows'
    // closures hold theirs in memory it does not scan.
    Atom written[16] = {};
    size_t writtenCount = 0;
    auto write = [&](const char* name, Atom value, const char* reading) {
        EXPECT_LT(writtenCount, std::size(written));
        if (writtenCount < std::size(written))
            written[writtenCount++] = value;
        return [this, name, value, reading] {
            set(defaults(), name, value);
            return get(defaults()->atom(), reading);
        };
    };
    const Row rows[] = {
        {"the five Booleans and the time-out", kApp,
         [&] {
             return get(defaults()->atom(), "followRedirects") + get(defaults()->atom(), "manageCookies")
                    + get(defaults()->atom(), "authenticate") + get(defaults()->atom(), "useCache")
                    + get(defaults()->atom(), "cacheResponse") + " " + get(defaults()->atom(), "idleTimeout");
         },
         "truetruetruetruetrue 0"},
        {"the default agent", kApp, [&] { return std::to_string(read("userAgent")() == agent); }, "1"},
        {"an agent set", kApp, write("userAgent", text("mine/1"), "userAgent"), "mine/1"},
        {"the empty agent", kApp, [&] { return std::to_string(write("userAgent", text(""), "userAgent")() == agent); },
         "1"},
        {"a null agent", kApp,
         [&] { return std::to_string(write("userAgent", nullObjectAtom, "userAgent")() == agent); }, "1"},
        {"a read outside", kRemote, read("followRedirects"), "SecurityError 3205"},
        {"a write outside", kRemote, write("useCache", falseAtom, "useCache"), "SecurityError 3205"},
        {"credentials outside", kRemote,
         [&] {
             toplevel->callPublicMethod(defaults()->atom(), str("setLoginCredentialsForHost"), "SSS", str("h"),
                                        str("u"), str("p"));
             return std::string("set");
         },
         "SecurityError 3205"},
        {"a time-out of -0.5", kApp, write("idleTimeout", core.doubleToAtom(-0.5), "idleTimeout"),
         "RangeError 2006"},
        {"a time-out of 0", kApp, write("idleTimeout", core.doubleToAtom(0), "idleTimeout"), "0"},
        {"credentials set twice", kApp,
         [&] {
             for (const char* user : {"first", "second"})
                 toplevel->callPublicMethod(defaults()->atom(), str("setLoginCredentialsForHost"), "SSS",
                                            str("h.example:80"), str(user), str("pw"));
             return get(toplevel->getPublicProperty(core.loginCredentials()->atom(), str("h.example:80")), "user");
         },
         "second"},
        {"a change reaches later requests only", kApp,
         [&] {
             URLRequestObject* before = newRequest();
             set(defaults(), "followRedirects", falseAtom);
             set(defaults(), "idleTimeout", core.doubleToAtom(5));
             URLRequestObject* after = newRequest();
             return get(before, "followRedirects") + get(before, "idleTimeout") + " " + get(after, "followRedirects")
                    + get(after, "idleTimeout");
         },
         "true0 false5"},
        {"an empty agent for new requests", kApp,
         [&] {
             set(defaults(), "userAgent", text(""));
             return "[" + get(newRequest(), "userAgent") + "]";
         },
         "[]"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.inApplication, row.body), row.expected) << row.label;
}

TEST_F(URLRequestTest, VariablesDecodeFormTextAndEncodeTheirPropertiesBack)
{
    auto variables = [&](const char* source) {
        return source ? toplevel->constructObject(playerClass(pg::cid::URLVariables), "S", str(source))
                      : toplevel->constructObject(playerClass(pg::cid::URLVariables), "");
    };
    auto decoded = [&](const char* source, const char* names) {
        return [=, this] {
            ScriptObject* v = variables(source);
            std::string all;
            std::string list = names;
            for (size_t start = 0; start <= list.size();) {
                const size_t end = std::min(list.find(' ', start), list.size());
                all += (start ? " " : "") + get(v, list.substr(start, end - start).c_str());
                start = end + 1;
            }
            return all;
        };
    };
    auto encoded = [&](std::vector<std::pair<const char*, Atom>> properties) {
        return [=, this] {
            ScriptObject* v = variables(nullptr);
            for (const auto& [name, value] : properties)
                set(v, name, value);
            return textOf(v->atom());
        };
    };
    const Row rows[] = {
        {"no source", kRemote, [&] { return "[" + textOf(variables(nullptr)->atom()) + "]"; }, "[]"},
        {"the empty text", kRemote, [&] { return textOf(variables("")->atom()); }, "Error 2101"},
        {"a trailing &", kRemote, [&] { return textOf(variables("a=1&")->atom()); }, "Error 2101"},
        {"a doubled &", kRemote,
         [&] {
             ScriptObject* v = variables(nullptr);
             const std::string thrown = run(kRemote, [&] {
                 toplevel->callPublicMethod(v->atom(), str("decode"), "S", str("a=1&&b=2"));
                 return std::string("decoded");
             });
             return thrown + " " + get(v, "a") + " " + get(v, "b");
         },
         "Error 2101 1 undefined"},
        {"repeated names", kRemote,
         [&] {
             ScriptObject* v = variables("a=1&b=2&a=3");
             const std::string first = get(v, "a") + " " + get(v, "b");
             toplevel->callPublicMethod(v->atom(), str("decode"), "S", str("a=4"));
             return first + " " + get(v, "a") + " " + get(toplevel->getPublicProperty(v->atom(), str("a")), "length");
         },
         "1,3 2 1,3,4 3"},
        {"the = rules", kRemote, decoded("a=&=x&b=c=d", "a  b"), " x c=d"},
        {"a three-byte character", kRemote, decoded("e=%E2%82%AC", "e"), "\xE2\x82\xAC"},
        {"+ and its escape", kRemote, decoded("p=a+b%2B", "p"), "a b+"},
        {"a text with a space", kRemote, encoded({{"first", text("x y")}}), "first=x%20y"},
        {"an Array of two", kRemote, encoded({{"second", array({text("p"), text("q")})->atom()}}),
         "second=p&second=q"},
        {"an empty Array beside a value", kRemote, encoded({{"none", array({})->atom()}, {"a", text("1")}}), "a=1"},
        {"the marks escaped", kRemote, encoded({{"marks", text("-_.")}}), "marks=%2D%5F%2E"},
        {"two pairs in the enumeration's order", kRemote,
         [&] {
             const std::string got = encoded({{"a", text("1")}, {"b", text("2")}})();
             return std::to_string(got == "a=1&b=2" || got == "b=2&a=1");
         },
         "1"},
        {"the escaping functions", kRemote,
         [&] {
             return textOf(stringAtom(toplevel->escapeMultiByte(str("a b")))) + " "
                    + textOf(stringAtom(toplevel->escapeMultiByte(core.newStringUTF8("\xC3\xA9")))) + " "
                    + textOf(stringAtom(toplevel->unescapeMultiByte(str("100%zz")))) + " "
                    + textOf(stringAtom(toplevel->unescapeMultiByte(str("%41%4x"))));
         },
         "a%20b %C3%A9 100z A"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.inApplication, row.body), row.expected) << row.label;
}

TEST_F(URLRequestTest, TheRecordsHoldTheirConstantsAndTheOutputClassStaysInItsPackage)
{
    const std::pair<uint32_t, const char*> classes[] = {
        {pg::cid::URLRequestMethod, "POST GET PUT DELETE HEAD OPTIONS"},
        {pg::cid::URLLoaderDataFormat, "TEXT BINARY VARIABLES"},
        {pg::cid::SharedObjectFlushStatus, "FLUSHED PENDING"},
    };
    const char* expected[] = {"POST GET PUT DELETE HEAD OPTIONS", "text binary variables", "flushed pending"};
    for (size_t i = 0; i < std::size(classes); ++i) {
        std::string all;
        std::string names = classes[i].second;
        for (size_t start = 0; start <= names.size();) {
            const size_t end = std::min(names.find(' ', start), names.size());
            all += (start ? " " : "") + get(playerClass(classes[i].first)->atom(), names.substr(start, end - start).c_str());
            start = end + 1;
        }
        EXPECT_EQ(all, expected[i]);
    }
    // Bound in the package-internal namespace, the output class is no name code outside
    // the package can use.
    EXPECT_EQ(toplevel->getPlayerClassTraits(pg::cid::DynamicPropertyOutput)->ns()->getKind(),
              NamespaceKind::PackageInternal);
    EXPECT_EQ(toplevel->getPlayerClassTraits(pg::cid::Responder)->ns()->getKind(), NamespaceKind::Public);
}

} // namespace
} // namespace ovrik::test
