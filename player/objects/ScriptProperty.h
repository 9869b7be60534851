// A property record of an older-engine object: the value, a word the engine owns, and
// the name word.
//
//   bits 0-1   attribute flags (bit 1: do not delete)
//   bit 2      indirect: the rest points at an indirect block instead of the name
//   the rest   the name (an interned StringRep16, 8-byte aligned)
//
// The indirect block (collector memory) holds the name, one extra byte and the
// attribute bits 2 to 15, for records that need more than two flags.
#pragma once

#include "player/objects/ScriptAtom.h"

#include <cstdint>

namespace vello {

class ScriptObject;

class StringRep16;

struct ScriptPropertyIndirect {
    StringRep16* m_name = nullptr;
    uint8_t m_extra = 0;
    uint16_t m_flags = 0;
};

class ScriptProperty {
public:
    static constexpr uintptr_t kFlagMask = 3;
    static constexpr uintptr_t kIndirectBit = 4;
    static constexpr uintptr_t kPointerMask = ~uintptr_t(7);
    static constexpr uint16_t kDontDelete = 2;
    // Set on a record whose name has a watch or accessor entry.
    static constexpr uint16_t kWatched = 0x800;

    // The record's name (through the indirect block), or null for an empty record.
    StringRep16* name() const
    {
        if (m_nameWord & kIndirectBit)
            return indirect()->m_name;
        return reinterpret_cast<StringRep16*>(m_nameWord & kPointerMask);
    }
    // The name as a name atom, or undefined.
    ScriptAtom getNameAtom() const;
    // A fresh record's name (the word was 0).
    void setName(StringRep16* name) { m_nameWord = uintptr_t(name); }

    // The attribute bits: two in the name word, the rest in the indirect block.
    uint16_t getFlags() const
    {
        uint16_t flags = uint16_t(m_nameWord & kFlagMask);
        if (m_nameWord & kIndirectBit)
            flags |= indirect()->m_flags;
        return flags;
    }
    // The low 16 bits of `flags` ORed in; nothing for 0.
    void setFlags(uint32_t flags);
    void clearFlags(uint32_t flags)
    {
        m_nameWord &= ~(uintptr_t(flags) & kFlagMask);
        if (m_nameWord & kIndirectBit)
            indirect()->m_flags &= uint16_t(~flags & ~kFlagMask);
    }
    void makeIndirect();
    // Stores the extra byte, going indirect first when it is not 0.
    void setExtraByte(uint8_t byte);
    void markExtraByte();
    uint8_t extraByte() const { return (m_nameWord & kIndirectBit) ? indirect()->m_extra : 0; }
    // The extra byte is the serialisers' synchronisation byte: bit 0 and bit 1.
    uint8_t getSyncBits() const { return extraByte(); }
    bool isSyncBit0() const { return getSyncBits() & 1; }
    bool isSyncBit1() const { return getSyncBits() & 2; }
    bool isUsed() const { return name() != nullptr; }
    bool isIndirect() const { return m_nameWord & kIndirectBit; }
    // Releases the value, frees the indirect block, zeroes the name word.
    void clear();
    // The older engine's object the value designates: a clip's script object, an object
    // itself; null for any other value.
    ScriptObject* scriptObjectOf() const;

    ScriptAtom m_value;
    uintptr_t m_second = 0;
    uintptr_t m_nameWord = 0;

private:
    ScriptPropertyIndirect* indirect() const { return reinterpret_cast<ScriptPropertyIndirect*>(m_nameWord & kPointerMask); }
};

} // namespace vello
