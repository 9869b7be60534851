// The File class's natives as application and remote content call them, over a player
// whose file-API manager is the real one: the separator, the root directories, the path
// record's flags and redline, the access checks the flags select, the temporary items,
// path and URL conversion, the standard directories and the canonical path. The runtime
// grants application content every file permission but "fileWriteResource" and remote
// content none.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/filesystem/FileClass.h"
#include "storage/files/FileManager.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace ovrik::test {
namespace {

namespace fs = std::filesystem;

// The runtime's answer: every file permission but "fileWriteResource" for application
// content, none for the rest; a refusal is a SecurityError whose message is the name.
class FilePermissions final : public PlayerAvmCore::SecurityCallout {
public:
    FilePermissions(PlayerAvmCore& core, PlayerToplevel*& toplevel)
        : m_core(core)
        , m_toplevel(toplevel)
    {
    }
    String* applicationId() override { return nullptr; }
    String* publisherId(int32_t) override { return nullptr; }
    String* applicationDirectory() override { return directory ? m_core.newStringUTF8(directory->c_str()) : nullptr; }
    ExceptionRecord* checkNamedPermission(String* permission, Atom) override
    {
        PlayerCodeContext* const caller = m_core.callingCodeContext();
        const bool application = caller && caller->securityContext()
                                 && caller->securityContext()->getSandboxType() == vello::kSandboxApplication;
        const Utf8StringHolder name(permission);
        asked += std::string(name.c_str() ? name.c_str() : "(null)") + " ";
        if (application && std::string(name.c_str()) != "fileWriteResource")
            return nullptr;
        ScriptObject* const error = m_toplevel->constructObject(m_toplevel->securityErrorClass(), "S", permission);
        return ExceptionRecord::create(&m_core, error->atom());
    }

    std::optional<std::string> directory;
    std::string asked;

private:
    PlayerAvmCore& m_core;
    PlayerToplevel*& m_toplevel;
};

class FileClassTest : public PlayerApiTest {
protected:
    FileClassTest()
    {
        m_root = fs::temp_directory_path() / ("tarmo-file-class-" + std::to_string(std::random_device()()));
        fs::create_directories(m_root / "home" / "Documents");
        fs::create_directories(m_root / "tmp");
        saveAndSet("HOME", (m_root / "home").string());
        saveAndSet("TMPDIR", (m_root / "tmp").string());
        player.services().m_fileManager2.make(
            {[](vello::CorePlayer&) { return new vello::CTFileManager(); }, [](vello::CTFileManager* m) { delete m; }},
            player);
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
        core.setSecurityCallout(&permissions);
        files = static_cast<FileClass*>(toplevel->getPlayerClass(pg::cid::File));
    }
    ~FileClassTest() override
    {
        core.setSecurityCallout(nullptr);
        player.services().m_fileManager2.reset();
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(m_root);
    }

