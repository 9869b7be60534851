// The older engine's LocalConnection driven from C++ as scripts would call it: two players
// of one process (each with its own collector) on a mailbox of the test's own names,
// native functions of the test as the called methods, "allowDomain" and "onStatus"; the
// header parse and the allow rules over crafted messages; and a second process that
// listens on "_rx" and is called by the first.
#include "net/localconnection/LocalConnectionNatives.h"

#include "net/localconnection/OsXLocalConnectionManager.h"

#include "net/amf/ScriptVariableParser.h"
#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/SecurityContexts.h"

#include "memory/RuntimeClocks.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SharedSegment.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vello;

namespace {

constexpr const char* kRoleVariable = "TARMO_LC_NATIVES_ROLE";
constexpr const char* kKeyVariable = "TARMO_LC_NATIVES_KEY";
constexpr const char* kSemaphoreVariable = "TARMO_LC_NATIVES_SEMAPHORE";

enum : uint32_t { kConnect, kSend, kClose, kDomain, kGetIsPerUser, kSetIsPerUser, kConstructor };

// What the test's native methods heard, one line a call: the name, then the arguments.
std::vector<std::string>* g_heard = nullptr;
// What "allowDomain" and "allowInsecureDomain" answer.
bool g_allow = true;

const char* const kHandlerNames[] = {"f", "onStatus", "allowDomain", "allowInsecureDomain"};

void hear(Script2Host& player, ScriptObject*, uintptr_t which)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    std::string line = kHandlerNames[which];
    for (int32_t i = 0; call && i < call->m_argc; ++i) {
        const ScriptAtom& argument = call->m_argv[i];
        if (which == 1 && argument.tag() == ScriptAtom::kObject) {
            // onStatus: the info object's level.
            ScriptAtom level;
            player.scriptLookup().getPropertyByName(argument.object(), "level", level, 0, nullptr);
            const OwnedCString text(player.scriptConversions().toString(level));
            line += std::string(" level=") + (text ? text.get() : "");
            level.release();
            continue;
        }
        const OwnedCString text(player.scriptConversions().toString(argument));
        line += std::string(" ") + (text ? text.get() : "");
    }
    if (g_heard)
        g_heard->push_back(line);
    if (which >= 2 && call)
        call->m_result.setBoolean(g_allow);
}

// A small AMF0 writer for crafted messages.
struct Amf {
    std::vector<uint8_t> bytes;
    Amf& str(const std::string& text)
    {
        bytes.push_back(2);
        bytes.push_back(uint8_t(text.size() >> 8));
        bytes.push_back(uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Amf& num(double value)
    {
        bytes.push_back(0);
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(bits >> shift));
        return *this;
    }
    Amf& flag(bool value)
    {
        bytes.push_back(1);
        bytes.push_back(value ? 1 : 0);
        return *this;
    }
};

// One player of the test with its own collector, contexts and objects.
struct Side {
    explicit Side()
        : gc(std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3))
        , player(std::make_unique<test::ScriptTestPlayer>(gc.get()))
        , contexts(std::make_unique<test::TestSecurityContexts>(*player))
        , root(std::make_unique<Gelmo::GCRoot>(gc.get(), objects, sizeof objects))
    {
    }
    ~Side()
    {
        player->m_services.m_localConnections.reset();
        player->m_services.m_localConnections2.reset();
        root.reset();
        contexts.reset();
        player.reset();
        gc.reset();
    }

    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        return atom;
    }
    ScriptAtom number(int value)
    {
        ScriptAtom atom;
        atom.setInt(value, *player);
        return atom;
    }
    void setMember(ScriptObject* object, const char* name, ScriptObject* function)
    {
        ScriptAtom key;
        player->scriptNames().makeName(key, name);
        object->setMember(key, ScriptAtom::fromWord(uintptr_t(function) | ScriptAtom::kObject));
    }
    // A constructed LocalConnection object of `context` with the handlers named.
    ScriptObject* newConnection(SecurityContext* context, std::vector<const char*> handlers = {"f", "onStatus"})
    {
        ScriptObject* const object = ScriptObject::create(*player, 8);
        object->setSecurityContext(context);
        // Held as a script variable would hold it, so no reap frees it.
        Gelmo::RCObject::incrementRefOf(object);
        objects[count++] = object;
        call(object, kConstructor, {}, true);
        for (const char* handler : handlers) {
            for (uintptr_t i = 0; i < std::size(kHandlerNames); ++i) {
                if (std::strcmp(handler, kHandlerNames[i]) == 0)
                    setMember(object, handler, makeNativeFunction(*player, &hear, i));
            }
        }
        return object;
    }
    ScriptAtom call(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments, bool construct = false)
    {
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = int32_t(arguments.size());
        info.m_argv = arguments.data();
        info.m_construct = construct ? 1 : 0;
        info.m_this = ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
        info.m_index = index;
        localConnectionNativeDispatch(&info);
        return info.m_result;
    }
    // The result as "true", "false", "undefined" or the text.
    std::string result(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments = {})
    {
        ScriptAtom value = call(object, index, std::move(arguments));
        if (value.isUndefined())
            return "undefined";
        const OwnedCString text(player->scriptConversions().toString(value));
        value.release();
        return text ? text.get() : "";
    }
    // One frame's local-connection work: the shared manager, then the per-user one.
    void frame()
    {
        for (const bool perUser : {false, true}) {
            if (LocalConnectionManager* const manager = LocalConnectionManager::getManager(*player, perUser, false))
                manager->service();
        }
    }
    int listenerVersion(const char* name, int sandbox = 0, bool perUser = false)
    {
        LocalConnectionManager* const manager = LocalConnectionManager::getManager(*player, perUser, true);
        return manager->getListenerVersionLocked(name, sandbox);
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<test::ScriptTestPlayer> player;
    std::unique_ptr<test::TestSecurityContexts> contexts;
    ScriptObject* objects[32] = {};
    size_t count = 0;
    std::unique_ptr<Gelmo::GCRoot> root;
};

