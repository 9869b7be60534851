// SharedObject as a remote movie's script sees it, over the real storage in a home of the
// test's own: getLocal's identity and refusals, the instance's checked members, the
// stored body read back by a new object (AMF3 and AMF0), the peer's numbered methods,
// a server's synchronisation messages turned into "sync" events, and the script-variable
// bridges for a SharedObject target (its encoding chooses AMF0 or AMF3, and its change
// events), and an unheld object and its peer finalised in either order.
#include "testsupport/PlayerApiTest.h"

#include "testsupport/CollectorFixture.h"
#include "testsupport/FinalisationOrder.h"

#include "api/events/ScriptValueBridge.h"
#include "api/media/MicrophoneObject.h"
#include "api/net/NetBridge.h"
#include "api/net/SharedObjectObject.h"

#include "avm1/builtins/DateNatives.h"
#include "net/amf/QKDataParser.h"
#include "net/amf/ScriptVariableBridges.h"
#include "player/core/CString.h"
#include "player/host/PlayerFactories.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"
#include "storage/sharedobjects/RemoteConnection.h"
#include "storage/sharedobjects/SharedObject.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/DateObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class SharedObjectTest : public PlayerApiTest {
protected:
    SharedObjectTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarmo-as3so-XXXXXX").string();
        m_home = ::mkdtemp(pattern.data());
        const char* const home = std::getenv("HOME");
        m_savedHome = home ? home : "";
        ::setenv("HOME", m_home.c_str(), 1);
        const vello::PlayerFactories standard = vello::PlayerFactories::standard();
        player.services().m_fileManager.make(standard.fileManager, player);
        player.services().m_fileManager2.make(standard.fileManager, player);
        player.services().m_sharedObjects.make({&vello::makeSharedObjectRegistry, &vello::destroySharedObjectRegistry},
                                               player);
        player.services().m_sharedObjects.get()->setSeedSource([](std::span<uint8_t> bytes) {
            for (uint8_t& byte : bytes)
                byte = 1;
        });
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
    }
    ~SharedObjectTest() override
    {
        player.services().m_sharedObjects.reset();
        player.security().setCurrentContext(nullptr);
        ::setenv("HOME", m_savedHome.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    SharedObjectClass* sharedObjectClass()
    {
        return static_cast<SharedObjectClass*>(toplevel->getPlayerClass(pg::cid::SharedObject));
    }
    // getLocal as the movie calls it; null when it threw (the error number in `error`).
    SharedObjectObject* getLocal(const char* name, int32_t* error = nullptr)
    {
        SharedObjectObject* made = nullptr;
        const int32_t id = errorIdOf(asMovie([&] { made = sharedObjectClass()->getLocal(str(name), nullptr, false); }));
        if (error)
            *error = id;
        return made;
    }
    template <class Body>
    int32_t errorOf(Body&& body)
    {
        return errorIdOf(asMovie(std::forward<Body>(body)));
    }
    Atom member(ScriptObject* object, const char* name) { return toplevel->getPublicProperty(object->atom(), str(name)); }
    void setMember(ScriptObject* object, const char* name, Atom value) { toplevel->setPublicProperty(object, str(name), value); }
    std::string text(Atom value)
    {
        const Utf8StringHolder held(core.atomToString(value));
        return held.c_str() ? held.c_str() : "";
    }
    // Lets every core object go, as a player's teardown does (each writes its data).
    void tearDownObjects() { player.services().m_sharedObjects.get()->destroyAll(); }

    // An object that only its data hold (a cycle, which only a collection reclaims), a
    // stored value in the data, and the order the collection is to finalise the
    // object and its peer in; nothing of the two stays on the stack.
    struct Unheld {
        std::unique_ptr<FinaliseFirst> order;
        Gelmo::GCWeakRef* object = nullptr;
        Gelmo::GCWeakRef* peer = nullptr;
    };
    __attribute__((noinline)) Unheld unheldObject(const char* name, bool peerFirst)
    {
        SharedObjectObject* const object = getLocal(name);
        if (!object || !object->peer())
            return {};
        vello::ScriptObject* const peer = object->peer();
        setMember(object->data(), "count", makeIntAtom(7));
        setMember(object->data(), "owner", object->atom());
        Unheld made;
        made.order = peerFirst ? std::make_unique<FinaliseFirst>(gc(), peer, object)
                               : std::make_unique<FinaliseFirst>(gc(), object, peer);
        made.object = gc()->weakRefFor(object);
        made.peer = gc()->weakRefFor(peer);
        return made;
    }

    std::string m_home;
    std::string m_savedHome;
};

TEST_F(SharedObjectTest, GetLocalIdentityAndRefusals)
{
    SharedObjectObject* const first = getLocal("scores");
    ASSERT_TRUE(first);
    EXPECT_EQ(getLocal("scores"), first);
    EXPECT_NE(getLocal("other"), first);
    int32_t error = 0;
    EXPECT_EQ(getLocal("bad~name", &error), nullptr);
    EXPECT_EQ(error, 2134);
    player.security().m_networkingMode = 2;
    EXPECT_EQ(getLocal("fresh", &error), nullptr);
    EXPECT_EQ(error, 2146);
    player.security().m_networkingMode = 0;
    EXPECT_EQ(errorOf([&] { sharedObjectClass()->getLocal(nullptr, nullptr, false); }), 2007);
    EXPECT_EQ(errorOf([&] { toplevel->constructObject(sharedObjectClass(), ""); }), 2012);
}

TEST_F(SharedObjectTest, CheckedMembers)
{
    SharedObjectObject* const object = getLocal("members");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->get_objectEncoding(), 3u);
    EXPECT_EQ(errorOf([&] { object->set_objectEncoding(1); }), 2008);
    EXPECT_EQ(errorOf([&] { object->set_objectEncoding(0); }), 0);
    EXPECT_EQ(object->get_objectEncoding(), 0u);
    EXPECT_EQ(errorOf([&] { object->set_client(nullObjectAtom); }), 2004);
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    object->set_client(client->atom());
    EXPECT_EQ(object->get_client(), client->atom());
    object->set_client(object->atom());
    EXPECT_EQ(object->get_client(), object->atom());
    EXPECT_EQ(errorOf([&] { object->setDirty(nullptr); }), 2007);
}

