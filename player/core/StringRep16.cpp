#include "player/core/StringRep16.h"

#include "player/core/CString.h"
#include "player/core/MultiByte.h"
#include "player/core/NumericFunctions.h"
#include "player/core/Text16.h"
#include "player/core/TextHeap.h"
#include "player/core/UtfConverters.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"
#include "vm/core/StringHolders.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

// Texts up to this many bytes are converted in a stack area.
constexpr int32_t kStackUnits = 256;

// The lead-byte test of the legacy multi-byte form.
constexpr int kLegacyLeadByteKind = 1;

int32_t boundedLength16(const char16_t* units, int32_t maximum)
{
    int32_t length = 0;
    while ((maximum < 0 || length < maximum) && units[length])
        ++length;
    return length;
}

} // namespace

StringRep16* StringRep16::newRep(Gelmo::GC* gc)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) StringRep16();
}

char16_t* StringRep16::allocUnits(int64_t count)
{
    // A byte count beyond 32 bits ends in the collector's too-large abort.
    if (count < 0 || count > int64_t(UINT32_MAX) / int64_t(sizeof(char16_t)))
        Gelmo::GC::abortTooLarge();
    return static_cast<char16_t*>(gc()->alloc(size_t(count) * sizeof(char16_t)));
}

StringRep16* StringRep16::create(Gelmo::GC* gc, const char16_t* units, int32_t maximum, uint8_t codePage)
{
    StringRep16* rep = newRep(gc);
    rep->m_codePage = codePage;
    rep->m_length = units ? boundedLength16(units, maximum) : 0;
    char16_t* buffer = rep->allocUnits(int64_t(rep->m_length) + 1);
    if (rep->m_length > 0)
        std::memcpy(buffer, units, size_t(rep->m_length) * sizeof(char16_t));
    buffer[rep->m_length] = 0;
    rep->m_buffer = buffer;
    return rep;
}

StringRep16* StringRep16::createSubstring(StringRep16* source, int32_t start, int32_t count)
{
    TARMO_ASSERT(start >= 0 && count >= 0 && int64_t(start) + count <= source->length());
    StringRep16* rep = newRep(source->gc());
    rep->m_codePage = source->m_codePage;
    rep->m_length = count;
    const char16_t* from = source->buffer() + start;
    char16_t* buffer = rep->allocUnits(int64_t(count) + 1);
    std::memcpy(buffer, from, size_t(count) * sizeof(char16_t));
    buffer[count] = 0;
    rep->m_buffer = buffer;
    return rep;
}

StringRep16* StringRep16::createConcat(StringRep16* a, StringRep16* b)
{
    const int64_t length = int64_t(a->m_length) + b->m_length;
    if (length > INT32_MAX)
        Gelmo::GC::abortTooLarge();
    StringRep16* node = newRep(a->gc());
    node->m_link = a;
    b->flatten();
    node->m_buffer = b->m_buffer.value();
    node->m_length = static_cast<int32_t>(length);
    node->m_codePage = a->m_codePage;
    return node;
}

StringRep16* StringRep16::fromCString(TextHeap& heap, const char* text, int swfVersion)
{
    if (!text || !*text)
        return heap.emptyString();
    if (swfVersion <= 5) {
        char16_t* units = multiByteToUnits(text, kLegacyLeadByteKind, -1);
        StringRep16* rep = create(heap.gc(), units, -1, kCodePageMultiByte);
        Gelmo::systemFree(units);
        return rep;
    }
    const size_t size = std::strlen(text);
    if (size >= size_t(INT32_MAX))
        Gelmo::GC::abortTooLarge();
    const auto length = static_cast<int32_t>(size);
    char16_t stackArea[kStackUnits];
    char16_t* area = length < kStackUnits ? stackArea
                                          : static_cast<char16_t*>(Gelmo::systemAlloc((size + 1) * sizeof(char16_t)));
    int32_t n = utf8ToUTF16(text, length, area, length);
    if (n > 0 && area[n - 1] == 0)
        --n;
    else
        area[n] = 0;
    StringRep16* rep = create(heap.gc(), area, n, kCodePageUnicode);
    if (area != stackArea)
        Gelmo::systemFree(area);
    return rep;
}

StringRep16* StringRep16::fromString(TextHeap& heap, const ovrik::String* text)
{
    const ovrik::Utf16StringHolder units(text);
    if (!units.units() || units.length() == 0)
        return heap.emptyString();
    return create(heap.gc(), units.units(), units.length(), kCodePageUnicode);
}

StringRep16* StringRep16::fromUTF16(TextHeap& heap, const char16_t* units, int32_t count, int swfVersion)
{
    return create(heap.gc(), units, count, swfVersion < 6 ? kCodePageMultiByte : kCodePageUnicode);
}

StringRep16* StringRep16::fromUTF16(TextHeap& heap, const char16_t* units, int swfVersion)
{
    return fromUTF16(heap, units, -1, swfVersion);
}

StringRep16::~StringRep16()
{
    Gelmo::systemFree(m_utf8);
    Gelmo::systemFree(m_integerValue);
    m_utf8 = nullptr;
    m_integerValue = nullptr;
    m_link = nullptr;
    m_lowerName = nullptr;
    m_buffer = nullptr;
}

void StringRep16::setIntegerValue(int32_t value)
{
    if (!m_integerValue)
        m_integerValue = static_cast<int32_t*>(Gelmo::systemAlloc(sizeof(int32_t)));
    *m_integerValue = value;
}

