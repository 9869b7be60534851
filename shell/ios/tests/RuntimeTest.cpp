// The runtime object and what it owns: the registry of deleteables, the singleton's
// creation and single teardown, its start over a player (the core, the toplevel, the
// application sandbox), the resources directory, the string conversion, the player
// object, the application directories and the runtime's resource bundle.
#include "shell/ios/AppDirectories.h"
#include "player/host/Deleteable.h"
#include "shell/ios/SWFPlayer.h"
#include "player/host/StringsFile.h"
#include "player/host/TarmoBundle.h"
#include "shell/ios/TarmoRuntime.h"

#include "api/display-compiled/playerglobal_module.h"
#include "net/http/security/ScriptPlayerHandle.h"
#include "net/http/security/SecurityContextTable.h"
#include "player/core/VelloFileString.h"
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using runtime::Runtime;
using runtime::TarmoRuntime;

std::string utf8(const ovrik::String* string)
{
    ovrik::Utf8StringHolder text(string);
    return text.c_str() ? text.c_str() : "";
}

// --- Deleteables ---

std::vector<int>* g_deleted = nullptr;

class Recorded final : public runtime::Deleteable {
public:
    explicit Recorded(int id)
        : m_id(id)
    {
    }
    ~Recorded() override { g_deleted->push_back(m_id); }

private:
    int m_id;
};

int g_released = 0;
void countRelease()
{
    ++g_released;
}

TEST(DeleteableTest, DeleteAllGoesInRegistrationOrder)
{
    std::vector<int> deleted;
    g_deleted = &deleted;
    g_released = 0;
    const size_t before = runtime::Deleteable::registeredCount();
    ASSERT_EQ(before, 0u);
    new Recorded(3);
    new Recorded(1);
    new runtime::DeleteableHelper<int, &countRelease>(7);
    new Recorded(2);
    EXPECT_EQ(runtime::Deleteable::registeredCount(), 4u);
    runtime::Deleteable::deleteAll();
    EXPECT_EQ(deleted, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(runtime::Deleteable::registeredCount(), 0u);
    runtime::Deleteable::deleteAll();
    g_deleted = nullptr;
}

TEST(RuntimeStringTest, ConversionCopiesWholeTextsOnly)
{
    char16_t* empty = Runtime::copyString("", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0) << "one terminator unit";
    Runtime::freeString(empty);
    const std::string text = "Tarmo \xC3\xA9\xF0\x9F\x8E\xAE";
    char16_t* copy = Runtime::copyString(text.data(), text.size());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"Tarmo \u00E9\U0001F3AE");
    Runtime::freeString(copy);
    EXPECT_EQ(Runtime::copyString("a\xFF" "b", 3), nullptr) << "not all of it converts";
}

// --- The runtime ---

// A heap, the player-global binding and a headless player for the runtime, whose trace
// goes to a file of the test's.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Gelmo::GCHeap::instance()) {
            ASSERT_TRUE(Gelmo::GCHeap::create({}));
            m_ownsHeap = true;
        }
        ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
        m_trace = std::tmpfile();
        runtime::LinuxSWFPlayer::setGlobalsSetUp([this](vello::CTGlobals& globals) {
            globals.factories.player = &vello::LinuxPlayer::createHeadless;
            globals.stderrTrace = true;
            globals.traceStream = m_trace;
        });
    }
    void TearDown() override
    {
        if (TarmoRuntime* runtime = TarmoRuntime::current())
            runtime->setDestroysHeap(false);
        TarmoRuntime::tearDown();
        runtime::LinuxSWFPlayer::setGlobalsSetUp(nullptr);
        std::fclose(m_trace);
        if (m_ownsHeap)
            Gelmo::GCHeap::destroy();
    }

    TarmoRuntime* startRuntime()
    {
        TarmoRuntime* runtime = TarmoRuntime::instance();
        runtime->setDestroysHeap(false);
        runtime->start(u"/home/tarmo", u"/home/tarmo/Tarmo.app", false, false, nullptr, nullptr);
        return runtime;
    }

    std::string trace() const
    {
        std::fflush(m_trace);
        std::rewind(m_trace);
        std::string text;
        char buffer[512];
        while (size_t read = std::fread(buffer, 1, sizeof buffer, m_trace))
            text.append(buffer, read);
        return text;
    }

    std::FILE* m_trace = nullptr;
    bool m_ownsHeap = false;
};

