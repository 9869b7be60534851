#include "vm/core/String.h"

#include "vm/core/AvmCore.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/StringTable.h"
#include "vm/core/Utf8Codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ovrik {
namespace {

using Gelmo::GC;
using Gelmo::GCAllocFlags;

// When a buffer of the size asked for cannot be had, the extra room shrinks to this.
constexpr size_t kFallbackExtraBytes = 16384;

// The spare room is kept in the flag word, and the used end of a buffer is derived as
// its size in units minus the spare room; so the room a buffer can have after its
// length is bounded by what the flags hold, less the rounding of a large block to
// whole pages.
constexpr size_t kMaxExtraUnits = String::kMaxSpare - Gelmo::GCHeap::kBlockSize;

// Concatenation that needs a new buffer leaves as much room again as the result's
// length, so that a run of appends to the same String copies each unit a bounded
// number of times.
int32_t appendExtra(int32_t length) { return length; }

// Copies units of any width into a buffer of `wide` width.
void copyUnits(void* to, bool wide, const UnitText& from)
{
    if (from.isEmpty())
        return;
    if (wide) {
        char16_t* out = static_cast<char16_t*>(to);
        from.visit([&](auto units) { std::copy(units.begin(), units.end(), out); });
    } else {
        uint8_t* out = static_cast<uint8_t*>(to);
        if (!from.isWide()) {
            std::memcpy(out, from.units8(), size_t(from.length()));
        } else {
            for (const char16_t u : from.span16()) {
                TARMO_ASSERT(u < 0x100);
                *out++ = uint8_t(u);
            }
        }
    }
}

bool unitsFit8Bit(const UnitText& text)
{
    return !text.isWide() || fitsLatin1(text.span16());
}

} // namespace

// --- Making Strings ---

String* String::createWithCapacity(GC* gc, const void* source, int32_t length, Width width, bool sevenBit,
                                   int32_t extra)
{
    if (length < 0 || extra < 0)
        GC::abortTooLarge();
    const size_t shift = width == Width::k16 ? 1 : 0;
    const uint64_t units = uint64_t(length) + uint64_t(extra);
    if (units > UINT32_MAX || (units << shift) > UINT32_MAX)
        GC::abortTooLarge();

    size_t extraUnits = std::min<size_t>(size_t(extra), kMaxExtraUnits);
    void* buffer = nullptr;
    if (length + extraUnits > 0) {
        buffer = gc->alloc((size_t(length) + extraUnits) << shift, GCAllocFlags::CanFail);
        if (!buffer) {
            extraUnits = std::min(extraUnits, kFallbackExtraBytes >> shift);
            buffer = gc->alloc((size_t(length) + extraUnits) << shift);
        }
    }
    const uint32_t flags = width == Width::k16 ? uint32_t(kWide) : (sevenBit ? uint32_t(kSevenBit) : 0u);
    String* s = new (gc) String(buffer, length, flags);
    if (buffer) {
        const size_t blockUnits = GC::itemSize(buffer) >> shift;
        s->setSpare(uint32_t(blockUnits - size_t(length)));
        if (source)
            std::memcpy(buffer, source, size_t(length) << shift);
    }
    return s;
}

String* String::createStatic(GC* gc, const char* text, int32_t length)
{
    TARMO_ASSERT(length >= 0);
    const UnitText units(reinterpret_cast<const uint8_t*>(text), length);
    const uint32_t flags = kStaticBuffer | (isAscii(units.span8()) ? uint32_t(kSevenBit) : 0u);
    return new (gc) String(length ? text : nullptr, length, flags);
}

String::String(String* master, const void* start, int32_t length, bool sevenBit)
    : m_buffer(start)
    , m_length(length)
    , m_flags(kDependent | (master->m_flags & kWide) | (sevenBit ? uint32_t(kSevenBit) : 0u))
{
    TARMO_ASSERT(!master->isDependent());
    m_extra.master = master;
    master->incrementRef();
}

