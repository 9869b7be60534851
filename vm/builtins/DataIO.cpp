#include "vm/builtins/DataIO.h"
#include "vm/builtins/StreamSettings.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <memory>

namespace ovrik {

namespace {

// The byte-order mark UTF-8 text may start with.
constexpr uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// Any write of UTF-8 with a 16-bit length prefix holds at most this many bytes.
constexpr uint32_t kMaxUtfLength = 0xFFFF;

struct SystemFree {
    void operator()(uint8_t* block) const { Gelmo::systemFree(block); }
};

} // namespace

// --- DataIOBase ---

void DataIOBase::throwRangeError() const
{
    toplevel()->throwRangeError(errors::kIndexOutOfBounds);
}

void DataIOBase::throwMemoryError() const
{
    toplevel()->throwMemoryError(errors::kOutOfMemory);
}

// --- The settings ---

uint32_t checkedObjectEncoding(Toplevel* toplevel, uint32_t version)
{
    if (version != DataIOBase::kAmf0 && version != DataIOBase::kAmf3)
        toplevel->throwArgumentErrorWithName(errors::kInvalidEnumValue, "objectEncoding");
    return version;
}

String* endianName(AvmCore* core, Endian endian)
{
    const CoreStrings& strings = core->constants();
    return endian == Endian::Little ? strings.littleEndian : strings.bigEndian;
}

Endian endianFromName(Toplevel* toplevel, String* type, const char* nullName)
{
    if (!type)
        toplevel->throwNullArgumentError(nullName);
    AvmCore* const core = toplevel->core();
    String* const interned = core->internString(type);
    const CoreStrings& strings = core->constants();
    if (interned == strings.littleEndian)
        return Endian::Little;
    if (interned != strings.bigEndian)
        toplevel->throwArgumentErrorWithName(errors::kInvalidEnumValue, "type");
    return Endian::Big;
}

// --- DataInput ---

void DataInput::throwEOFError() const
{
    toplevel()->throwEOFError(errors::kEndOfFileEncountered);
}

String* DataInput::readUTF()
{
    return readUTFBytes(readUnsignedShort());
}

String* DataInput::readUTFBytes(uint32_t length)
{
    checkAvailable(length);
    // One more byte for the zero that ends the text however the bytes end.
    std::unique_ptr<uint8_t, SystemFree> buffer(
        static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(length) + 1, Gelmo::AllocFlags::CanFail)));
    if (!buffer)
        throwMemoryError();
    uint8_t* const bytes = buffer.get();
    if (length > 0)
        read(bytes, length);
    bytes[length] = 0;
    const uint8_t* text = bytes;
    if (length > 2 && std::equal(std::begin(kUtf8Bom), std::end(kUtf8Bom), bytes))
        text += sizeof kUtf8Bom;
    const size_t textLength = std::strlen(reinterpret_cast<const char*>(text));
    return toplevel()->core()->newStringUTF8(reinterpret_cast<const char*>(text), int32_t(textLength));
}

String* DataInput::readMultiByte(uint32_t length, String* charSet)
{
    checkAvailable(length);
    Toplevel* const top = toplevel();
    return top->decodeMultiByte(top->codePageFromCharSet(charSet), length, this);
}

void DataInput::readBytes(ByteArray& target, uint32_t offset, uint32_t count)
{
    const uint32_t bytes = available();
    if (count == 0)
        count = bytes;
    if (bytes < count)
        throwEOFError();
    const uint64_t end = uint64_t(offset) + count;
    if (end > UINT32_MAX)
        throwRangeError();
    if (end >= target.length())
        target.setLength(uint32_t(end));
    uint8_t* const buffer = target.getWritableBuffer();
    if (count > 0)
        read(buffer + offset, count);
}

Atom DataInput::readObject()
{
    return toplevel()->readObject(objectEncoding(), this);
}

// --- DataOutput ---

void DataOutput::writeUTF(String* text)
{
    const Utf8StringHolder utf8(text);
    const uint32_t length = uint32_t(utf8.length());
    if (length > kMaxUtfLength)
        throwRangeError();
    writeShort(int32_t(length));
    write(utf8.c_str(), length);
}

void DataOutput::writeUTFBytes(String* text)
{
    const Utf8StringHolder utf8(text);
    write(utf8.c_str(), uint32_t(utf8.length()));
}

void DataOutput::writeMultiByte(String* text, String* charSet)
{
    Toplevel* const top = toplevel();
    top->encodeMultiByte(top->codePageFromCharSet(charSet), text, this);
}

void DataOutput::writeBytes(const ByteArray& source, uint32_t offset, uint32_t count)
{
    const uint32_t length = source.length();
    const uint32_t start = std::min(offset, length);
    if (count == 0)
        count = length - start;
    if (count > length - start)
        throwRangeError();
    if (count == 0)
        return;
    write(source.buffer() + start, count);
}

void DataOutput::writeObject(Atom value)
{
    toplevel()->writeObject(objectEncoding(), this, value);
}

} // namespace ovrik
