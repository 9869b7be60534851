#include "vm/core/StringTable.h"

#include "vm/core/MathUtils.h"
#include "vm/core/NumberText.h"

#include "memory/WriteBarrier.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace ovrik {
namespace {

using Gelmo::GC;

constexpr uint32_t kInitialCapacity = 512;

// Text given with a length of -1 runs to its first zero; a null text is empty.
std::string_view bytesOf(const char* text, int32_t length)
{
    if (!text)
        return {};
    return length < 0 ? std::string_view(text) : std::string_view(text, size_t(length));
}

std::u16string_view unitsOf(const char16_t* units, int32_t length)
{
    if (!units)
        return {};
    return length < 0 ? std::u16string_view(units, wideLength(units)) : std::u16string_view(units, size_t(length));
}

std::span<const uint8_t> byteSpan(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

int32_t checkedLength(size_t length)
{
    if (length > size_t(String::kMaxLength))
        GC::abortTooLarge();
    return int32_t(length);
}

// The decimal digits of a value, right-aligned in `digits`; returns the first.
char* decimalDigits(uint32_t value, char (&digits)[12])
{
    char* p = digits + sizeof digits;
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value);
    return p;
}

} // namespace

StringTable::StringTable(GC* gc)
    : Gelmo::GCCallback(gc)
{
    rehash(kInitialCapacity);
    makeConstants();
}

StringTable::~StringTable()
{
    for (uint32_t i = 0; i < m_capacity; ++i) {
        if (holdsString(m_slots[i]))
            Gelmo::RCObject::decrementRefOf(m_slots[i]);
    }
}

void StringTable::makeConstants()
{
    m_empty = internConstantString("");
    m_null = internConstantString("null");
    static constexpr auto kAscii = [] {
        std::array<char, kOneCharStrings> chars{};
        for (size_t i = 0; i < chars.size(); ++i)
            chars[i] = char(i);
        return chars;
    }();
    for (char16_t unit = 0; unit < kOneCharStrings; ++unit) {
        String* s = internString(String::createStatic(gc(), &kAscii[unit], 1));
        makePermanent(s);
        m_oneChar[unit] = s;
    }
}

// --- New Strings ---

String* StringTable::newStringLatin1(const char* text, int32_t length)
{
    const std::string_view bytes = bytesOf(text, length);
    if (bytes.empty())
        return m_empty;
    const int32_t n = checkedLength(bytes.size());
    return String::createWithCapacity(gc(), bytes.data(), n, String::Width::k8, isAscii(byteSpan(bytes)), 0);
}

String* StringTable::newStringUTF8(const char* text, int32_t length, Utf8Decoding decoding)
{
    const std::string_view bytes = bytesOf(text, length);
    if (bytes.empty())
        return m_empty;
    const std::optional<Utf8Shape> shape = measureUtf8(byteSpan(bytes), decoding);
    if (!shape)
        return nullptr;
    return fillFromUtf8(bytes, *shape);
}

String* StringTable::newStringUTF16(const char16_t* units, int32_t length)
{
    const std::u16string_view text = unitsOf(units, length);
    if (text.empty())
        return m_empty;
    const int32_t n = checkedLength(text.size());
    const std::span<const char16_t> span(text.data(), text.size());
    if (!fitsLatin1(span))
        return String::createWithCapacity(gc(), text.data(), n, String::Width::k16, false, 0);
    String* s = String::createWithCapacity(gc(), nullptr, n, String::Width::k8, isAscii(span), 0);
    uint8_t* out = static_cast<uint8_t*>(s->writableUnits());
    for (const char16_t u : span)
        *out++ = uint8_t(u);
    return s;
}

String* StringTable::newStringUTF16WithOrder(bool littleEndian, const char16_t* units, int32_t count)
{
    if (count <= 0 || !units)
        return m_empty;
    if (littleEndian == (std::endian::native == std::endian::little))
        return newStringUTF16(units, count);
    std::u16string swapped(units, size_t(count));
    for (char16_t& u : swapped)
        u = char16_t((u >> 8) | (u << 8));
    return newStringUTF16(swapped.data(), count);
}

String* StringTable::newStaticStringLatin1(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (!length)
        return m_empty;
    return String::createStatic(gc(), text, checkedLength(length));
}

String* StringTable::intToString(int32_t value)
{
    if (value >= 0)
        return uintToString(uint32_t(value));
    char digits[12];
    char* first = decimalDigits(uint32_t(0) - uint32_t(value), digits);
    *--first = '-';
    return newStringLatin1(first, int32_t(digits + sizeof digits - first));
}

