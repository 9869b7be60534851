// The value word of the older script engine: a pointer-sized word whose low three bits
// are the tag.
//
//   0 integer     the value shifted left by 3 (29 bits: -2^28 .. 2^28-1)
//   1 number      a collected 8-byte cell holding a double
//   2 special     the whole word: 2 undefined, 10 null, 18 false, 50 true
//   3 movie clip  a ScriptObjectHandle
//   4 string      a StringRep16
//   5 name        an interned StringRep16 of the player's name table
//   6 object      a reference-counted ScriptObject
//   7 box         a reference-counted ScriptBox
//
// Only tags 6 and 7 are counted. The set operations write without releasing the old
// value (for fresh atoms); the assign operations release first. Copy construction copies
// the word without counting; assignment is `copy`, which counts.
#pragma once

#include "memory/RCObject.h"

#include <cstdint>

namespace Gelmo {
class GC;
}

namespace vello {

class ObjectHost;
class ScriptObject;
class ScriptObjectHandle;
class SObject;
class StringRep16;
class VelloString;
struct ScriptBox;

class ScriptAtom {
public:
    enum Tag : uintptr_t {
        kInteger = 0,
        kNumber = 1,
        kSpecial = 2,
        kMovieClip = 3,
        kString = 4,
        kName = 5,
        kObject = 6,
        kBox = 7,
    };
    static constexpr uintptr_t kTagMask = 7;
    static constexpr uintptr_t kUndefined = 2;
    static constexpr uintptr_t kNull = 10;
    static constexpr uintptr_t kFalse = 18;
    static constexpr uintptr_t kTrue = 50;
    // Kinds of the special words: the low five bits (true and false are both 18).
    static constexpr uintptr_t kKindBoolean = 18;
    static constexpr int32_t kIntMin = -(1 << 28);
    static constexpr int32_t kIntMax = (1 << 28) - 1;

    ScriptAtom() = default;
    ScriptAtom(const ScriptAtom&) = default;
    ScriptAtom& operator=(const ScriptAtom& other)
    {
        copy(other);
        return *this;
    }
    static ScriptAtom fromWord(uintptr_t word)
    {
        ScriptAtom atom;
        atom.m_data = word;
        return atom;
    }

    uintptr_t word() const { return m_data; }
    // Writes a word without counting: for fresh atoms and uncounted values.
    void setWord(uintptr_t word) { m_data = word; }
    Tag tag() const { return Tag(m_data & kTagMask); }
    // The tag after following a box once; for specials the low five bits of the word.
    uintptr_t kind() const;
    bool isUndefined() const { return m_data == kUndefined; }
    bool isNull() const { return m_data == kNull; }
    bool isCounted() const { return tag() == kObject || tag() == kBox; }
    // The pointer part of this word (no box followed); null when it is zero.
    void* pointer() const { return tag() == kInteger || tag() == kSpecial ? nullptr : reinterpret_cast<void*>(m_data & ~kTagMask); }
    int32_t intValue() const { return int32_t(intptr_t(m_data) >> 3); }
    double numberValue() const { return *static_cast<const double*>(pointer()); }
    StringRep16* stringRep() const { return static_cast<StringRep16*>(pointer()); }
    ScriptObject* object() const { return static_cast<ScriptObject*>(pointer()); }
    ScriptObjectHandle* handle() const { return static_cast<ScriptObjectHandle*>(pointer()); }
    // The box of tag 7, else null.
    ScriptBox* box() const { return tag() == kBox ? static_cast<ScriptBox*>(pointer()) : nullptr; }
    // The pointer part after following a box once.
    void* untaggedPointer() const;
    // A box's second atom; undefined for any other tag.
    ScriptAtom boxedValue() const;
    // The atom a box stands for (its inner value, uncounted); any other atom itself.
    ScriptAtom unboxed() const;
    // Puts the value this atom holds (and its reference) into a new box held for the
    // text-field variable `name`; the atom then holds the box.
    void boxForVariable(ObjectHost& player, const ScriptAtom& name);
    bool operator==(const ScriptAtom& other) const { return m_data == other.m_data; }

    // Drops the reference of tags 6 and 7, then undefined.
    void release();
    void setUndefined() { m_data = kUndefined; }
    void setNull();
    // Nothing for the same atom; else release, copy the word, count the new value.
    void copy(const ScriptAtom& source);

