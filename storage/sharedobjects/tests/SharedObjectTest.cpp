// The life of a local shared object: lookup and creation, dirty tracking, flush through
// the temporary file, clear, close and its deferral, the legacy migration and the
// teardown write.
#include "storage/sharedobjects/tests/SharedObjectFixture.h"

#include "storage/sharedobjects/SharedObjectOwnership_p.h"

#include "player/host/MovieReset.h"
#include "player/host/PlayerEntry.h"
#include "player/script2/ScriptGlobals.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vello {
namespace {

using test::SharedObjectFixture;

constexpr const char* kRelative = "/home.example/main.swf/so.sol";

class SharedObjectTest : public SharedObjectFixture {};

TEST_F(SharedObjectTest, LookupsFindTheLiveObjectAndTheSecureFlagMakesAnother)
{
    ScriptObject* const first = getLocal("so");
    ASSERT_TRUE(first);
    EXPECT_EQ(getLocal("so"), first);
    EXPECT_EQ(getLocal("/SO"), first);
    // The secure flag needs https content.
    EXPECT_EQ(getLocal("so", nullptr, true), nullptr);
    m_context = m_contexts->forUrl("https://home.example/main.swf", 10);
    player().security().setCurrentContext(m_context);
    ScriptObject* const secure = getLocal("so", nullptr, true);
    ASSERT_TRUE(secure);
    EXPECT_NE(secure, first);
    set(data(secure), "a", number(1));
    ASSERT_TRUE(flush(secure));
    EXPECT_TRUE(exists(secondRoot() + "/home.example/main.swf/so.ssl"));
    EXPECT_EQ(native(secure)->m_kindFlags, 13);
    EXPECT_EQ(native(first)->m_kindFlags, 5);
}

TEST_F(SharedObjectTest, NetworkingNoneAndRefusedNamesCreateNothingAndReportFailure)
{
    // The failure goes to System.onStatus.
    player().scriptGlobals().createGlobals();
    static std::vector<std::string> reported;
    reported.clear();
    ScriptObject* const system = player().scriptGlobals().globalObject()->findMemberByName("System")->m_value.object();
    system->setMember(name("onStatus"), word(makeNativeFunction(player(), [](Script2Host& host, ScriptObject*, uintptr_t) {
        NativeCallInfo* const call = host.scriptCalls().nativeCall();
        ScriptObject* const info = call->m_argv[0].object();
        const OwnedCString code(host.scriptConversions().toString(info->findMemberByName("code")->m_value));
        reported.push_back(code.get());
    }, 0)));
    EXPECT_EQ(getLocal("a b"), nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"SharedObject.Failed"});
    player().security().m_networkingMode = 2;
    EXPECT_EQ(getLocal("fine"), nullptr);
    EXPECT_EQ(registry().first(), nullptr);
    player().security().m_networkingMode = 0;
}

TEST_F(SharedObjectTest, TheHostDecidesLastWhetherOtherSitesContentKeepsObjects)
{
    player().m_allowsThirdPartyStorage = false;
    EXPECT_EQ(getLocal("so"), nullptr) << "remote content the host refuses";
    EXPECT_EQ(player().m_askedFor, m_context) << "asked for the caller's content";
    EXPECT_EQ(registry().first(), nullptr);
    player().m_askedFor = nullptr;
    m_context = m_contexts->make(kSandboxLocalWithFile, 10);
    player().security().setCurrentContext(m_context);
    EXPECT_NE(getLocal("so"), nullptr) << "a local file's content is decided before the host";
    EXPECT_EQ(player().m_askedFor, nullptr);
    m_context = m_contexts->forUrl("http://home.example/main.swf", 10);
    player().security().setCurrentContext(m_context);
    player().m_allowsThirdPartyStorage = true;
    EXPECT_NE(getLocal("remote"), nullptr);
}

