// Where shared objects are stored: names, local paths, the site part, escaped and split
// components, hashed long paths and the second root's folder.
#include "storage/sharedobjects/tests/SharedObjectFixture.h"

#include "storage/sharedobjects/SolPaths.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

using test::SharedObjectFixture;

class SolPathsTest : public SharedObjectFixture {
protected:
    // The primary path of a local object of the running content, relative to the second
    // root, or "refused".
    std::string stored(const char* objectName, const char* localPath = nullptr, SecurityContext* context = nullptr)
    {
        SolPathRequest request;
        request.context = context ? context : m_context;
        request.name = objectName;
        request.localPath = localPath;
        request.storageMode = true;
        SolPaths paths;
        if (!buildPath(registry(), request, SolKind::Local, paths))
            return "refused";
        const std::string root = secondRoot();
        return paths.primaryPath.starts_with(root) ? paths.primaryPath.substr(root.size()) : paths.primaryPath;
    }
};

TEST_F(SolPathsTest, NamesAreCheckedAndCleaned)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b", "/home.example/main.swf/#a/b.sol"},
        {"/a", "/home.example/main.swf/a.sol"},
        {"./x/y", "/home.example/main.swf/#x/y.sol"},
        {"a/./b", "/home.example/main.swf/#a/./b.sol"},
        {"a..b", "/home.example/main.swf/a..b.sol"},
        {"..", "/home.example/main.swf/...sol"},
        {"what?", "refused"},
        {"a b", "refused"},
        {"a//b", "refused"},
        {"../a", "refused"},
        {"a/../b", "refused"},
        {"", "refused"},
        {"tab\there", "refused"},
        {"#", "refused"},
        {"~", "refused"},
        {"semi;colon", "refused"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored(c.name), c.expected) << c.name;
}

