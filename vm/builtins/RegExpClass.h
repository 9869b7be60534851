// The class object of RegExp: `new RegExp(pattern, flags)`, `RegExp(...)`, copies of
// a RegExp, and the instances of subclasses. Its prototype is itself a RegExp, of the
// pattern "(?:)".
#pragma once

#include "vm/core/ClassClosure.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class RegExpObject;
class String;

class RegExpClass : public ClassClosure {
public:
    // Makes the prototype, compiled at once.
    explicit RegExpClass(VTable* cvtable);

    // `RegExp(r)` of a RegExp r without flags is r itself; anything else constructs.
    Atom call(int32_t argc, Atom* argv) override;
    // `new RegExp(r)` of a RegExp copies it, sharing its program (TypeError 1100 when
    // flags come too); otherwise the pattern's text (the empty source for undefined)
    // with the flags' text (none for undefined).
    Atom construct(int32_t argc, Atom* argv) override;
    // An instance of a subclass: the empty source with the empty flags.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A RegExp of this class; null `flags` take those a "/pattern/flags" text carries.
    RegExpObject* newRegExp(String* pattern, String* flags);

    builtin::slots::RegExp_class m_slots;
};

} // namespace ovrik