TEST_F(SharedObjectTest, OlderEngineClassReachesTheOperations)
{
    player().scriptGlobals().createGlobals();
    ScriptObject* const sharedClass
        = player().scriptGlobals().globalObject()->findMemberByName("SharedObject")->m_value.object();
    // Calls `method` on `object` with one argument (none for undefined); the result.
    const auto call = [&](ScriptObject* object, const char* method, const ScriptAtom& argument) {
        const int32_t argc = argument.isUndefined() ? 0 : 1;
        if (argc)
            player().stack().push(argument);
        player().scriptCalls().callMethodByName(object, nullptr, method, argc, false, nullptr, 0, false);
        return player().stack().pop();
    };
    const ScriptAtom made = call(sharedClass, "getLocal", text("so"));
    ASSERT_EQ(made.tag(), ScriptAtom::kObject);
    ScriptObject* const so = made.object();
    EXPECT_EQ(call(sharedClass, "getLocal", text("so")).object(), so);
    set(data(so), "a", number(1));
    EXPECT_EQ(call(so, "flush", ScriptAtom()).word(), ScriptAtom::kTrue);
    EXPECT_TRUE(exists(secondRoot() + kRelative));
    EXPECT_GT(call(so, "getSize", ScriptAtom()).intValue(), 0);
    call(so, "clear", ScriptAtom());
    EXPECT_FALSE(exists(secondRoot() + kRelative));
    // A local object's connect only releases it.
    EXPECT_EQ(call(so, "connect", ScriptAtom()).word(), ScriptAtom::kFalse);
}

TEST_F(SharedObjectTest, FlushWritesOnlyChangesThroughATemporaryFile)
{
    ScriptObject* const so = getLocal("so");
    ASSERT_TRUE(so);
    EXPECT_FALSE(native(so)->m_dirty);
    set(data(so), "score", number(42));
    EXPECT_TRUE(native(so)->m_dirty);
    ASSERT_TRUE(flush(so));
    EXPECT_TRUE(exists(secondRoot() + kRelative));
    EXPECT_FALSE(exists(secondRoot() + "/home.example/main.swf/so.sxx"));
    EXPECT_EQ(native(so)->m_currentPath, secondRoot() + kRelative);
    // Unchanged: nothing is written, so a file removed behind its back stays away.
    std::filesystem::remove(secondRoot() + kRelative);
    EXPECT_TRUE(flush(so));
    EXPECT_FALSE(exists(secondRoot() + kRelative));
    // A change in a nested object marks the shared object.
    ScriptObject* const nested = player().newScriptObject();
    set(data(so), "nested", word(nested));
    ASSERT_TRUE(flush(so));
    set(nested, "deep", number(1));
    EXPECT_TRUE(native(so)->m_dirty);
    ASSERT_TRUE(flush(so));

    // The data comes back in a new player's object.
    forget(so);
    ScriptObject* const again = getLocal("so");
    ASSERT_TRUE(again);
    EXPECT_EQ(member(data(again), "score"), "42");
    ScriptProperty* const back = data(again)->findMemberByName("nested");
    ASSERT_TRUE(back && back->m_value.tag() == ScriptAtom::kObject);
    EXPECT_EQ(member(back->m_value.object(), "deep"), "1");
    EXPECT_FALSE(native(again)->m_dirty);
    // A nested object read back is owned too.
    EXPECT_EQ(registry().ownership().ownerCount(back->m_value.object()), 1u);
}

using Owners = std::vector<ScriptObject*>;

TEST_F(SharedObjectTest, ObjectsInTheDataNameTheirOwnersOnTheirSharedObjectLists)
{
    ScriptObject* const so = getLocal("so");
    ScriptObject* const d = data(so);
    EXPECT_EQ(owners(d), Owners{so}) << "the data object's owner is its script object";
    ScriptObject* const list = hold(player().newArray(0));
    ScriptObject* const inner = hold(player().newScriptObject());
    const struct {
        const char* what;
        std::function<void()> step;
        Owners list;
        Owners inner;
    } steps[] = {
        {"outside the data", [] {}, {}, {}},
        {"stored in the data", [&] { set(d, "list", word(list)); }, {d}, {}},
        {"an element of it", [&] { list->push(word(inner), 0); }, {d}, {list}},
        {"stored twice", [&] { set(d, "again", word(list)); }, {d, d}, {list}},
        {"in the data as well", [&] { set(d, "inner", word(inner)); }, {d, d}, {list, d}},
        {"one reference deleted", [&] { d->deleteMember(name("again")); }, {d}, {list, d}},
        {"popped off the array", [&] { ScriptAtom out; list->pop(out); }, {d}, {d}},
        {"overwritten", [&] { set(d, "inner", number(1)); }, {d}, {}},
    };
    for (const auto& row : steps) {
        row.step();
        EXPECT_EQ(owners(list), row.list) << row.what;
        EXPECT_EQ(owners(inner), row.inner) << row.what;
        EXPECT_EQ(list->onSharedObjectList(), !row.list.empty()) << row.what;
        EXPECT_EQ(watched(list), !row.list.empty()) << row.what;
        EXPECT_EQ(watched(inner), !row.inner.empty()) << row.what;
    }
    // A removal the array helpers make marks the shared object.
    list->push(number(5), 0);
    ASSERT_TRUE(flush(so));
    ScriptAtom out;
    list->pop(out);
    EXPECT_TRUE(native(so)->m_dirty);
}

