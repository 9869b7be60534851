// The environment of a script's initialiser: a method environment that also holds the
// script's global object, null until something first needs the script's definitions.
// The global is a counted object the environment holds by a counted reference: a
// global that only its environment holds (one made for a lookup by name, whose
// closure is gone) must outlive a zero-count reap.
#pragma once

#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

class ScriptObject;

class ScriptEnv : public MethodEnv {
public:
    using MethodEnv::MethodEnv;

    ScriptObject* global() const { return m_global; }
    void setGlobal(ScriptObject* global) { Gelmo::GC::writeBarrierRC(Gelmo::GC::getGC(this), this, &m_global, global); }

private:
    ScriptObject* m_global = nullptr;
};

} // namespace ovrik
