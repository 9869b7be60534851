// The door of a sandbox bridge: what code in one security context gets when it reads a
// bridge object another context stored. The door lives in the reader's world and holds
// the bridge object of the other; reads and calls go across, every value that crosses
// is copied (functions become proxy functions of the receiving world), and writes and
// deletes do nothing. An exception of the other side crosses as a copy of its value.
#pragma once

#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {

class PlayerToplevel;
class Toplevel;

class DoorObject : public ScriptObject {
public:
    // A door in the world of `callerToplevel` onto `target`, with a type of its own.
    static Atom create(Toplevel* callerToplevel, ScriptObject* target);

    DoorObject(VTable* vtable, ScriptObject* delegate, ScriptObject* target);
    ~DoorObject() override;

    ScriptObject* target() const { return m_target.value(); }

    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) const override;
    Atom getMultinameProperty(const Multiname* name) const override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool hasMultinameProperty(const Multiname* name) const override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    // The world the door lives in, whose code reads through it.
    PlayerToplevel* callerToplevel() const;
    PlayerToplevel* targetToplevel() const;

    Gelmo::WriteBarrierRC<ScriptObject> m_target;
};

// Copies `count` values of the world of `from` into the world of `to`: functions become
// proxy functions, an Error or a RegExp is rebuilt with its enumerable properties, every
// other value goes through the AMF3 writer of `from` and the reader of `to` (whose
// errors are raised on the source side).
void duplicateArguments(int32_t count, const Atom* source, PlayerToplevel* from, PlayerToplevel* to,
                        Atom* destination);
Atom duplicateValue(Atom value, PlayerToplevel* from, PlayerToplevel* to);

// The natives of Security's proxy functions: the elements of `arguments` copied into the
// world of `function`, as an Array of it (null when `arguments` is no object); and
// `value` copied from the world of `function` into that of `toplevel` (null when
// `function` is no object).
Atom duplicateSandboxBridgeInputArguments(Atom arguments, Atom function, PlayerToplevel* toplevel);
Atom duplicateSandboxBridgeOutputArgument(Atom function, Atom value, PlayerToplevel* toplevel);

// A function of the world of `to` that calls the Function `value` of the world of `from`
// with `thisValue`; null for any other value or when making it fails.
Atom createSandboxBridgeProxyFunction(Atom value, Atom thisValue, PlayerToplevel* from, PlayerToplevel* to);

} // namespace ovrik