TEST_F(SharedObjectTest, StoredDataReadBackByANewObject)
{
    for (const uint32_t encoding : {3u, 0u}) {
        SCOPED_TRACE(encoding);
        const std::string name = "round" + std::to_string(encoding);
        SharedObjectObject* const object = getLocal(name.c_str());
        ASSERT_TRUE(object);
        object->set_objectEncoding(encoding);
        ScriptObject* const data = object->data();
        setMember(data, "count", makeIntAtom(5));
        setMember(data, "title", stringAtom(core.newStringUTF8("caf\xC3\xA9")));
        ScriptObject* const nested = toplevel->objectClass()->createInstance();
        setMember(nested, "x", doubleToAtom(gc(), 1.5));
        setMember(data, "nested", nested->atom());
        setMember(data, "skipped", function("skipped")->atom());
        Atom flushed = undefinedAtom;
        ASSERT_EQ(errorOf([&] { flushed = object->invoke(vello::sharedobjectop::kFlush, nullptr, 0); }), 0);
        EXPECT_EQ(flushed, trueAtom);
        Atom size = undefinedAtom;
        ASSERT_EQ(errorOf([&] { size = object->invoke(vello::sharedobjectop::kGetSize, nullptr, 0); }), 0);
        EXPECT_GT(AvmCore::toInt32(size), 20);

        tearDownObjects();
        SharedObjectObject* const again = getLocal(name.c_str());
        ASSERT_TRUE(again);
        ASSERT_NE(again, object);
        ScriptObject* const read = again->data();
        EXPECT_EQ(AvmCore::toInt32(member(read, "count")), 5);
        EXPECT_EQ(text(member(read, "title")), "caf\xC3\xA9");
        const Atom readNested = member(read, "nested");
        ASSERT_TRUE(isObject(readNested));
        EXPECT_EQ(atomNumber(member(atomPtr<ScriptObject>(readNested), "x")), 1.5);
        EXPECT_TRUE(isUndefined(member(read, "skipped")));

        // Clear deletes the file: a new object finds nothing.
        ASSERT_EQ(errorOf([&] { again->invoke(vello::sharedobjectop::kClear, nullptr, 0); }), 0);
        tearDownObjects();
        SharedObjectObject* const cleared = getLocal(name.c_str());
        ASSERT_TRUE(cleared);
        EXPECT_TRUE(isUndefined(member(cleared->data(), "count")));
    }
}

// An object whose encoding is AMF0 reads a file written as AMF3, and writes it back as
// AMF0 (the body word after the header and the name).
TEST_F(SharedObjectTest, Amf0ObjectReadsAnAmf3File)
{
    SharedObjectObject* const written = getLocal("mixed");
    ASSERT_TRUE(written);
    setMember(written->data(), "n", makeIntAtom(42));
    ASSERT_EQ(errorOf([&] { written->invoke(vello::sharedobjectop::kFlush, nullptr, 0); }), 0);
    tearDownObjects();
    sharedObjectClass()->set_defaultObjectEncoding(0);
    SharedObjectObject* const read = getLocal("mixed");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->get_objectEncoding(), 0u);
    EXPECT_EQ(AvmCore::toInt32(member(read->data(), "n")), 42);
    read->setDirty(str("n"));
    ASSERT_EQ(errorOf([&] { read->invoke(vello::sharedobjectop::kFlush, nullptr, 0); }), 0);
    const std::string path = read->coreObject()->m_currentPath;
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t word = 18 + std::string("mixed").size();
    ASSERT_GE(bytes.size(), word + 4);
    EXPECT_EQ(std::string(bytes.data() + word, 4), std::string(4, '\0'));
}

