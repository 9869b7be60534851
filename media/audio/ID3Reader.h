// The ID3 tags of MP3 data: the ID3v2 tag at the start of a file (versions 2.3 and 2.4
// are read; a 2.2 tag is recognised and measured but yields no frames) and the 128-byte
// ID3v1 trailer ("TAG") at its end. Player-free: the Sound classes of both script
// engines map what these give to their objects' properties.
//
// `ID3V2` validates a header and walks the tag's frames, answering each handled frame's
// four-character id and its text as UTF-8: text frames ("T..."), URL frames ("W...") and
// comments ("COMM"), the description of "COMM", "TXXX" and "WXXX" dropped. Every read
// stops at the tag's size and at the end of the data; a malformed tag ends the walk, and
// nothing of it is reported further.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media {

class ID3V2 {
public:
    static constexpr int32_t kHeaderBytes = 10;
    // A compressed frame inflating to more than this is no text frame a sound carries:
    // the walk ends rather than allocate for it.
    static constexpr int32_t kMaxInflatedFrameBytes = 1 << 20;
    // From this SWF version on an empty text part gives an empty text; below it, the
    // text the previous frame left.
    static constexpr int32_t kClearsTextVersion = 9;

    // -1 when `data` is no ID3v2 tag of version 2 to 4 with known flags, 0 when the
    // header is valid but the data ends before the tag does, else the tag's size (header
    // and body). After a positive answer the reader stands on the first frame. The data
    // stays the caller's.
    int32_t parseHeader(const uint8_t* data, int32_t length);
    // The next handled frame: its id (4 characters) and its text (UTF-8), both valid until
    // the next call. False when no frame is left or the tag is unusable.
    bool nextFrame(const char*& frameId, const char*& text, int32_t swfVersion);

    // -1 until a header was read.
    int32_t tagSize() const { return m_tagSize; }
    uint8_t majorVersion() const { return m_majorVersion; }

private:
    // What a frame id asks for.
    enum FrameKind : uint32_t {
        kHandled = 1,
        kHasText = 2,
        kHasDescription = 4,
        kEncodingByte = 8,
        kUrl = 16,
    };
    static uint32_t classify(const char id[4]);

    // The reading primitives: raw bytes up to the tag's end, with an 0x00 after 0xFF
    // dropped under unsynchronisation (it still counts as a byte asked for).
    int32_t readBytes(uint8_t* out, int32_t count);
    void skip(int32_t count);
    uint32_t readBigEndian(int32_t count);
    uint32_t readSynchsafe(int32_t count);
    int32_t limit() const;

    // Decodes `bytes` in `encoding` (0 Latin-1, 1 UTF-16 with mark, 2 UTF-16 big-endian,
    // 3 UTF-8) into the text, up to and including the first NUL; answers the bytes used.
    // Empty input leaves the text as it is.
    size_t decodeText(const uint8_t* bytes, size_t count, int32_t encoding);
    void writeCodeUnit(uint32_t unit);
    void writeCodePoint(uint32_t codePoint);

    const uint8_t* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_position = 0;
    int32_t m_tagSize = -1;
    bool m_unsynchronised = false;
    bool m_tagUnsynchronised = false;
    uint8_t m_majorVersion = 4;
    uint8_t m_lastByte = 0;
    uint16_t m_pendingHighSurrogate = 0;
    // The byte order of the frame's last UTF-16 mark; big-endian until one is seen.
    bool m_littleEndian = false;
    char m_frameId[5] = {};
    std::string m_text;
    std::vector<uint8_t> m_frame;
};

// Removes trailing tabs, spaces, line feeds and carriage returns.
void trimTrailingWhitespace(std::string& text);

// The fields of an ID3v1 trailer, each text cut at its width and trimmed.
struct ID3V1Tag {
    static constexpr int32_t kBytes = 128;
    std::string songName;
    std::string artist;
    std::string album;
    std::string year;
    // 28 bytes in an ID3v1.1 trailer (byte 125 zero, byte 126 the track), else 30.
    std::string comment;
    std::optional<uint8_t> track;
    uint8_t genre = 0;
};

// The trailer in the last 128 bytes of `data`, when they begin with "TAG".
std::optional<ID3V1Tag> readID3V1(const uint8_t* data, int32_t length);
// Whether the last 128 bytes of `data` begin with "TAG".
bool endsWithID3V1(const uint8_t* data, int32_t length);

} // namespace media