TEST_F(RuntimeTest, TheSingletonIsMadeOnceAndTornDownOnce)
{
    TarmoRuntime* first = TarmoRuntime::instance();
    EXPECT_EQ(TarmoRuntime::instance(), first);
    EXPECT_NE(first->collector(), nullptr);
    EXPECT_EQ(TarmoRuntime::exitHandlerRegistrations(), 1);
    first->setDestroysHeap(false);
    // The delegate's teardown runs it; the exit handler's finds it done.
    EXPECT_TRUE(TarmoRuntime::tearDown());
    EXPECT_FALSE(TarmoRuntime::tearDown());
    EXPECT_EQ(TarmoRuntime::current(), nullptr);
    TarmoRuntime* again = TarmoRuntime::instance();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->collector(), nullptr) << "a fresh runtime with a collector of its own";
    EXPECT_EQ(TarmoRuntime::exitHandlerRegistrations(), 1) << "no second exit handler";
}

TEST_F(RuntimeTest, TheStartMakesThePlayerTheCoreAndTheApplicationSandbox)
{
    TarmoRuntime* runtime = startRuntime();
    ASSERT_NE(runtime->player(), nullptr);
    EXPECT_EQ(runtime->player()->gc(), runtime->collector()) << "the player runs on the runtime's collector";
    ASSERT_NE(runtime->core(), nullptr);
    EXPECT_EQ(runtime->player()->avmCore(), runtime->core());
    ASSERT_NE(runtime->rootScriptPlayer(), nullptr);
    // Bound to the player: its timeline has the object a bound timeline carries.
    EXPECT_EQ(runtime->rootScriptPlayer()->splayer, runtime->player());
    EXPECT_NE(runtime->rootScriptPlayer()->scriptObject, nullptr);
    EXPECT_NE(runtime->toplevel(), nullptr);
    EXPECT_NE(runtime->domainEnvironment(), nullptr);
    EXPECT_EQ(runtime->contentSwfVersion(), Runtime::kInitialContentSwfVersion);
    EXPECT_TRUE(Runtime::initialized());
    EXPECT_EQ(utf8(runtime->workingDirectory()), "/home/tarmo");
    ASSERT_NE(Runtime::resourcesDirectory(), nullptr);
    EXPECT_STREQ(Runtime::resourcesDirectory()->utf8(), "/home/tarmo/Tarmo.app");

    // The runtime's origin is classed as the application sandbox, and its domain is
    // made the runtime's own.
    vello::UrlResolution origin;
    origin.setUrl(Runtime::kRuntimeOriginUrl, vello::UrlResolution::kUtf8Mode, false);
    EXPECT_EQ(runtime->player()->securityContexts().computeSandboxType(origin, 10, vello::kSandboxLocalWithFile),
              vello::kSandboxApplication);
    ASSERT_NE(runtime->applicationSandbox(), nullptr);
    EXPECT_TRUE(runtime->applicationSandbox()->getSecurityDomain(0)->isRuntimeDomain());

    // The player object stays the first whatever a later call asks.
    runtime::LinuxSWFPlayer* object = runtime::LinuxSWFPlayer::current();
    ASSERT_EQ(runtime->playerObject(), object);
    EXPECT_EQ(runtime::LinuxSWFPlayer::instance(true), object);
    EXPECT_FALSE(object->platformGlobals()->debuggerEnabled);

    // The resources directory, once set, stays.
    Runtime::setResourcesDirectory(u"/elsewhere");
    EXPECT_STREQ(Runtime::resourcesDirectory()->utf8(), "/home/tarmo/Tarmo.app");

    EXPECT_TRUE(TarmoRuntime::tearDown());
    EXPECT_FALSE(Runtime::initialized());
    EXPECT_EQ(Runtime::resourcesDirectory(), nullptr) << "released with the deleteables";
    EXPECT_EQ(runtime::LinuxSWFPlayer::current(), nullptr);
}

TEST_F(RuntimeTest, ThePlayerKnowsItsRuntimeWhichRefusesMoviesOfALaterVersionThanItsContent)
{
    TarmoRuntime* runtime = startRuntime();
    vello::CorePlayer* const player = runtime->player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->m_runtime, runtime);
    runtime->setContentSwfVersion(11);
    const struct {
        uint8_t version;
        bool refused;
    } rows[] = {{10, false}, {11, false}, {12, true}, {40, true}};
    for (const auto& row : rows) {
        vello::runPlayerEntry(player, [&] {
            auto* movie = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers
                                                 | Gelmo::GCAllocFlags::Finalize) vello::ScriptPlayer(player);
            movie->setPlayer(player);
            const uint8_t header[] = {'F', 'W', 'S', row.version, 64, 0, 0, 0};
            movie->pushData(header, sizeof header, nullptr);
            EXPECT_EQ(movie->loadState == vello::ScriptPlayer::kBadHeader, row.refused) << int(row.version);
            EXPECT_EQ(movie->swfVersion == row.version, !row.refused) << int(row.version);
        });
    }
}

