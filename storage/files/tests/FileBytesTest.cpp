#include "storage/files/FileBytes.h"

#include "storage/files/FileManager.h"
#include "storage/files/tests/FileFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vello {
namespace {

class FileBytesTest : public testing::FileFixture {
protected:
    CTFileManager m_files;
};

TEST(FileBytesClampTest, NegativeAndOversizedValuesClampToTheWordsEnds)
{
    struct Case {
        int64_t value;
        uint32_t word;
        bool clamped;
    };
    for (const Case& c : {Case {-1, 0, true}, Case {int64_t(1) << 32, 4294967295u, true},
             Case {7, 7, false}, Case {4294967295, 4294967295u, false}}) {
        uint32_t out = 123;
        EXPECT_EQ(clampInt64ToUint32(c.value, out), c.clamped) << c.value;
        EXPECT_EQ(out, c.word) << c.value;
    }
}

TEST_F(FileBytesTest, WriteCreatesTruncatesOnModeOneAndKeepsTheRestOtherwise)
{
    const std::string at = path("out.bin");
    EXPECT_TRUE(writeFileBytes(m_files, at, "abcdef", 6, 1));
    EXPECT_EQ(contents(at), "abcdef");
    EXPECT_TRUE(writeFileBytes(m_files, at, "XY", 2, 0));
    EXPECT_EQ(contents(at), "XYcdef");
    EXPECT_TRUE(writeFileBytes(m_files, at, "Z", 1, 1));
    EXPECT_EQ(contents(at), "Z");
    EXPECT_FALSE(writeFileBytes(m_files, path("missing/dir/out.bin"), "a", 1, 1));
}

TEST_F(FileBytesTest, ReadAnswersTrueOnlyForExactlyTheLength)
{
    write("four.bin", "1234");
    char buffer[8] = {};
    EXPECT_FALSE(readFileBytesExactly(m_files, path("missing.bin"), buffer, 4));
    EXPECT_FALSE(readFileBytesExactly(m_files, path("four.bin"), buffer, 6));
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_TRUE(readFileBytesExactly(m_files, path("four.bin"), buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "1234");
    EXPECT_TRUE(readFileBytesExactly(m_files, path("four.bin"), buffer, 3));
}

} // namespace
} // namespace vello