TEST_F(SharedObjectTest, InvokeWithoutPeerAnswersUndefined)
{
    SharedObjectObject* const object = getLocal("peerless");
    ASSERT_TRUE(object);
    vello::ScriptObject* const peer = object->peer();
    object->setPeer(nullptr);
    EXPECT_TRUE(isUndefined(object->invoke(vello::sharedobjectop::kGetSize, nullptr, 0)));
    EXPECT_EQ(errorOf([&] { object->get_objectEncoding(); }), 2159);
    object->setPeer(peer);
}

// The peer's methods as a stub answers them: each call's operation and arguments (as
// text) are recorded, and the answer given is returned.
struct PeerStub {
    vello::ScriptAtom answer;
    std::vector<std::string> calls;
};
PeerStub* g_stub = nullptr;

void stubOperation(vello::NativeCallInfo* call)
{
    std::string line = std::to_string(call->m_index);
    for (int32_t i = 0; i < call->m_argc; ++i) {
        const vello::ScriptAtom value = call->m_argv[i].unboxed();
        if (value.tag() == vello::ScriptAtom::kInteger) {
            line += " " + std::to_string(value.intValue());
            continue;
        }
        char* const text = value.toCString();
        line += std::string(" ") + (text ? text : "?");
        vello::freeCString(text);
    }
    g_stub->calls.push_back(line);
    call->m_result.copy(g_stub->answer);
}

TEST_F(SharedObjectTest, CompiledMembersReadThePeersAnswers)
{
    SharedObjectObject* const object = getLocal("compiled");
    ASSERT_TRUE(object);
    PeerStub stub;
    g_stub = &stub;
    vello::NativeDispatchTable::install(2106, &stubOperation);
    const auto answer = [&](const vello::ScriptAtom& value) { stub.answer.copy(value); };
    vello::ScriptAtom value;
    struct FlushCase {
        const char* name;
        std::function<void(vello::ScriptAtom&)> make;
        const char* result;
        int32_t error;
    };
    const FlushCase flushes[] = {
        {"true", [](vello::ScriptAtom& v) { v.setBoolean(true); }, "flushed", 0},
        {"pending", [&](vello::ScriptAtom& v) { v.setCString(player, "pending", 10); }, "pending", 0},
        {"false", [](vello::ScriptAtom& v) { v.setBoolean(false); }, nullptr, 2130},
        {"undefined", [](vello::ScriptAtom& v) { v.setUndefined(); }, nullptr, 2130},
    };
    for (const FlushCase& c : flushes) {
        SCOPED_TRACE(c.name);
        vello::ScriptAtom made;
        c.make(made);
        answer(made);
        made.release();
        Atom result = undefinedAtom;
        EXPECT_EQ(errorOf([&] { result = callMethod(pg::mid::SharedObject_flush, object, {makeIntAtom(0)}); }), c.error);
        if (c.result) {
            EXPECT_EQ(text(result), c.result);
        }
    }
    value.setBoolean(false);
    answer(value);
    EXPECT_EQ(errorOf([&] { callMethod(pg::mid::SharedObject_connect, object, {nullObjectAtom}); }), 2139);
    value.setBoolean(true);
    answer(value);
    EXPECT_EQ(errorOf([&] { callMethod(pg::mid::SharedObject_connect, object, {nullObjectAtom}); }), 0);
    stub.calls.clear();
    EXPECT_EQ(errorOf([&] {
                  callMethod(pg::mid::SharedObject_send, object, {stringAtom(str("first")), makeIntAtom(2)});
              }),
              0);
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"1 first 2"}));

    // An unchanged value (5 over "5") marks nothing; a changed one is stored and marked.
    setMember(object->data(), "v", stringAtom(str("5")));
    EXPECT_EQ(errorOf([&] { callMethod(pg::mid::SharedObject_setProperty, object, {stringAtom(str("v")), makeIntAtom(5)}); }), 0);
    EXPECT_EQ(object->propertyFlags("v"), 0);
    EXPECT_EQ(text(member(object->data(), "v")), "5");
    EXPECT_EQ(errorOf([&] { callMethod(pg::mid::SharedObject_setProperty, object, {stringAtom(str("v")), makeIntAtom(6)}); }), 0);
    EXPECT_EQ(object->propertyFlags("v"), 1);
    EXPECT_EQ(AvmCore::toInt32(member(object->data(), "v")), 6);

    vello::installSharedObjectEntries();
    stub.answer.release();
    g_stub = nullptr;
}