bool StringRep16::foldsToItself()
{
    const char16_t* units = buffer();
    bool folded = true;
    for (int32_t i = 0; i < m_length && folded; ++i)
        folded = units[i] < 128 && !(units[i] >= u'A' && units[i] <= u'Z');
    return folded;
}

void StringRep16::linkLowerName(StringRep16* lower)
{
    m_lowerName = lower;
    lower->m_lowerName = lower;
}

void StringRep16::flatten()
{
    if (!m_link)
        return;
    char16_t* units = allocUnits(int64_t(m_length) + 1);
    units[m_length] = 0;
    const StringRep16* node = this;
    while (node->m_link) {
        const int32_t offset = node->m_link->m_length;
        std::memcpy(units + offset, node->m_buffer, size_t(node->m_length - offset) * sizeof(char16_t));
        node = node->m_link;
    }
    std::memcpy(units, node->m_buffer, size_t(node->m_length) * sizeof(char16_t));
    m_buffer = units;
    m_link = nullptr;
}

double StringRep16::charCodeAt(int32_t index)
{
    if (index >= 0 && index < m_length)
        return buffer()[index];
    if (index >= m_length && m_codePage != kCodePageUnicode)
        return 0;
    return nanValue();
}

void StringRep16::concat(StringRep16*& handle, StringRep16* other)
{
    if (other->isEmpty())
        return;
    if (handle->isEmpty())
        handle = other;
    else
        handle = createConcat(handle, other);
}

int StringRep16::compare(StringRep16* a, StringRep16* b)
{
    if (a == b)
        return 0;
    if (!b)
        return a->m_length;
    if (a->isEmpty())
        return b->isEmpty() ? 0 : 1;
    if (b->isEmpty())
        return -1;
    const char16_t* x = a->buffer();
    const char16_t* y = b->buffer();
    if (a->m_codePage == b->m_codePage || (isAsciiOnly16(x, a->m_length) && isAsciiOnly16(y, b->m_length)))
        return compareUnits16(x, y);
    return 1;
}

int StringRep16::compareWithUnits(StringRep16* text, const char16_t* units, uint8_t codePage)
{
    const char16_t* x = text->buffer();
    if (x == units)
        return 0;
    if (!units)
        return -1;
    if (text->isEmpty())
        return units[0] ? 1 : 0;
    if (!units[0])
        return -1;
    if (text->m_codePage == codePage || (isAsciiOnly16(x, text->m_length) && isAsciiOnly16(units, -1)))
        return compareUnits16(x, units);
    return 1;
}

int32_t StringRep16::indexOfUnit(StringRep16* text, char16_t unit, int32_t start)
{
    const char16_t* units = text->buffer();
    // The last unit never counts: a separator there has nothing after it.
    for (int32_t i = std::max(start, 0); i < text->m_length - 1; ++i) {
        if (units[i] == unit)
            return i - start;
    }
    return -1;
}

bool StringRep16::agreesWithPrefix(StringRep16* text, const char* prefix)
{
    const char16_t* units = text->buffer();
    for (int32_t i = 0; i < text->m_length && prefix[i]; ++i) {
        if (int(units[i]) != int(static_cast<signed char>(prefix[i])))
            return false;
    }
    return true;
}

StringRep16* StringRep16::substring(TextHeap& heap, StringRep16* text, int32_t start, int32_t end)
{
    if (end == -1 || end > text->m_length)
        end = text->m_length;
    if (start < 0 || start == end || text->isEmpty() || start >= text->m_length || end - start <= 0)
        return heap.emptyString();
    return createSubstring(text, start, end - start);
}

bool StringRep16::substringEquals(StringRep16* text, int32_t start, int32_t end, StringRep16* other)
{
    if (start == end || text->isEmpty() || start >= text->m_length)
        return other->isEmpty();
    if (end == -1)
        end = text->m_length;
    if (start < 0 || end > text->m_length || other->m_length != end - start)
        return false;
    if (text->m_codePage == kCodePageUnicode && other->m_codePage == kCodePageUnicode)
        return std::memcmp(text->buffer() + start, other->buffer(), size_t(other->m_length) * sizeof(char16_t)) == 0;
    return equals(createSubstring(text, start, end - start), other);
}

StringRep16* StringRep16::foldedCopy(StringRep16* text, bool lower)
{
    if (text->isEmpty())
        return text;
    StringRep16* copy = createSubstring(text, 0, text->m_length);
    char16_t* units = copy->m_buffer;
    const auto& table = lower ? kLowerCaseXor : kUpperCaseXor;
    for (int32_t i = 0; i < copy->m_length; ++i) {
        if (units[i] >= 128) {
            (lower ? toLowerUnits16 : toUpperUnits16)(units + i, copy->m_length - i);
            break;
        }
        units[i] = char16_t(units[i] ^ table[units[i]]);
    }
    return copy;
}

StringRep16* StringRep16::toLowerCase(StringRep16* text)
{
    return foldedCopy(text, true);
}

StringRep16* StringRep16::toUpperCase(StringRep16* text)
{
    return foldedCopy(text, false);
}

char* StringRep16::toUTF8CString()
{
    if (isEmpty())
        return nullptr;
    flatten();
    if (!m_utf8)
        m_utf8 = utf16ToUTF8(m_buffer, false);
    return m_utf8 ? duplicateCString(m_utf8) : nullptr;
}

char* StringRep16::toCString()
{
    if (isEmpty())
        return nullptr;
    flatten();
    if (m_codePage != kCodePageUnicode)
        return unitsToMultiByte(m_buffer, 0, m_length, m_codePage);
    return toUTF8CString();
}

} // namespace vello