String* String::createDependent(String* source, int32_t start, int32_t end)
{
    String* master = source->bufferOwner();
    const char* first = static_cast<const char*>(source->m_buffer) + size_t(start) * source->unitSize();
    // Any range of a String known to be 7-bit is 7-bit; the master's own flag says
    // nothing of units appended after its length.
    return new (GC::getGC(source)) String(master, first, end - start, source->isKnownSevenBit());
}

String::~String()
{
    // The master may have been finalized already, by the same collection or by the
    // collector's own destruction; releasing a destroyed object does nothing.
    if (isDependent())
        RCObject::decrementRefOf(m_extra.master);
    // The buffer is not freed here: views of the units (a UnitText on the stack, a
    // copy in progress) may outlive the String that a reap just destroyed, and the
    // collector keeps a buffer for as long as anything still points into it.
    m_buffer = nullptr;
}

// --- Reading ---

uint32_t String::hashUnits(const UnitText& units)
{
    // FNV-1a over unit values, so that both widths give one number.
    uint32_t h = 2166136261u;
    units.visit([&](auto span) {
        for (const auto u : span) {
            h ^= uint32_t(u);
            h *= 16777619u;
        }
    });
    return h;
}

bool String::equalsLatin1(const char* latin1, int32_t length) const
{
    const std::string_view text = length < 0 ? std::string_view(latin1) : std::string_view(latin1, size_t(length));
    return equalUnits(this->text(), UnitText::latin1(text));
}

int32_t String::positionOfNumber(double position, int32_t length, int32_t ifNaN)
{
    if (position <= -1.0)
        return -1;
    if (double(length) <= position)
        return length;
    if (std::isnan(position))
        return ifNaN;
    // Strictly between -1 and the length here, so the truncation fits.
    return int32_t(position);
}

double String::charCodeAtNumber(double position) const
{
    const int32_t index = positionOfNumber(position, m_length, 0);
    if (index < 0 || index >= m_length)
        return std::numeric_limits<double>::quiet_NaN();
    return double(charCodeAt(index));
}

int32_t String::indexOfFromNumber(const String* pattern, double position) const
{
    return indexOfUnits(text(), patternText(pattern), positionOfNumber(position, m_length, 0));
}

int32_t String::lastIndexOfFromNumber(const String* pattern, double position) const
{
    return lastIndexOfUnits(text(), patternText(pattern), positionOfNumber(position, m_length, m_length));
}

int32_t String::compare(const String& other, int32_t start, int32_t length) const
{
    if (&other == this && start == 0 && length == 0)
        return 0;
    start = std::clamp(start, 0, other.m_length);
    const int32_t end = length <= 0 ? other.m_length : int32_t(std::min<int64_t>(other.m_length, int64_t(start) + length));
    const int32_t order = compareUnits(other.text().slice(start, end), text());
    return (order > 0) - (order < 0);
}

bool String::matchesLatin1(const char* latin1, int32_t length, int32_t pos) const
{
    const std::string_view text = length < 0 ? std::string_view(latin1) : std::string_view(latin1, size_t(length));
    return matchesAt(this->text(), UnitText::latin1(text), pos);
}

bool String::matchesLatin1IgnoreCase(const char* latin1, int32_t length, int32_t pos) const
{
    const std::string_view text = length < 0 ? std::string_view(latin1) : std::string_view(latin1, size_t(length));
    return matchesAtIgnoreCase(this->text(), UnitText::latin1(text), pos);
}

// --- Index recognition ---

bool String::parseArrayIndex(uint32_t& value)
{
    if (m_flags & kNotArrayIndex)
        return false;
    if (m_flags & (kIsSmallInt | kIsArrayIndex)) {
        value = m_extra.cachedValue;
        return true;
    }
    const std::optional<uint32_t> index = text().visit([](auto units) { return ovrik::parseArrayIndex(units); });
    if (!index) {
        m_flags |= kNotArrayIndex | kNotSmallInt;
        return false;
    }
    value = *index;
    if (*index >= kSmallIntLimit)
        m_flags |= kNotSmallInt;
    // A dependent String's master word is its master; only independent ones cache.
    if (!isDependent()) {
        m_extra.cachedValue = *index;
        m_flags |= kIsArrayIndex;
    }
    return true;
}