// One event of a server message: type, 32-bit length, body.
void putEvent(vello::QKDataParser& out, uint8_t type, const std::vector<uint8_t>& body)
{
    out.putByte(type);
    out.putDWord(uint32_t(body.size()));
    out.putBytes(body.data(), int32_t(body.size()));
}

std::vector<uint8_t> shortName(const std::string& name)
{
    vello::QKDataParser out;
    out.putString(name.c_str(), vello::QKDataParser::kShortString);
    return std::vector<uint8_t>(out.buffer(), out.buffer() + out.position());
}

// A change event's body: the name, then an AMF0 number.
std::vector<uint8_t> changeBody(const std::string& name, double value)
{
    std::vector<uint8_t> body = shortName(name);
    vello::QKDataParser number;
    number.putByte(0);
    number.putQWord(std::bit_cast<uint64_t>(value));
    body.insert(body.end(), number.buffer(), number.buffer() + number.position());
    return body;
}

TEST_F(SharedObjectTest, SyncMessagesBecomeSyncEvents)
{
    SharedObjectObject* const object = getLocal("synced");
    ASSERT_TRUE(object);
    auto* const core3 = dynamic_cast<AS3SharedObject*>(object->coreObject());
    ASSERT_TRUE(core3);
    std::vector<std::vector<std::string>> events;
    RecordingFunction* const listener = function("sync");
    recordings.recordings[listener].action = [&](Atom event) {
        std::vector<std::string> entries;
        auto* const list = atomPtr<ScriptObject>(member(atomPtr<ScriptObject>(event), "changeList"));
        for (uint32_t i = 0; i < static_cast<ArrayObject*>(list)->getLength(); ++i) {
            auto* const item = atomPtr<ScriptObject>(list->getUintProperty(i));
            std::string line = text(member(item, "code"));
            if (!isUndefined(member(item, "name")))
                line += " " + text(member(item, "name"));
            if (!isUndefined(member(item, "oldValue")))
                line += " old " + text(member(item, "oldValue"));
            entries.push_back(line);
        }
        events.push_back(entries);
    };
    ASSERT_TRUE(add(object, "sync", listener, false, 0, false));
    const auto deliver = [&](vello::QKDataParser& message) {
        vello::QKDataParser in(message.buffer(), message.position());
        ASSERT_EQ(errorOf([&] { core3->dispatchSync(in, message.position(), 16); }), 0);
        EXPECT_LE(in.position(), message.position());
    };

    // Before the use success every event is skipped; the use success alone forces an
    // empty sync.
    core3->m_awaitingFirstSync = true;
    {
        vello::QKDataParser message;
        putEvent(message, 4, changeBody("early", 1));
        putEvent(message, 11, {});
        deliver(message);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].empty());
    EXPECT_TRUE(isUndefined(member(object->data(), "early")));

    // A change of a property with local changes is a "reject" with the local value.
    setMember(object->data(), "mine", makeIntAtom(7));
    object->setDirty(str("mine"));
    setMember(object->data(), "acked", nullObjectAtom);
    object->setPropertyFlags("acked", 2);
    setMember(object->data(), "again", makeIntAtom(1));
    object->setPropertyFlags("again", 3);
    {
        vello::QKDataParser message;
        putEvent(message, 4, changeBody("mine", 9));
        putEvent(message, 4, changeBody("theirs", 2));
        std::vector<uint8_t> names = shortName("acked");
        for (const uint8_t byte : shortName("again"))
            names.push_back(byte);
        putEvent(message, 5, names);
        deliver(message);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (std::vector<std::string>{"reject mine old 7", "change theirs", "success acked"}));
    EXPECT_EQ(AvmCore::toInt32(member(object->data(), "mine")), 9);
    EXPECT_FALSE(object->data()->hasAtomProperty(stringAtom(core.internStringLatin1("acked"))));
    EXPECT_EQ(object->propertyFlags("again"), 1);

    // A change cut short reads nothing past the message's end.
    {
        vello::QKDataParser message;
        std::vector<uint8_t> body = changeBody("cut", 3);
        body.resize(body.size() - 4);
        message.putByte(4);
        message.putDWord(40);
        message.putBytes(body.data(), int32_t(body.size()));
        deliver(message);
    }
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(isUndefined(member(object->data(), "cut")));
}

