#include "media/audio/ID3Reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace media {

namespace {

constexpr uint8_t kUnsynchronisationFlag = 0x80;
constexpr uint8_t kExtendedHeaderFlag = 0x40;
constexpr uint8_t kFooterFlag = 0x10;
constexpr uint8_t kKnownHeaderFlags = kUnsynchronisationFlag | kExtendedHeaderFlag | kFooterFlag;

// Frame flags of version 2.4 (status byte high, format byte low).
constexpr uint32_t kV4Grouping = 0x0040;
constexpr uint32_t kV4Compressed = 0x0008;
constexpr uint32_t kV4Encrypted = 0x0004;
constexpr uint32_t kV4Unsynchronised = 0x0002;
constexpr uint32_t kV4DataLength = 0x0001;
constexpr uint32_t kV4Unknown = 0x8FB0;
// And of version 2.3.
constexpr uint32_t kV3Compressed = 0x0080;
constexpr uint32_t kV3Encrypted = 0x0040;
constexpr uint32_t kV3Grouping = 0x0020;
constexpr uint32_t kV3Unknown = 0x1F1F;

constexpr uint32_t kCommentId = 0x434F4D4D; // "COMM"
constexpr int32_t kLanguageBytes = 3;
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;

bool isTrailingBlank(char c)
{
    return c == '\t' || c == ' ' || c == '\n' || c == '\r';
}

// A field of the trailer: cut at its first NUL, then trimmed.
std::string trailerField(const uint8_t* bytes, int32_t width)
{
    const auto* text = reinterpret_cast<const char*>(bytes);
    std::string field(text, strnlen(text, size_t(width)));
    trimTrailingWhitespace(field);
    return field;
}

} // namespace

// ---- Reading primitives

int32_t ID3V2::limit() const
{
    return std::min(m_tagSize, m_length);
}

int32_t ID3V2::readBytes(uint8_t* out, int32_t count)
{
    int32_t stored = 0;
    for (int32_t i = 0; i < count && m_position < limit(); ++i) {
        const uint8_t byte = m_data[m_position++];
        if (m_unsynchronised && m_lastByte == 0xFF && byte == 0x00) {
            m_lastByte = 0;
            continue;
        }
        if (out)
            out[stored] = byte;
        ++stored;
        m_lastByte = m_unsynchronised ? byte : 0;
    }
    return stored;
}

void ID3V2::skip(int32_t count)
{
    readBytes(nullptr, count);
}

