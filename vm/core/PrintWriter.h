// Text output of the virtual machine: byte streams, the writer that formats values
// onto them, and the in-memory stream that collects a text.
//
// Everything a writer emits is UTF-8: strings of 16-bit units and characters beyond
// ASCII are encoded on the way out. The core's console is a PrintWriter over whatever
// stream the embedder installs; error messages and printed names are built with a
// StringBuffer on the stack.
#pragma once

#include "vm/core/UnitText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovrik {

class String;
class StringTable;

// A sink of bytes.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    // A NUL-terminated text.
    virtual void write(const char* text);
    virtual void write(const char* bytes, size_t count) = 0;
};

// Collects everything written into one growing buffer, kept NUL-terminated.
class StringOutputStream : public OutputStream {
public:
    using OutputStream::write;
    void write(const char* bytes, size_t count) override { m_text.append(bytes, count); }

    const char* c_str() const { return m_text.c_str(); }
    size_t length() const { return m_text.size(); }
    std::string_view view() const { return m_text; }
    void clear() { m_text.clear(); }
    // The text as a String.
    String* toString(StringTable& strings) const;

private:
    std::string m_text;
};

class PrintWriter {
public:
    explicit PrintWriter(OutputStream* stream = nullptr)
        : m_stream(stream)
    {
    }
    PrintWriter(const PrintWriter&) = delete;
    PrintWriter& operator=(const PrintWriter&) = delete;

    // With no stream every write is dropped.
    OutputStream* outputStream() const { return m_stream; }
    void setOutputStream(OutputStream* stream) { m_stream = stream; }

    void writeBytes(const char* bytes, size_t count);
    // A null text writes "(null)".
    void writeCString(const char* text);
    // One character, UTF-8 encoded.
    void writeChar(char32_t c);
    // Code units as UTF-8.
    void writeUnits(const UnitText& text);
    // A String as UTF-8; null writes "(null)".
    void writeString(const String* s);
    void writeInt(int64_t value);
    void writeUInt(uint64_t value);
    // "0x" and the lower-case hexadecimal digits of an address.
    void writeHexAddress(uintptr_t address);

    // Writes `format` with "%1" to "%3" replaced by the matching argument; a null
    // argument writes nothing. Any other "%" is written as it stands.
    void formatP(const char* format, const String* arg1 = nullptr, const String* arg2 = nullptr,
                 const String* arg3 = nullptr);
    // The same with unit texts as arguments.
    void formatUnits(const char* format, const UnitText* arg1 = nullptr, const UnitText* arg2 = nullptr,
                     const UnitText* arg3 = nullptr);

private:
    OutputStream* m_stream = nullptr;
};

namespace detail {
// Holds the stream of a StringBuffer so that it exists before the writer base.
struct StringBufferStream {
    StringOutputStream m_bufferStream;
};
} // namespace detail

// A writer with its own in-memory stream, for building one text on the stack.
class StringBuffer : private detail::StringBufferStream, public PrintWriter {
public:
    StringBuffer()
        : PrintWriter(&m_bufferStream)
    {
    }

    const char* c_str() const { return m_bufferStream.c_str(); }
    size_t length() const { return m_bufferStream.length(); }
    std::string_view view() const { return m_bufferStream.view(); }
    void clear() { m_bufferStream.clear(); }
    StringOutputStream& stream() { return m_bufferStream; }
};

} // namespace ovrik
