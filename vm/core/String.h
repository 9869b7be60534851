// The virtual machine's string: an immutable run of code units, 8-bit (Latin-1) or
// 16-bit, reference-counted and collected.
//
// A String either has a buffer of its own (a pointer-free collected block, or static
// text) or depends on a master String whose buffer holds its units; a dependent String
// keeps its master alive through a counted reference. Masters are always
// independent: a substring of a dependent String depends on the same master.
//
// The flag word keeps the width, the kinds of buffer, the interned mark, the cached
// answers of the index recognitions and, from bit 9 up, the spare units after the
// used end of an owned buffer, which lets concatenation extend the buffer in place.
//
// Operations that make new Strings and need the core's constants (the empty string,
// "null", the one-character strings) take the StringTable that holds them.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/StringUnits.h"
#include "vm/core/UnitText.h"

#include "memory/GC.h"
#include "memory/RCObject.h"
#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ovrik {

class AvmCore;
class PrintWriter;
class StringTable;

class String : public Gelmo::RCObject {
public:
    enum class Width : uint8_t {
        k8 = 0,
        k16 = 1,
    };

    // The flag word.
    enum Flag : uint32_t {
        kWide = 0x1,
        // The buffer is static text the String does not own.
        kStaticBuffer = 0x2,
        kDependent = 0x4,
        kSevenBit = 0x8,
        kInterned = 0x10,
        kNotSmallInt = 0x20,
        kNotArrayIndex = 0x40,
        kIsSmallInt = 0x80,
        kIsArrayIndex = 0x100,
    };
    static constexpr uint32_t kSpareShift = 9;
    static constexpr uint32_t kMaxSpare = std::numeric_limits<uint32_t>::max() >> kSpareShift;
    static constexpr int32_t kMaxLength = std::numeric_limits<int32_t>::max();

    // --- Making Strings ---

    // A String with its own buffer of `length` units and room for `extra` more, the
    // units copied from `source` when it is given (8-bit or 16-bit as `width` says).
    // A size that cannot be represented aborts the heap as too large. When the whole
    // buffer cannot be had, the extra room shrinks to 16,384 bytes' worth.
    static String* createWithCapacity(Gelmo::GC* gc, const void* source, int32_t length, Width width,
                                      bool sevenBit, int32_t extra);
    // A String over static Latin-1 text, which is not copied and must outlive it.
    static String* createStatic(Gelmo::GC* gc, const char* text, int32_t length);

    // --- Reading ---

    int32_t length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    Width width() const { return (m_flags & kWide) ? Width::k16 : Width::k8; }
    bool isWide() const { return (m_flags & kWide) != 0; }
    bool isDependent() const { return (m_flags & kDependent) != 0; }
    bool isInterned() const { return (m_flags & kInterned) != 0; }
    bool hasStaticBuffer() const { return (m_flags & kStaticBuffer) != 0; }
    // Known to hold only units below 128 (not knowing is not a "no").
    bool isKnownSevenBit() const { return (m_flags & kSevenBit) != 0; }
    uint32_t flags() const { return m_flags; }

    // The units. The collector keeps them while the view's pointer is on the stack or
    // the String is held.
    UnitText text() const
    {
        return isWide() ? UnitText(static_cast<const char16_t*>(m_buffer), m_length)
                        : UnitText(static_cast<const uint8_t*>(m_buffer), m_length);
    }
    // The unit at `index`, which lies inside the String.
    char16_t charCodeAt(int32_t index) const
    {
        TARMO_ASSERT(index >= 0 && index < m_length);
        return isWide() ? static_cast<const char16_t*>(m_buffer)[index]
                        : static_cast<const uint8_t*>(m_buffer)[index];
    }
    // The master of a dependent String, else null.
    String* getMasterString() const { return isDependent() ? m_extra.master : nullptr; }
    // The bytes this String holds: the object, and its units unless a master or a
    // static buffer holds them.
    uint64_t bytesUsed() const
    {
        const uint64_t units = (isDependent() || hasStaticBuffer()) ? 0 : uint64_t(m_length) << (isWide() ? 1 : 0);
        return sizeof(String) + units;
    }

