// Reading a packed (zlib) movie in tests: its header fields and its tag list, with every
// tag checked to fit its container. Test code only: the runtime has its own reader.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace swftest {

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t u16(const Bytes& b, size_t at)
{
    return b.at(at) | b.at(at + 1) << 8;
}

inline uint32_t u32(const Bytes& b, size_t at)
{
    return u16(b, at) | u16(b, at + 2) << 16;
}

struct TagView {
    uint16_t code = 0;
    Bytes body;
};

// Tags from `pos` to the End tag; every header must fit the data.
inline std::vector<TagView> readTags(const Bytes& data, size_t pos)
{
    std::vector<TagView> tags;
    while (pos + 2 <= data.size()) {
        const uint32_t header = u16(data, pos);
        pos += 2;
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            length = u32(data, pos);
            pos += 4;
        }
        EXPECT_LE(pos + length, data.size()) << "tag " << (header >> 6) << " runs past its container";
        if (pos + length > data.size())
            break;
        tags.push_back({static_cast<uint16_t>(header >> 6), Bytes(data.begin() + static_cast<long>(pos),
                                                                  data.begin() + static_cast<long>(pos + length))});
        pos += length;
        if (tags.back().code == 0)
            break;
    }
    return tags;
}

// A movie file as its header declares it (signature, version and length, then the
// body), a zlib-packed one unpacked.
struct PackedMovie {
    Bytes bytes;
    uint32_t version = 0;
    uint32_t declaredLength = 0;
    Bytes rect;
    uint32_t rate = 0;
    uint32_t frameCount = 0;
    std::vector<TagView> tags;
};

// Fails the current test (and leaves `movie` without tags) unless `path` holds a movie,
// packed ("CWS") or not ("FWS").
inline void readPackedMovie(const std::string& path, PackedMovie& movie)
{
    const Bytes file = readFile(path);
    ASSERT_GT(file.size(), 8u) << path;
    const std::string signature(file.begin(), file.begin() + 3);
    ASSERT_TRUE(signature == "CWS" || signature == "FWS") << path << ": " << signature;
    movie.version = file[3];
    movie.declaredLength = u32(file, 4);
    if (signature == "FWS") {
        movie.bytes = file;
    } else {
        movie.bytes.assign(file.begin(), file.begin() + 8);
        Bytes body(movie.declaredLength);
        uLongf size = static_cast<uLongf>(body.size());
        ASSERT_EQ(uncompress(body.data(), &size, file.data() + 8, static_cast<uLong>(file.size() - 8)), Z_OK) << path;
        body.resize(size);
        movie.bytes.insert(movie.bytes.end(), body.begin(), body.end());
    }
    const size_t rectBytes = (5 + 4 * (movie.bytes[8] >> 3) + 7) / 8;
    movie.rect.assign(movie.bytes.begin() + 8, movie.bytes.begin() + 8 + static_cast<long>(rectBytes));
    movie.rate = u16(movie.bytes, 8 + rectBytes);
    movie.frameCount = u16(movie.bytes, 8 + rectBytes + 2);
    movie.tags = readTags(movie.bytes, 8 + rectBytes + 4);
}

} // namespace swftest
