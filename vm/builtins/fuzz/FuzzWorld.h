// The world a fuzz target keeps across its inputs, made at the first one: a heap, an
// entered collector and a core, and for the targets that run built-in classes the
// built-in library's toplevel.
#pragma once

#include "vm/core/AvmCore.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <sanitizer/lsan_interface.h>

#include <memory>

namespace ovrik::fuzz {

// A process heap, a collector entered for the world's life and a core of type `Core`.
template <class Core>
struct CoreWorld {
    CoreWorld()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        core = std::make_unique<Core>(gc.get());
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<Core> core;
};

// The same over the built-in library, whose toplevel the inputs run in.
struct BuiltinWorld : CoreWorld<ExecCore> {
    BuiltinWorld() { toplevel = startBuiltinLibrary(*core).toplevel; }
    Toplevel* toplevel = nullptr;
};

// What the world allocates is held from the collector's pages, which the leak checker
// does not read: it is no leak, so it is made with the checker off. An input's own
// allocations are checked.
template <class World>
World& persistentWorld()
{
    static World* world = [] {
        __lsan_disable();
        static World made;
        __lsan_enable();
        return &made;
    }();
    return *world;
}

} // namespace ovrik::fuzz