    // The same number for equal units whatever the widths.
    uint32_t hashCode() const { return hashUnits(text()); }
    static uint32_t hashUnits(const UnitText& units);

    // --- Comparing and searching ---

    // Unit equality, 8-bit and 16-bit mixed. Two interned Strings are equal only when
    // they are the same object.
    bool equals(const String* other) const
    {
        if (this == other)
            return true;
        if (!other || (isInterned() && other->isInterned()))
            return false;
        return equalUnits(text(), other->text());
    }
    // Equality with Latin-1 text; a length of -1 reads up to the first NUL.
    bool equalsLatin1(const char* latin1, int32_t length = -1) const;

    // Compares `other`'s units from `start` (`length` of them, 0 for the rest) with this
    // String: 0 when they are equal, otherwise positive when `other`'s range orders
    // after this String and negative when before. Units order by value; a proper
    // prefix orders first. The same object compares 0 at once.
    int32_t compare(const String& other, int32_t start = 0, int32_t length = 0) const;

    // The first position of `pattern` from `start` (negative counts as 0), or -1; an
    // empty pattern answers min(start, length). A null pattern is the text "null".
    int32_t indexOf(const String* pattern, int32_t start = 0) const
    {
        return indexOfUnits(text(), patternText(pattern), start);
    }
    // The last position of `pattern` at or before `start`, or -1; a negative start
    // answers -1.
    int32_t lastIndexOf(const String* pattern, int32_t start = kMaxLength) const
    {
        return lastIndexOfUnits(text(), patternText(pattern), start);
    }
    // --- Positions given as Numbers, as the ActionScript String methods take them ---

    // A Number position on `length` units: -1 at or below -1, `length` at or beyond
    // `length`, `ifNaN` for NaN, otherwise truncated toward zero.
    static int32_t positionOfNumber(double position, int32_t length, int32_t ifNaN);
    // The unit at `position` (NaN reads as 0) as a Number; NaN outside the String.
    double charCodeAtNumber(double position) const;
    // indexOf and lastIndexOf from a Number position: NaN starts at the first unit for
    // indexOf and at the last for lastIndexOf. A null pattern is the text "null".
    int32_t indexOfFromNumber(const String* pattern, double position) const;
    int32_t lastIndexOfFromNumber(const String* pattern, double position) const;
    // The first position of the NUL-terminated Latin-1 text lying wholly in [start, end).
    int32_t indexOfLatin1(const char* latin1, int32_t start = 0, int32_t end = kMaxLength) const
    {
        return indexOfUnitsIn(text(), UnitText::latin1(latin1), start, end);
    }
    // The first position of `unit` in [start, end), or -1.
    int32_t indexOfCharCode(char16_t unit, int32_t start = 0, int32_t end = kMaxLength) const
    {
        return indexOfUnit(text(), unit, start, end);
    }
    // Whether the Latin-1 text (a length of -1 reads up to the NUL) lies at `pos`.
    bool matchesLatin1(const char* latin1, int32_t length, int32_t pos) const;
    // The same with both sides mapped to upper case; false when `pos` is at or beyond
    // the end.
    bool matchesLatin1IgnoreCase(const char* latin1, int32_t length, int32_t pos) const;

    // --- Index recognition, with the answers cached in the flags ---

    // Whether the String spells an array index (see ovrik::parseArrayIndex), and its value.
    bool parseArrayIndex(uint32_t& value);
    // The int atom of the small integer the String spells, or 0.
    Atom toSmallIntAtom();

    static char16_t unitToUpper(char16_t unit) { return ovrik::unitToUpper(unit); }
    static char16_t unitToLower(char16_t unit) { return ovrik::unitToLower(unit); }
    static size_t wideLength(const char16_t* text) { return ovrik::wideLength(text); }

