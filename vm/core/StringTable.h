// The Strings of one virtual machine core: the factories, the constant Strings, and
// the intern table that makes equal texts one object.
//
// Interned Strings compare by identity, so names, event types and mode strings are
// interned once and compared by pointer. The table is open addressing over memory the
// collector does not scan; each entry holds a counted reference (RCPtr's slot store),
// so zero-count reaping never frees an interned String, and once marking is over the
// table drops the entries of Strings nothing else reached, so unused interned Strings
// are still collected. The
// Strings the core keeps for its whole life (the empty String, "null", the 128
// one-character ASCII Strings and every interned constant) are marked by the table
// itself.
//
// The table must be destroyed before its collector.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/String.h"
#include "vm/core/Utf8Codec.h"

#include "memory/GCCallback.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ovrik {

class StringTable : private Gelmo::GCCallback {
public:
    explicit StringTable(Gelmo::GC* gc);
    ~StringTable() override;

    Gelmo::GC* gc() const { return Gelmo::GCCallback::gc(); }

    // --- Constants ---

    String* emptyString() const { return m_empty; }
    String* nullString() const { return m_null; }
    // The interned one-unit String of an ASCII unit.
    String* oneCharString(char16_t unit) const
    {
        TARMO_ASSERT(unit < kOneCharStrings);
        return m_oneChar[unit];
    }

    // --- New Strings ---
    // A length of -1 reads up to the first zero byte or unit. A null text gives the
    // empty String.

    // Each byte one unit.
    String* newStringLatin1(const char* text, int32_t length = -1);
    // 8-bit storage when every character is below 256. Null when strict decoding
    // refuses the text.
    String* newStringUTF8(const char* text, int32_t length = -1, Utf8Decoding decoding = Utf8Decoding::Lenient);
    // 8-bit storage when every unit is below 256.
    String* newStringUTF16(const char16_t* units, int32_t length = -1);
    // Units stored in the given byte order (swapped when it is not the machine's); a
    // count of 0 gives the empty String.
    String* newStringUTF16WithOrder(bool littleEndian, const char16_t* units, int32_t count);
    // Over static text, not copied.
    String* newStaticStringLatin1(const char* text);

    String* intToString(int32_t value);
    String* uintToString(uint32_t value);
    // The ordinary number text ("NaN", "Infinity", "1e+21", "0.5", "-0" as "0").
    String* doubleToString(double value);

    // `left` + `right` (see String::append).
    String* concatStrings(String* left, String* right) { return String::append(*this, left, right); }

    // --- Interning ---

    // The interned String equal to `s`. A String not yet interned becomes independent,
    // is marked interned and is entered: the result is `s` itself.
    String* internString(String* s);
    // The interned String of static Latin-1 text, made over the text without copying
    // when it is new; kept for the life of the table.
    String* internConstantString(const char* text);
    String* internStringLatin1(const char* text, int32_t length = -1);
    // Null when strict decoding refuses the text.
    String* internStringUTF8(const char* text, int32_t length = -1, Utf8Decoding decoding = Utf8Decoding::Lenient);
    String* internStringUTF16(const char16_t* units, int32_t length = -1);
    String* internUint32(uint32_t value);
    String* internInt(int32_t value);
    String* internDouble(double value);
    // The interned text of an atom that is not an object or a namespace: "null",
    // "undefined", "true", "false", numbers as their text, Strings themselves. (Objects
    // and namespaces need the core's conversions.)
    String* internAtom(Atom atom);
    // The interned String of `s`'s units from `start` to `end` (clamped as substring).
    String* internSubstring(String* s, int32_t start, int32_t end);

    // The interned String with these units, or null; nothing is created.
    String* findString(const UnitText& units) const;
    // The interned String of UTF-8 text (decoded leniently), or null.
    String* findStringUTF8(const char* text, int32_t length = -1) const;

    // Entries in use and entries marked deleted, and the slot count.
    uint32_t liveCount() const { return m_live; }
    uint32_t deletedCount() const { return m_deleted; }
    uint32_t capacity() const { return m_capacity; }

    static constexpr char16_t kOneCharStrings = 128;

private:
    // A slot is empty (null), deleted, or holds an interned String.
    static String* deletedSlot() { return reinterpret_cast<String*>(uintptr_t(1)); }
    static bool holdsString(const String* slot) { return uintptr_t(slot) > 1; }

    // Where `units` is, or where it would go: the first deleted slot the probe passed,
    // else the empty slot it ended on.
    struct Probe {
        uint32_t index = 0;
        bool found = false;
    };
    Probe probe(const UnitText& units, uint32_t hash) const;
    // Enters a String that is not interned yet into the slot the probe found.
    void enter(String* s, uint32_t index);
    void growIfNeeded();
    void rehash(uint32_t capacity);
    String* internNew(String* fresh);
    String* fillFromUtf8(std::string_view bytes, const Utf8Shape& shape);
    // Keeps a String alive for the life of the table.
    void makePermanent(String* s);
    void makeConstants();

    // Marking: the permanent Strings are roots of the table's own.
    void markingHook() override;
    // After marking: the entries of unmarked Strings become deleted.
    void weakTableHook() override;

    std::unique_ptr<String*[]> m_slots;
    uint32_t m_capacity = 0;
    uint32_t m_live = 0;
    uint32_t m_deleted = 0;

    std::vector<String*> m_permanent;
    String* m_empty = nullptr;
    String* m_null = nullptr;
    std::array<String*, kOneCharStrings> m_oneChar{};
};

} // namespace ovrik