TEST_F(SharedObjectTest, ClearDeathAndTeardownTakeTheObjectsOffTheirLists)
{
    const struct {
        const char* what;
        std::function<void(ScriptObject*)> end;
        bool staysOpen;
    } endings[] = {
        {"clear", [&](ScriptObject* so) { run(sharedobjectop::kClear, {}, so); }, true},
        {"death", [&](ScriptObject* so) { forget(so); }, false},
        {"teardown", [&](ScriptObject*) { player().movieReset().flushSharedObjects(1); }, false},
    };
    for (const auto& row : endings) {
        ScriptObject* const so = getLocal(row.what);
        ScriptObject* const d = data(so);
        ScriptObject* const list = hold(player().newArray(0));
        ScriptObject* const inner = hold(player().newScriptObject());
        set(d, "list", word(list));
        list->push(word(inner), 0);
        ASSERT_EQ(owners(inner), Owners{list}) << row.what;
        row.end(so);
        EXPECT_EQ(owners(d), Owners{}) << row.what;
        EXPECT_EQ(owners(list), Owners{}) << row.what;
        EXPECT_EQ(owners(inner), Owners{}) << row.what;
        EXPECT_FALSE(watched(list) || watched(inner)) << row.what;
        // The objects are ordinary again: a change reaches no shared object.
        set(inner, "x", number(1));
        ScriptAtom out;
        list->pop(out);
        EXPECT_EQ(list->getLength(), 0u) << row.what;
        if (row.staysOpen)
            EXPECT_EQ(owners(data(so)), Owners{so}) << row.what << ": the new data's owner";
        else
            EXPECT_EQ(native(so), nullptr) << row.what;
    }
}

TEST_F(SharedObjectTest, AnOwnedObjectEmptiedByATimelineResetIsPassedOverByTheClimb)
{
    ScriptObject* const so = getLocal("so");
    ScriptObject* const d = data(so);
    ScriptObject* const holder = hold(player().newScriptObject());
    ScriptObject* const child = hold(player().newScriptObject());
    set(d, "holder", word(holder));
    set(holder, "child", word(child));
    set(d, "child", word(child));
    ASSERT_EQ(owners(child), (Owners{holder, d}));
    // What a timeline reset does to its object: emptied, owner nodes freed, nobody told.
    holder->clear();
    EXPECT_EQ(owners(holder), Owners{});
    d->deleteMember(name("holder"));
    EXPECT_FALSE(watched(holder));
    ASSERT_TRUE(flush(so));
    set(child, "x", number(1));
    EXPECT_TRUE(native(so)->m_dirty) << "the climb goes on through the data";
}

TEST_F(SharedObjectTest, ClearDeletesTheFile)
{
    ScriptObject* const so = getLocal("so");
    set(data(so), "a", number(1));
    ASSERT_TRUE(flush(so));
    ASSERT_TRUE(exists(secondRoot() + kRelative));
    run(sharedobjectop::kClear, {}, so);
    EXPECT_FALSE(exists(secondRoot() + kRelative));
    EXPECT_EQ(member(data(so), "a"), "(none)");
    EXPECT_EQ(run(sharedobjectop::kGetSize, {}, so).intValue(), 0);
}