    // --- Deriving Strings ---

    // The units from `start` to `end`, both clamped to 0..length. The whole String is
    // this String; an empty range the empty String; one unit below 128 the table's
    // one-character String; anything else a String depending on this one's master.
    String* substring(StringTable& strings, int32_t start, int32_t end);
    // Every unit mapped to lower (upper) case; this String when nothing changes.
    String* toLowerCase();
    String* toUpperCase();

    // --- The ActionScript String methods that derive Strings ---
    // Positions are integers (the Number forms truncate; NaN reads as 0); the pieces
    // come from substring, so they share this String's buffer.

    // The unit at `position` as a String; the empty String outside the String.
    String* _charAt(AvmCore* core, int32_t position);
    String* charAt(AvmCore* core, double position);
    // The units from `start` to `end`, a negative position counting from the end.
    String* _slice(AvmCore* core, int32_t start, int32_t end);
    String* slice(AvmCore* core, double start, double end);
    // The units between the two positions, each clamped to the String, in either order.
    String* _substring(AvmCore* core, int32_t start, int32_t end);
    String* substring(AvmCore* core, double start, double end);
    // `count` units from `start`, a negative start counting from the end.
    String* _substr(AvmCore* core, int32_t start, int32_t count);
    String* substr(AvmCore* core, double start, double count);
    // The order of this String against ToString(`other`) by code units: negative when
    // this one comes first, 0 when equal, positive after. There is no locale collation.
    int32_t localeCompare(AvmCore* core, Atom other);

    // `left` followed by `right`. A null operand reads as "null"; an empty left operand
    // gives `right` itself, an empty right operand `left`. The left operand's buffer is
    // extended in place when it ends at the used end of a buffer with room to spare.
    static String* append(StringTable& strings, String* left, String* right);
    static String* append(StringTable& strings, String* left, const UnitText& right);

    // Gives a dependent String a buffer of its own and lets its master go.
    void makeIndependent();

    // Writes the String as UTF-8; a null String writes "(null)".
    static void print(const String* s, PrintWriter& out);

    ~String();

private:
    friend class StringTable;

    static UnitText patternText(const String* pattern)
    {
        return pattern ? pattern->text() : UnitText::latin1("null");
    }

    String(const void* buffer, int32_t length, uint32_t flags)
        : m_buffer(buffer), m_length(length), m_flags(flags)
    {
    }
    String(String* master, const void* start, int32_t length, bool sevenBit);

    static String* createDependent(String* master, int32_t start, int32_t end);
    static String* appendTo(String* left, const UnitText& right, bool rightSevenBit);
    // Whether `left` ends at the used end of its buffer and the spare room after it
    // holds `right`; then the units are written there.
    static bool tryExtendInPlace(String* left, const UnitText& right);
    String* mapUnits(char16_t (*map)(char16_t));

    // The owner of the buffer this String reads: itself or its master.
    String* bufferOwner() { return isDependent() ? m_extra.master : this; }
    size_t unitSize() const { return isWide() ? 2 : 1; }
    uint32_t spare() const { return m_flags >> kSpareShift; }
    void setSpare(uint32_t units)
    {
        TARMO_ASSERT(units <= kMaxSpare);
        m_flags = (m_flags & ((1u << kSpareShift) - 1)) | (units << kSpareShift);
    }
    void setInterned() { m_flags |= kInterned; }
    // The buffer of a String just made, for its maker to fill.
    void* writableUnits() { return const_cast<void*>(m_buffer); }

    // Start of this String's units: the owned block, static text, or a place inside the
    // master's buffer.
    const void* m_buffer = nullptr;
    // A dependent String's master; an independent String's cached index or integer.
    union Extra {
        String* master;
        uint32_t cachedValue;
    } m_extra{nullptr};
    int32_t m_length = 0;
    uint32_t m_flags = 0;
};

} // namespace ovrik
