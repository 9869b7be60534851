// The File class's compiled half, called through its method table as script would: the
// normaliser and the path tests with both separators, the protected root the factories
// give, the standard directories and the storage directory's single creation, resolution
// that never leaves a storage root, relative paths, the three URL forms, the checks of
// openWithDefaultApplication; and FileMode, StorageVolume and StorageVolumeInfo. The path
// record adds the low bits 0x0F to every flag set, so a storage file reads back 31
// (16 | 8 | 0x0F) and a temporary root 47.
#include "api/filesystem/tests/FileApiTest.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/VTable.h"

#include <initializer_list>

namespace ovrik::test {
namespace {

class FilePathsTest : public FileApiTest {
protected:
    FilePathsTest()
    {
        saveAndSet("XDG_DATA_HOME", (m_root / "data").string());
        core.setApplicationID(str("com.example.game"));
    }

    // A member of `receiver` (the class object for a static one) by its dispatch id.
    Atom call(ScriptObject* receiver, uint32_t dispId, std::initializer_list<Atom> arguments = {})
    {
        std::vector<Atom> argv{receiver->atom()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return receiver->vtable()->methodEnv(dispId - 1)->invokeAtoms(int32_t(arguments.size()), argv.data());
    }
    Atom text(const char* value) { return value ? stringAtom(str(value)) : nullStringAtom; }
    Atom array(std::initializer_list<const char*> elements)
    {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (const char* element : elements) {
            const Atom value = text(element);
            made->push(&value, 1);
        }
        return made->atom();
    }
    FileObject* fileOf(Atom value) { return isObject(value) ? static_cast<FileObject*>(atomPtr<ScriptObject>(value)) : nullptr; }
    FileObject* fileOf(ScriptObject* value) { return static_cast<FileObject*>(value); }
    // "<path> <flags> <redline>" of a File, "null" for none.
    std::string record(FileObject* file)
    {
        if (!file)
            return "null";
        return textOf(files->_getNativePathFor(file)) + " " + std::to_string(files->_getFlagsFor(file)) + " "
               + std::to_string(files->_getRedlineFor(file));
    }
    std::string resolve(FileObject* file, const char* path)
    {
        return run(true, [&] { return record(fileOf(call(file, pg::disp::File_resolvePath, {text(path)}))); });
    }
    std::string normalize(const char* path, Atom components, bool stayBelow)
    {
        return run(true, [&] {
            return textOf(call(files, pg::disp::File_static_normalizePath, {text(path), components, booleanAtom(stayBelow)}));
        });
    }
    std::string storagePath() { return (m_root / "data" / "com.example.game" / "Local Store").string(); }
    FileObject* storage()
    {
        FileObject* directory = nullptr;
        EXPECT_EQ(core.callInFrame(application, [&] { directory = fileOf(call(files, pg::disp::File_static_get_applicationStorageDirectory)); }), nullptr);
        return directory;
    }
};

TEST_F(FilePathsTest, TheNormaliserDropsEmptyDotAndParentComponentsAndStaysBelowWhenAsked)
{
    const std::pair<const char*, const char*> rows[] = {
        {"/a/./b/../c", "/a/c"}, {"//x//y/", "/x/y"}, {"/..", "/"}, {"", "/"}, {"a/b", "/a/b"},
    };
    for (const auto& [path, normal] : rows)
        EXPECT_EQ(normalize(path, nullObjectAtom, false), normal) << path;
    EXPECT_EQ(normalize("/a/b", array({"..", "..", "c"}), false), "/c");
    EXPECT_EQ(normalize("/a/b", array({"..", "..", "c"}), true), "/a/b/c");
    EXPECT_EQ(normalize(nullptr, nullObjectAtom, false), "another error: Error #1009: Cannot access a property or method of a null object reference.");
}

TEST_F(FilePathsTest, ThePathTestsFollowTheSeparatorAndComponentBoundaries)
{
    const std::pair<const char*, bool> relative[] = {{"", true}, {"x:/y", true}, {"/x", false}};
    for (const auto& [path, expected] : relative) {
        EXPECT_EQ(run(true, [&] { return textOf(call(files, pg::disp::File_static_pathIsRelative, {text(path)})); }),
                  expected ? "true" : "false")
            << path;
    }
    struct Prefix {
        const char* path;
        const char* prefix;
        const char* expected;
    };
    const Prefix prefixes[] = {{"/a/bc", "/a/b", "false"}, {"/a/b/c", "/a/b", "true"}, {"/a/b/c", "/a/b/", "true"},
                               {"/a/b", "/a/b", "true"},   {"/a", "/a/b", "false"}};
    for (const Prefix& row : prefixes) {
        EXPECT_EQ(run(true, [&] { return textOf(call(files, pg::disp::File_static_pathHasPrefix, {text(row.path), text(row.prefix)})); }),
                  row.expected)
            << row.path << " " << row.prefix;
    }
    EXPECT_EQ(run(true, [&] { return textOf(call(files, pg::disp::File_static_get_separator)); }), "/");
    EXPECT_EQ(run(true, [&] { return textOf(call(files, pg::disp::File_static_get_lineEnding)); }), "\n");
}

// Set before the fixture makes the class, so its initialiser reads the backslash.
struct BackslashSeparator {
    BackslashSeparator() { FileClass::separatorForTesting = "\\"; }
    ~BackslashSeparator() { FileClass::separatorForTesting = nullptr; }
};

class BackslashPathsTest : public BackslashSeparator, public FilePathsTest {};

TEST_F(BackslashPathsTest, DrivesHostsAndForwardSlashesNormaliseToTheBackslashForm)
{
    const std::pair<const char*, const char*> rows[] = {
        {"C:\\a\\..\\b", "C:\\b"}, {"C:/x", "C:\\x"}, {"C:", "C:\\"}, {"a\\b", "\\a\\b"},
        {"\\\\server\\share\\dir", "\\\\server\\share\\dir"},
    };
    for (const auto& [path, normal] : rows)
        EXPECT_EQ(normalize(path, nullObjectAtom, false), normal) << path;
    for (const char* path : {"C:x", "\\x"})
        EXPECT_EQ(run(true, [&] { return textOf(call(files, pg::disp::File_static_pathIsRelative, {text(path)})); }), "false") << path;
    EXPECT_EQ(run(true, [&] { return textOf(call(files, pg::disp::File_static_get_lineEnding)); }), "\r\n");
}

TEST_F(FilePathsTest, TheFactoryMakesATemporaryFileItsOwnRoot)
{
    const auto made = [&](std::initializer_list<Atom> arguments) {
        return run(true, [&] { return record(fileOf(call(files, pg::disp::File_static_getFile, arguments))); });
    };
    EXPECT_EQ(made({text("/x"), uintToAtom(gc(), 32), uintToAtom(gc(), 0)}), "/x 47 2");
    EXPECT_EQ(made({text("/x"), uintToAtom(gc(), 0), uintToAtom(gc(), 0)}), "/x 15 0");
}

TEST_F(FilePathsTest, TheStorageDirectoryIsCreatedOnFirstAccessOnly)
{
    FileObject* directory = storage();
    EXPECT_EQ(run(true, [&] { return record(directory); }),
              storagePath() + " 31 " + std::to_string(storagePath().size()));
    EXPECT_TRUE(fs::is_directory(storagePath()));
    fs::remove(storagePath());
    storage();
    EXPECT_FALSE(fs::exists(storagePath()));

    const std::string home = (m_root / "home").string();
    EXPECT_EQ(run(true, [&] { return record(fileOf(call(files, pg::disp::File_static_get_documentsDirectory))); }),
              home + "/Documents 15 0");
}

TEST_F(FilePathsTest, ResolutionJoinsRelativePathsAndTakesAbsoluteOnesWhole)
{
    FileObject* file = fileAt("/a/b", 0);
    EXPECT_EQ(resolve(file, "c"), "/a/b/c 15 0");
    EXPECT_EQ(resolve(file, "../c"), "/a/c 15 0");
    EXPECT_EQ(resolve(file, "/x"), "/x 15 0");
    EXPECT_EQ(resolve(fileAt("/a", 0), "app:/x"), "/a/app:/x 15 0");
    EXPECT_EQ(resolve(file, nullptr), "ArgumentError 2007");

    FileObject* temporary = fileAt("/tmp/f", 32, 6);
    EXPECT_EQ(resolve(temporary, "x"), "/tmp/f/x 47 6");
    EXPECT_EQ(resolve(temporary, ".."), "/tmp 15 0");

}

TEST_F(FilePathsTest, AStorageFileNeverClimbsAboveItsRoot)
{
    FileObject* directory = storage();
    const std::string root = storagePath() + " 31 " + std::to_string(storagePath().size());
    EXPECT_EQ(resolve(directory, "../x"), root);
    EXPECT_EQ(resolve(directory, "a/../../../.."), root);
    EXPECT_EQ(run(true, [&] { return record(fileOf(call(directory, pg::disp::File_get_parent))); }), "null");
    EXPECT_EQ(run(true, [&] { return record(fileOf(call(fileAt("/a/b", 0), pg::disp::File_get_parent))); }), "/a 15 0");
    EXPECT_EQ(run(true, [&] { return record(fileOf(call(fileAt("/", 0), pg::disp::File_get_parent))); }), "null");
}

TEST_F(FilePathsTest, RelativePathsNeedASharedPrefixOrParentSteps)
{
    struct Case {
        const char* from;
        const char* to;
        bool withParentSteps;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/b", "/a/b/c/d", false, "c/d"}, {"/a/b", "/a/x", false, "null"}, {"/a/b", "/a/x", true, "../x"},
        {"/a/b", "/a/b", false, ""},        {"/mnt/d1/x", "/mnt/d2/y", true, "null"}, {"/a", "/b", true, "../b"},
        {"/a", "/b", false, "null"},
    };
    for (const Case& row : cases) {
        FileObject* from = fileAt(row.from, 0);
        FileObject* to = fileAt(row.to, 0);
        EXPECT_EQ(run(true, [&] {
                      return textOf(call(from, pg::disp::File_getRelativePath, {to->atom(), booleanAtom(row.withParentSteps)}));
                  }),
                  row.expected)
            << row.from << " " << row.to;
    }
    FileObject* directory = storage();
    EXPECT_EQ(run(true, [&] { return textOf(call(directory, pg::disp::File_getRelativePath, {fileAt(storagePath() + "/x", 0)->atom(), falseAtom})); }),
              "null");
    EXPECT_EQ(run(true, [&] { return textOf(call(directory, pg::disp::File_getRelativePath, {nullObjectAtom, falseAtom})); }),
              "ArgumentError 2007");
}

TEST_F(FilePathsTest, UrlsMapTheStorageDirectoryAndFilePathsBothWays)
{
    FileObject* directory = storage();
    FileObject* child = nullptr;
    EXPECT_EQ(core.callInFrame(application, [&] { child = fileOf(call(directory, pg::disp::File_resolvePath, {text("a b/c")})); }), nullptr);
    const auto urlOf = [&](FileObject* file) { return run(true, [&] { return textOf(call(file, pg::disp::File_get_url)); }); };
    EXPECT_EQ(urlOf(child), "app-storage:/a%20b/c");
    EXPECT_EQ(urlOf(directory), "app-storage:/");
    EXPECT_EQ(urlOf(fileAt("/a b/c", 0)), "file:///a%20b/c");

    struct Case {
        const char* url;
        std::string expected;
    };
    const std::string root = storagePath();
    const std::string storageRecord = " 31 " + std::to_string(root.size());
    const Case cases[] = {
        {"app-storage:/x/../../y", root + "/y" + storageRecord},
        {"app-storage:/a%20b", root + "/a b" + storageRecord},
        {"file://host/x", "ArgumentError 2004"},
        {"file://localhost/x", "/x 15 0"},
        {"FILE:///x", "/x 15 0"},
        {"app:relative", "ArgumentError 2004"},
        {"ftp:///x", "ArgumentError 2004"},
        {"no scheme", "ArgumentError 2004"},
    };
    for (const Case& row : cases) {
        FileObject* file = newFile();
        EXPECT_EQ(run(true, [&] {
                      call(file, pg::disp::File_set_url, {text(row.url)});
                      return record(file);
                  }),
                  row.expected)
            << row.url;
    }
}

TEST_F(FilePathsTest, NativePathsMustBeAbsoluteAndAPathlessFileCannotResolve)
{
    EXPECT_EQ(run(true, [&] { return record(fileOf(toplevel->constructObject(files, "S", str("")))); }), "ArgumentError 2004");
    EXPECT_EQ(run(true, [&] { return record(fileOf(toplevel->constructObject(files, "S", str("rel/x")))); }), "ArgumentError 2004");
    EXPECT_EQ(run(true, [&] { return record(fileOf(toplevel->constructObject(files, "S", str("/p/./q/")))); }), "/p/q 15 0");
    EXPECT_EQ(run(true, [&] { return record(fileOf(toplevel->constructObject(files, "S", str("app-storage:/z")))); }),
              storagePath() + "/z 31 " + std::to_string(storagePath().size()));
    EXPECT_EQ(resolve(newFile(), "x"), "IllegalOperationError 2037");
    EXPECT_EQ(run(true, [&] { return textOf(call(fileAt("/a/b", 0), pg::disp::File_get_nativePath)); }), "/a/b");
    EXPECT_EQ(run(true, [&] { return record(fileOf(call(fileAt("/t", 32, 2), pg::disp::File_clone))); }), "/t 47 2");
    // The root directories' File "/" is made through the nativePath setter.
    EXPECT_EQ(run(true, [&] { return record(fileOf(files->getRootDirectories()->getUintProperty(0))); }), "/ 15 0");
}

TEST_F(FilePathsTest, OpeningAFileOfTheApplicationDirectoryIsRefusedBeforeAnyCheck)
{
    permissions.directory = (m_root / "bundle").string();
    FileObject* bundled = fileAt((m_root / "bundle" / "x").string(), 0);
    permissions.asked.clear();
    EXPECT_EQ(run(true, [&] { call(bundled, pg::disp::File_openWithDefaultApplication); return "opened"; }),
              "IllegalOperationError 3000");
    EXPECT_EQ(run(true, [&] { call(fileAt((m_root / "absent").string(), 0), pg::disp::File_openWithDefaultApplication); return "opened"; }),
              "IOError 3003");
}

TEST_F(FilePathsTest, AFileStreamWritesBelowTheStorageDirectoryOnDisk)
{
    FileObject* directory = storage();
    const std::string written = run(true, [&] {
        Atom target = call(directory, pg::disp::File_resolvePath, {text("saves/slot1.txt")});
        call(fileOf(call(fileOf(target), pg::disp::File_get_parent)), pg::disp::File_createDirectory);
        ScriptObject* stream = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::FileStream), "");
        call(stream, pg::disp::FileStream_open, {target, text("write")});
        call(stream, pg::disp::FileStream_writeUTFBytes, {text("level 3")});
        call(stream, pg::disp::FileStream_close);
        return textOf(call(fileOf(target), pg::disp::File_get_url));
    });
    EXPECT_EQ(written, "app-storage:/saves/slot1.txt");
    std::ifstream saved(storagePath() + "/saves/slot1.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "level 3");
}

TEST_F(FilePathsTest, TheSmallClassesReadBackTheirValues)
{
    ClassClosure* volumes = toplevel->getPlayerClass(pg::cid::StorageVolume);
    FileObject* root = fileAt("/v", 0);
    const std::string read = run(true, [&] {
        ScriptObject* volume = toplevel->constructObject(volumes, "oSbbSS", static_cast<ScriptObject*>(root), str("n"), 1, 0, str("hfs"), str("d"));
        std::string values = call(volume, pg::disp::StorageVolume_get_rootDirectory) == root->atom() ? "root" : "other";
        for (const uint32_t getter : {pg::disp::StorageVolume_get_name, pg::disp::StorageVolume_get_isWritable,
                                      pg::disp::StorageVolume_get_isRemovable, pg::disp::StorageVolume_get_fileSystemType,
                                      pg::disp::StorageVolume_get_drive})
            values += " " + textOf(call(volume, getter));
        return values;
    });
    EXPECT_EQ(read, "root n true false hfs d");

    ClassClosure* info = toplevel->getPlayerClass(pg::cid::StorageVolumeInfo);
    EXPECT_EQ(run(true, [&] { return textOf(call(info, pg::disp::StorageVolumeInfo_static_get_isSupported)); }), "false");
    EXPECT_EQ(run(true, [&] { return textOf(call(info, pg::disp::StorageVolumeInfo_static_get_storageVolumeInfo)); }), "null");
    ClassClosure* modes = toplevel->getPlayerClass(pg::cid::FileMode);
    EXPECT_EQ(textOf(toplevel->getPublicProperty(modes->atom(), str("UPDATE"))), "update");
}

} // namespace
} // namespace ovrik::test