class LocalConnectionNativesTest : public test::ProcessHeapTest {
protected:
    LocalConnectionNativesTest()
    {
        const uint32_t pid = uint32_t(platform::currentProcessId());
        m_name = {int32_t(0x40000000u | ((pid & 0x3FFFFFu) << 8) | 0x40u), "tarmo-lcn-test-" + std::to_string(pid)};
        LcdMailboxSetting setting {m_name, m_name};
        setLcdMailboxSetting(&setting);
        g_heard = &heard;
        g_allow = true;
        receiver = std::make_unique<Side>();
        sender = std::make_unique<Side>();
    }
    ~LocalConnectionNativesTest() override
    {
        sender.reset();
        receiver.reset();
        g_heard = nullptr;
        setLcdMailboxSetting(nullptr);
        const int id = platform::sharedSegmentGet(m_name.key, 0, false, 0);
        if (id != -1)
            platform::sharedSegmentRemove(id);
        platform::NamedSemaphore::unlink(m_name.semaphore);
    }
    // Frames of both players, the sender's first, until `done` or 20 frames.
    void frames(const std::function<bool()>& done = [] { return false; })
    {
        for (int i = 0; i < 20 && !done(); ++i) {
            sender->frame();
            receiver->frame();
        }
    }
    SecurityContext* remote(Side& side, const char* url, int swfVersion = 10)
    {
        return side.contexts->forUrl(url, swfVersion);
    }

    LcdMailboxName m_name;
    std::vector<std::string> heard;
    std::unique_ptr<Side> receiver;
    std::unique_ptr<Side> sender;
};

} // namespace

