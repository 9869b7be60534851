// The text of one number, built on the stack by the number formatters.
//
// The capacity covers the longest text any of them writes: a sign and the 1,024 binary
// digits of the largest double.
#pragma once

#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ovrik {

class NumberText {
public:
    static constexpr int kCapacity = 1032;

    const char* data() const { return m_chars; }
    int32_t length() const { return m_length; }
    std::string_view view() const { return std::string_view(m_chars, static_cast<size_t>(m_length)); }

    void clear() { m_length = 0; }
    void append(char c)
    {
        TARMO_ASSERT(m_length < kCapacity);
        m_chars[m_length++] = c;
    }
    void append(const char* chars, int32_t count)
    {
        TARMO_ASSERT(count >= 0 && m_length + count <= kCapacity);
        std::memcpy(m_chars + m_length, chars, static_cast<size_t>(count));
        m_length += count;
    }
    void append(std::string_view chars) { append(chars.data(), static_cast<int32_t>(chars.size())); }
    void appendRepeated(char c, int32_t count)
    {
        TARMO_ASSERT(count >= 0 && m_length + count <= kCapacity);
        std::memset(m_chars + m_length, c, static_cast<size_t>(count));
        m_length += count;
    }

    // Room to write into directly, then `commit` keeps the first `count` characters
    // written there.
    char* spare() { return m_chars + m_length; }
    int32_t spareCapacity() const { return kCapacity - m_length; }
    void commit(int32_t count)
    {
        TARMO_ASSERT(count >= 0 && m_length + count <= kCapacity);
        m_length += count;
    }

private:
    char m_chars[kCapacity];
    int32_t m_length = 0;
};

} // namespace ovrik
