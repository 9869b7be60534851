// The world a fuzz target keeps across its inputs, made at the first one.
#pragma once

#include <sanitizer/lsan_interface.h>

namespace ovrik::fuzz {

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
