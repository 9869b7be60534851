#include "vm/core/StringHolders.h"

#include "vm/core/String.h"
#include "vm/core/Utf8Codec.h"

#include "memory/GC.h"

#include <algorithm>

namespace ovrik {
namespace {

const char kEmptyText[] = "";
const char16_t kEmptyUnits[] = u"";

} // namespace

Utf8StringHolder::Utf8StringHolder(const String* s)
{
    if (!s)
        return;
    const UnitText units = s->text();
    const size_t bytes = units.visit([](auto span) { return utf8Length(span); });
    // Text of more than 2^31 - 1 bytes cannot be described by the holder's length.
    if (bytes > size_t(INT32_MAX))
        Gelmo::GC::abortTooLarge();
    m_length = int32_t(bytes);
    // Every unit below 128 takes one byte, and every other unit more.
    m_sevenBit = bytes == size_t(units.length());
    if (bytes == 0) {
        m_text = kEmptyText;
        return;
    }
    m_copy = std::make_unique<char[]>(bytes + 1);
    uint8_t* out = reinterpret_cast<uint8_t*>(m_copy.get());
    const size_t written = units.visit([&](auto span) { return encodeUtf8(span, out); });
    TARMO_ASSERT(written == bytes);
    m_copy[written] = '\0';
    m_text = m_copy.get();
}

Utf16StringHolder::Utf16StringHolder(const String* s)
{
    if (!s)
        return;
    const UnitText units = s->text();
    m_length = units.length();
    if (m_length == 0) {
        m_units = kEmptyUnits;
        return;
    }
    m_copy = std::make_unique<char16_t[]>(size_t(m_length) + 1);
    units.visit([&](auto span) { std::copy(span.begin(), span.end(), m_copy.get()); });
    m_copy[size_t(m_length)] = u'\0';
    m_units = m_copy.get();
}

} // namespace ovrik