TEST_F(LocalConnectionNativesTest, NamesAreQualifiedByTheMoviesSuperdomain)
{
    SecurityContext* const movie = remote(*receiver, "http://www.host.example/movie.swf");
    ScriptObject* const plain = receiver->newConnection(movie);
    ScriptObject* const underscore = receiver->newConnection(movie);
    ScriptObject* const other = receiver->newConnection(movie);
    EXPECT_EQ(receiver->result(plain, kConnect, {receiver->text("abc")}), "true");
    EXPECT_EQ(receiver->listenerVersion("host.example:abc"), 3);
    EXPECT_EQ(receiver->listenerVersion("abc"), 0);
    EXPECT_EQ(receiver->result(underscore, kConnect, {receiver->text("_abc")}), "true");
    EXPECT_EQ(receiver->listenerVersion("_abc"), 3);

    struct Row {
        const char* what;
        ScriptObject* object;
        std::vector<ScriptAtom> arguments;
    };
    const Row refused[] = {
        {"a name with ':'", other, {receiver->text("a:b")}},
        {"an empty name", other, {receiver->text("")}},
        {"a name that is no string", other, {receiver->number(5)}},
        {"no name", other, {}},
        {"a name taken", other, {receiver->text("ABC")}},
        {"an object connected already", plain, {receiver->text("xyz")}},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(receiver->result(row.object, kConnect, row.arguments), "false");
    }
    // The domain: the exact host under exact-domain rules (SWF 7 on), the superdomain
    // under the older rules.
    EXPECT_EQ(receiver->result(plain, kDomain), "www.host.example");
    ScriptObject* const older = receiver->newConnection(remote(*receiver, "http://www.host.example/old.swf", 6));
    EXPECT_EQ(receiver->result(older, kDomain), "host.example");

    // Close frees the name; a second close has nothing to remove.
    EXPECT_EQ(receiver->result(plain, kClose), "true");
    EXPECT_EQ(receiver->listenerVersion("host.example:abc"), 0);
    EXPECT_EQ(receiver->result(plain, kClose), "false");
    EXPECT_EQ(receiver->result(other, kConnect, {receiver->text("abc")}), "true");

    // Networking turned off refuses connect and send.
    receiver->player->security().m_networkingMode = 2;
    EXPECT_EQ(receiver->result(plain, kConnect, {receiver->text("def")}), "false");
    EXPECT_EQ(receiver->result(plain, kSend, {receiver->text("_abc"), receiver->text("f")}), "false");
}

