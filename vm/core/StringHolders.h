// Zero-terminated copies of a String for the length of a call into code that wants C
// text: UTF-8 bytes or 16-bit units.
//
// A holder owns its copy and frees it when it goes; the empty text is a shared static
// one and is never freed. A null String gives a null text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ovrik {

class String;

class Utf8StringHolder {
public:
    explicit Utf8StringHolder(const String* s);

    Utf8StringHolder(const Utf8StringHolder&) = delete;
    Utf8StringHolder& operator=(const Utf8StringHolder&) = delete;

    // The NUL-terminated UTF-8 text, or null for a null String.
    const char* c_str() const { return m_text; }
    // Bytes before the NUL.
    int32_t length() const { return m_length; }
    // Every unit is below 128, so the bytes are the units.
    bool isSevenBit() const { return m_sevenBit; }

private:
    std::unique_ptr<char[]> m_copy;
    const char* m_text = nullptr;
    int32_t m_length = 0;
    bool m_sevenBit = true;
};

class Utf16StringHolder {
public:
    explicit Utf16StringHolder(const String* s);

    Utf16StringHolder(const Utf16StringHolder&) = delete;
    Utf16StringHolder& operator=(const Utf16StringHolder&) = delete;

    // The NUL-terminated units, or null for a null String.
    const char16_t* units() const { return m_units; }
    int32_t length() const { return m_length; }

private:
    std::unique_ptr<char16_t[]> m_copy;
    const char16_t* m_units = nullptr;
    int32_t m_length = 0;
};

} // namespace ovrik
