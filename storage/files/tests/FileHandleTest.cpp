#include "storage/files/FileHandle.h"

#include "storage/files/FileManager.h"

#include "FileFixture.h"

#include <filesystem>

namespace vello {
namespace {

namespace fs = std::filesystem;

// A manager whose volume answers the free and total bytes the test sets.
class VolumeManager final : public CTFileManager {
public:
    bool getVolumeSpace(const std::string&, double& free, double& total) override
    {
        free = m_free;
        total = m_total;
        return true;
    }
    double m_free = 50;
    double m_total = 100;
};

class FileHandleTest : public testing::FileFixture {
protected:
    std::unique_ptr<FILEWrapper> open(const std::string& name, uint32_t modes)
    {
        return openFileHandle(m_files, path(name), modes);
    }
    VolumeManager m_files;
};

TEST_F(FileHandleTest, InvalidModeWordsKeepTheLastError)
{
    write("there", "x");
    m_files.setLastError(3008);
    for (const uint32_t modes : {0x00u, 0x04u, 0x10u, 0x41u, 0x101u, 0x09u})
        EXPECT_EQ(open("there", modes), nullptr) << modes;
    EXPECT_EQ(m_files.getLastError(), 3008);
}

TEST_F(FileHandleTest, OpeningCreatesTruncatesOrFails)
{
    EXPECT_EQ(open("missing", filemode::kRead), nullptr);
    EXPECT_EQ(m_files.getLastError(), fileerror::kDoesNotExist);
    ASSERT_NE(open("made", 0x32), nullptr);
    EXPECT_TRUE(fs::is_regular_file(path("made")));
    write("full", "contents");
    std::unique_ptr<FILEWrapper> truncated = open("full", 0x32);
    ASSERT_NE(truncated, nullptr);
    uint64_t size = 1;
    truncated->getSize(size);
    EXPECT_EQ(size, 0u);
    write("kept", "contents");
    std::unique_ptr<FILEWrapper> updating = open("kept", 0x13);
    ASSERT_NE(updating, nullptr);
    updating->getSize(size);
    EXPECT_EQ(size, 8u);
}

TEST_F(FileHandleTest, SeekBoundsAndReadsToTheEnd)
{
    write("data", "abcdef");
    std::unique_ptr<FILEWrapper> file = open("data", filemode::kRead);
    ASSERT_NE(file, nullptr);
    uint64_t at = 99;
    EXPECT_FALSE(file->seek(-1, 1, at));
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(file->getLastError(), fileerror::kIOError);
    EXPECT_TRUE(file->seek(0, 2, at));
    EXPECT_EQ(at, 6u);
    EXPECT_TRUE(file->seek(2, 1, at));
    char buffer[16] = {};
    uint32_t got = 0;
    ASSERT_TRUE(file->read(buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "cde");
    ASSERT_TRUE(file->read(buffer, 16, got));
    EXPECT_EQ(std::string(buffer, got), "f");
    EXPECT_TRUE(file->read(buffer, 16, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file->getLastError(), 0);
}

TEST_F(FileHandleTest, WritesZeroFillAppendAndTruncate)
{
    std::unique_ptr<FILEWrapper> file = open("out", 0x33);
    ASSERT_NE(file, nullptr);
    uint64_t at = 0;
    ASSERT_TRUE(file->seek(3, 1, at));
    ASSERT_TRUE(file->write("xy", 2));
    EXPECT_EQ(contents(path("out")), std::string("\0\0\0xy", 5));
    ASSERT_TRUE(file->seek(0, 1, at));
    ASSERT_TRUE(file->append("z", 1));
    file->getPosition(at);
    EXPECT_EQ(at, 6u);
    ASSERT_TRUE(file->seek(1, 1, at));
    ASSERT_TRUE(file->write("Q", 1));
    char byte = 0;
    uint32_t got = 0;
    ASSERT_TRUE(file->read(&byte, 1, got));
    EXPECT_EQ(byte, '\0');
    ASSERT_TRUE(file->truncate());
    EXPECT_TRUE(file->flush());
    uint64_t size = 0;
    file->getSize(size);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(contents(path("out")), std::string("\0Q\0", 3));
}

TEST_F(FileHandleTest, TemporaryHandlesLeaveNoFile)
{
    std::unique_ptr<IVelloFileReadWriteTemp> temporary = m_files.createTempFile();
    ASSERT_NE(temporary, nullptr);
    const std::string made = temporary->getPath();
    EXPECT_TRUE(made.starts_with("/tmp/temp."));
    EXPECT_TRUE(temporary->write("scratch", 7));
    EXPECT_TRUE(fs::exists(made));
    temporary.reset();
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(FileHandleTest, FreeSpaceGuardRefusesWithoutTouchingTheFile)
{
    write("guarded", "before");
    std::unique_ptr<FILEWrapper> file = open("guarded", 0x13);
    ASSERT_NE(file, nullptr);
    m_files.m_free = 1;
    EXPECT_FALSE(file->write("after", 5));
    EXPECT_EQ(file->getLastError(), fileerror::kInsufficientSpace);
    EXPECT_FALSE(file->append("after", 5));
    EXPECT_EQ(contents(path("guarded")), "before");
    m_files.m_free = 2;
    EXPECT_TRUE(file->write("after!", 6));
    EXPECT_EQ(contents(path("guarded")), "after!");
    std::unique_ptr<IVelloFileAppendOnly> log = m_files.openFileForAppend(path("guarded"), false);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->append("+", 1));
    EXPECT_EQ(contents(path("guarded")), "after!+");
}

} // namespace
} // namespace vello