TEST_F(SharedObjectTest, BridgesForASharedObjectFollowItsEncoding)
{
    SharedObjectObject* const object = getLocal("bridged");
    ASSERT_TRUE(object);
    const auto hexOf = [](const vello::QKDataParser& parser) {
        std::string out;
        char byte[4];
        for (int32_t k = 0; k < parser.position(); ++k) {
            std::snprintf(byte, sizeof byte, k ? " %02X" : "%02X", parser.buffer()[k]);
            out += byte;
        }
        return out;
    };
    ScriptObject* const value = toplevel->objectClass()->createInstance();
    setMember(value, "a", makeIntAtom(1));
    std::string bytes;
    const auto writeHeld = [&](uint32_t encoding) {
        object->setObjectEncodingField(encoding);
        EXPECT_EQ(errorOf([&] {
                      ScriptVariableParserPtr writer(player, object, false);
                      vello::ScriptAtom holder;
                      holder.setObject(newAs3ValueHolder(player, value->atom()));
                      vello::ScriptVariable property(holder);
                      writer->writeValue(property, true);
                      bytes = hexOf(*writer);
                  }),
                  0);
        return bytes;
    };
    EXPECT_EQ(writeHeld(3), "11 0A 0B 01 03 61 04 01 01");
    EXPECT_EQ(writeHeld(0), "03 00 01 61 00 3F F0 00 00 00 00 00 00 00 00 09");

    // 17 then a value: AMF3 for encoding 3, AMF0 for encoding 0.
    const uint8_t message[] = {0x11, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    const auto readHeld = [&](uint32_t encoding) {
        object->setObjectEncodingField(encoding);
        Atom read = nullObjectAtom;
        EXPECT_EQ(errorOf([&] {
                      ScriptVariableParserPtr reader(object, message, 2, player, false);
                      vello::ScriptVariable property;
                      reader->readValue(property, true);
                      read = heldAs3Value(property.m_value.object());
                  }),
                  0);
        return read;
    };
    EXPECT_EQ(readHeld(3), undefinedAtom);
    object->setObjectEncodingField(0);
    Atom one = undefinedAtom;
    EXPECT_EQ(errorOf([&] {
                  ScriptVariableParserPtr reader(object, message, int32_t(sizeof message), player, false);
                  vello::ScriptVariable property;
                  reader->readValue(property, true);
                  one = heldAs3Value(property.m_value.object());
              }),
              0);
    EXPECT_EQ(AvmCore::toNumber(one), 1.0);

    // The change writer: a property set to 5, then to null.
    vello::SharedObject* const shared = object->coreObject();
    ASSERT_TRUE(shared);
    const auto changes = [&](uint32_t encoding) {
        object->setObjectEncodingField(encoding);
        EXPECT_EQ(errorOf([&] {
                      ScriptVariableParserPtr writer(player, object, false);
                      writer->writeChangedSlots(*shared, false);
                      bytes = hexOf(*writer);
                  }),
                  0);
        return bytes;
    };
    setMember(object->data(), "a", makeIntAtom(5));
    object->setDirty(str("a"));
    EXPECT_EQ(changes(3), "03 00 00 00 06 00 01 61 11 04 05");
    EXPECT_EQ(object->propertyFlags("a"), 2);
    EXPECT_EQ(changes(3), "") << "sent already";
    setMember(object->data(), "a", nullObjectAtom);
    object->setDirty(str("a"));
    EXPECT_EQ(changes(0), "0A 00 00 00 03 00 01 61");
}

// The collector finalises an object nothing holds and its peer in either order, and
// neither destructor reads the other: the core object, written and deleted before them,
// has told the object that it went. The data written before stay readable.
TEST_F(SharedObjectTest, AnUnheldObjectAndItsPeerAreFinalisedInEitherOrder)
{
    for (const bool peerFirst : {true, false}) {
        const std::string name = peerFirst ? "peer-first" : "object-first";
        SCOPED_TRACE(name);
        Unheld unheld = unheldObject(name.c_str(), peerFirst);
        ASSERT_TRUE(unheld.order);
        collectWithScrubbedStack(gc());
        EXPECT_EQ(unheld.object->get(), nullptr) << "the object was collected";
        EXPECT_EQ(unheld.peer->get(), nullptr) << "the peer was collected";
        EXPECT_TRUE(unheld.order->firstGone());
        unheld.order.reset();

        SharedObjectObject* const again = getLocal(name.c_str());
        ASSERT_TRUE(again);
        EXPECT_EQ(AvmCore::toInt32(member(again->data(), "count")), 7);
    }
}

// The value bridge through the shared object's own conversion: its flag picks copying
// (a table of converted objects) or wrapping, and values come back through a table.
TEST_F(SharedObjectTest, ValuesCrossTheBridgeInBothModes)
{
    SharedObjectObject* const bridge = getLocal("bridge");
    ASSERT_TRUE(bridge);
    const auto toScript = [&](Atom value, bool copy) {
        bridge->setBridgeFlag(copy);
        vello::ScriptAtom out;
        bridge->toScriptAtom(&out, value);
        return out;
    };
    const auto back = [&](const vello::ScriptAtom& value) { return convertScriptAtomToAtom(toplevel, value); };
    const auto memberOf = [&](const vello::ScriptAtom& object, const char* name) {
        vello::ScriptProperty* const found = object.object()->findMemberByName(name);
        return found ? found->m_value.unboxed() : vello::ScriptAtom();
    };

    // Scalars and the values that cannot cross.
    EXPECT_EQ(toScript(trueAtom, false).word(), uintptr_t(50));
    EXPECT_EQ(toScript(falseAtom, true).word(), uintptr_t(18));
    EXPECT_TRUE(toScript(Atom(uintptr_t(core.newNamespace(str("urn:x"), NamespaceKind::Public, 0)) | kNamespaceType), false).isUndefined());
    EXPECT_TRUE(toScript(nullObjectAtom, false).isNull());

    // A newer object that contains itself is copied once: its member is the copy itself.
    ScriptObject* const cyclic = toplevel->objectClass()->createInstance();
    setMember(cyclic, "self", cyclic->atom());
    setMember(cyclic, "n", makeIntAtom(3));
    const vello::ScriptAtom copied = toScript(cyclic->atom(), true);
    ASSERT_EQ(copied.tag(), vello::ScriptAtom::kObject);
    EXPECT_EQ(memberOf(copied, "self").object(), copied.object());
    EXPECT_EQ(memberOf(copied, "n").intValue(), 3);
    // ... and coming back, the copy of the copy contains itself too.
    const Atom returned = back(copied);
    ASSERT_TRUE(isObject(returned));
    EXPECT_EQ(member(atomPtr<ScriptObject>(returned), "self"), returned);

    // An Array is copied as a plain object with members "0", "1".
    ArrayObject* const array = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(0);
    array->setUintProperty(0, makeIntAtom(10));
    array->setUintProperty(1, stringAtom(str("b")));
    const vello::ScriptAtom asObject = toScript(array->atom(), true);
    ASSERT_EQ(asObject.tag(), vello::ScriptAtom::kObject);
    EXPECT_EQ(asObject.object()->type(), vello::ScriptObject::kTypePlain);
    EXPECT_EQ(memberOf(asObject, "0").intValue(), 10);
    EXPECT_EQ(memberOf(asObject, "1").tag(), vello::ScriptAtom::kString);

    // Wrapped, a plain object is a wrapper (type 39), and back it is the same object.
    const vello::ScriptAtom wrapped = toScript(cyclic->atom(), false);
    ASSERT_EQ(wrapped.tag(), vello::ScriptAtom::kObject);
    EXPECT_EQ(wrapped.object()->type(), vello::ScriptObject::kTypeAS3Peer);
    EXPECT_EQ(back(wrapped), cyclic->atom());
    // The shared object itself crosses as its peer, either way.
    EXPECT_EQ(toScript(bridge->atom(), false).object(), bridge->peer());

    // Dates come back clipped: -0.5 as +0, 9e15 as NaN.
    for (const auto& [time, expected] : {std::pair{-0.5, 0.0}, std::pair{9e15, std::nan("")}}) {
        vello::ScriptObject* const date = player.newScriptObject();
        vello::makeDateObject(date, time);
        vello::ScriptAtom value;
        value.setObject(date);
        DateObject* const made = DateObject::as(back(value));
        ASSERT_TRUE(made) << time;
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(made->date().getTime()));
        } else {
            EXPECT_EQ(made->date().getTime(), 0.0);
            EXPECT_FALSE(std::signbit(made->date().getTime()));
        }
    }

    // A Sprite crosses as a clip reference, which crosses back as undefined.
    ScriptObject* const sprite = construct(pg::cid::Sprite);
    ASSERT_TRUE(sprite);
    const vello::ScriptAtom clip = toScript(sprite->atom(), false);
    EXPECT_EQ(clip.tag(), vello::ScriptAtom::kMovieClip);
    EXPECT_EQ(toScript(sprite->atom(), true).tag(), vello::ScriptAtom::kMovieClip);
    EXPECT_EQ(back(clip), undefinedAtom);

    // A hidden member and a member holding a native function stay behind.
    vello::ScriptObject* const source = player.newScriptObject();
    vello::ScriptAtom number;
    number.setInt(5, player);
    source->setMemberByName("shown", number, 0);
    source->setMemberByName("hidden", number, 1);
    vello::ScriptAtom native;
    player.newNativeFunction(101, 0, false, native);
    source->setMemberByName("native", native, 0);
    native.release();
    vello::ScriptAtom sourceAtom;
    sourceAtom.setObject(source);
    const Atom plain = back(sourceAtom);
    ASSERT_TRUE(isObject(plain));
    auto* const object = atomPtr<ScriptObject>(plain);
    EXPECT_EQ(member(object, "shown"), makeIntAtom(5));
    EXPECT_TRUE(isUndefined(member(object, "hidden")));
    EXPECT_TRUE(isUndefined(member(object, "native")));
}