TEST_F(SolPathsTest, LocalPathMustFrameTheContentsPath)
{
    SecurityContext* const deep = m_contexts->forUrl("http://home.example/games/level/main.swf?x=1", 10);
    struct Case {
        const char* localPath;
        const char* expected;
    };
    const Case cases[] = {
        {"/", "/home.example/so.sol"},
        {"/games", "/home.example/games/so.sol"},
        {"/GAMES/level/", "/home.example/GAMES/level/so.sol"},
        {"/games/lev", "refused"},
        {"/other", "refused"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored("so", c.localPath, deep), c.expected) << c.localPath;
    // Without a local path the content's whole path, without its query.
    EXPECT_EQ(stored("so", nullptr, deep), "/home.example/games/level/main.swf/so.sol");
}

TEST_F(SolPathsTest, NoPathClimbsAboveTheSiteFolder)
{
    for (const char* url : {"http://home.example/%2E%2E/%2e%2E/%2E%2E/main.swf", "http://home.example/a/..%2F..%2F..%2Fmain.swf",
                            "http://home.example/a/%2E%2E%5C%2E%2E%5C..%5Cmain.swf", "http://home.example/%C0%AE%C0%AE/%C0%AE%C0%AE/m.swf"}) {
        SecurityContext* const climbing = m_contexts->forUrl(url, 10);
        EXPECT_EQ(stored("so", nullptr, climbing), "refused") << url;
    }
}

TEST_F(SolPathsTest, SiteParts)
{
    struct Case {
        const char* url;
        const char* key;
        const char* folder;
    };
    const Case cases[] = {
        {"file:///localWithNet", "/#localWithNet/dummy", "#localWithNet"},
        {"file:///local", "/localhost/dummy", "localhost"},
        {"http://www.example.org/", "/www.example.org/dummy", "www.example.org"},
        {"http://localhost/x.swf", "/#localhost/dummy/x.swf", "#localhost"},
    };
    for (const Case& c : cases) {
        SolPathRequest request;
        request.siteUrl = c.url;
        request.name = "dummy";
        request.storageMode = true;
        request.wantLongPath = false;
        SolPaths paths;
        ASSERT_TRUE(buildPath(registry(), request, SolKind::Local, paths)) << c.url;
        EXPECT_EQ(paths.key, c.key) << c.url;
        EXPECT_EQ(paths.primaryFolder, secondRoot() + "/" + c.folder) << c.url;
        EXPECT_EQ(paths.altFolder, firstRoot() + "/" + c.folder) << c.url;
    }
}

TEST_F(SolPathsTest, KeyListsTheNameBeforeThePathAndIsTheSameForTwoRequests)
{
    SolPathRequest request;
    request.context = m_context;
    request.name = "so";
    SolPaths first;
    SolPaths second;
    ASSERT_TRUE(buildPath(registry(), request, SolKind::Local, first));
    ASSERT_TRUE(buildPath(registry(), request, SolKind::Local, second));
    EXPECT_EQ(first.key, "/home.example/so/main.swf");
    EXPECT_EQ(first.key, second.key);
}

TEST(SolPathTextTest, ComponentsAreEscapedAndSplit)
{
    std::string high = "caf\xE9";
    escapeHighBytes(high);
    EXPECT_EQ(high, "cafE#9");

    const std::string seventy(70, 'x');
    std::string split = "site/" + seventy;
    splitLongComponents(split);
    EXPECT_EQ(split, "site/" + std::string(9, 'x') + "#/" + std::string(30, 'x') + "#/" + std::string(31, 'x'));
    std::string exact(31, 'y');
    splitLongComponents(exact);
    EXPECT_EQ(exact, std::string(31, 'y'));

    EXPECT_EQ(hashLongPath(""), "##0000000000000000");
    // "a": 0x61 in both halves; letter case folds.
    EXPECT_EQ(hashLongPath("a"), "##0000006100000061");
    EXPECT_EQ(hashLongPath("AB"), hashLongPath("ab"));
    EXPECT_EQ(hashLongPath("ab"), "##00000C82000018A2");
}

TEST_F(SolPathsTest, PathsOver255CharactersGoToAHashFolder)
{
    // The primary path around the name: root + "/home.example/main.swf/#", ".sol". The
    // names hold slashes, so that no component needs splitting.
    const size_t fixed = secondRoot().size() + std::string("/home.example/main.swf/#").size() + 4;
    const auto nameOfPathLength = [&](size_t length) {
        std::string name;
        size_t left = length - fixed;
        while (left > 30) {
            name += std::string(29, 'n') + "/";
            left -= 30;
        }
        return name + std::string(left, 'm');
    };
    const std::string atLimit = nameOfPathLength(255);
    const std::string overLimit = nameOfPathLength(256);
    EXPECT_EQ(stored(atLimit.c_str()).size() + secondRoot().size(), 255u);

    SolPathRequest request;
    request.context = m_context;
    request.name = overLimit;
    request.storageMode = true;
    SolPaths paths;
    ASSERT_TRUE(buildPath(registry(), request, SolKind::Local, paths));
    const std::string longPath = "home.example/main.swf/#" + overLimit + ".sol";
    EXPECT_EQ(paths.longPath, longPath);
    const std::string folder = secondRoot() + "/home.example/" + hashLongPath(longPath);
    EXPECT_EQ(paths.primaryPath, folder + "/00000001.sol");
    EXPECT_EQ(paths.currentPath, "");

    // A flushed object is found there again by its tag 3, and the next long path that
    // hashes the same takes the next number.
    ScriptObject* const so = getLocal(overLimit.c_str());
    ASSERT_TRUE(so);
    set(data(so), "a", number(1));
    ASSERT_TRUE(flush(so));
    forget(so);
    ASSERT_TRUE(buildPath(registry(), request, SolKind::Local, paths));
    EXPECT_EQ(paths.currentPath, folder + "/00000001.sol");
    uint32_t highest = 0;
    EXPECT_EQ(findHashedFile(registry(), folder, "other/path.sol", ".sol", highest), "");
    EXPECT_EQ(highest, 1u);
}

TEST_F(SolPathsTest, SecondRootAdoptsAnEightCharacterFolderOrMakesOne)
{
    EXPECT_EQ(storeNameFromSeed(std::array<uint8_t, 8>{0, 8, 13, 23, 24, 31, 32, 255}), "AJPZ29A9");
    // The fixture's fixed bytes name the first folder.
    EXPECT_EQ(getStorageRoot(registry(), true), secondRoot());
    EXPECT_TRUE(std::filesystem::is_directory(secondRoot()));
    // Another player adopts the folder that is there.
    registry().m_secondRoot.clear();
    std::filesystem::rename(secondRoot(), firstRoot() + "/#SharedObjects/ZZZZZZZZ");
    EXPECT_EQ(getStorageRoot(registry(), true), firstRoot() + "/#SharedObjects/ZZZZZZZZ");
}

TEST_F(SolPathsTest, MakersReservedPathIsRefusedToOtherContent)
{
    SecurityContext* const maker = m_contexts->forUrl("http://tarmo.invalid/velloplayer/panel.swf", 10);
    EXPECT_EQ(stored("so", nullptr, maker), "refused");
    SecurityContext* const other = m_contexts->forUrl("http://tarmo.invalid/games/panel.swf", 10);
    EXPECT_EQ(stored("so", nullptr, other), "/tarmo.invalid/games/panel.swf/so.sol");
}

} // namespace
} // namespace vello
