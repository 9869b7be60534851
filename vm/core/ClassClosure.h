// The object of a class: what `new C` constructs and `C(x)` coerces with.
//
// A class object is a script object whose VTable is the class side of the class; that
// VTable names the instance VTable, whose instance-creation routine makes the objects
// `new` initialises. The class keeps its prototype, the delegate of its instances, as a
// counted reference. While a class has no prototype its instance VTable holds the lazy
// routine, which gives the class a plain prototype on the first instantiation and then
// installs the direct routine; an instance VTable without a routine uses the direct one.
#pragma once

#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class ClassClosure : public ScriptObject {
public:
    // The class-object part of every class object: delegate and prototype null.
    explicit ClassClosure(VTable* cvtable);
    ~ClassClosure() override;

    // The instance VTable.
    VTable* ivtable() const { return vtable()->ivtable(); }

    ScriptObject* prototypePtr() const { return m_prototype; }
    // A counted store; a null prototype installs the lazy instance routine.
    void setPrototypePtr(ScriptObject* prototype);
    // The native getter of `Class.prototype`: the prototype as an atom, null when none.
    Atom get_prototype() const { return m_prototype ? m_prototype->atom() : nullObjectAtom; }
    // The native setter of a function's `prototype`: an object becomes the prototype,
    // anything else leaves none (the next instance gets a plain one).
    void set_prototype(Atom prototype) { setPrototypePtr(isObject(prototype) ? atomPtr<ScriptObject>(prototype) : nullptr); }

    // An empty Object of the class's toplevel (the Object prototype its delegate),
    // stored as this class's prototype.
    ScriptObject* newPlainObject();

    // A plain instance of the class: its instance VTable, its prototype as delegate.
    ScriptObject* createInstance();
    // An instance of `ivtable`'s type: made by the class it inherits its instance
    // creation from, when it has one, else a plain script object.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

    // Makes this class's instances the way `base` makes its own: the routine `base`
    // inherits, else `base`'s own when `base` is a native class. A class without a native
    // row derived from one whose instances are native objects (Error's) so makes full
    // native objects of its own type rather than plain ones too small for it.
    void inheritInstanceCreation(ClassClosure* base);

    // The instance-creation routines.
    static ScriptObject* lazyPrototypeCreateInstance(ClassClosure* cls, VTable* ivtable);
    static ScriptObject* directCreateInstance(ClassClosure* cls, VTable* ivtable);

    // --- Virtual operations of the class object ---

    // Coerces its one argument to the class; ArgumentError 1112 for any other count.
    Atom call(int32_t argc, Atom* argv) override;
    // Makes an instance through the instance VTable's routine and runs the instance
    // initialiser with the arguments; answers the instance.
    Atom construct(int32_t argc, Atom* argv) override;
    // "[class " + the class name + "]".
    String* objectDescription() const override;

private:
    ScriptObject* m_prototype = nullptr;
    // The class whose instance creation this class uses; null for its own. Counted.
    ClassClosure* m_instanceMaker = nullptr;
};

} // namespace ovrik
