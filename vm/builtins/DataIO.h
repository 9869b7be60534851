// Typed reading and writing over a byte stream: what ByteArray offers ActionScript as
// IDataInput and IDataOutput, and what the player's other streams (sockets, file and URL
// streams) share with it.
//
// A stream gives one primitive each way: `DataInput::read` delivers exactly n bytes or
// raises EOFError 2030, `DataOutput::write` takes n bytes. Everything typed is built on
// them here: both byte orders, fixed-size numbers, UTF-8 text with and without a 16-bit
// length, text in a named character set and serialised objects (both through the
// stream's toplevel), and copies from and into byte arrays. Every error is raised
// through the stream's toplevel.
//
// The fixed-size readers and writers are small inline functions over the stream's class:
// a final stream class (ByteArray) takes them over its own `read` and `writeOrdered`,
// which then bind directly, so a typed read costs a bounds test and a copy.
#pragma once

#include "vm/core/Atom.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace ovrik {

class ByteArray;
class String;
class Toplevel;

// The byte order of a stream's multi-byte values.
enum class Endian : uint32_t {
    Big = 0,
    Little = 1,
};

class DataIOBase {
public:
    // The object encodings a stream may use: AMF0 and AMF3.
    static constexpr uint32_t kAmf0 = 0;
    static constexpr uint32_t kAmf3 = 3;

    virtual ~DataIOBase() = default;

    // The toplevel through which the stream raises its errors.
    virtual Toplevel* toplevel() const = 0;

    uint32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(uint32_t encoding) { m_objectEncoding = encoding; }
    Endian endian() const { return m_endian; }
    void setEndian(Endian endian) { m_endian = endian; }

    // RangeError 2006, MemoryError 1000.
    [[noreturn]] void throwRangeError() const;
    [[noreturn]] void throwMemoryError() const;

    // A value's bytes in the stream's order from the machine's, and back (the same swap).
    template <class U>
    U ordered(U value) const
    {
        return ordered(value, m_endian);
    }
    // The same in the byte order `endian`.
    template <class U>
    static U ordered(U value, Endian endian)
    {
        const bool machineLittle = std::endian::native == std::endian::little;
        return (endian == Endian::Little) == machineLittle ? value : swapped(value);
    }

private:
    static uint8_t swapped(uint8_t v) { return v; }
    static uint16_t swapped(uint16_t v) { return __builtin_bswap16(v); }
    static uint32_t swapped(uint32_t v) { return __builtin_bswap32(v); }
    static uint64_t swapped(uint64_t v) { return __builtin_bswap64(v); }

    uint32_t m_objectEncoding = kAmf3;
    Endian m_endian = Endian::Big;
};

// The fixed-size reads over the `read` of `Stream`: DataInput for any stream, a final
// stream class (ByteArray) to bind the calls so that they inline.
template <class Stream>
class TypedReads {
public:
    bool readBoolean() { return take<uint8_t>() != 0; }
    int32_t readByte() { return int8_t(take<uint8_t>()); }
    uint32_t readUnsignedByte() { return take<uint8_t>(); }
    int32_t readShort() { return int16_t(take<uint16_t>()); }
    uint32_t readUnsignedShort() { return take<uint16_t>(); }
    int32_t readInt() { return int32_t(take<uint32_t>()); }
    uint32_t readUnsignedInt() { return take<uint32_t>(); }
    // Four bytes as an IEEE single, widened.
    double readFloat() { return std::bit_cast<float>(take<uint32_t>()); }
    double readDouble() { return std::bit_cast<double>(take<uint64_t>()); }

private:
    // The value's bytes in the stream's order.
    template <class U>
    U take()
    {
        Stream& stream = static_cast<Stream&>(*this);
        // The order is read before the bytes, with the stream's other fields: a loop of
        // reads from a final stream then loads it once.
        const Endian endian = stream.endian();
        U value;
        stream.read(&value, sizeof value);
        return DataIOBase::ordered(value, endian);
    }
};

// The fixed-size writes over the `write` of `Stream`, in the same way.
template <class Stream>
class TypedWrites {
public:
    void writeBoolean(bool value) { put(uint8_t(value ? 1 : 0)); }
    // The low 8 bits.
    void writeByte(int32_t value) { put(uint8_t(value)); }
    // The low 16 bits.
    void writeShort(int32_t value) { put(uint16_t(value)); }
    void writeInt(int32_t value) { put(uint32_t(value)); }
    void writeUnsignedInt(uint32_t value) { put(value); }
    // The value rounded to an IEEE single.
    void writeFloat(double value) { put(std::bit_cast<uint32_t>(float(value))); }
    void writeDouble(double value) { put(std::bit_cast<uint64_t>(value)); }

private:
    template <class U>
    void put(U value)
    {
        Stream& stream = static_cast<Stream&>(*this);
        stream.writeOrdered(stream.ordered(value));
    }
};

class DataInput : public virtual DataIOBase, public TypedReads<DataInput> {
public:
    // Bytes that can be read now.
    virtual uint32_t available() const = 0;
    // Exactly `count` bytes into `destination`, or EOFError 2030.
    virtual void read(void* destination, uint32_t count) = 0;

    ~DataInput() override = default;

    // A 16-bit length in the stream's order, then that many bytes of UTF-8.
    String* readUTF();
    // `length` bytes of UTF-8 (lenient), all consumed: a leading byte-order mark (when
    // there are more than two bytes) is skipped and a zero byte ends the text.
    String* readUTFBytes(uint32_t length);
    // `length` bytes of text in the character set named `charSet`, as the toplevel
    // decodes it.
    String* readMultiByte(uint32_t length, String* charSet);
    // `count` bytes (all that are available for 0) into `target` at `offset`, which
    // grows to hold them. RangeError 2006 when the end passes 32 bits. `target` may be
    // this stream.
    void readBytes(ByteArray& target, uint32_t offset, uint32_t count);
    // A value in the stream's object encoding, as the toplevel reads it.
    Atom readObject();

    // `available()`, or EOFError 2030 when it is below `needed`.
    uint32_t checkAvailable(uint32_t needed) const
    {
        const uint32_t bytes = available();
        if (bytes < needed) [[unlikely]]
            throwEOFError();
        return bytes;
    }
    [[noreturn]] void throwEOFError() const;
};

class DataOutput : public virtual DataIOBase, public TypedWrites<DataOutput> {
public:
    // Writes `count` bytes of `source`.
    virtual void write(const void* source, uint32_t count) = 0;
    // Writes a value's bytes, already in the stream's order. A final stream class may
    // hide this with one that keeps the value out of memory.
    template <class U>
    void writeOrdered(U bytes)
    {
        write(&bytes, sizeof bytes);
    }

    ~DataOutput() override = default;

    // The UTF-8 bytes with their length first, as 16 bits in the stream's order;
    // RangeError 2006, writing nothing, when they are more than 65,535.
    void writeUTF(String* text);
    // The UTF-8 bytes alone.
    void writeUTFBytes(String* text);
    // The text encoded in the character set named `charSet`, as the toplevel encodes it.
    void writeMultiByte(String* text, String* charSet);
    // `count` bytes of `source` from min(offset, its length) on; 0 stands for all the
    // bytes from there and then writes nothing when there are none. RangeError 2006 when
    // the source has fewer.
    void writeBytes(const ByteArray& source, uint32_t offset, uint32_t count);
    // The value in the stream's object encoding, as the toplevel writes it.
    void writeObject(Atom value);
};

} // namespace ovrik
