// The File class's natives as application and remote content call them, over a player
// whose file-API manager is the real one: the separator, the root directories, the path
// record's flags and redline, the access checks the flags select, the temporary items,
// path and URL conversion, the standard directories and the canonical path. The runtime
// grants application content every file permission but "fileWriteResource" and remote
// content none.
#include "api/filesystem/tests/FileApiTest.h"

namespace ovrik::test {
namespace {

using FileClassTest = FileApiTest;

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
    EXPECT_EQ(file->fileName(), "notes.txt");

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
