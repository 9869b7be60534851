// The FLV fixtures the stream tests feed: a file's tags as the transport would hand them
// over, each as a stream message, and libmpg123's decoding of an MP3 payload run as the
// reference for what the mixer plays.
#pragma once

#include "media/audio/AudioMessage.h"

#include <mpg123.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vello::test {

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Tag {
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> payload;
};

// The tags of an FLV file: header, then type, size, time and stream id before each body.
inline std::vector<Tag> flvTags(const std::vector<uint8_t>& file)
{
    std::vector<Tag> tags;
    if (file.size() < 13)
        return tags;
    size_t at = (size_t(file[5]) << 24 | size_t(file[6]) << 16 | size_t(file[7]) << 8 | file[8]) + 4;
    while (at + 11 <= file.size()) {
        const uint32_t size = uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        const uint32_t time =
            uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 | uint32_t(file[at + 5]) << 8 | file[at + 6];
        if (at + 11 + size > file.size())
            break;
        tags.push_back({uint8_t(file[at] & 0x1F), time,
                        std::vector<uint8_t>(file.begin() + long(at + 11), file.begin() + long(at + 11 + size))});
        at += 11 + size + 4;
    }
    return tags;
}

inline std::vector<int16_t> decodeWithMpg123(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> pcm;
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    EXPECT_NE(handle, nullptr);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(handle);
    mpg123_feed(handle, bytes.data(), bytes.size());
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t size = 0;
        const int result = mpg123_decode_frame(handle, &number, &audio, &size);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result != MPG123_OK)
            break;
        const auto* samples = reinterpret_cast<const int16_t*>(audio);
        pcm.insert(pcm.end(), samples, samples + size / 2);
    }
    mpg123_delete(handle);
    return pcm;
}

// A tag as a stream message, of stream `streamId` when given.
inline media::QKMessage* tagMessage(const Tag& tag, uint32_t streamId = 0)
{
    media::QKMessage* message = media::newQKMessage(uint32_t(tag.payload.size()));
    message->setType(tag.type);
    message->setTimestamp(tag.time);
    if (streamId != 0)
        message->setStreamId(streamId);
    if (!tag.payload.empty())
        message->append(tag.payload.data(), uint32_t(tag.payload.size()));
    message->setDataSize(uint32_t(tag.payload.size()));
    return message;
}

} // namespace vello::test