TEST_F(RuntimeTest, IdentityAndDirectoriesOfTheApplication)
{
    TarmoRuntime* runtime = startRuntime();
    ovrik::PlayerAvmCore* core = runtime->core();
    ASSERT_NE(core, nullptr);
    struct Row {
        const char* id;
        const char* publisher;
        const char* storageEnd; // null: error 2014
    };
    const std::string publisher = "0123456789ABCDEF0123456789abcdef01234567.1";
    const Row rows[] = {
        {"org.example.game", "", "/org.example.game/Local Store"},
        {"org.example.game", publisher.c_str(), "/org.example.game.0123456789ABCDEF0123456789abcdef01234567.1/Local Store"},
        // Dots and dashes are an id's own characters: still one folder.
        {"...", "", "/.../Local Store"},
        {"a..b", "", "/a..b/Local Store"},
        {"-x.", "", "/-x./Local Store"},
        // What a path would read as a step up, a separator, the home folder, a root or a
        // second folder names no storage.
        {"..", "", nullptr},
        {".", "", nullptr},
        {"a/b", "", nullptr},
        {"a\\b", "", nullptr},
        {"~", "", nullptr},
        {"/etc", "", nullptr},
        {"a b", "", nullptr},
        {"", "", nullptr},
        {"org.example.game", "../../x", nullptr},
        {"org.example.game", "0123456789ABCDEF0123456789abcdef0123/567.1", nullptr},
    };
    // The support directory as the system gives it, and one ending in a separator with a
    // space in it: the File's resolution and the plain join agree on both.
    const char* const oldData = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> savedData = oldData ? std::optional<std::string>(oldData) : std::nullopt;
    for (const char* support : {static_cast<const char*>(nullptr), "/tmp/tarmo support/data/"}) {
        if (support)
            ::setenv("XDG_DATA_HOME", support, 1);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.id) + " " + row.publisher + " " + (support ? support : "system"));
            std::string storage;
            std::optional<std::string> joined;
            std::string key;
            std::string failure;
            vello::runPlayerEntry(runtime->player(), [&] {
                runtime->setApplicationIdentity(runtime->toplevel(), core->newStringUTF8(row.id),
                                                core->newStringUTF8(row.publisher));
                key = utf8(runtime::applicationKey(core));
                joined = runtime::applicationStorageDirectory(core);
                if (ovrik::ExceptionRecord* thrown = core->callInFrame(runtime->codeContext(), [&] {
                        storage = utf8(runtime::applicationStoragePath(core, runtime->toplevel(),
                                                                       runtime->applicationCodeContext()));
                    }))
                    failure = utf8(core->atomToString(thrown->atom()));
            });
            EXPECT_EQ(key, std::string("#appid/") + row.id);
            if (row.storageEnd) {
                EXPECT_TRUE(storage.ends_with(row.storageEnd)) << storage;
                EXPECT_EQ(std::optional<std::string>(storage), joined);
                if (support) {
                    EXPECT_EQ(storage, std::string("/tmp/tarmo support/data") + row.storageEnd);
                }
                EXPECT_TRUE(failure.empty()) << failure;
            } else {
                EXPECT_NE(failure.find("2014"), std::string::npos) << failure;
                EXPECT_EQ(joined, std::nullopt);
            }
        }
    }
    if (savedData)
        ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(RuntimeTest, TheRootScriptPlayersHandlesAreTheRuntimesAndOtherMoviesKeepTheirs)
{
    TarmoRuntime* runtime = startRuntime();
    vello::CorePlayer* const player = runtime->player();
    ASSERT_NE(runtime->rootScriptPlayer(), nullptr);
    ASSERT_NE(player->m_rootMovie, nullptr);
    for (vello::ScriptPlayer* root : {runtime->rootScriptPlayer(), player->m_rootMovie}) {
        vello::ScriptPlayerHandle* const handle = root->getHandle();
        EXPECT_EQ(handle->kind(), vello::ScriptPlayerHandle::kRuntimeRoot);
        EXPECT_EQ(handle->movie(), root);
    }
    EXPECT_NE(runtime->rootScriptPlayer()->getHandle(), player->m_rootMovie->getHandle());

    vello::runPlayerEntry(player, [&] {
        auto* movie = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers
                                             | Gelmo::GCAllocFlags::Finalize) vello::ScriptPlayer(player);
        movie->setPlayer(player);
        // A loaded movie's handle is an ordinary movie's; marking it keeps the handle its
        // holders have, with their references.
        const vello::CountedPtr<vello::ScriptPlayerHandle> held = movie->getHandle();
        EXPECT_EQ(held->kind(), vello::ScriptPlayerHandle::kMovie);
        const int32_t references = held->references();
        EXPECT_EQ(movie->setHandleKind(vello::ScriptPlayerHandle::kRuntimeRoot), held.get());
        EXPECT_EQ(held->kind(), vello::ScriptPlayerHandle::kRuntimeRoot);
        EXPECT_EQ(held->references(), references);
    });
}