Atom String::toSmallIntAtom()
{
    if (m_flags & kNotSmallInt)
        return 0;
    if (m_flags & kIsSmallInt)
        return makeIntAtom(int32_t(m_extra.cachedValue));
    const std::optional<int32_t> value = text().visit([](auto units) { return ovrik::parseSmallInt(units); });
    if (!value) {
        m_flags |= kNotSmallInt;
        return 0;
    }
    if (!isDependent()) {
        m_extra.cachedValue = uint32_t(*value);
        m_flags |= kIsSmallInt;
    }
    return makeIntAtom(*value);
}

// --- Deriving Strings ---

String* String::substring(StringTable& strings, int32_t start, int32_t end)
{
    start = std::clamp(start, 0, m_length);
    end = std::clamp(end, 0, m_length);
    if (start >= end)
        return strings.emptyString();
    if (start == 0 && end == m_length)
        return this;
    if (end - start == 1) {
        const char16_t unit = charCodeAt(start);
        if (unit < StringTable::kOneCharStrings)
            return strings.oneCharString(unit);
    }
    return createDependent(this, start, end);
}

String* String::toLowerCase()
{
    return mapUnits(ovrik::unitToLower);
}

String* String::toUpperCase()
{
    return mapUnits(ovrik::unitToUpper);
}