TEST_F(SharedObjectTest, WriteIntoAnUncreatableFolderFailsAndStaysDirty)
{
    ScriptObject* const so = getLocal("so");
    // A file where the site's folder would be.
    writeFile(secondRoot() + "/home.example", {1, 2, 3});
    set(data(so), "a", number(1));
    EXPECT_FALSE(flush(so));
    EXPECT_TRUE(native(so)->m_dirty);
    std::filesystem::remove(secondRoot() + "/home.example");
    EXPECT_TRUE(flush(so));
    EXPECT_FALSE(native(so)->m_dirty);
}

TEST_F(SharedObjectTest, LegacyFileIsMigratedAndRemoved)
{
    // Written by an older player unescaped: the stored path escapes the high byte.
    ScriptObject* const writer = getLocal("caf\xC3\xA9");
    set(data(writer), "kept", text("yes"));
    QKDataParser image;
    bool empty = false;
    const int32_t length = native(writer)->writeSolHeader(image, empty);
    const std::string legacy = firstRoot() + "/home.example/main.swf/caf\xC3\xA9.sol";
    writeFile(legacy, std::vector<uint8_t>(image.buffer(), image.buffer() + length));
    run(sharedobjectop::kClear, {}, writer);
    forget(writer);

    ScriptObject* const so = getLocal("caf\xC3\xA9");
    ASSERT_TRUE(so);
    EXPECT_EQ(member(data(so), "kept"), "yes");
    EXPECT_FALSE(exists(legacy));
    EXPECT_TRUE(exists(secondRoot() + "/home.example/main.swf/cafC#3A#9.sol"));
    EXPECT_FALSE(native(so)->m_dirty);
}

TEST_F(SharedObjectTest, CloseInsideOnStatusRunsAtTheNextServicePass)
{
    static SharedObjectFixture* s_fixture;
    s_fixture = this;
    ScriptObject* const so = getLocal("so");
    set(so, "onStatus", word(makeNativeFunction(player(), [](Script2Host&, ScriptObject* self, uintptr_t) {
        s_fixture->run(sharedobjectop::kClose, {}, self);
    }, 0)));
    set(data(so), "a", number(1));
    native(so)->dispatchStatus("SharedObject.Flush.Success", "status");
    EXPECT_TRUE(native(so)->m_closeRequested);
    EXPECT_FALSE(exists(secondRoot() + kRelative));
    player().m_flushSharedObjects(2);
    EXPECT_FALSE(native(so)->m_closeRequested);
    EXPECT_TRUE(exists(secondRoot() + kRelative));
    // Outside a handler close writes at once.
    set(data(so), "b", number(2));
    run(sharedobjectop::kClose, {}, so);
    EXPECT_FALSE(native(so)->m_dirty);
}

TEST_F(SharedObjectTest, TeardownWritesEveryPersistentObject)
{
    ScriptObject* const a = getLocal("a");
    ScriptObject* const b = getLocal("b");
    set(data(a), "x", number(1));
    set(data(b), "y", number(2));
    player().movieReset().flushSharedObjects(1);
    EXPECT_TRUE(exists(secondRoot() + "/home.example/main.swf/a.sol"));
    EXPECT_TRUE(exists(secondRoot() + "/home.example/main.swf/b.sol"));
    EXPECT_EQ(registry().first(), nullptr);
    // The script objects no longer carry their native half.
    EXPECT_EQ(a->type(), 0);
    EXPECT_EQ(run(sharedobjectop::kGetSize, {}, a).isUndefined(), true);
}

TEST_F(SharedObjectTest, NothingIsWrittenAfterAnOutOfMemoryAbort)
{
    ScriptObject* const so = getLocal("so");
    set(data(so), "x", number(1));
    Gelmo::GCHeap* const heap = Gelmo::GCHeap::instance();
    runPlayerEntry(&player(), [&] {
        heap->setHardLimit(heap->usedPages());
        m_gc->alloc(4 * Gelmo::GCHeap::kBlockSize);
    });
    ASSERT_EQ(heap->status(), Gelmo::MemoryStatus::Aborted);
    heap->setHardLimit(0);
    player().movieReset().flushSharedObjects(1);
    registry().destroyAll();
    EXPECT_FALSE(exists(secondRoot() + kRelative));
}

} // namespace
} // namespace vello
