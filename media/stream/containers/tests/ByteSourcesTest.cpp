#include "media/stream/containers/ByteSources.h"

#include "storage/files/FileHandle.h"
#include "storage/files/FileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <vector>

namespace media {
namespace {

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

struct Probe {
    bool ok = false;
    int64_t value = 0;
};

Probe tellOf(BaseIO& io)
{
    Probe p;
    p.ok = io.tell(&p.value);
    return p;
}

Probe sizeOf(BaseIO& io)
{
    Probe p;
    p.ok = io.size(&p.value);
    return p;
}

TEST(MemIOTest, FreshStoreIsEmptyAndReadsNothing)
{
    auto io = std::make_unique<MemIO>();
    EXPECT_FALSE(io->isOpen());
    EXPECT_TRUE(io->open());
    EXPECT_TRUE(io->isOpen());
    EXPECT_EQ(sizeOf(*io).value, 0);
    EXPECT_EQ(tellOf(*io).value, 0);
    uint8_t buffer[10];
    uint32_t got = 99;
    EXPECT_TRUE(io->read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(io->savedPosition(), -1);
}

TEST(MemIOTest, BytesAcrossAPageBoundaryReadBackWhole)
{
    auto io = std::make_unique<MemIO>();
    const auto bytes = pattern(300'000);
    ASSERT_TRUE(io->write(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(io->pageCount(), 2u);
    EXPECT_EQ(sizeOf(*io).value, 300'000);

    ASSERT_TRUE(io->seekTo(262'000, SeekBegin));
    std::vector<uint8_t> back(1000);
    uint32_t got = 0;
    ASSERT_TRUE(io->read(back.data(), 1000, &got));
    EXPECT_EQ(got, 1000u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 262'000));
    EXPECT_EQ(tellOf(*io).value, 263'000);

    // A read past the end is short, and at the end it gives nothing.
    ASSERT_TRUE(io->seekTo(299'990, SeekBegin));
    ASSERT_TRUE(io->read(back.data(), 1000, &got));
    EXPECT_EQ(got, 10u);
    ASSERT_TRUE(io->read(back.data(), 1000, &got));
    EXPECT_EQ(got, 0u);
}

TEST(MemIOTest, SeeksClampAtTheEndAndRefuseBelowZero)
{
    struct Case {
        const char* name;
        int64_t start;
        int64_t offset;
        int whence;
        bool ok;
        int64_t position;
    };
    const Case cases[] = {
        {"five past the end stays at the end", 0, 5, SeekEnd, true, 100},
        {"ten before the end", 0, -10, SeekEnd, true, 90},
        {"absolute", 0, 42, SeekBegin, true, 42},
        {"absolute past the end", 0, 500, SeekBegin, true, 100},
        {"relative", 40, 2, SeekCurrent, true, 42},
        {"an unknown origin leaves the position", 40, 7, 3, true, 40},
        // Refused as the file handles refuse it; the position stays.
        {"relative below zero", 40, -41, SeekCurrent, false, 40},
        {"from the end below zero", 40, -101, SeekEnd, false, 40},
        {"absolute below zero", 40, -1, SeekBegin, false, 40},
        {"past the 64-bit range", 40, INT64_MAX, SeekEnd, false, 40},
    };
    const auto bytes = pattern(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto io = std::make_unique<MemIO>();
        ASSERT_TRUE(io->write(bytes.data(), 100));
        ASSERT_TRUE(io->seekTo(c.start, SeekBegin));
        int64_t reported = 12345;
        EXPECT_EQ(io->seek(c.offset, c.whence, &reported), c.ok);
        EXPECT_EQ(tellOf(*io).value, c.position);
        EXPECT_EQ(reported, c.ok ? c.position : -1);
    }
}

TEST(MemIOTest, WritePastTheCapacityFailsAndWritesNothing)
{
    auto io = std::make_unique<MemIO>();
    const auto bytes = pattern(16);
    ASSERT_TRUE(io->write(bytes.data(), 16));
    // 16 + (4 GiB - 1) passes the page table by 15 bytes; the refusal comes before any
    // byte is read or any page allocated.
    EXPECT_FALSE(io->write(bytes.data(), UINT32_MAX));
    EXPECT_EQ(sizeOf(*io).value, 16);
    EXPECT_EQ(tellOf(*io).value, 16);
    EXPECT_EQ(io->pageCount(), 1u);
    EXPECT_TRUE(io->write(bytes.data(), 0));
}

TEST(BaseIOTest, ReaderKeepsItsPositionAcrossAWriter)
{
    auto io = std::make_unique<MemIO>();
    ASSERT_TRUE(io->open());
    const auto bytes = pattern(64);

    io->lock(true); // adopts position 0 as the reader's
    EXPECT_EQ(io->savedPosition(), 0);
    io->unlock(true);

    // The writer appends at the end without touching the reader's position.
    io->lock(false);
    ASSERT_TRUE(io->seekTo(0, SeekEnd));
    ASSERT_TRUE(io->write(bytes.data(), 64));
    io->unlock(false);
    EXPECT_EQ(io->savedPosition(), 0);

    io->lock(true);
    EXPECT_EQ(tellOf(*io).value, 0);
    uint8_t head[10];
    uint32_t got = 0;
    ASSERT_TRUE(io->read(head, 10, &got));
    io->unlock(true);
    EXPECT_EQ(io->savedPosition(), 10);

    io->lock(false);
    ASSERT_TRUE(io->seekTo(0, SeekEnd));
    ASSERT_TRUE(io->write(bytes.data(), 64));
    io->unlock(false);

    io->lock(true);
    EXPECT_EQ(tellOf(*io).value, 10);
    EXPECT_EQ(sizeOf(*io).value, 128);
    io->unlock(true);
}

class NoTempFileManager final : public vello::CTFileManager {
public:
    std::unique_ptr<vello::IVelloFileReadWriteTemp> createTempFile() override { return nullptr; }
};

class FileSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = (std::filesystem::temp_directory_path() / "tarmo-sources-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string m_dir;
    vello::CTFileManager m_files;
};

TEST_F(FileSourcesTest, ReadFileSourceReadsAndNeverWrites)
{
    const std::string path = m_dir + "/clip.flv";
    std::ofstream(path, std::ios::binary) << "FLV-bytes";
    auto io = std::make_unique<ReadFileIO>(path, &m_files);
    EXPECT_FALSE(io->isOpen());
    ASSERT_TRUE(io->open());
    EXPECT_EQ(sizeOf(*io).value, 9);
    EXPECT_FALSE(io->write("xx", 2));
    char head[3];
    uint32_t got = 0;
    ASSERT_TRUE(io->read(head, 3, &got));
    EXPECT_EQ(std::string(head, got), "FLV");
    EXPECT_EQ(tellOf(*io).value, 3);
    io.reset();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "FLV-bytes");
}

TEST_F(FileSourcesTest, TempFileSourceWritesAndReadsBack)
{
    auto io = std::make_unique<TempFileIO>(&m_files);
    ASSERT_TRUE(io->open());
    ASSERT_TRUE(io->write("abcdef", 6));
    ASSERT_TRUE(io->seekTo(2, SeekBegin));
    char back[4];
    uint32_t got = 0;
    ASSERT_TRUE(io->read(back, 4, &got));
    EXPECT_EQ(std::string(back, got), "cdef");
    EXPECT_EQ(sizeOf(*io).value, 6);
}

TEST_F(FileSourcesTest, SourcesWithoutAFileFailWithPlaceholders)
{
    NoTempFileManager noTemp;
    std::vector<std::unique_ptr<BaseIO>> sources;
    sources.push_back(std::make_unique<TempFileIO>(&noTemp));
    sources.push_back(std::make_unique<ReadFileIO>(m_dir + "/missing.flv", &m_files));
    for (auto& io : sources) {
        EXPECT_FALSE(io->open());
        EXPECT_FALSE(io->isOpen());
        int64_t value = 99;
        EXPECT_FALSE(io->size(&value));
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(io->tell(&value));
        EXPECT_EQ(value, -1);
        EXPECT_FALSE(io->seek(0, SeekBegin, &value));
        EXPECT_EQ(value, -1);
        uint32_t got = 99;
        char byte;
        EXPECT_FALSE(io->read(&byte, 1, &got));
        EXPECT_EQ(got, 0u);
        EXPECT_FALSE(io->write("x", 1));
    }
}

} // namespace
} // namespace media
