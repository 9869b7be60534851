#include "storage/files/FileManager.h"

#include "FileFixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vello {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public testing::FileFixture {
protected:
    CTFileManager m_files;
};

TEST_F(FileManagerTest, OpenFileRefusesDirectoriesAndMissingPaths)
{
    EXPECT_EQ(m_files.openFile(m_root, filemode::kRead), nullptr);
    EXPECT_EQ(m_files.getLastError(), fileerror::kNotAFile);
    EXPECT_EQ(m_files.openFile(path("missing"), filemode::kRead), nullptr);
    EXPECT_EQ(m_files.getLastError(), fileerror::kDoesNotExist);
}

TEST_F(FileManagerTest, CreateDirectoryMakesEveryLevelAndRefusesFiles)
{
    const std::string file = write("plain", "x");
    struct Case {
        std::string path;
        bool made;
    } const cases[] = {
        {m_root, true},
        {path("a/b/c"), true},
        {file, false},
        {file + "/below", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_files.createDirectory(c.path), c.made) << c.path;
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    EXPECT_EQ(fs::status(path("a/b")).permissions(), fs::status(m_root).permissions());
}

TEST_F(FileManagerTest, UniqueNamesTakeTheFirstFreeCounter)
{
    write("VelloTmp0", "");
    ASSERT_TRUE(m_files.createDirectory(path("VelloTmp1")));
    std::string made;
    ASSERT_TRUE(m_files.createUniqueFile(m_root, made));
    EXPECT_EQ(made, path("VelloTmp2"));
    EXPECT_TRUE(fs::is_regular_file(made));
    ASSERT_TRUE(m_files.createUniqueDirectory(m_root, made));
    EXPECT_EQ(made, path("VelloTmp3"));
    EXPECT_TRUE(fs::is_directory(made));
}

TEST_F(FileManagerTest, CopyAndMoveHonourReplace)
{
    const std::string from = write("from", "new");
    const std::string to = write("to", "old");
    // A destination kept in place is one that cannot be deleted, for both.
    EXPECT_FALSE(m_files.copy(from, to, false));
    EXPECT_EQ(m_files.getLastError(), fileerror::kCannotDelete);
    m_files.setLastError(0);
    EXPECT_FALSE(m_files.move(from, to, false));
    EXPECT_EQ(m_files.getLastError(), fileerror::kCannotDelete);
    EXPECT_EQ(contents(to), "old");
    EXPECT_TRUE(m_files.copy(from, to, true));
    EXPECT_EQ(contents(to), "new");
    EXPECT_TRUE(m_files.move(from, path("deep/moved"), false));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(contents(path("deep/moved")), "new");
    EXPECT_FALSE(m_files.copy(path("missing"), to, true));
    EXPECT_EQ(m_files.getLastError(), fileerror::kDoesNotExist);
    // Directory trees copy whole.
    write("deep/more", "more");
    EXPECT_TRUE(m_files.copy(path("deep"), path("copied"), false));
    EXPECT_EQ(contents(path("copied/more")), "more");
}

TEST_F(FileManagerTest, ADirectoryIsNeitherCopiedNorMovedIntoItself)
{
    write("tree/leaf", "x");
    write("tree/inner/kept", "kept");
    fs::create_directory_symlink(path("tree"), path("alias"));
    struct Case {
        const char* name;
        std::string to;
        bool replace;
    } const cases[] = {
        {"a new item inside", path("tree/copy"), false},
        {"an existing item inside, replaced", path("tree/inner"), true},
        {"parents still to be made", path("tree/a/b/c"), false},
        {"through a link to the tree", path("alias/copy"), false},
        {"dot steps through a part still to be made", path("tree/new/../copy"), false},
    };
    for (const Case& c : cases) {
        for (const bool isMove : {false, true}) {
            m_files.setLastError(0);
            EXPECT_FALSE(isMove ? m_files.move(path("tree"), c.to, c.replace)
                                : m_files.copy(path("tree"), c.to, c.replace))
                << c.name << (isMove ? " (move)" : " (copy)");
            EXPECT_EQ(m_files.getLastError(), fileerror::kIllegalPath) << c.name;
        }
    }
    // Nothing was made or removed inside.
    EXPECT_EQ(contents(path("tree/inner/kept")), "kept");
    for (const char* made : {"tree/copy", "tree/a", "tree/new"})
        EXPECT_FALSE(fs::exists(path(made))) << made;

    // A name that only begins like the tree is beside it, and so is a link's own copy.
    EXPECT_TRUE(m_files.copy(path("tree"), path("tree-copy"), false));
    EXPECT_EQ(contents(path("tree-copy/inner/kept")), "kept");
    EXPECT_TRUE(m_files.copy(path("alias"), path("tree/alias"), false));
    EXPECT_TRUE(fs::is_symlink(path("tree/alias")));
}

TEST_F(FileManagerTest, MoveToTrashDeletesOutright)
{
    write("tree/leaf", "x");
    EXPECT_TRUE(m_files.moveToTrash(path("tree")));
    EXPECT_FALSE(fs::exists(path("tree")));
    EXPECT_FALSE(m_files.moveToTrash(path("tree")));
    EXPECT_EQ(m_files.getLastError(), fileerror::kDoesNotExist);
}

TEST_F(FileManagerTest, CanonicalizePathFixesCaseAndGivesUpOnLinkLoops)
{
    write("Folder/Name.TXT", "x");
    std::string typed = path("folder/name.txt");
    ASSERT_TRUE(m_files.canonicalizePath(typed));
    EXPECT_EQ(typed, path("Folder/Name.TXT"));

    fs::create_symlink("link-b", path("link-a"));
    fs::create_symlink("link-a", path("link-b"));
    std::string loop = path("link-a");
    EXPECT_FALSE(m_files.canonicalizePath(loop));
    EXPECT_EQ(loop, path("link-a"));

    fs::create_symlink("Folder", path("alias"));
    std::string linked = path("alias");
    ASSERT_TRUE(m_files.canonicalizePath(linked));
    EXPECT_EQ(linked, path("Folder"));
}

TEST_F(FileManagerTest, AccessAnswersWhatTheProcessMayDo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    const std::string writeOnly = write("write-only", "x");
    fs::permissions(writeOnly, fs::perms::owner_write);
    const std::string readOnly = write("read-only", "x");
    fs::permissions(readOnly, fs::perms::owner_read);
    EXPECT_EQ(m_files.getAccess(path("missing")), 0);
    EXPECT_EQ(m_files.getAccess(writeOnly), 1);
    EXPECT_EQ(m_files.getAccess(readOnly), 2);
    EXPECT_EQ(m_files.getAccess(m_root), 3);
}

TEST_F(FileManagerTest, TimesSizesListingsAndLinks)
{
    const std::string file = write("sized", "12345");
    double created = 0;
    double modified = 0;
    ASSERT_TRUE(m_files.getFileTimes(file, created, modified));
    EXPECT_GT(modified, 1e12);
    EXPECT_LE(created, modified);
    EXPECT_FALSE(m_files.getFileTimes(path("missing"), created, modified));
    EXPECT_EQ(m_files.getLastError(), fileerror::kDoesNotExist);

    int64_t size = -1;
    EXPECT_TRUE(m_files.getSizeOrZero(file, size));
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(m_files.getSizeOrZero(m_root, size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(m_files.getFileSize("", size));

    ASSERT_TRUE(m_files.createDirectory(path("sub/inner")));
    std::map<std::string, bool> listed;
    DirectoryEntry entry;
    std::unique_ptr<IFileIterator> it = m_files.openDirectory(m_root, entry);
    ASSERT_NE(it, nullptr);
    do
        listed[entry.name] = entry.isDirectory;
    while (m_files.nextDirectoryEntry(*it, entry));
    EXPECT_TRUE(m_files.closeDirectory(std::move(it)));
    EXPECT_EQ(listed, (std::map<std::string, bool>{{"sized", false}, {"sub", true}}));

    ASSERT_TRUE(m_files.createSymbolicLink(path("link"), "sized"));
    EXPECT_TRUE(m_files.isSymbolicLink(path("link")));
    std::string target;
    ASSERT_TRUE(m_files.readSymbolicLink(path("link"), target));
    EXPECT_EQ(target, "sized");
    EXPECT_FALSE(m_files.deleteDirectoryTree(path("missing")));
    EXPECT_EQ(m_files.getLastError(), fileerror::kDoesNotExist);
    EXPECT_FALSE(m_files.deleteEmptyDirectory(path("sub")));
    EXPECT_EQ(m_files.getLastError(), fileerror::kDirectoryNotEmpty);

    DirectoryEntry volume;
    std::unique_ptr<IFileIterator> volumes = m_files.openVolumes(volume);
    EXPECT_EQ(volume.name, "/");
    EXPECT_FALSE(volumes->next(volume));
}

TEST_F(FileManagerTest, NamesAreAnsweredComposedWhereTheComposedFormReachesTheSameItem)
{
    const std::string decomposed = "e\xCC\x81";  // "e" + U+0301
    const std::string precomposed = "\xC3\xA9"; // U+00E9
    auto listing = [&](const std::string& directory) {
        std::vector<std::string> names;
        DirectoryEntry entry;
        std::unique_ptr<IFileIterator> it = m_files.openDirectory(directory, entry);
        if (!it)
            return names;
        do
            names.push_back(entry.name);
        while (m_files.nextDirectoryEntry(*it, entry));
        m_files.closeDirectory(std::move(it));
        std::sort(names.begin(), names.end());
        return names;
    };
    // Alone, the decomposed name is the only one that opens its file: it stays as it is.
    ASSERT_TRUE(m_files.createDirectory(path("alone")));
    write("alone/" + decomposed, "x");
    EXPECT_EQ(listing(path("alone")), std::vector<std::string>{decomposed});
    EXPECT_TRUE(fs::exists(path("alone/" + listing(path("alone"))[0])));

    // With the composed name linked to the same file, both entries read composed.
    ASSERT_TRUE(m_files.createDirectory(path("linked")));
    write("linked/" + decomposed, "x");
    ASSERT_EQ(::link(path("linked/" + decomposed).c_str(), path("linked/" + precomposed).c_str()), 0);
    EXPECT_EQ(listing(path("linked")), (std::vector<std::string>{precomposed, precomposed}));

    // A link to the file is another item: the symbolic link's own name is kept.
    ASSERT_TRUE(m_files.createDirectory(path("symbolic")));
    write("symbolic/" + precomposed, "x");
    ASSERT_TRUE(m_files.createSymbolicLink(path("symbolic/" + decomposed), precomposed));
    EXPECT_EQ(listing(path("symbolic")), (std::vector<std::string>{decomposed, precomposed}));
}

TEST_F(FileManagerTest, RenameKeepsBareNamesInTheirDirectory)
{
    const std::string file = write("old", "x");
    EXPECT_TRUE(m_files.rename("new", file));
    EXPECT_EQ(contents(path("new")), "x");
    EXPECT_FALSE(m_files.rename("..", path("new")));
    EXPECT_TRUE(fs::exists(path("new")));
}

TEST_F(FileManagerTest, PathsAndFileUrlsConvertBothWays)
{
    struct Case {
        std::string path;
        std::string url;
    } const cases[] = {
        {"/a/dir/", "file:///a/dir"},
        {"/with space/x", "file:///with%20space/x"},
        {"/what?/100%", "file:///what%3F/100%25"},
    };
    for (const Case& c : cases) {
        std::string url;
        ASSERT_TRUE(m_files.pathToFileURL(c.path, url));
        EXPECT_EQ(url, c.url) << c.path;
        std::string back;
        ASSERT_TRUE(m_files.fileURLToPath(url, back));
        EXPECT_EQ(back + (c.path.ends_with('/') ? "/" : ""), c.path) << url;
    }
    struct Back {
        std::string url;
        std::string path;
    } const backs[] = {
        {"file:///a?b", "/a?b"},
        {"file:///a%20b", "/a b"},
        {"file:///a%2520b", "/a%20b"},
        {"file://localhost/x/y", "/x/y"},
        {"file:///a#part", "/a"},
    };
    for (const Back& b : backs) {
        std::string path;
        ASSERT_TRUE(m_files.fileURLToPath(b.url, path)) << b.url;
        EXPECT_EQ(path, b.path) << b.url;
    }
    std::string none;
    EXPECT_FALSE(m_files.fileURLToPath("file://", none));
    EXPECT_FALSE(m_files.fileURLToPath("file:///a%00b", none));
}

TEST_F(FileManagerTest, TextFilesDecodeByTheirMark)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    } const cases[] = {
        {"utf8", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
        {"utf16le", std::string("\xFF\xFE" "h\0i\0", 6), "hi"},
        {"utf16be", std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {"ascii", "plain = text", "plain = text"},
        {"roman", "caf\x8E", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<std::string> text = m_files.readTextFile(write(c.name, c.bytes));
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(*text, c.text) << c.name;
    }
    EXPECT_EQ(m_files.readTextFile(path("missing")), nullptr);
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes = m_files.readWholeFile(write("two", "ab"), size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);
}

TEST_F(FileManagerTest, HfsPathsBecomePosixPaths)
{
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"Disk:Users:me", "/Disk/Users/me"},
        {"name", "/name"},
        {"/already/posix", "/already/posix"},
        {"dir/a:b", "dir/a:b"},
        {"Disk:a/b", "/Disk/a:b"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(OSXFileManager::convertToPosixPath(c.in, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string out;
    EXPECT_FALSE(OSXFileManager::convertToPosixPath("", out));
}

TEST_F(FileManagerTest, SpecialDirectoriesFollowTheEnvironment)
{
    ::setenv("HOME", m_root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", path("data").c_str(), 1);
    ::setenv("TMPDIR", "relative", 1);
    std::string at;
    ASSERT_TRUE(m_files.getUserDataDirectory(at));
    EXPECT_EQ(at, path("Documents"));
    ASSERT_TRUE(m_files.getDesktopDirectory(at));
    EXPECT_EQ(at, path("Desktop"));
    ASSERT_TRUE(m_files.getApplicationSupportDirectory(at));
    EXPECT_EQ(at, path("data"));
    ASSERT_TRUE(m_files.getTempDirectory(at));
    EXPECT_EQ(at, "/tmp");
    ASSERT_TRUE(m_files.getAppStorageDirectory(at));
    EXPECT_EQ(at, "/tmp/.quenby/Vello_Player");
    ASSERT_TRUE(m_files.getLogDirectory(at));
    EXPECT_EQ(at, path("Documents/Logs"));
    EXPECT_TRUE(fs::is_directory(at));
    EXPECT_TRUE(m_files.writeLogFile("log.txt", "one\n", false));
    EXPECT_TRUE(m_files.writeLogFile("log.txt", "two\n", false));
    EXPECT_EQ(contents(at + "/log.txt"), "one\ntwo\n");
    EXPECT_TRUE(m_files.writeLogFile("log.txt", "", true));
    EXPECT_EQ(contents(at + "/log.txt"), "");
    ::setenv("TMPDIR", m_root.c_str(), 1);
    ASSERT_TRUE(m_files.createTempFileName(at));
    EXPECT_EQ(at, path("VelloTmp0"));
    ::unsetenv("TMPDIR");
    ::unsetenv("XDG_DATA_HOME");
}

TEST(FileManagerClamp, ClampsToInt32)
{
    int32_t out = -1;
    EXPECT_TRUE(CoreFileManager::clampInt64ToInt32(-5, out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(CoreFileManager::clampInt64ToInt32(int64_t(1) << 40, out));
    EXPECT_EQ(out, INT32_MAX);
    EXPECT_FALSE(CoreFileManager::clampInt64ToInt32(77, out));
    EXPECT_EQ(out, 77);
}

TEST(FileErrors, ErrnoMapsToPlayerNumbers)
{
    const std::pair<int, int32_t> cases[] = {
        {EPERM, 3006}, {ENOENT, 3003}, {EACCES, 3001}, {EBUSY, 3013},  {EEXIST, 3011},  {ENOTDIR, 3007},
        {EINVAL, 3000}, {ELOOP, 3000},  {ENAMETOOLONG, 3000}, {ENOSPC, 3004}, {EDQUOT, 3004}, {EROFS, 3008},
        {ENOTEMPTY, 3010}, {EIO, 2038},
    };
    for (const auto& [error, number] : cases)
        EXPECT_EQ(errnoToFileError(error), number) << error;
}

} // namespace
} // namespace vello
