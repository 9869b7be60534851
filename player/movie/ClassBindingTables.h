// A movie's symbol classes: the tables that bind the movie's characters to ActionScript 3
// classes. One table maps a class's instance type to the character bound to it, the other
// a character (or, with no character, the movie's root) to its class. Both live on the
// movie's collector; a character's record carries a flag while it has a class here.
//
// Bindings are first-come: a class keeps the first character bound to it and a
// character the first class. Keys are addresses as integer atoms, which the collector
// does not follow: the records and types outlive their entries (a dying character
// unbinds itself, and types live as long as their pools).
#pragma once

#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"
#include "vm/core/Atom.h"
#include "vm/core/HeapHashtable.h"

#include <cstdint>

namespace ovrik {
class AvmCore;
class ClassClosure;
class Traits;
} // namespace ovrik

namespace vello {

struct SCharacter;

class ClassBindingTables final : public Gelmo::RCObject {
public:
    // The flag of a character record that has a class in its movie's table.
    static constexpr uint8_t kCharacterBound = 0x02;

    ClassBindingTables(ovrik::AvmCore* core, ovrik::WeakKeyHashtable* keys, ovrik::WeakValueHashtable* values)
        : toplevel(core)
        , weakKeys(keys)
        , weakValues(values)
    {
    }
    ~ClassBindingTables() override
    {
        weakKeys = nullptr;
        weakValues = nullptr;
    }

    // The key of a character, or of the movie's root when `character` is null.
    static ovrik::Atom characterKey(const void* movie, const SCharacter* character);
    // The key of a class's instance type.
    static ovrik::Atom typeKey(const ovrik::Traits* itraits);

    // The type's first character: recorded when the class has none yet; then the
    // character's class as bindCharacter does.
    void bindClass(SCharacter* character, ovrik::ClassClosure* cls);
    // The character's class, recorded (and its flag set) when it has none yet.
    void bindCharacter(SCharacter* character, ovrik::ClassClosure* cls);
    // Forgets the character's class and clears its flag, and the type's character when it
    // is this one.
    void unbindCharacter(SCharacter* character) { unbindFrom(weakKeys.value(), weakValues.value(), character); }
    // The same over the two tables (either may be null: a finished movie's tables hold
    // none).
    static void unbindFrom(ovrik::WeakKeyHashtable* byType, ovrik::WeakValueHashtable* byCharacter,
                           SCharacter* character);
    // The class of a character, or null.
    ovrik::ClassClosure* classOfCharacter(const SCharacter* character);
    // The character bound to `itraits` or to its nearest base that has one, or null.
    SCharacter* findDefinition(const ovrik::Traits* itraits);

    ovrik::AvmCore* toplevel;
    Gelmo::WriteBarrier<ovrik::WeakKeyHashtable> weakKeys;
    Gelmo::WriteBarrier<ovrik::WeakValueHashtable> weakValues;
};

} // namespace vello
