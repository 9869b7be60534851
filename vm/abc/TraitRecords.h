// A reader over the trait records of one type, as they lie in its block.
//
// A type keeps only the position of its record (instance, class or script record, or
// the trait list of a method body); its bindings, slot defaults and metadata are read
// again from there whenever they are built. The block reader checked these records
// when it made the type, so a record that no longer reads is an internal fault; still,
// no byte at or past the block's end is ever read.
#pragma once

#include "vm/core/Traits.h"

#include <cstdint>

namespace ovrik {

class PoolObject;

// The kind in the low four bits of a trait's kind byte.
enum class TraitKind : uint8_t {
    Slot = 0,
    Method = 1,
    Getter = 2,
    Setter = 3,
    Class = 4,
    Function = 5,
    Const = 6,
};

// The attributes in the high four bits of the kind byte.
enum TraitAttribute : uint8_t {
    kTraitFinal = 0x10,
    kTraitOverride = 0x20,
    kTraitMetadata = 0x40,
};

struct TraitRecord {
    uint32_t nameIndex = 0;
    TraitKind kind = TraitKind::Slot;
    uint8_t attributes = 0;
    // Slot, const and class traits: the slot id as written (0: the next index).
    uint32_t slotId = 0;
    // Slot and const traits.
    uint32_t typeIndex = 0;
    uint32_t valueIndex = 0;
    uint8_t valueKind = 0;
    // Class traits.
    uint32_t classIndex = 0;
    // Method, getter and setter traits.
    uint32_t methodIndex = 0;
    // With kTraitMetadata: the position of the metadata count.
    const uint8_t* metadataPosition = nullptr;

    bool isSlotLike() const { return kind == TraitKind::Slot || kind == TraitKind::Const || kind == TraitKind::Class; }
    bool isMethodLike() const
    {
        return kind == TraitKind::Method || kind == TraitKind::Getter || kind == TraitKind::Setter;
    }
    bool hasOverride() const { return (attributes & kTraitOverride) != 0; }
    bool hasMetadata() const { return (attributes & kTraitMetadata) != 0; }
};

class TraitRecords {
public:
    // The trait list of a type of `kind` whose record starts at `position`; a type
    // without trait data (catch scopes, the core's own types) reads as empty.
    TraitRecords(const PoolObject& pool, const uint8_t* position, TraitsKind kind);

    uint32_t count() const { return m_count; }
    // Where the next record starts; after the last, the end of the list.
    const uint8_t* position() const { return m_pos; }
    // Reads the next record; false after the last.
    bool next(TraitRecord& record);

    // The position of the first interface index of an instance record, after its name,
    // base name, flags and protected namespace; the interface count is read there.
    static const uint8_t* interfaceListOf(const PoolObject& pool, const uint8_t* instanceRecord);

private:
    uint32_t readU30();
    uint8_t readU8();
    void skipInstanceHeader();
    void skipU30s(uint32_t count);
    [[noreturn]] static void unreadable();

    const uint8_t* m_pos = nullptr;
    const uint8_t* m_end = nullptr;
    uint32_t m_count = 0;
    uint32_t m_read = 0;
};

} // namespace ovrik
