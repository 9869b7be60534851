#include "vm/core/PrintWriter.h"

#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Utf8Codec.h"

#include "platform/Utf8.h"

#include <array>
#include <cstring>

namespace ovrik {
namespace {

constexpr const char kNullText[] = "(null)";

// Units are encoded in pieces through a stack area so that long strings need no heap
// copy. A piece never ends between the halves of a surrogate pair.
constexpr int32_t kPieceUnits = 256;

void writeUnitsUtf8(PrintWriter& out, std::span<const uint8_t> units)
{
    std::array<uint8_t, kPieceUnits * 2> bytes;
    for (size_t pos = 0; pos < units.size(); pos += kPieceUnits) {
        const auto piece = units.subspan(pos, std::min<size_t>(kPieceUnits, units.size() - pos));
        out.writeBytes(reinterpret_cast<const char*>(bytes.data()), encodeUtf8(piece, bytes.data()));
    }
}

void writeUnitsUtf8(PrintWriter& out, std::span<const char16_t> units)
{
    std::array<uint8_t, (kPieceUnits + 1) * 3> bytes;
    size_t pos = 0;
    while (pos < units.size()) {
        size_t count = std::min<size_t>(kPieceUnits, units.size() - pos);
        const char16_t last = units[pos + count - 1];
        if (platform::isHighSurrogate(last) && pos + count < units.size())
            ++count;
        const auto piece = units.subspan(pos, count);
        out.writeBytes(reinterpret_cast<const char*>(bytes.data()), encodeUtf8(piece, bytes.data()));
        pos += count;
    }
}

} // namespace

void OutputStream::write(const char* text)
{
    write(text, std::strlen(text));
}

String* StringOutputStream::toString(StringTable& strings) const
{
    return strings.newStringUTF8(m_text.data(), int32_t(m_text.size()));
}

void PrintWriter::writeBytes(const char* bytes, size_t count)
{
    if (m_stream && count)
        m_stream->write(bytes, count);
}

void PrintWriter::writeCString(const char* text)
{
    if (!text)
        text = kNullText;
    writeBytes(text, std::strlen(text));
}

void PrintWriter::writeChar(char32_t c)
{
    uint8_t bytes[4];
    writeBytes(reinterpret_cast<const char*>(bytes), platform::encodeCodePointUtf8(c, bytes));
}

void PrintWriter::writeUnits(const UnitText& text)
{
    text.visit([&](auto units) { writeUnitsUtf8(*this, units); });
}

void PrintWriter::writeString(const String* s)
{
    if (s)
        writeUnits(s->text());
    else
        writeCString(kNullText);
}

void PrintWriter::writeInt(int64_t value)
{
    if (value < 0) {
        writeChar('-');
        // The magnitude of the smallest value does not fit its own type.
        writeUInt(uint64_t(0) - uint64_t(value));
        return;
    }
    writeUInt(uint64_t(value));
}

void PrintWriter::writeUInt(uint64_t value)
{
    char digits[20];
    size_t n = sizeof digits;
    do {
        digits[--n] = char('0' + value % 10);
        value /= 10;
    } while (value);
    writeBytes(digits + n, sizeof digits - n);
}

void PrintWriter::writeHexAddress(uintptr_t address)
{
    char digits[2 + 2 * sizeof(uintptr_t)];
    size_t n = sizeof digits;
    do {
        digits[--n] = "0123456789abcdef"[address & 0xF];
        address >>= 4;
    } while (address);
    digits[--n] = 'x';
    digits[--n] = '0';
    writeBytes(digits + n, sizeof digits - n);
}

void PrintWriter::formatP(const char* format, const String* arg1, const String* arg2, const String* arg3)
{
    const String* const strings[] = {arg1, arg2, arg3};
    UnitText texts[3];
    const UnitText* args[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        if (strings[i]) {
            texts[i] = strings[i]->text();
            args[i] = &texts[i];
        }
    }
    formatUnits(format, args[0], args[1], args[2]);
}

void PrintWriter::formatUnits(const char* format, const UnitText* arg1, const UnitText* arg2, const UnitText* arg3)
{
    const UnitText* const args[] = {arg1, arg2, arg3};
    const char* runStart = format;
    const char* p = format;
    while (*p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '3') {
            writeBytes(runStart, size_t(p - runStart));
            if (const UnitText* arg = args[p[1] - '1'])
                writeUnits(*arg);
            p += 2;
            runStart = p;
        } else {
            ++p;
        }
    }
    writeBytes(runStart, size_t(p - runStart));
}

} // namespace ovrik