// A runtime of the test's whose initialisation hook throws.
class ThrowingRuntime final : public Runtime {
public:
    ThrowingRuntime() { m_gc = new Gelmo::GC(Gelmo::GCHeap::instance(), 3); }
    void start(const char16_t*, const char16_t*, bool, bool, const char16_t*, const void*) override
    {
        m_globals = std::make_unique<vello::CTGlobals>();
        m_globals->factories.player = &vello::LinuxPlayer::createHeadless;
        m_globals->stderrTrace = true;
        m_globals->traceStream = trace;
        m_globals->init();
        vello::CorePlayer* player = m_globals->createPlayer(m_gc);
        initialize(u"/w", u"/w/a", false, false, nullptr, player);
    }
    void initializationHook(bool, bool) override { m_toplevel->throwError(ovrik::errors::kFeatureNotAvailable); }
    void exitApplication(int32_t, int32_t) override {}
    void cancelExit() override {}
    void finish()
    {
        vello::CorePlayer* player = m_player;
        player->shutdown();
        Gelmo::enterHeap([&] {
            Gelmo::GCAutoEnter enter(m_gc);
            reset();
            enter.leave();
        });
        // The collector goes while the player its movies name is still there.
        Gelmo::enterHeap([&] {
            player->leaveBorrowedCollector();
            delete std::exchange(m_gc, nullptr);
        });
        runtime::Deleteable::deleteAll();
        vello::CorePlayer::destroy(player);
        m_globals.reset();
    }

    std::FILE* trace = nullptr;

private:
    std::unique_ptr<vello::CTGlobals> m_globals;
};

TEST_F(RuntimeTest, AnErrorOfTheInitialisationHookIsPrintedAndTheStartGoesOn)
{
    ThrowingRuntime runtime;
    runtime.trace = m_trace;
    runtime.start(nullptr, nullptr, false, false, nullptr, nullptr);
    EXPECT_TRUE(Runtime::initialized());
    EXPECT_NE(trace().find("2014"), std::string::npos) << trace();
    runtime.finish();
}

// --- Directories ---

TEST(AppDirectoriesTest, StorageDirectoriesAndIds)
{
    struct Row {
        std::optional<std::string_view> support;
        const char* id;
        const char* publisher;
        std::optional<std::string> storage;
    };
    const std::string longId(213, 'a');
    const std::string longestId(212, 'b');
    const Row rows[] = {
        {"/data", "org.example", "", "/data/org.example/Local Store"},
        {"/data/", "org.example", "ABCDEF0123456789ABCDEF0123456789ABCDEF01.1",
         "/data/org.example.ABCDEF0123456789ABCDEF0123456789ABCDEF01.1/Local Store"},
        {"/data", longestId.c_str(), "", "/data/" + longestId + "/Local Store"},
        {"/data", "..", "", std::nullopt},
        {"/data", ".", "", std::nullopt},
        {"/data", "a/b", "", std::nullopt},
        {"/data", "a_b", "", std::nullopt},
        {"/data", longId.c_str(), "", std::nullopt},
        {"/data", "org.example", "../x", std::nullopt},
        {"/data", "org.example", "ABCDEF0123456789ABCDEF0123456789ABCDEF01", std::nullopt},
        {std::nullopt, "org.example", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(runtime::storageDirectoryFor(row.support, row.id, row.publisher), row.storage);
    }
}

// --- The resource bundle ---

class TarmoBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path()
                   / ("tarmo-resources-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::create_directories((m_folder / name).parent_path());
        std::ofstream(m_folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              std::streamsize(bytes.size()));
    }
    void write(const std::string& name, const std::string& text) { write(name, std::vector<uint8_t>(text.begin(), text.end())); }

    fs::path m_folder;
};