    void saveAndSet(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // What `body` answers, or the error it raised ("SecurityError fileRead",
    // "ArgumentError 2007 fileReference", "IllegalOperationError 2037").
    std::string run(bool inApplication, const std::function<std::string()>& body)
    {
        std::string result;
        ExceptionRecord* thrown = core.callInFrame(inApplication ? application : movieContext, [&] { result = body(); });
        return thrown ? raised(thrown) : result;
    }
    std::string raised(ExceptionRecord* thrown)
    {
        const Atom error = thrown->atom();
        if (!isObject(error))
            return "another value";
        auto* const object = atomPtr<ScriptObject>(error);
        const std::pair<const char*, ClassClosure*> classes[] = {
            {"SecurityError", toplevel->securityErrorClass()},
            {"ArgumentError", toplevel->argumentErrorClass()},
            {"IllegalOperationError", toplevel->getPlayerClass(pg::cid::IllegalOperationError)},
        };
        for (const auto& [name, cls] : classes) {
            if (object->vtable()->traits() != cls->ivtable()->traits())
                continue;
            const std::string message = textOf(toplevel->getPublicProperty(error, str("message")));
            if (std::string(name) == "SecurityError")
                return std::string(name) + " " + message;
            return std::string(name) + " " + std::to_string(errorIdOf(thrown))
                   + (message.find("fileReference") != std::string::npos ? " fileReference" : "");
        }
        return "another error";
    }
    std::string textOf(Atom value)
    {
        if (isNullOrUndefined(value))
            return "null";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    std::string textOf(String* value) { return value ? textOf(stringAtom(value)) : "null"; }

    // A File from the class's factory, without a path.
    FileObject* newFile()
    {
        FileObject* made = nullptr;
        EXPECT_EQ(core.callInFrame(application, [&] { made = static_cast<FileObject*>(files->createInstance(files->ivtable(), files->prototypePtr())); }), nullptr);
        return made;
    }
    FileObject* fileAt(const std::string& path, uint32_t flags, uint32_t redline = 0)
    {
        FileObject* made = newFile();
        EXPECT_EQ(core.callInFrame(application, [&] { made->_setFileInfo(str(path.c_str()), flags, redline); }), nullptr);
        return made;
    }

    vello::test::TestSecurityContexts contexts{player};
    FilePermissions permissions{core, toplevel};
    PlayerCodeContext* application = nullptr;
    FileClass* files = nullptr;
    fs::path m_root;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(FileClassTest, TheSeparatorIsASlashAndTheRootsAreOneVolumeAfterTheReadPermission)
{
    EXPECT_EQ(run(true, [&] { return textOf(files->initSeparator()); }), "/");
    EXPECT_EQ(run(false, [&] { return std::to_string(files->getRootDirectories()->getLength()); }),
              "SecurityError fileRead");
}

TEST_F(FileClassTest, ThePathRecordKeepsTheFlagsWithTheLowBitsAndTheRedline)
{
    FileObject* file = fileAt("/data/notes.txt", 0, 6);
    EXPECT_EQ(run(true, [&] { return std::to_string(files->_getFlagsFor(file)); }), "15");
    EXPECT_EQ(run(true, [&] { return std::to_string(files->_getRedlineFor(file)); }), "6");
    EXPECT_EQ(run(true, [&] { return textOf(files->_getNativePathFor(file)); }), "/data/notes.txt");
    EXPECT_EQ(run(true, [&] { return textOf(files->_getNativePath(file)); }), "/data/notes.txt");
    EXPECT_EQ(file->record().name, "notes.txt");

    EXPECT_EQ(run(true, [&] { return textOf(files->_getNativePathFor(nullptr)); }), "null");
    EXPECT_EQ(run(true, [&] { return std::to_string(files->_getRedlineFor(nullptr)); }),
              "ArgumentError 2007 fileReference");
    EXPECT_EQ(run(true, [&] { return std::to_string(files->_getFlagsFor(nullptr)); }),
              "ArgumentError 2007 fileReference");
    EXPECT_EQ(run(true, [&] { files->_checkPathAccessFor(nullptr); return "passed"; }),
              "ArgumentError 2007 fileReference");
    EXPECT_EQ(run(true, [&] { files->_checkUpdateFor(nullptr); return "passed"; }),
              "ArgumentError 2007 fileReference");
}

TEST_F(FileClassTest, TheChecksAskThePermissionTheFlagsSelect)
{
    struct Case {
        uint32_t flags;
        bool inApplication;
        const char* read;
        const char* write;
    };
    // A set path always has 0x0F: reading needs nothing, writing asks its permission.
    const Case cases[] = {
        {0x00, false, "passed", "SecurityError fileWrite"},
        {0x00, true, "passed", "passed"},
        {0x40, true, "passed", "SecurityError fileWriteResource"},
        {0x40, false, "passed", "SecurityError fileWriteResource"},
    };
    for (const Case& row : cases) {
        FileObject* file = fileAt("/x", row.flags);
        EXPECT_EQ(run(row.inApplication, [&] { files->_checkAccessFor(file); return "passed"; }), row.read)
            << row.flags << row.inApplication;
        EXPECT_EQ(run(row.inApplication, [&] { files->_checkUpdateFor(file); return "passed"; }), row.write)
            << row.flags << row.inApplication;
    }
    EXPECT_EQ(run(true, [&] { files->_checkAccessFor(nullptr); return "passed"; }), "passed");
    EXPECT_EQ(run(false, [&] { files->_checkAccessFor(nullptr); return "passed"; }), "SecurityError fileRead");
    EXPECT_EQ(run(false, [&] { files->_checkPathAccessFor(fileAt("/x", 0)); return "passed"; }),
              "SecurityError filePathAccess");

    // Without a path every check but the permission-only one is out of sequence.
    FileObject* pathless = newFile();
    EXPECT_EQ(run(true, [&] { files->_checkAccessFor(pathless); return "passed"; }), "IllegalOperationError 2037");
    EXPECT_EQ(run(true, [&] { files->_checkUpdateFor(pathless); return "passed"; }), "IllegalOperationError 2037");
    EXPECT_EQ(run(true, [&] { files->_checkPathAccessFor(pathless); return "passed"; }),
              "IllegalOperationError 2037");
    EXPECT_EQ(run(true, [&] { return std::to_string(files->_getFlagsFor(pathless)); }), "0");
}

TEST_F(FileClassTest, TheFactoryAsksTheFilePermission)
{
    ExceptionRecord* thrown = core.callInFrame(movieContext, [&] { files->createInstance(files->ivtable(), files->prototypePtr()); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(raised(thrown), "SecurityError file");
}

TEST_F(FileClassTest, TemporaryItemsAreMadeInTheTemporaryDirectoryAfterTheWritePermission)
{
    const std::string file = run(true, [&] { return textOf(files->_createTempFile()); });
    const std::string directory = run(true, [&] { return textOf(files->_createTempDirectory()); });
    EXPECT_EQ(fs::path(file).parent_path(), m_root / "tmp");
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(fs::path(directory).parent_path(), m_root / "tmp");
    EXPECT_TRUE(fs::is_directory(directory)) << directory;
    EXPECT_EQ(run(false, [&] { return textOf(files->_createTempFile()); }), "SecurityError fileWrite");
}

TEST_F(FileClassTest, PathsAndUrlsConvertBothWaysAndAFailureIsOutOfSequence)
{
    EXPECT_EQ(run(true, [&] { return textOf(files->urlFromPath(str("/a b/c"))); }), "file:///a%20b/c");
    EXPECT_EQ(run(true, [&] { return textOf(files->pathFromUrl(str("file:///a%20b/c"))); }), "/a b/c");
    EXPECT_EQ(run(true, [&] { return textOf(files->pathFromUrl(str("file:///a%00b"))); }),
              "IllegalOperationError 2037");
}

TEST_F(FileClassTest, TheStandardDirectoriesFollowTheHome)
{
    const std::string home = (m_root / "home").string();
    EXPECT_EQ(run(true, [&] { return textOf(files->initUserDir()); }), home);
    EXPECT_EQ(run(true, [&] { return textOf(files->initDocumentsDir()); }), home + "/Documents");
    EXPECT_EQ(run(true, [&] { return textOf(files->initDesktopDir()); }), home + "/Desktop");
    EXPECT_EQ(run(true, [&] { return textOf(files->_getPubId()); }), "");

    EXPECT_EQ(run(true, [&] { return textOf(files->initAppResourceDir()); }), "ArgumentError 2007 fileReference");
    permissions.directory = "/bundle";
    EXPECT_EQ(run(true, [&] { return textOf(files->initAppResourceDir()); }), "/bundle");
    EXPECT_EQ(run(false, [&] { return textOf(files->initAppResourceDir()); }), "SecurityError file");
}

TEST_F(FileClassTest, TheCanonicalPathFixesLetterCaseAndKeepsAMissingPath)
{
    fs::create_directories(m_root / "Mixed" / "Case");
    FileObject* file = fileAt((m_root / "mixed" / "CASE").string(), 0);
    EXPECT_EQ(run(true, [&] { return textOf(file->_getCanonicalPath()); }), (m_root / "Mixed" / "Case").string());
    FileObject* missing = fileAt((m_root / "nothing" / "here").string(), 0);
    EXPECT_EQ(run(true, [&] { return textOf(missing->_getCanonicalPath()); }),
              (m_root / "nothing" / "here").string());
    EXPECT_EQ(run(true, [&] { return textOf(newFile()->_getCanonicalPath()); }), "IllegalOperationError 2037");
}

} // namespace
} // namespace ovrik::test
