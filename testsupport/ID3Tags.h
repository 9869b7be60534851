// ID3 tags written byte by byte for the tag reader's and the loading sound's tests and the
// fuzz seeds: ID3v2 frames and tags of versions 2.2 to 2.4, and 128-byte ID3v1 trailers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace media::id3test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline void appendSynchsafe(Bytes& out, uint32_t value)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(uint8_t((value >> shift) & 0x7F));
}

inline void appendBigEndian(Bytes& out, uint32_t value, int bytes = 4)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// One frame: id, size (synchsafe for version 4, big-endian otherwise), flags, body.
inline Bytes frame(const char* id, const Bytes& body, int version = 3, uint16_t flags = 0)
{
    Bytes out(id, id + 4);
    if (version == 4)
        appendSynchsafe(out, uint32_t(body.size()));
    else
        appendBigEndian(out, uint32_t(body.size()));
    appendBigEndian(out, flags, 2);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A text frame in encoding 0 (Latin-1) or 3 (UTF-8).
inline Bytes textFrame(const char* id, const std::string& text, int version = 3, uint8_t encoding = 0)
{
    Bytes body{encoding};
    body.insert(body.end(), text.begin(), text.end());
    return frame(id, body, version);
}

// A comment in Latin-1: language "eng", an empty description, the text.
inline Bytes commentFrame(const std::string& text, int version = 3)
{
    Bytes body{0, 'e', 'n', 'g', 0};
    body.insert(body.end(), text.begin(), text.end());
    return frame("COMM", body, version);
}

// A whole tag: header (version, revision 0, flags, synchsafe size), the frames, then
// `padding` zero bytes.
inline Bytes tag(const std::vector<Bytes>& frames, int version = 3, uint8_t flags = 0, uint32_t padding = 0)
{
    Bytes body;
    for (const Bytes& f : frames)
        body.insert(body.end(), f.begin(), f.end());
    body.resize(body.size() + padding, 0);
    Bytes out{'I', 'D', '3', uint8_t(version), 0, flags};
    appendSynchsafe(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An ID3v1 trailer; a track makes it ID3v1.1 (byte 125 zero, byte 126 the track).
inline Bytes trailer(const std::string& songName, const std::string& artist, const std::string& comment,
                     int track = -1, uint8_t genre = 255)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "TAG", 3);
    std::memcpy(out.data() + 3, songName.data(), std::min<size_t>(songName.size(), 30));
    std::memcpy(out.data() + 33, artist.data(), std::min<size_t>(artist.size(), 30));
    std::memcpy(out.data() + 97, comment.data(), std::min<size_t>(comment.size(), track >= 0 ? 28 : 30));
    if (track >= 0) {
        out[125] = 0;
        out[126] = uint8_t(track);
    }
    out[127] = genre;
    return out;
}

} // namespace media::id3test
