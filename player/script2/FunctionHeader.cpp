#include "player/script2/FunctionHeader.h"

#include <cstring>

namespace vello {

namespace {

class BoundedReader {
public:
    BoundedReader(const uint8_t* data, size_t length)
        : m_data(data)
        , m_length(data ? length : 0)
    {
    }
    bool byte(uint8_t& out)
    {
        if (m_position >= m_length)
            return false;
        out = m_data[m_position++];
        return true;
    }
    bool word(uint16_t& out)
    {
        uint8_t low = 0;
        uint8_t high = 0;
        if (!byte(low) || !byte(high))
            return false;
        out = uint16_t(low | (high << 8));
        return true;
    }
    // A NUL-terminated text wholly inside the range.
    bool text(std::string_view& out)
    {
        if (m_position >= m_length)
            return false;
        const void* end = std::memchr(m_data + m_position, 0, m_length - m_position);
        if (!end)
            return false;
        const size_t size = size_t(static_cast<const uint8_t*>(end) - (m_data + m_position));
        out = std::string_view(reinterpret_cast<const char*>(m_data + m_position), size);
        m_position += size + 1;
        return true;
    }
    size_t position() const { return m_position; }
    size_t remaining() const { return m_length - m_position; }

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_position = 0;
};

} // namespace

bool readFunctionHeader(const uint8_t* data, size_t length, bool second, FunctionHeader& out)
{
    BoundedReader reader(data, length);
    out = FunctionHeader();
    uint16_t count = 0;
    if (!reader.text(out.name) || !reader.word(count))
        return false;
    if (second && (!reader.byte(out.registerCount) || !reader.word(out.flags)))
        return false;
    // Each parameter takes at least one byte: a count beyond the range cannot fit.
    if (count > reader.remaining())
        return false;
    out.parameters.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        FunctionHeader::Parameter parameter;
        if (second && !reader.byte(parameter.reg))
            return false;
        if (!reader.text(parameter.name))
            return false;
        out.parameters.push_back(parameter);
    }
    if (!reader.word(out.codeSize))
        return false;
    out.codeOffset = reader.position();
    return out.codeSize <= reader.remaining();
}

} // namespace vello