// Nesting beyond the bound converts as undefined instead of exhausting the stack.
TEST_F(SharedObjectTest, DeeplyNestedValuesStopAtTheBound)
{
    vello::ScriptObject* const outer = player.newScriptObject();
    vello::ScriptObject* inner = outer;
    for (int32_t i = 0; i < kMaxBridgeDepth + 8; ++i) {
        vello::ScriptObject* const next = player.newScriptObject();
        vello::ScriptAtom link;
        link.setObject(next);
        inner->setMemberByName("next", link, 0);
        inner = next;
    }
    vello::ScriptAtom value;
    value.setObject(outer);
    Atom at = convertScriptAtomToAtom(toplevel, value);
    int32_t depth = 0;
    while (isObject(at)) {
        at = member(atomPtr<ScriptObject>(at), "next");
        ++depth;
    }
    EXPECT_EQ(depth, kMaxBridgeDepth + 1);
}

// The bridge object's own operations over its peer: a member stored converted, a
// numbered native method run with the peer's object as "this", and a native method
// object of the bridged class; a Microphone crosses as its older-engine object.
namespace bridgecall {
struct Seen {
    vello::ScriptObject* self = nullptr;
    int32_t argc = -1;
    uint32_t index = 0;
    int32_t first = 0;
};
Seen g_seen;
void recordingDispatcher(vello::NativeCallInfo* call)
{
    g_seen = {call->m_this.object(), call->m_argc, call->m_index, call->m_argc > 0 ? call->m_argv[0].intValue() : 0};
    call->m_result.setInt(int32_t(call->m_index) * 10, *call->m_player);
}
} // namespace bridgecall