String* StringTable::uintToString(uint32_t value)
{
    if (value < 10)
        return m_oneChar[u'0' + value];
    char digits[12];
    char* first = decimalDigits(value, digits);
    return newStringLatin1(first, int32_t(digits + sizeof digits - first));
}

String* StringTable::doubleToString(double value)
{
    NumberText text;
    MathUtils::convertDoubleToText(value, MathUtils::DTOSTR_NORMAL, 0, text);
    return newStringLatin1(text.data(), text.length());
}

String* StringTable::fillFromUtf8(std::string_view bytes, const Utf8Shape& shape)
{
    const int32_t length = checkedLength(shape.units);
    const String::Width width = shape.wide ? String::Width::k16 : String::Width::k8;
    String* s = String::createWithCapacity(gc(), nullptr, length, width, shape.ascii, 0);
    if (shape.wide)
        decodeUtf8(byteSpan(bytes), std::span<char16_t>(static_cast<char16_t*>(s->writableUnits()), size_t(length)));
    else
        decodeUtf8(byteSpan(bytes), std::span<uint8_t>(static_cast<uint8_t*>(s->writableUnits()), size_t(length)));
    return s;
}

// --- Interning ---

String* StringTable::internString(String* s)
{
    if (s->isInterned())
        return s;
    const Probe p = probe(s->text(), s->hashCode());
    if (p.found)
        return m_slots[p.index];
    enter(s, p.index);
    return s;
}

String* StringTable::internNew(String* fresh)
{
    return fresh ? internString(fresh) : nullptr;
}

String* StringTable::internConstantString(const char* text)
{
    const std::string_view bytes(text);
    String* s = findString(UnitText::latin1(bytes));
    if (!s)
        s = internString(String::createStatic(gc(), text, checkedLength(bytes.size())));
    makePermanent(s);
    return s;
}

String* StringTable::internStringLatin1(const char* text, int32_t length)
{
    const std::string_view bytes = bytesOf(text, length);
    if (String* s = findString(UnitText::latin1(bytes)))
        return s;
    return internNew(newStringLatin1(bytes.data(), checkedLength(bytes.size())));
}

String* StringTable::internStringUTF8(const char* text, int32_t length, Utf8Decoding decoding)
{
    const std::string_view bytes = bytesOf(text, length);
    if (isAscii(byteSpan(bytes))) {
        if (String* s = findString(UnitText::latin1(bytes)))
            return s;
        // Seven-bit text is its own decoding: the units are the bytes.
        if (!bytes.empty()) {
            const int32_t n = checkedLength(bytes.size());
            return internString(String::createWithCapacity(gc(), bytes.data(), n, String::Width::k8, true, 0));
        }
    }
    return internNew(newStringUTF8(bytes.data(), checkedLength(bytes.size()), decoding));
}

String* StringTable::internStringUTF16(const char16_t* units, int32_t length)
{
    const std::u16string_view text = unitsOf(units, length);
    if (String* s = findString(UnitText::wide(text)))
        return s;
    return internNew(newStringUTF16(text.data(), checkedLength(text.size())));
}

String* StringTable::internUint32(uint32_t value)
{
    if (value < 10)
        return m_oneChar[u'0' + value];
    char digits[12];
    char* first = decimalDigits(value, digits);
    return internStringLatin1(first, int32_t(digits + sizeof digits - first));
}

String* StringTable::internInt(int32_t value)
{
    if (value >= 0)
        return internUint32(uint32_t(value));
    char digits[12];
    char* first = decimalDigits(uint32_t(0) - uint32_t(value), digits);
    *--first = '-';
    return internStringLatin1(first, int32_t(digits + sizeof digits - first));
}

String* StringTable::internDouble(double value)
{
    NumberText text;
    MathUtils::convertDoubleToText(value, MathUtils::DTOSTR_NORMAL, 0, text);
    return internStringLatin1(text.data(), text.length());
}

String* StringTable::internAtom(Atom atom)
{
    if (isNull(atom))
        return m_null;
    switch (atomKind(atom)) {
    case kSpecialType:
        return internConstantString("undefined");
    case kBooleanType:
        return internConstantString(atomGetBoolean(atom) ? "true" : "false");
    case kIntptrType:
        return internInt(atomGetInt(atom));
    case kDoubleType:
        return internDouble(atomGetDouble(atom));
    case kStringType:
        return internString(atomPtr<String>(atom));
    case kObjectType:
    case kNamespaceType:
        break;
    }
    TARMO_FATAL("objects and namespaces are interned by the core, through their conversions");
}