TEST_F(TarmoBundleTest, TheFolderWinsOverTheLanguageFolders)
{
    runtime::TarmoBundle bundle(m_folder.string());
    write("en.lproj/Dialog.xml", "en");
    EXPECT_EQ(bundle.pathForResource("Dialog", "xml"), (m_folder / "en.lproj/Dialog.xml").string());
    write("Dialog.xml", "own");
    EXPECT_EQ(bundle.pathForResource("Dialog", "xml"), (m_folder / "Dialog.xml").string());
    EXPECT_EQ(bundle.pathForLocalizedResource("Missing.xml"), std::nullopt) << "no language folder, no en.lproj";
    EXPECT_FALSE(bundle.loadNibNamed("Dialog"));
    EXPECT_EQ(runtime::TarmoBundle().pathForLocalizedResource("Dialog.xml"), std::nullopt);
    EXPECT_TRUE(runtime::TarmoBundle::tarmobundle()->resourcePath()->ends_with(
        "/Frameworks/TarmoRuntime/Versions/1.0/Resources"));
}

TEST_F(TarmoBundleTest, TablesAreReadOnceAndAFailedOneIsLookedForAgain)
{
    runtime::TarmoBundle bundle(m_folder.string());
    EXPECT_EQ(bundle.localizedStringForKey("Title", "Fallback", "UI"), "Fallback");
    EXPECT_EQ(bundle.localizedStringForKey("Title", "", "UI"), "Title");
    EXPECT_EQ(bundle.localizedStringForKey(std::nullopt, "", "UI"), "");
    write("UI.strings", "\"Title\" = ;"); // malformed: no table
    EXPECT_EQ(bundle.localizedStringForKey("Title", "", "UI"), "Title");
    EXPECT_TRUE(bundle.resourceDictionary().empty());
    write("en.lproj/UI.strings", runtime::writeStringsFile({{"Title", "Tarmo"}}));
    fs::remove(m_folder / "UI.strings");
    EXPECT_EQ(bundle.localizedStringForKey("Title", "", "UI"), "Tarmo") << "looked for again";
    write("en.lproj/UI.strings", runtime::writeStringsFile({{"Title", "Changed"}}));
    EXPECT_EQ(bundle.localizedStringForKey("Title", "", "UI"), "Tarmo") << "never reloaded";
    write("Localizable.strings", runtime::writeStringsFile({{"Key", "Value"}}));
    EXPECT_EQ(bundle.localizedStringForKey("Key", "", ""), "Value");
}

TEST(StringsFileTest, EntriesEscapesAndMalformedFiles)
{
    struct Row {
        std::u16string text;
        std::optional<runtime::StringsTable> table;
    };
    const Row rows[] = {
        {u"/* header */\n\"a\" = \"b\";\n// note\nplain = word.x;", runtime::StringsTable{{"a", "b"}, {"plain", "word.x"}}},
        {u"\"self\";", runtime::StringsTable{{"self", "self"}}},
        {u"\"e\" = \"q\\\"\\\\\\n\\t\\U00E9\\101\";", runtime::StringsTable{{"e", "q\"\\\n\t\xC3\xA9" "A"}}},
        {u"\"k\" = \"first\"; \"k\" = \"second\";", runtime::StringsTable{{"k", "second"}}},
        {u"", runtime::StringsTable{}},
        {u"\"a\" = \"b\"", std::nullopt},
        {u"\"a\" = ;", std::nullopt},
        {u"\"open", std::nullopt},
        {u"/* open", std::nullopt},
        {u"\"a\" = \"\\U12\";", std::nullopt},
        {u"= \"b\";", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(runtime::parseStrings(row.text), row.table) << std::string(row.text.begin(), row.text.end());
    }
    const runtime::StringsTable table = {{"Quote \"me\"", "Back\\slash \xE2\x82\xAC"}, {"x", ""}};
    EXPECT_EQ(runtime::parseStringsFile(runtime::writeStringsFile(table)), table);
    const std::vector<uint8_t> bigEndian = {0xFE, 0xFF, 0, 'a', 0, ';'};
    EXPECT_EQ(runtime::parseStringsFile(bigEndian), (runtime::StringsTable{{"a", "a"}}));
    const std::vector<uint8_t> utf8 = {0xEF, 0xBB, 0xBF, 'a', '=', 'b', ';'};
    EXPECT_EQ(runtime::parseStringsFile(utf8), (runtime::StringsTable{{"a", "b"}}));
    EXPECT_EQ(runtime::parseStringsFile(std::vector<uint8_t>{0xFF, 0xFE, 'a'}), std::nullopt) << "an odd length";
}

} // namespace