TEST_F(SharedObjectTest, BridgeMembersNativeCallsAndNativeMethods)
{
    SharedObjectObject* const bridge = getLocal("calls");
    ASSERT_TRUE(bridge && bridge->peer());

    // A member goes onto the peer converted: a newer array arrives as an older object.
    ArrayObject* const array = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(0);
    array->setUintProperty(0, makeIntAtom(4));
    bridge->setBridgeFlag(true);
    asMovie([&] {
        bridge->setCoreMember("count", makeIntAtom(7));
        bridge->setCoreMember("list", array->atom());
    });
    vello::ScriptProperty* const count = bridge->peer()->findMemberByName("count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->m_value.unboxed().intValue(), 7);
    vello::ScriptProperty* const list = bridge->peer()->findMemberByName("list");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->m_value.unboxed().tag(), vello::ScriptAtom::kObject);
    vello::ScriptProperty* const first = list->m_value.unboxed().object()->findMemberByName("0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_value.unboxed().intValue(), 4);

    // A numbered method of a dispatcher: "this", the arguments and the index reach it,
    // its result moves into the out value; without a dispatcher the answer is undefined.
    vello::ScriptAtom args[2];
    args[0].setInt(21, player);
    args[1].setInt(22, player);
    vello::ScriptAtom result;
    AvmBridgeObject::callNativeMethod(&result, player, &bridgecall::recordingDispatcher, bridge->peer(), 3, args, 2);
    EXPECT_EQ(bridgecall::g_seen.self, bridge->peer());
    EXPECT_EQ(bridgecall::g_seen.argc, 2);
    EXPECT_EQ(bridgecall::g_seen.index, 3u);
    EXPECT_EQ(bridgecall::g_seen.first, 21);
    EXPECT_EQ(result.intValue(), 30);
    result.release();
    AvmBridgeObject::callNativeMethod(&result, player, nullptr, bridge->peer(), 3, args, 2);
    EXPECT_TRUE(result.isUndefined());

    // A native method object is bound to the bridged class's dispatcher and the data;
    // a bridge without a class has none.
    vello::ScriptAtom method;
    bridge->newNativeMethod(5, method);
    ASSERT_EQ(method.tag(), vello::ScriptAtom::kObject);
    const vello::ScriptObjectNativeRecord* const record = method.object()->nativeRecord();
    ASSERT_TRUE(record);
    EXPECT_NE(record->m_dispatcher, nullptr);
    EXPECT_EQ(record->m_nativeData, uintptr_t(5));
    EXPECT_EQ(method.object()->findMemberByName("prototype"), nullptr);
    const int32_t saved = bridge->bridgedClass();
    bridge->setBridgedClass(-1);
    vello::ScriptAtom none;
    bridge->newNativeMethod(5, none);
    EXPECT_TRUE(none.isUndefined());
    bridge->setBridgedClass(saved);

    // Wrapped, a Microphone crosses as its older-engine object; one tied to none as a
    // plain wrapper.
    auto* const microphone = dynamic_cast<MicrophoneObject*>(construct(pg::cid::Microphone));
    ASSERT_TRUE(microphone);
    bridge->setBridgeFlag(false);
    vello::ScriptAtom loose;
    bridge->toScriptAtom(&loose, microphone->atom());
    ASSERT_EQ(loose.tag(), vello::ScriptAtom::kObject);
    EXPECT_EQ(loose.object()->type(), vello::ScriptObject::kTypeAS3Peer);
    vello::ScriptObject* const core = player.newScriptObject();
    microphone->setAvm1Microphone(core);
    vello::ScriptAtom tied;
    bridge->toScriptAtom(&tied, microphone->atom());
    EXPECT_EQ(tied.object(), core);
}

// A connection that records what a remote object sends and hands it.
class RecordingRemoteConnection final : public vello::RemoteConnection {
public:
    void sendSharedObjectMessage(uint8_t type, std::span<const uint8_t> body) override
    {
        sent.push_back({type, std::vector<uint8_t>(body.begin(), body.end())});
    }
    uint32_t netTimeMs() override { return 0; }
    void keepAlive(vello::ScriptObject*) override {}
    void letGo(vello::ScriptObject*) override {}
    void reportStatus(const char*, const char*) override {}
    void dispatchMessage(vello::ScriptObject*, const uint8_t* data, int32_t length, bool reservedNames) override
    {
        dispatched.push_back({std::vector<uint8_t>(data, data + length), reservedNames});
    }
    std::string uri() const override { return "rtmp://127.0.0.1/app"; }
    uint32_t objectEncoding() const override { return encoding; }
    bool hasAS3Side() const override { return true; }
    vello::SecurityContext* securityContext() const override { return nullptr; }

    uint32_t encoding = 0;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    std::vector<std::pair<std::vector<uint8_t>, bool>> dispatched;
};

TEST_F(SharedObjectTest, ARemoteObjectTakesItsConnectionsEncodingAndSendsInIt)
{
    SharedObjectObject* object = nullptr;
    ASSERT_EQ(errorOf([&] { object = sharedObjectClass()->getRemote(str("remote"), str("rtmp://127.0.0.1/app"),
                                                                     falseAtom, false); }),
              0);
    ASSERT_TRUE(object);
    auto* const core3 = dynamic_cast<AS3SharedObject*>(object->coreObject());
    ASSERT_TRUE(core3);
    EXPECT_FALSE(core3->isLocal());
    EXPECT_EQ(object->get_objectEncoding(), 3u) << "the connections' default while unconnected";
    EXPECT_EQ(errorOf([&] { object->set_objectEncoding(0); }), 1074);

    RecordingRemoteConnection connection;
    core3->m_connection = &connection;
    core3->m_awaitingFirstSync = false;
    EXPECT_EQ(object->get_objectEncoding(), 0u);
    setMember(object->data(), "a", makeIntAtom(5));
    object->setDirty(str("a"));
    core3->sendUpdates(true);
    ASSERT_EQ(connection.sent.size(), 1u);
    EXPECT_EQ(connection.sent[0].first, 19);
    EXPECT_EQ(object->propertyFlags("a"), 2);

    // With AMF3 the message is type 16 behind a zero byte.
    connection.encoding = 3;
    core3->m_awaitingAck = false;
    object->setDirty(str("a"));
    core3->sendUpdates(true);
    ASSERT_EQ(connection.sent.size(), 2u);
    EXPECT_EQ(connection.sent[1].first, 16);
    EXPECT_EQ(connection.sent[1].second[0], 0);

    // A send event goes to the connection with the class's names reserved.
    vello::QKDataParser message;
    putEvent(message, 6, {2, 0, 1, 'h'});
    vello::QKDataParser in(message.buffer(), message.position());
    ASSERT_EQ(errorOf([&] { core3->dispatchSync(in, message.position(), 19); }), 0);
    ASSERT_EQ(connection.dispatched.size(), 1u);
    EXPECT_EQ(connection.dispatched[0].first, (std::vector<uint8_t>{2, 0, 1, 'h'}));
    EXPECT_TRUE(connection.dispatched[0].second);
    core3->m_connection = nullptr;
}

} // namespace
} // namespace ovrik::test
