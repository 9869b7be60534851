// The stored files of a whole site: its disk usage and its removal, for the player's own
// interface content only.
#include "storage/sharedobjects/tests/SharedObjectFixture.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

using test::SharedObjectFixture;

class SiteStorageTest : public SharedObjectFixture {
protected:
    // Runs 206 or 207 as the player's interface content; the number, or -1 for none.
    double siteOperation(int32_t index, const char* url)
    {
        SecurityContext* const running = player().security().currentContext();
        player().security().setCurrentContext(registry().playerUiContext());
        const ScriptAtom result = run(index, {text(url)});
        player().security().setCurrentContext(running);
        return result.tag() == ScriptAtom::kNumber ? result.numberValue() : result.tag() == ScriptAtom::kInteger ? result.intValue() : -1;
    }
};

TEST_F(SiteStorageTest, UsageCountsEveryFileAtLeast1024Bytes)
{
    const std::string site = secondRoot() + "/www.example.org";
    writeFile(site + "/a.sol", std::vector<uint8_t>(10, 1));
    writeFile(site + "/movie.swf/b.sol", std::vector<uint8_t>(2000, 1));
    writeFile(site + "/movie.swf/deeper/c.sol", {});
    EXPECT_EQ(siteOperation(sharedobjectop::kGetDiskUsage, "http://www.example.org/"), 4048);
    // "http://a." + domain measures the domain.
    EXPECT_EQ(siteOperation(sharedobjectop::kGetDiskUsage, "http://a.www.example.org/"), 4048);
    EXPECT_EQ(siteUsage(registry(), "http://www.example.org/"), 4048);
    // Other content gets nothing.
    EXPECT_TRUE(run(sharedobjectop::kGetDiskUsage, {text("http://www.example.org/")}).isUndefined());
    // A site URL that is no string gets nothing either.
    player().security().setCurrentContext(registry().playerUiContext());
    EXPECT_TRUE(run(sharedobjectop::kGetDiskUsage, {number(3)}).isUndefined());
}

TEST_F(SiteStorageTest, DeleteAllRemovesTheFilesAndTheLiveObjectIsWrittenAgain)
{
    ScriptObject* const so = getLocal("so");
    set(data(so), "a", number(1));
    ASSERT_TRUE(flush(so));
    const std::string file = secondRoot() + "/home.example/main.swf/so.sol";
    ASSERT_TRUE(exists(file));
    writeFile(firstRoot() + "/home.example/old.sol", {1});
    EXPECT_EQ(siteOperation(sharedobjectop::kDeleteAll, "http://home.example/"), 0);
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(secondRoot() + "/home.example"));
    EXPECT_FALSE(exists(firstRoot() + "/home.example"));
    EXPECT_TRUE(native(so)->m_dirty);
    ASSERT_TRUE(flush(so));
    EXPECT_TRUE(exists(file));
}

TEST_F(SiteStorageTest, ProtectedFoldersAreNeitherCountedNorDeleted)
{
    const std::string settings = secondRoot() + "/tarmo.invalid/velloplayer/settings";
    writeFile(settings + "/settings.sol", std::vector<uint8_t>(3000, 1));
    writeFile(secondRoot() + "/tarmo.invalid/other.sol", std::vector<uint8_t>(10, 1));
    EXPECT_EQ(siteOperation(sharedobjectop::kGetDiskUsage, "http://tarmo.invalid/"), 1024);
    EXPECT_EQ(siteOperation(sharedobjectop::kDeleteAll, "http://tarmo.invalid/"), 0);
    EXPECT_TRUE(exists(settings + "/settings.sol"));
    EXPECT_FALSE(exists(secondRoot() + "/tarmo.invalid/other.sol"));
    EXPECT_TRUE(isProtectedPath(registry(), settings));
    EXPECT_FALSE(isProtectedPath(registry(), secondRoot() + "/tarmo.invalid/velloplayer"));
}

TEST_F(SiteStorageTest, FileUrlStandsForBothLocalSites)
{
    writeFile(secondRoot() + "/localhost/a.sol", std::vector<uint8_t>(1500, 1));
    writeFile(secondRoot() + "/#localWithNet/b.sol", std::vector<uint8_t>(1500, 1));
    EXPECT_EQ(siteOperation(sharedobjectop::kGetDiskUsage, "file:///"), 3000);
    EXPECT_EQ(siteOperation(sharedobjectop::kGetDiskUsage, "file:///localWithNet"), 1500);
    EXPECT_EQ(siteOperation(sharedobjectop::kDeleteAll, "file:///"), 0);
    EXPECT_FALSE(exists(secondRoot() + "/localhost/a.sol"));
}

} // namespace
} // namespace vello
