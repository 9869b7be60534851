// The picked file's platform stream: its size before and after the load, a second load
// that reads nothing again, the reads at the end, and a file that cannot be read.
#include "device/media/PlatformMediaStream.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ovrik::test {
namespace {

TEST(LinuxMediaStreamTest, LoadsTheFileOnceAndReadsUpToItsEnd)
{
    vello::test::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "picture.png";
    std::ofstream(path, std::ios::binary) << "\x89PNG bytes";

    LinuxMediaStream stream;
    stream.setFile(path.string());
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_FALSE(stream.isLoaded());
    ASSERT_TRUE(stream.load());
    EXPECT_TRUE(stream.isLoaded());
    EXPECT_EQ(stream.size(), 10u);

    // The bytes as stored; a second load keeps them even once the file changed.
    std::ofstream(path, std::ios::binary) << "changed";
    EXPECT_TRUE(stream.load());
    EXPECT_EQ(stream.size(), 10u);

    char bytes[10] = {};
    EXPECT_TRUE(stream.read(bytes, 6, 4));
    EXPECT_EQ(std::string(bytes, 4), "ytes");
    EXPECT_TRUE(stream.read(bytes, 10, 0)) << "nothing at the end";
    EXPECT_FALSE(stream.read(bytes, 10, 1)) << "one past the end";
    EXPECT_FALSE(stream.read(bytes, 7, 4));
    EXPECT_FALSE(stream.read(bytes, 11, 0));
}

TEST(LinuxMediaStreamTest, AMissingFileOrNoneFailsTheLoad)
{
    vello::test::TemporaryFolder folder;
    LinuxMediaStream stream;
    EXPECT_FALSE(stream.load()) << "no file set";
    stream.setFile((folder.path() / "missing.jpg").string());
    EXPECT_FALSE(stream.load());
    EXPECT_FALSE(stream.isLoaded());
    EXPECT_EQ(stream.size(), 0u);
}

} // namespace
} // namespace ovrik::test
