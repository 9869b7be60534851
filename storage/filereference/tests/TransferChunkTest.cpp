// The transfer chunk over real files: reads never pass the end, empty chunks write nothing.
#include "storage/filereference/TransferHelpers.h"

#include "storage/files/FileHandle.h"
#include "storage/files/FileManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vello {
namespace {

TEST(TransferChunkTest, FillsUpToTheEndAndWritesWhatItHolds)
{
    char pattern[] = "/tmp/tarmo-chunk-XXXXXX";
    const int descriptor = mkstemp(pattern);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    const std::string path = pattern;
    std::ofstream(path, std::ios::binary) << "0123456789";

    CTFileManager files;
    std::unique_ptr<IVelloFileReadOnly> file = files.openFileForRead(path);
    ASSERT_NE(file, nullptr);
    TransferChunk chunk(4);
    const uint32_t counts[] = {4, 4, 2, 0};
    for (const uint32_t expected : counts) {
        EXPECT_TRUE(chunk.fillFromFile(*file));
        EXPECT_EQ(chunk.count, expected);
    }
    file.reset();

    std::unique_ptr<IVelloFileAppendOnly> out = files.openFileForAppend(path, true);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(chunk.writeToFile(*out), 0u);
    chunk.buffer[0] = 'x';
    chunk.buffer[1] = 'y';
    chunk.count = 2;
    EXPECT_EQ(chunk.writeToFile(*out), 2u);
    out.reset();
    std::ifstream written(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "xy");
    std::remove(path.c_str());
}

} // namespace
} // namespace vello