TEST_F(LocalConnectionNativesTest, SendRefusesReservedAndMissingNames)
{
    ScriptObject* const object = sender->newConnection(remote(*sender, "http://www.host.example/movie.swf"));
    struct Row {
        const char* what;
        std::vector<ScriptAtom> arguments;
    };
    const Row rows[] = {
        {"onStatus", {sender->text("abc"), sender->text("onStatus")}},
        {"CONNECT", {sender->text("abc"), sender->text("CONNECT")}},
        {"allowinsecuredomain", {sender->text("abc"), sender->text("allowinsecuredomain")}},
        {"an empty method", {sender->text("abc"), sender->text("")}},
        {"an empty connection", {sender->text(""), sender->text("f")}},
        {"a method that is no string", {sender->text("abc"), sender->number(1)}},
        {"one argument", {sender->text("abc")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(sender->result(object, kSend, row.arguments), "false");
    }
    EXPECT_EQ(sender->result(object, kSend, {sender->text("abc"), sender->text("f")}), "true");
    // Calls on objects without the native record, or of another kind, do nothing.
    ScriptObject* const bare = ScriptObject::create(*sender->player, 4);
    Gelmo::RCObject::incrementRefOf(bare);
    sender->objects[sender->count++] = bare;
    EXPECT_EQ(sender->result(bare, kSend, {sender->text("abc"), sender->text("f")}), "undefined");
    EXPECT_EQ(sender->result(object, 7), "false");
}

TEST_F(LocalConnectionNativesTest, ArgumentsGoLastFirstAndArriveInOrder)
{
    // Another host of the superdomain: under exact rules the listener's "allowDomain" lets
    // it in.
    ScriptObject* const listener
        = receiver->newConnection(remote(*receiver, "http://www.host.example/a.swf"), {"f", "allowDomain"});
    ScriptObject* const caller = sender->newConnection(remote(*sender, "http://cdn.host.example/b.swf"));
    ASSERT_EQ(receiver->result(listener, kConnect, {receiver->text("abc")}), "true");
    // The same superdomain qualifies the name alike; a name with ':' goes unchanged.
    EXPECT_EQ(sender->result(caller, kSend, {sender->text("abc"), sender->text("f"), sender->number(1),
                                             sender->number(2), sender->number(3)}),
              "true");
    EXPECT_EQ(sender->result(caller, kSend, {sender->text("host.example:abc"), sender->text("f"), sender->text("x")}),
              "true");
    frames([&] { return heard.size() >= 6; });
    EXPECT_EQ(heard, (std::vector<std::string>{"onStatus level=status", "allowDomain cdn.host.example", "f 1 2 3",
                                               "onStatus level=status", "allowDomain cdn.host.example", "f x"}));

    // The body itself: the header, then the arguments 3, 2, 1.
    const ScriptAtom arguments[] = {sender->number(1), sender->number(2), sender->number(3)};
    const std::vector<uint8_t> body = writeLocalConnectionBody(
        *sender->player, caller->securityContext(), 3, "host.example:abc", "f", arguments, 3);
    LocalConnectionHeader header;
    const size_t used = parseLocalConnectionHeader(*receiver->player, body.data(), body.size(), header);
    ASSERT_GT(used, 0u);
    EXPECT_EQ(header.m_methodName, "f");
    EXPECT_EQ(header.m_senderDomain, "cdn.host.example");
    EXPECT_EQ(header.m_format, 8);
    QKScriptVariableParser reader(body.data() + used, int32_t(body.size() - used), *receiver->player, false);
    std::vector<int32_t> order;
    for (int i = 0; i < 3; ++i) {
        ScriptVariable value;
        reader.readValue(value, false);
        order.push_back(int32_t(receiver->player->scriptConversions().toNumber(value.m_value)));
    }
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(reader.position(), reader.size());
}

TEST_F(LocalConnectionNativesTest, AMessageNoOneTakesGivesOneErrorStatus)
{
    ScriptObject* const caller = sender->newConnection(remote(*sender, "http://www.host.example/b.swf"));
    EXPECT_EQ(sender->result(caller, kSend, {sender->text("_nobody"), sender->text("f")}), "true");
    frames();
    EXPECT_EQ(heard, (std::vector<std::string>{"onStatus level=error"}));
}

TEST_F(LocalConnectionNativesTest, AnObjectsDeathFreesItsName)
{
    SecurityContext* const movie = remote(*receiver, "http://www.host.example/a.swf");
    ScriptObject* const first = receiver->newConnection(movie);
    ASSERT_EQ(receiver->result(first, kConnect, {receiver->text("_gone")}), "true");
    LocalConnectionNativeRecord* const record = localConnectionRecordOf(first);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->m_connected);
    // The object dies: the destructor of its native data takes its entry out at once.
    first->setNativeKind(0, nullptr);
    first->setNativeData(0);
    localConnectionNativeDestructor(reinterpret_cast<uintptr_t>(record));
    EXPECT_EQ(receiver->listenerVersion("_gone"), 0);
    ScriptObject* const second = receiver->newConnection(movie);
    EXPECT_EQ(receiver->result(second, kConnect, {receiver->text("_gone")}), "true");
}

TEST_F(LocalConnectionNativesTest, IsPerUserChoosesTheMailboxUntilFirstUse)
{
    SecurityContext* const movie = remote(*receiver, "http://www.host.example/a.swf");
    ScriptObject* const before = receiver->newConnection(movie);
    EXPECT_EQ(receiver->result(before, kGetIsPerUser), "false");
    receiver->call(before, kSetIsPerUser, {ScriptAtom::fromWord(ScriptAtom::kTrue)});
    EXPECT_EQ(receiver->result(before, kGetIsPerUser), "true");
    ASSERT_EQ(receiver->result(before, kConnect, {receiver->text("_mine")}), "true");
    LocalConnectionManager* const perUser = LocalConnectionManager::getManager(*receiver->player, true, false);
    ASSERT_NE(perUser, nullptr);
    EXPECT_TRUE(perUser->hasConnections());
    LocalConnectionManager* const shared = LocalConnectionManager::getManager(*receiver->player, false, false);
    EXPECT_TRUE(shared == nullptr || !shared->hasConnections());

    ScriptObject* const after = receiver->newConnection(movie);
    ASSERT_EQ(receiver->result(after, kConnect, {receiver->text("_shared")}), "true");
    receiver->call(after, kSetIsPerUser, {ScriptAtom::fromWord(ScriptAtom::kTrue)});
    EXPECT_EQ(receiver->result(after, kGetIsPerUser), "false");
}

TEST_F(LocalConnectionNativesTest, TheTableCallsTheFamilyAsScriptsDo)
{
    installLocalConnectionNatives();
    ScriptObject* const object = receiver->newConnection(remote(*receiver, "http://www.host.example/a.swf"));
    ScriptAtom function;
    receiver->player->newNativeFunction(2200, kConnect, false, function);
    receiver->setMember(object, "connect", function.object());
    function.release();
    receiver->player->stack().push(receiver->text("_table"));
    ScriptAtom name;
    receiver->player->scriptNames().makeName(name, "connect");
    receiver->player->callMethod(object, nullptr, name, 1);
    ScriptAtom result = receiver->player->stack().pop();
    EXPECT_EQ(result.word(), ScriptAtom::kTrue);
    EXPECT_EQ(receiver->listenerVersion("_table"), 3);
}

TEST_F(LocalConnectionNativesTest, TheHeaderParseReadsEveryFormat)
{
    Script2Host& player = *receiver->player;
    struct Row {
        const char* what;
        std::vector<uint8_t> body;
        size_t used; // 0: malformed
        int format;
        int sandbox;
        std::string method;
    };
    const std::vector<uint8_t> six = Amf().str("_rx").str("host.example").str("f").bytes;
    const std::vector<uint8_t> seven = Amf().str("_rx").str("a.example").flag(true).flag(false).str("g").bytes;
    const std::vector<uint8_t> eight = Amf().str("_rx").str("a.example").flag(true).flag(true).num(2).num(10).str("h").bytes;
    const std::vector<uint8_t> withFile
        = Amf().str("_rx").str("localhost").flag(true).flag(false).num(1).num(9).str("/tmp/m.swf").str("i").bytes;
    const std::vector<uint8_t> nine = Amf().str("_rx").str("a.example").flag(false).flag(true).num(0).num(11).num(0).str("j").bytes;
    const std::vector<uint8_t> application = Amf().str("_rx").str("app#demo").flag(true).flag(true).num(0).num(11).str("k").bytes;
    const Row rows[] = {
        {"format 6", six, six.size(), 6, 1, "f"},
        {"format 7", seven, seven.size(), 7, 1, "g"},
        {"format 8", eight, eight.size(), 8, 2, "h"},
        {"format 8 with a file path", withFile, withFile.size(), 8, 1, "i"},
        {"format 9", nine, nine.size(), 9, 0, "j"},
        {"an application sender", application, application.size(), 8, 5, "k"},
        {"a number for the target", Amf().num(1).str("a").str("f").bytes, 0, 0, 1, ""},
        {"one flag only", Amf().str("_rx").str("a").flag(true).str("f").bytes, 0, 0, 1, ""},
        {"a string for the SWF version", Amf().str("_rx").str("a").flag(true).flag(true).num(0).str("10").str("f").bytes, 0, 8, 0, ""},
        {"no file path", Amf().str("_rx").str("a").flag(true).flag(true).num(1).num(9).num(0).num(0).bytes, 0, 8, 1, ""},
        {"a truncated method", std::vector<uint8_t>(six.begin(), six.end() - 1), 0, 6, 1, ""},
        {"nothing after the domain", Amf().str("_rx").str("a").bytes, 0, 0, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LocalConnectionHeader header;
        EXPECT_EQ(parseLocalConnectionHeader(player, row.body.data(), row.body.size(), header), row.used);
        if (row.used == 0)
            continue;
        EXPECT_EQ(header.m_format, row.format);
        EXPECT_EQ(header.m_sandboxType, row.sandbox);
        EXPECT_EQ(header.m_methodName, row.method);
    }
    LocalConnectionHeader header;
    ASSERT_GT(parseLocalConnectionHeader(player, withFile.data(), withFile.size(), header), 0u);
    EXPECT_EQ(header.m_filePath, "/tmp/m.swf");
    EXPECT_EQ(header.m_swfVersion, 9);
    EXPECT_TRUE(header.m_exact);
    EXPECT_FALSE(header.m_https);
}

TEST_F(LocalConnectionNativesTest, ALocalWithFileSenderWritesItsFilePath)
{
    SecurityContext* const local = sender->contexts->make(kSandboxLocalWithFile, 10, "movies");
    const std::vector<uint8_t> body = writeLocalConnectionBody(*sender->player, local, 3, "_rx", "f", nullptr, 0);
    LocalConnectionHeader header;
    ASSERT_GT(parseLocalConnectionHeader(*receiver->player, body.data(), body.size(), header), 0u);
    EXPECT_EQ(header.m_senderDomain, "localhost");
    EXPECT_EQ(header.m_sandboxType, 1);
    EXPECT_EQ(header.m_filePath, "/movies/movie.swf");
    EXPECT_EQ(header.m_swfVersion, 10);
    // The listener's version decides what goes: 1 only the domain, 4 one more number.
    struct Row {
        int version;
        int format;
    };
    for (const Row row : {Row{1, 6}, Row{2, 7}, Row{3, 8}, Row{4, 9}}) {
        SCOPED_TRACE(row.version);
        const std::vector<uint8_t> made = writeLocalConnectionBody(*sender->player, local, row.version, "_rx", "f", nullptr, 0);
        LocalConnectionHeader read;
        EXPECT_EQ(parseLocalConnectionHeader(*receiver->player, made.data(), made.size(), read), made.size());
        EXPECT_EQ(read.m_format, row.format);
    }
}

TEST_F(LocalConnectionNativesTest, TheAllowRulesDecideEachCall)
{
    struct Row {
        const char* what;
        const char* receiverUrl; // null: a local-with-file movie
        int receiverVersion;
        bool handler;
        bool answer;
        std::vector<uint8_t> body;
        bool allowed;
        std::string asked; // the handler call heard, or empty
        bool failure;
    };
    const auto eightFrom = [](const char* domain, bool exact, bool https, int sandbox) {
        Amf amf;
        amf.str("_rx").str(domain).flag(exact).flag(https).num(sandbox).num(10);
        if (sandbox == 1)
            amf.str("/movies/movie.swf");
        return amf.str("f").bytes;
    };
    const std::vector<uint8_t> oldRemote = Amf().str("_rx").str("www.host.example").flag(false).flag(false).num(0).num(6).str("f").bytes;
    const Row rows[] = {
        {"same superdomain, no handler", "http://cdn.host.example/a.swf", 6, false, false, oldRemote, true, "", false},
        {"other superdomain, no handler", "http://www.else.example/a.swf", 6, false, false, oldRemote, false, "", false},
        {"superdomain rules ask with the reduced domain", "http://www.else.example/a.swf", 6, true, true, oldRemote, true,
         "allowDomain host.example", false},
        {"a handler that refuses", "http://cdn.host.example/a.swf", 6, true, false, oldRemote, false,
         "allowDomain host.example", false},
        {"exact rules, same host", "http://www.host.example/a.swf", 10, false, false, eightFrom("www.host.example", true, false, 0),
         true, "", false},
        {"exact rules, other host", "http://cdn.host.example/a.swf", 10, false, false, eightFrom("www.host.example", true, false, 0),
         false, "", false},
        {"an https receiver asks allowInsecureDomain of a plain sender", "https://www.host.example/a.swf", 10, true, true,
         eightFrom("www.host.example", true, false, 0), true, "allowInsecureDomain www.host.example", false},
        {"an https receiver refuses a plain sender without a handler", "https://www.host.example/a.swf", 10, false, false,
         eightFrom("www.host.example", true, false, 0), false, "", false},
        {"an https sender is asked with allowDomain", "https://www.host.example/a.swf", 10, true, true,
         eightFrom("www.host.example", true, true, 0), true, "allowDomain www.host.example", false},
        {"localhost in format 6", "http://www.host.example/a.swf", 10, false, false,
         Amf().str("_rx").str("localhost").str("f").bytes, true, "", false},
        {"exact rules refuse format 6 from elsewhere", "http://www.host.example/a.swf", 10, false, false,
         Amf().str("_rx").str("www.host.example").str("f").bytes, false, "", false},
        {"a local-trusted sender", "http://www.host.example/a.swf", 10, false, false,
         eightFrom("localhost", true, false, 3), true, "", false},
        {"remote to local-with-file, no handler", nullptr, 10, false, false, eightFrom("www.host.example", true, false, 0),
         false, "", false},
        {"remote to local-with-file, a handler allows", nullptr, 10, true, true, eightFrom("www.host.example", true, false, 0),
         false, "allowDomain www.host.example", true},
        {"local-with-file to remote, a handler allows", "http://www.host.example/a.swf", 10, true, true,
         eightFrom("localhost", true, false, 1), false, "allowDomain localhost", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        heard.clear();
        g_allow = row.answer;
        SecurityContext* const context = row.receiverUrl
                                             ? remote(*receiver, row.receiverUrl, row.receiverVersion)
                                             : receiver->contexts->make(kSandboxLocalWithFile, row.receiverVersion, "movies");
        std::vector<const char*> handlers = {"f"};
        if (row.handler) {
            handlers.push_back("allowDomain");
            handlers.push_back("allowInsecureDomain");
        }
        ScriptObject* const object = receiver->newConnection(context, handlers);
        ASSERT_EQ(receiver->result(object, kConnect, {receiver->text("_rx")}), "true");
        LocalConnectionNevik* const connection = localConnectionRecordOf(object)->m_connection;
        ASSERT_NE(connection, nullptr);
        LocalConnectionHeader header;
        ASSERT_GT(parseLocalConnectionHeader(*receiver->player, row.body.data(), row.body.size(), header), 0u);
        LocalFileFailure failure;
        EXPECT_EQ(isLocalConnectionCallAllowed(*connection, header, failure, context), row.allowed);
        EXPECT_EQ(heard, row.asked.empty() ? std::vector<std::string>() : std::vector<std::string>{row.asked});
        EXPECT_EQ(failure.m_pending, row.failure);
        if (row.failure && !row.receiverUrl) {
            EXPECT_EQ(failure.m_remoteName, "www.host.example");
            EXPECT_EQ(failure.m_receiverIsLocal, 1);
        } else if (row.failure) {
            EXPECT_EQ(failure.m_localLocation, "/movies/movie.swf");
            EXPECT_EQ(failure.m_remoteName, "www.host.example");
            EXPECT_EQ(failure.m_receiverIsLocal, 0);
        }
        receiver->call(object, kClose, {});
    }
}

// The second process's part: a player that listens on "_rx" and leaves once its method
// has been called with the arguments. Run only when the test below starts this binary
// again.
TEST_F(LocalConnectionNativesTest, ChildListensOnRx)
{
    if (platform::environmentVariable(kRoleVariable).value_or("") != "child")
        GTEST_SKIP() << "run by the two-process test";
    const LcdMailboxName name {int32_t(std::stol(*platform::environmentVariable(kKeyVariable))),
                               *platform::environmentVariable(kSemaphoreVariable)};
    LcdMailboxSetting setting {name, name};
    setLcdMailboxSetting(&setting);
    ScriptObject* const listener = receiver->newConnection(remote(*receiver, "http://www.host.example/a.swf"));
    ASSERT_EQ(receiver->result(listener, kConnect, {receiver->text("_rx")}), "true");
    for (int i = 0; i < 1000 && heard.empty(); ++i) {
        receiver->frame();
        Gelmo::threadSleep(10);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"f hello 42"}));
    receiver->call(listener, kClose, {});
}

TEST_F(LocalConnectionNativesTest, ASecondProcessIsCalled)
{
    if (platform::environmentVariable(kRoleVariable).value_or("") == "child")
        GTEST_SKIP() << "this is the child";
    platform::setEnvironmentVariable(kRoleVariable, "child");
    platform::setEnvironmentVariable(kKeyVariable, std::to_string(m_name.key).c_str());
    platform::setEnvironmentVariable(kSemaphoreVariable, m_name.semaphore.c_str());
    const std::string self = platform::executablePath();
    const char* const arguments[] = {self.c_str(), "--gtest_filter=LocalConnectionNativesTest.ChildListensOnRx"};
    const int descriptors[3] = {0, 1, 2};
    int error = 0;
    const platform::ProcessId child = platform::spawnProcess(self.c_str(), arguments, 2, descriptors, nullptr, error);
    platform::setEnvironmentVariable(kRoleVariable, "");
    ASSERT_NE(child, -1) << error;

    ScriptObject* const caller = sender->newConnection(remote(*sender, "http://www.host.example/b.swf"));
    bool listening = false;
    for (int i = 0; i < 1000 && !(listening = sender->listenerVersion("_rx") == 3); ++i)
        Gelmo::threadSleep(10);
    EXPECT_TRUE(listening);
    EXPECT_EQ(sender->result(caller, kSend, {sender->text("_rx"), sender->text("f"), sender->text("hello"),
                                             sender->number(42)}),
              "true");
    for (int i = 0; i < 1000 && heard.empty(); ++i) {
        sender->frame();
        Gelmo::threadSleep(10);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"onStatus level=status"}));

    platform::ProcessEnd end;
    ASSERT_TRUE(platform::reapProcess(child, end));
    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(end.code, 0);
}
