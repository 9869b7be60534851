// The transfer chunk and the upload body over real files: reads never pass the end,
// empty chunks write nothing, the upload's pieces are what was read.
#include "storage/filereference/TransferHelpers.h"

#include "storage/files/FileHandle.h"
#include "storage/files/FileManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

TEST(MultipartUploadBodyTest, HandsOutTheFileInPiecesOfWhatWasRead)
{
    char pattern[] = "/tmp/tarmo-upload-XXXXXX";
    const int descriptor = mkstemp(pattern);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    const std::string path = pattern;
    std::ofstream(path, std::ios::binary) << std::string(70000, 'u');

    MultipartUploadBody orphan(nullptr);
    EXPECT_FALSE(orphan.openFile(path));
    EXPECT_EQ(orphan.file, nullptr);

    CTFileManager files;
    // Sent whole: each piece consumed, then the next read.
    {
        MultipartUploadBody body(&files);
        ASSERT_TRUE(body.openFile(path));
        body.setBufferSize(70000);
        EXPECT_EQ(body.capacity, 32768u);
        std::vector<uint32_t> pieces;
        for (uint32_t left = 70000; left != 0;) {
            const uint32_t ready = body.nextFileChunk(left);
            ASSERT_NE(ready, 0u);
            pieces.push_back(ready);
            body.position += ready;
            left -= ready;
        }
        EXPECT_EQ(pieces, std::vector<uint32_t>({32768, 32768, 4464}));
    }
    // A piece taken in part leaves the rest of what was read, never more.
    {
        MultipartUploadBody body(&files);
        ASSERT_TRUE(body.openFile(path));
        body.setBufferSize(100000);
        EXPECT_EQ(body.nextFileChunk(100000), 32768u);
        body.position += 32000;
        EXPECT_EQ(body.nextFileChunk(100000), 768u);
        body.position += 768;
        EXPECT_EQ(body.nextFileChunk(100000), 32768u);
        body.position += 32768;
        // The file is shorter than its announced size: what is left, then nothing.
        EXPECT_EQ(body.nextFileChunk(100000), 4464u);
        body.position += 4464;
        EXPECT_EQ(body.nextFileChunk(100000), 0u);
    }
    // An empty file has no buffer to fill.
    MultipartUploadBody empty(&files);
    empty.setBufferSize(0);
    EXPECT_EQ(empty.capacity, 0u);
    std::remove(path.c_str());
}

} // namespace
} // namespace vello
