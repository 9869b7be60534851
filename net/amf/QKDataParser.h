// The big-endian byte buffer under the AMF streams of the older engine's values and the
// script-variable bridges. One parser either reads a block of bytes that its caller owns
// or grows a block of its own as values are appended; every multi-byte number is
// big-endian. It also reads and writes SWF-style tag headers (a 10-bit code and a
// length, big-endian) and length-prefixed 8-bit strings.
//
// Reads never fail loudly: a read that needs more bytes than remain answers 0, sets the
// error flag (which stays set) and still advances the position, so every later read
// fails too; no byte outside the data is touched, whatever the position. Positions are
// summed in 64 bits, so no count wraps a bound test.
//
// Puts answer whether their bytes were written. A reader never writes: the bytes are the
// caller's, and growing them would free the caller's block.
#pragma once

#include <cstdint>

namespace vello {

class QKDataParser {
public:
    // The string kinds of getString and putString, which are the AMF0 markers of a
    // string (16-bit length) and a long string (32-bit length).
    static constexpr int kShortString = 2;
    static constexpr int kLongString = 12;
    // The largest body a short tag header holds; 63 marks the long form.
    static constexpr int32_t kMaxShortTagLength = 62;
    static constexpr uint16_t kLongTagMark = 63;
    // Growth doubles a block up to this size, then adds it.
    static constexpr int32_t kGrowthStep = 65536;
    static constexpr int32_t kFirstSize = 256;
    static constexpr int32_t kGrowthSlack = 1024;

    // A writer with an empty block of its own.
    QKDataParser();
    // A reader of `length` bytes at `data`, which stay the caller's.
    QKDataParser(const uint8_t* data, int32_t length);
    // Frees the block only when the parser owns it.
    ~QKDataParser();

    QKDataParser(const QKDataParser&) = delete;
    QKDataParser& operator=(const QKDataParser&) = delete;

    bool error() const { return m_error != 0; }
    bool ownsBuffer() const { return m_ownsBuffer != 0; }
    const uint8_t* buffer() const { return m_buffer; }
    // Reading: the offset of the next byte. Writing: the bytes written so far.
    int32_t position() const { return m_position; }
    void setPosition(int32_t position) { m_position = position; }
    // Reading: the bytes of data. Writing: the bytes allocated.
    int32_t size() const { return m_size; }

    // --- Reads: the value, or 0 after a failure ---

    uint8_t getByte();
    uint16_t getWord();
    uint32_t getDWord();
    // The first double word is the high half: the bit pattern of an AMF0 number.
    uint64_t getQWord();
    // The code of a tag header (word >> 6), its length in `length`: the low 6 bits, or
    // the 32-bit value after them when those are 63. -1 when the word is missing, with
    // `length` left as it was.
    int32_t getTagHeader(int32_t& length);
    // A new zero-terminated copy of a string's bytes after its length (16 bits for kind
    // 2, 32 for any other kind); the caller frees it with Gelmo::systemFree. A length
    // past the data (or a negative 32-bit one) gives an empty string and the error flag,
    // and the position moves on by a positive length.
    char* getString(int kind);

    // --- Puts: whether the bytes were written ---

    bool putByte(uint8_t value);
    bool putWord(uint16_t value);
    bool putDWord(uint32_t value);
    // The high double word, then the low one.
    bool putQWord(uint64_t value);
    bool putBytes(const void* source, int32_t count);
    // The text's length (its bytes before the terminating zero), then its bytes: kind 12
    // with a 32-bit length, kind 2 with a 16-bit one (false for a text of 65,536 bytes or
    // more, whose length would not fit); any other kind writes nothing.
    bool putString(const char* text, int kind);
    // A placeholder header for a tag of `code` at the position, filled by endTag.
    bool startTag(uint16_t code, bool longForm);
    // The open tag's final header, its body the bytes written since startTag. The short
    // form is for bodies of at most 62 bytes; the caller keeps to that.
    bool endTag();
    // Room for `count` more bytes: false on a reader, past 2^31 - 1 bytes, or when the
    // memory cannot be had (the block then keeps its bytes).
    bool ensureSpace(int32_t count);

private:
    // The bytes of a read of `count` at the position, which moves on by `count`; null
    // (with the error flag) when fewer remain.
    const uint8_t* take(int32_t count);
    void advance(int64_t count);
    // The bytes of a put of `count` at the position, which moves on by `count`; null
    // when they cannot be had.
    uint8_t* reserve(int32_t count);

    uint8_t m_error = 0;
    uint8_t m_ownsBuffer = 0;
    uint8_t* m_buffer = nullptr;
    int32_t m_position = 0;
    int32_t m_size = 0;
    uint16_t m_tagCode = 0;
    int32_t m_tagStart = 0;
    uint8_t m_longTag = 0;
};

} // namespace vello
