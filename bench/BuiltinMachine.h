// What the built-in library's benchmarks run on: one collector, entered, with a core and
// a toplevel over the built-in block, kept for the whole program.
#pragma once

#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <memory>

namespace tarmo::bench {

class BuiltinMachine {
public:
    BuiltinMachine()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_enter = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_core = std::make_unique<ovrik::ExecCore>(m_gc.get());
        m_toplevel = ovrik::startBuiltinLibrary(*m_core).toplevel;
    }
    ~BuiltinMachine()
    {
        m_core.reset();
        m_enter.reset();
        m_gc.reset();
    }
    BuiltinMachine(const BuiltinMachine&) = delete;
    BuiltinMachine& operator=(const BuiltinMachine&) = delete;

    Gelmo::GC* gc() const { return m_gc.get(); }
    ovrik::ExecCore& core() const { return *m_core; }
    ovrik::Toplevel* toplevel() const { return m_toplevel; }

private:
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
    std::unique_ptr<ovrik::ExecCore> m_core;
    ovrik::Toplevel* m_toplevel = nullptr;
};

} // namespace tarmo::bench