uint32_t ID3V2::readBigEndian(int32_t count)
{
    uint8_t bytes[4] = {};
    const int32_t got = readBytes(bytes, std::min(count, 4));
    uint32_t value = 0;
    for (int32_t i = 0; i < got; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

uint32_t ID3V2::readSynchsafe(int32_t count)
{
    uint8_t bytes[4] = {};
    const int32_t got = readBytes(bytes, std::min(count, 4));
    uint32_t value = 0;
    // The bytes are not masked: a top bit set by a careless writer still counts.
    for (int32_t i = 0; i < got; ++i)
        value = (value << 7) + bytes[i];
    return value;
}

// ---- The header

int32_t ID3V2::parseHeader(const uint8_t* data, int32_t length)
{
    m_data = data;
    m_length = std::max(length, 0);
    m_position = 0;
    m_tagSize = -1;
    m_majorVersion = 4;
    m_unsynchronised = m_tagUnsynchronised = false;
    m_lastByte = 0;
    if (!data || length < kHeaderBytes || std::memcmp(data, "ID3", 3) != 0)
        return -1;
    m_position = 3;
    m_tagSize = kHeaderBytes;
    const uint32_t version = readBigEndian(1);
    if (version < 2 || version > 4)
        return -1;
    m_majorVersion = uint8_t(version);
    skip(1);
    const uint32_t flags = readBigEndian(1);
    if (flags & ~uint32_t(kKnownHeaderFlags))
        return -1;
    const uint32_t bodySize = readSynchsafe(4);
    m_tagSize = int32_t(bodySize) + kHeaderBytes;
    if (m_tagSize > length)
        return 0;
    m_unsynchronised = m_tagUnsynchronised = (flags & kUnsynchronisationFlag) != 0;
    if (flags & kExtendedHeaderFlag) {
        // Version 2.4 counts the size field in the extended header's size, 2.3 does not.
        const bool v4 = m_majorVersion == 4;
        const int64_t size = v4 ? int64_t(readSynchsafe(4)) - 4 : int64_t(readBigEndian(4));
        skip(int32_t(std::clamp<int64_t>(size, 0, m_tagSize)));
    }
    return m_tagSize;
}

// ---- Frames

uint32_t ID3V2::classify(const char id[4])
{
    uint32_t kind = 0;
    if (id[0] == 'T')
        kind = kHandled | kHasText | kEncodingByte;
    else if (id[0] == 'W')
        kind = kHandled | kHasText | kUrl;
    else if (std::memcmp(id, "COMM", 4) == 0)
        kind = kHandled | kHasText | kHasDescription | kEncodingByte;
    if (kind && std::memcmp(id + 1, "XXX", 3) == 0) {
        kind |= kHasDescription;
        // A user URL frame names the encoding of its description; a plain URL frame is
        // Latin-1 text from its first byte on.
        if (kind & kUrl)
            kind |= kEncodingByte;
    }
    return kind;
}

bool ID3V2::nextFrame(const char*& frameId, const char*& text, int32_t swfVersion)
{
    for (;;) {
        if (m_majorVersion == 2 || m_tagSize <= 0 || m_position >= limit())
            return false;
        m_unsynchronised = m_tagUnsynchronised;
        const uint32_t id = readBigEndian(4);
        if (id == 0)
            return false;
        int64_t size = m_majorVersion == 4 ? readSynchsafe(4) : readBigEndian(4);
        if (size > limit() - m_position)
            return false;
        const uint32_t flags = readBigEndian(2);
        const auto take = [&](int32_t count) {
            skip(count);
            size -= count;
        };
        bool accepted = true;
        bool compressed = false;
        int64_t inflatedLength = 0;
        if (m_majorVersion == 4) {
            if (flags & kV4Unsynchronised)
                m_unsynchronised = true;
            if (flags & kV4Grouping)
                take(1);
            if (flags & kV4Encrypted) {
                take(1);
                accepted = false;
            } else {
                accepted = (flags & kV4Unknown) == 0;
                if (accepted && (flags & kV4DataLength)) {
                    inflatedLength = readSynchsafe(4);
                    size -= 4;
                }
            }
            compressed = (flags & kV4Compressed) != 0;
        } else {
            if (flags & kV3Compressed) {
                inflatedLength = readBigEndian(4);
                size -= 4;
            }
            if (flags & kV3Encrypted) {
                take(1);
                accepted = false;
            } else {
                accepted = (flags & kV3Unknown) == 0;
                if (accepted && (flags & kV3Grouping))
                    take(1);
            }
            compressed = (flags & kV3Compressed) != 0;
        }

        for (int i = 0; i < 4; ++i)
            m_frameId[i] = char(id >> (24 - 8 * i));
        m_frameId[4] = 0;
        const uint32_t kind = classify(m_frameId);
        if (!accepted || size <= 0 || !(kind & kHandled)) {
            skip(int32_t(std::max<int64_t>(size, 0)));
            continue;
        }

        m_frame.resize(size_t(size));
        m_frame.resize(size_t(readBytes(m_frame.data(), int32_t(size))));
        if (compressed) {
            if (inflatedLength <= 0 || inflatedLength > kMaxInflatedFrameBytes)
                return false;
            std::vector<uint8_t> inflated(static_cast<size_t>(inflatedLength));
            uLongf produced = uLongf(inflatedLength);
            if (uncompress(inflated.data(), &produced, m_frame.data(), uLong(m_frame.size())) != Z_OK
                || int64_t(produced) != inflatedLength)
                return false;
            m_frame = std::move(inflated);
        }
        if (!(kind & kHasText)) {
            frameId = m_frameId;
            return true;
        }

        const uint8_t* bytes = m_frame.data();
        size_t count = m_frame.size();
        int32_t encoding = 0;
        if ((kind & kEncodingByte) && count > 0) {
            encoding = bytes[0];
            ++bytes;
            --count;
            if (id == kCommentId) {
                const size_t language = std::min<size_t>(kLanguageBytes, count);
                bytes += language;
                count -= language;
            }
        }
        if (encoding > 3)
            continue;
        if (swfVersion >= kClearsTextVersion)
            m_text.clear();
        m_littleEndian = false;
        if (kind & kHasDescription) {
            const size_t used = decodeText(bytes, count, encoding);
            bytes += used;
            count -= used;
        }
        decodeText(bytes, count, (kind & kUrl) ? 0 : encoding);
        frameId = m_frameId;
        text = m_text.c_str();
        return true;
    }
}

// ---- Text

size_t ID3V2::decodeText(const uint8_t* bytes, size_t count, int32_t encoding)
{
    if (count == 0)
        return 0;
    m_text.clear();
    m_pendingHighSurrogate = 0;
    size_t at = 0;
    if (encoding == 0 || encoding == 3) {
        while (at < count) {
            const uint8_t byte = bytes[at++];
            if (byte == 0)
                break;
            if (encoding == 0)
                writeCodePoint(byte);
            else
                m_text.push_back(char(byte));
        }
        return at;
    }
    if (encoding == 1 && count >= 2) {
        // A mark chooses the byte order; a string without one keeps the order the
        // frame's previous string chose (a comment's value follows its description's).
        const uint32_t mark = uint32_t(bytes[0]) << 8 | bytes[1];
        if (mark == 0xFFFE) {
            m_littleEndian = true;
            at = 2;
        } else if (mark >= 0xFFFE || mark == 0xFEFF) {
            m_littleEndian = false;
            at = 2;
        }
    }
    const bool little = encoding == 1 && m_littleEndian;
    while (at + 1 < count) {
        const uint32_t unit = little ? (bytes[at] | uint32_t(bytes[at + 1]) << 8) : (uint32_t(bytes[at]) << 8 | bytes[at + 1]);
        at += 2;
        if (unit == 0)
            return at;
        writeCodeUnit(unit);
    }
    return count;
}

void ID3V2::writeCodeUnit(uint32_t unit)
{
    if (const uint32_t high = std::exchange(m_pendingHighSurrogate, uint16_t(0))) {
        // A held high surrogate goes with whatever follows it unless that completes it.
        if (unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast)
            writeCodePoint(0x10000 + ((high - kHighSurrogateFirst) << 10) + (unit - kLowSurrogateFirst));
        return;
    }
    if (unit >= kHighSurrogateFirst && unit <= kHighSurrogateLast) {
        m_pendingHighSurrogate = uint16_t(unit);
        return;
    }
    writeCodePoint(unit);
}

void ID3V2::writeCodePoint(uint32_t codePoint)
{
    if (codePoint < 0x80) {
        m_text.push_back(char(codePoint));
        return;
    }
    // The lead byte's marker and the continuation bytes that follow it.
    int continuation = 1;
    uint32_t lead = 0xC0;
    if (codePoint >= 0x4000000) {
        continuation = 5;
        lead = 0xFC;
    } else if (codePoint >= 0x200000) {
        continuation = 4;
        lead = 0xF8;
    } else if (codePoint >= 0x10000) {
        continuation = 3;
        lead = 0xF0;
    } else if (codePoint >= 0x800) {
        continuation = 2;
        lead = 0xE0;
    }
    m_text.push_back(char(lead | (codePoint >> (6 * continuation))));
    for (int i = continuation - 1; i >= 0; --i)
        m_text.push_back(char(0x80 | ((codePoint >> (6 * i)) & 0x3F)));
}

// ---- The trailer

void trimTrailingWhitespace(std::string& text)
{
    while (!text.empty() && isTrailingBlank(text.back()))
        text.pop_back();
}

bool endsWithID3V1(const uint8_t* data, int32_t length)
{
    return data && length >= ID3V1Tag::kBytes && std::memcmp(data + length - ID3V1Tag::kBytes, "TAG", 3) == 0;
}

std::optional<ID3V1Tag> readID3V1(const uint8_t* data, int32_t length)
{
    if (!endsWithID3V1(data, length))
        return std::nullopt;
    const uint8_t* const tag = data + length - ID3V1Tag::kBytes;
    ID3V1Tag fields;
    fields.songName = trailerField(tag + 3, 30);
    fields.artist = trailerField(tag + 33, 30);
    fields.album = trailerField(tag + 63, 30);
    fields.year = trailerField(tag + 93, 4);
    // A zero at 125 marks the last comment byte as the track number.
    const bool hasTrack = tag[125] == 0;
    fields.comment = trailerField(tag + 97, hasTrack ? 28 : 30);
    if (hasTrack)
        fields.track = tag[126];
    fields.genre = tag[127];
    return fields;
}

} // namespace media
