// A method of a loaded block, as the object model calls it.
//
// The block reader makes one MethodInfo per method and the execution manager installs
// its entries. The object model only runs methods through the atom invoker: the
// method's environment, the argument count and the arguments as atoms, the receiver
// first; the invoker converts the arguments to their declared types.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class MethodEnv;

using AtomMethodProc = Atom (*)(MethodEnv* env, int32_t argc, Atom* argv);

class MethodInfo : public Gelmo::GCObject {
public:
    AtomMethodProc invoker() const { return m_invoker; }

    AtomMethodProc m_invoker = nullptr;
};

} // namespace ovrik