String* StringTable::internSubstring(String* s, int32_t start, int32_t end)
{
    start = std::clamp(start, 0, s->length());
    end = std::clamp(end, start, s->length());
    const UnitText units = s->text().slice(start, end);
    if (String* found = findString(units))
        return found;
    // A fresh String of its own, so that interning it keeps nothing else alive.
    const String::Width width = units.isWide() ? String::Width::k16 : String::Width::k8;
    const void* first = units.isWide() ? static_cast<const void*>(units.units16()) : static_cast<const void*>(units.units8());
    String* fresh = String::createWithCapacity(gc(), first, units.length(), width, s->isKnownSevenBit(), 0);
    return internString(fresh);
}

String* StringTable::findString(const UnitText& units) const
{
    const Probe p = probe(units, String::hashUnits(units));
    return p.found ? m_slots[p.index] : nullptr;
}

String* StringTable::findStringUTF8(const char* text, int32_t length) const
{
    const std::string_view bytes = bytesOf(text, length);
    const std::optional<Utf8Shape> shape = measureUtf8(byteSpan(bytes), Utf8Decoding::Lenient);
    if (!shape || shape->units > size_t(String::kMaxLength))
        return nullptr;
    if (shape->ascii)
        return findString(UnitText::latin1(bytes));
    std::u16string units(shape->units, u'\0');
    decodeUtf8(byteSpan(bytes), std::span<char16_t>(units.data(), units.size()));
    return findString(UnitText::wide(units));
}

// --- The table ---

StringTable::Probe StringTable::probe(const UnitText& units, uint32_t hash) const
{
    const uint32_t mask = m_capacity - 1;
    uint32_t index = hash & mask;
    uint32_t step = 1;
    std::optional<uint32_t> firstDeleted;
    while (true) {
        String* slot = m_slots[index];
        if (!slot)
            return Probe{firstDeleted.value_or(index), false};
        if (slot == deletedSlot()) {
            if (!firstDeleted)
                firstDeleted = index;
        } else if (slot->length() == units.length() && equalUnits(slot->text(), units)) {
            return Probe{index, true};
        }
        // Steps of 1, 2, 3 ... visit every slot of a power-of-two table.
        index = (index + step++) & mask;
    }
}

void StringTable::enter(String* s, uint32_t index)
{
    s->makeIndependent();
    s->setInterned();
    if (m_slots[index] == deletedSlot())
        --m_deleted;
    Gelmo::RCPtr<String>::set(&m_slots[index], s);
    ++m_live;
    growIfNeeded();
}

void StringTable::growIfNeeded()
{
    // Deleted slots lengthen probes as much as live ones.
    if ((m_live + m_deleted) * 5 < m_capacity * 4)
        return;
    uint32_t capacity = m_capacity;
    while (m_live * 5 + 5 >= capacity * 2)
        capacity *= 2;
    rehash(capacity);
}

void StringTable::rehash(uint32_t capacity)
{
    TARMO_ASSERT(std::has_single_bit(capacity));
    std::unique_ptr<String*[]> old = std::move(m_slots);
    const uint32_t oldCapacity = m_capacity;
    m_slots = std::make_unique<String*[]>(capacity);
    m_capacity = capacity;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        String* s = old[i];
        if (!holdsString(s))
            continue;
        uint32_t index = s->hashCode() & (capacity - 1);
        for (uint32_t step = 1; m_slots[index]; ++step)
            index = (index + step) & (capacity - 1);
        m_slots[index] = s;
    }
}

void StringTable::makePermanent(String* s)
{
    if (s->isSticky())
        return;
    s->stick();
    m_permanent.push_back(s);
}

void StringTable::markingHook()
{
    for (String* s : m_permanent)
        gc()->mark(s);
}

void StringTable::weakTableHook()
{
    for (uint32_t i = 0; i < m_capacity; ++i) {
        String* s = m_slots[i];
        if (holdsString(s) && !GC::isMarked(s)) {
            // The String dies in this collection, so the slot's reference is not
            // released: the count of an object about to be finalized no longer matters.
            m_slots[i] = deletedSlot();
            --m_live;
            ++m_deleted;
        }
    }
}

} // namespace ovrik