namespace {

// ToInteger of a Number position, kept within the int range (every String length is).
int32_t integerPosition(double position)
{
    if (std::isnan(position))
        return 0;
    return int32_t(std::clamp(std::trunc(position), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// A position counted from the end when negative, clamped to [0, length].
int32_t relativePosition(int32_t position, int32_t length)
{
    if (position < 0)
        return std::max(int32_t(int64_t(length) + position), 0);
    return std::min(position, length);
}

} // namespace

String* String::_charAt(AvmCore* core, int32_t position)
{
    if (position < 0 || position >= m_length)
        return core->strings().emptyString();
    return substring(core->strings(), position, position + 1);
}

String* String::charAt(AvmCore* core, double position)
{
    return _charAt(core, integerPosition(position));
}

String* String::_slice(AvmCore* core, int32_t start, int32_t end)
{
    return substring(core->strings(), relativePosition(start, m_length), relativePosition(end, m_length));
}

String* String::slice(AvmCore* core, double start, double end)
{
    return _slice(core, integerPosition(start), integerPosition(end));
}

String* String::_substring(AvmCore* core, int32_t start, int32_t end)
{
    start = std::clamp(start, 0, m_length);
    end = std::clamp(end, 0, m_length);
    return substring(core->strings(), std::min(start, end), std::max(start, end));
}

String* String::substring(AvmCore* core, double start, double end)
{
    return _substring(core, integerPosition(start), integerPosition(end));
}

String* String::_substr(AvmCore* core, int32_t start, int32_t count)
{
    start = relativePosition(start, m_length);
    count = std::clamp(count, 0, m_length - start);
    return substring(core->strings(), start, start + count);
}

String* String::substr(AvmCore* core, double start, double count)
{
    return _substr(core, integerPosition(start), integerPosition(count));
}

int32_t String::localeCompare(AvmCore* core, Atom other)
{
    const String* that = core->atomToString(other);
    const int32_t order = compareUnits(text(), that->text());
    return (order > 0) - (order < 0);
}

String* String::mapUnits(char16_t (*map)(char16_t))
{
    const UnitText units = text();
    int32_t first = 0;
    while (first < m_length && map(units[first]) == units[first])
        ++first;
    if (first == m_length)
        return this;

    // Upper-casing can leave 8 bits (U+00FF becomes U+0178).
    bool wide = isWide();
    for (int32_t i = first; i < m_length && !wide; ++i)
        wide = map(units[i]) > 0xFF;
    const Width width = wide ? Width::k16 : Width::k8;
    String* result = createWithCapacity(GC::getGC(this), nullptr, m_length, width, false, 0);
    void* out = result->writableUnits();
    copyUnits(out, wide, units.slice(0, first));
    for (int32_t i = first; i < m_length; ++i) {
        const char16_t mapped = map(units[i]);
        if (wide)
            static_cast<char16_t*>(out)[i] = mapped;
        else
            static_cast<uint8_t*>(out)[i] = uint8_t(mapped);
    }
    return result;
}

String* String::append(StringTable& strings, String* left, String* right)
{
    if (!left)
        left = strings.nullString();
    if (!right)
        right = strings.nullString();
    if (left->isEmpty())
        return right;
    if (right->isEmpty())
        return left;
    return appendTo(left, right->text(), right->isKnownSevenBit());
}

String* String::append(StringTable& strings, String* left, const UnitText& right)
{
    if (!left)
        left = strings.nullString();
    if (right.isEmpty())
        return left;
    return appendTo(left, right, left->isKnownSevenBit() && right.visit([](auto units) { return isAscii(units); }));
}

String* String::appendTo(String* left, const UnitText& right, bool rightSevenBit)
{
    const int64_t total = int64_t(left->m_length) + right.length();
    if (total > kMaxLength)
        GC::abortTooLarge();
    const bool sevenBit = left->isKnownSevenBit() && rightSevenBit;
    if (tryExtendInPlace(left, right))
        return new (GC::getGC(left)) String(left->bufferOwner(), left->m_buffer, int32_t(total), sevenBit);

    const bool wide = left->isWide() || !unitsFit8Bit(right);
    const int32_t length = int32_t(total);
    const int32_t extra = int32_t(std::min<int64_t>(appendExtra(length), kMaxLength - length));
    String* result = createWithCapacity(GC::getGC(left), nullptr, length, wide ? Width::k16 : Width::k8, sevenBit, extra);
    char* out = static_cast<char*>(result->writableUnits());
    copyUnits(out, wide, left->text());
    copyUnits(out + size_t(left->m_length) * result->unitSize(), wide, right);
    return result;
}

bool String::tryExtendInPlace(String* left, const UnitText& right)
{
    String* owner = left->bufferOwner();
    const uint32_t spare = owner->spare();
    if (owner->hasStaticBuffer() || !owner->m_buffer || spare < uint32_t(right.length()))
        return false;
    if (!owner->isWide() && !unitsFit8Bit(right))
        return false;
    const size_t unitSize = owner->unitSize();
    const size_t usedEnd = GC::itemSize(owner->m_buffer) / unitSize - spare;
    const char* base = static_cast<const char*>(owner->m_buffer);
    const size_t leftEnd = size_t(static_cast<const char*>(left->m_buffer) - base) / unitSize + size_t(left->m_length);
    if (leftEnd != usedEnd)
        return false;
    copyUnits(const_cast<char*>(base) + usedEnd * unitSize, owner->isWide(), right);
    owner->setSpare(spare - uint32_t(right.length()));
    return true;
}

void String::makeIndependent()
{
    if (!isDependent())
        return;
    TARMO_ASSERT(m_length > 0);
    String* master = m_extra.master;
    const size_t bytes = size_t(m_length) * unitSize();
    void* buffer = GC::getGC(this)->alloc(bytes);
    std::memcpy(buffer, m_buffer, bytes);
    m_buffer = buffer;
    m_flags &= ~(kDependent | (kMaxSpare << kSpareShift));
    setSpare(uint32_t(GC::itemSize(buffer) / unitSize() - size_t(m_length)));
    m_extra.cachedValue = 0;
    master->decrementRef();
}

void String::print(const String* s, PrintWriter& out)
{
    out.writeString(s);
}

} // namespace ovrik