    void setBoolean(bool flag) { m_data = flag ? kTrue : kFalse; }
    void assignBoolean(bool flag);
    void setStringRep(StringRep16* text) { m_data = uintptr_t(text) | kString; }
    void assignStringRep(StringRep16* text);
    // A name atom of an interned representation.
    void setName(StringRep16* name) { m_data = uintptr_t(name) | kName; }
    // Below SWF 6 a null text stores nothing.
    void setCString(ObjectHost& player, const char* text, int swfVersion);
    void assignCString(ObjectHost& player, const char* text, int swfVersion);
    void setVelloString(ObjectHost& player, const VelloString& text, int swfVersion);
    void assignVelloString(ObjectHost& player, const VelloString& text, int swfVersion);
    void setNumber(ObjectHost& player, double value);
    void assignNumber(ObjectHost& player, double value);
    void setInt(int32_t value, ObjectHost& player);
    void assignInt(int32_t value, ObjectHost& player);
    // Undefined for null and for an object the running movie may not reach; a clip's
    // script object as its movie-clip atom.
    void setObject(ScriptObject* object);
    void assignObject(ScriptObject* object);
    // The handle of the display object's script object (made on first use), tag 3.
    void setMovieClip(SObject* displayObject);
    void setNewObject(ObjectHost& player);
    void assignNewObject(ObjectHost& player);
    void setNewArray(ObjectHost& player);
    void assignNewArray(ObjectHost& player);

    // The display object a clip or object atom designates, else null.
    SObject* toSObject() const;
    // New heap texts (freeCString) of a string or name atom; a zero pointer gives a new
    // empty text, an empty string null.
    char* toCString() const;
    char* toUTF8CString() const;
    bool isNonEmptyName() const;
    // For an atom inside a collected object: undefined through the barrier when it is
    // not undefined already, then the word 0.
    void reset();

    // Stores into an atom inside the collected `container`.
    void assignWithBarrier(Gelmo::GC* gc, const void* container, const ScriptAtom& value);
    void assignVelloStringWB(ObjectHost& player, const VelloString& text, int swfVersion);
    void assignObjectWB(ScriptObject* object);
    void assignNumberWB(ObjectHost& player, double value);
    void assignCStringWB(ObjectHost& player, const char* text, int swfVersion);

    // The object a value converts to, in the player that owns `collectorObject`; null
    // when it converts to none.
    static ScriptObject* objectOf(const void* collectorObject, const ScriptAtom& value);

private:
    static void addReference(uintptr_t word);
    static void dropReference(uintptr_t word);
    void barrier() const;

    uintptr_t m_data = kUndefined;
};

static_assert(sizeof(ScriptAtom) == sizeof(void*), "the value word is pointer-sized");

// The box record of tag 7: a second atom (third word) and the atom it stands for (fourth
// word). A box whose second atom is a name holds the value of a text-field variable of
// that full path. The box holds a reference to its value.
//
// Boxes come and go with the stores into a slot: a value of the name kind (5) boxes the
// slot's value with it, an ordinary value unboxes the slot again before it is stored.
struct ScriptBox : Gelmo::RCObject {
    // The name kind of `ScriptAtom::kind`, which makes a box.
    static constexpr uintptr_t kBoxingKind = ScriptAtom::kName;

    // Both words released and left 0, the inner value first.
    ~ScriptBox() override;

    // Stores `value` (followed through a box) as the inner value when the word differs.
    void assignInner(const ScriptAtom& value);
    // Before `value` is stored into `slot`, an atom inside a collected object (through
    // its write barrier): a value of the boxing kind puts the slot's value (followed
    // through a box) and `value` into a new box the slot then holds; any other value
    // unboxes a boxed slot, so that the caller's store lands on a plain slot. A box of a
    // bound text-field variable (a name as its second atom) keeps its slot: the store
    // that follows rebinds it (`ScriptObject::storeSlotValue`).
    static void storeIntoSlot(ScriptAtom* slot, ObjectHost& player, const ScriptAtom& value);
    // The same for a slot outside the collector (a local), with plain stores.
    static void storeIntoLocal(ScriptAtom* slot, ObjectHost& player, const ScriptAtom& value);

    ScriptAtom m_second;
    ScriptAtom m_value;

private:
    // A new box over the slot's value (followed through a box) with `value` (likewise)
    // as its second atom; its count is zero, in the zero-count table until stored.
    static ScriptBox* boxOver(const ScriptAtom& slot, ObjectHost& player, const ScriptAtom& value);
    // The slot holds a box that an ordinary store unboxes.
    static bool unboxesOnStore(const ScriptAtom& slot);
};

} // namespace vello
