// A method of a loaded block, as the core uses it.
//
// The block reader makes one MethodInfo per method and the execution manager installs
// its entries. The core reads the method's pool and runs methods through the atom
// invoker: the method's environment, the argument count and the arguments as atoms, the
// receiver first; the invoker converts the arguments to their declared types.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class MethodEnv;
class PoolObject;

using AtomMethodProc = Atom (*)(MethodEnv* env, int32_t argc, Atom* argv);

class MethodInfo : public Gelmo::GCObject {
public:
    PoolObject* pool() const { return m_pool; }
    AtomMethodProc invoker() const { return m_invoker; }

    PoolObject* m_pool = nullptr;
    AtomMethodProc m_invoker = nullptr;
};

} // namespace ovrik
