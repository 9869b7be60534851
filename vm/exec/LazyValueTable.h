// The lazily evaluated values of a compiled module: constants that compiled code can
// only know at run time, such as the strings of its pool and the global definitions
// its names find.
//
// The module's descriptor holds, per value, a record (the routine that computes it and
// the routine's argument), a pointer word and a value word. A value is computed on its
// first read and never again; from then on its pointer word designates its value word,
// which is how every reader tells a computed value from one still to compute (a value
// may well be 0). Compiled code reads through `readLazyValue`, a check-on-read cell. The
// guard reader of `AOTLazyEvalGuard` shares the same words.
//
// A definition is found in the domain environment the code runs in, so the values
// belong to an ABC environment, not to the module. The descriptor's words serve the
// environment in the module's cell, the first one made for its pool: the one toplevel
// of almost every core. Every other environment of the pool (a second toplevel's, say)
// keeps words of its own in the same layout, in a block it holds (`AbcEnv::m_lazyValues`);
// the fast read checks the environment along with the pointer word. Those words are no
// root: the values they hold are counted, so that no zero-count reap takes one while the
// environment lives, and released when the block goes with its environment.
//
// The descriptor's value words hold collected objects, so their table roots them for
// its collector for as long as it lives. It clears them when it goes: the words are
// static storage of the executable, and a later core must compute its own values rather
// than read the objects of a collector that no longer exists. The process keeps one
// such table per module: the ABC environment made for a module's pool asks for it,
// which makes it anew (and so clears what another collector computed) when the table
// roots for another collector.
#pragma once

#include "vm/abc/AbcEnv.h"
#include "vm/abc/AotModule.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/MethodEnv.h"

#include "memory/GCRoot.h"
#include "platform/Assert.h"

#include <cstdint>
#include <optional>

namespace Gelmo {
class GC;
}

namespace ovrik {

class MethodEnv;

// A routine that computes a lazy value from the environment it runs in and its record's
// argument.
using LazyValueFunction = uintptr_t (*)(MethodEnv* env, uintptr_t argument);

class LazyValueTable {
public:
    // The module's own words, rooted in `gc`.
    LazyValueTable(Gelmo::GC* gc, const AotModuleInfo& module);
    // Words of an environment's own, `pointers` and `values` each of the module's count;
    // their holder keeps what they hold alive, and every counted object stored there
    // gets a reference, which the holder drops.
    LazyValueTable(const AotModuleInfo& module, void** pointers, uintptr_t* values);
    ~LazyValueTable();

    LazyValueTable(const LazyValueTable&) = delete;
    LazyValueTable& operator=(const LazyValueTable&) = delete;

    uint32_t count() const { return m_count; }
    const AotLazyEvalRecord& record(uint32_t index) const { return m_records[index]; }
    void** pointerWords() const { return m_pointers; }
    uintptr_t* valueWords() const { return m_values; }

    // Whether the table still roots its values in `gc`: a table whose collector has
    // died roots nothing.
    bool servesCollector(const Gelmo::GC* gc) const
    {
        return !m_root || (m_root->isRegistered() && m_root->gc() == gc);
    }

    bool isComputed(uint32_t index) const
    {
        TARMO_ASSERT(index < m_count);
        return m_pointers[index] == &m_values[index];
    }

    // Value `index`, computed in `env` on its first read. Any environment of the
    // module's pool gives the same value, so compiled code passes its own.
    uintptr_t read(MethodEnv* env, uint32_t index)
    {
        if (isComputed(index)) [[likely]]
            return m_values[index];
        return *compute(env, index);
    }

    // Computes value `index` unless it has been, and answers its value word. A routine
    // that throws leaves the value uncomputed.
    uintptr_t* compute(MethodEnv* env, uint32_t index);

    // Points pointer word `index` at `word` while the value is not computed: the guard
    // reader's words.
    void designateUncomputed(uint32_t index, const void* word);

private:
    void retainValue(MethodEnv* env, uintptr_t value);

    const AotLazyEvalRecord* m_records = nullptr;
    void** m_pointers = nullptr;
    uintptr_t* m_values = nullptr;
    uint32_t m_count = 0;
    // Only the module's own words are rooted; an environment's are counted instead.
    std::optional<Gelmo::GCRoot> m_root;
};

// The process's table of `module`'s values, for code that runs in `gc`: made, with every
// value uncomputed, when there is none for `gc`.
LazyValueTable& lazyValuesOf(Gelmo::GC* gc, const AotModuleInfo& module);
// Drops the table of a module whose storage goes away; the executable's modules never
// do, tests' modules do.
void releaseLazyValues(const AotModuleInfo& module);

// Computes value `index` of `module` in `env` (a collected object) unless it has been,
// in the words of `env`'s ABC environment.
uintptr_t computeLazyValue(MethodEnv* env, const AotModuleInfo& module, uint32_t index);

// What compiled code reads: value `index` of its module, computed in `env` on the first
// read. A value computed in the environment of the module's cell is five loads and two
// compares away; any other environment reads its own words out of line.
inline uintptr_t readLazyValue(MethodEnv* env, const AotModuleInfo& module, uint32_t index)
{
    TARMO_ASSERT(index < module.lazyEvalCount);
    if (module.lazyEvalPointers[index] == &module.lazyEvalValues[index]
        && env->scope()->abcEnv() == *module.environmentCell) [[likely]]
        return module.lazyEvalValues[index];
    return computeLazyValue(env, module, index);
}

} // namespace ovrik
