// Lazy values read through guard words: the reader that needs no check.
//
// The owning guard points every uncomputed value's pointer word at a guard word, so
// that code may read value i with two plain loads (pointer word i, then the word it
// designates) and never test anything. The first read of a value faults on its guard
// word; the guard computes the value in the environment its record names, points the
// pointer word at the value word, and the load is retried there. Later reads go
// straight to the value.
//
// One guard lives with each ABC environment of a compiled module's pool. Only the first
// owns the module's words; a later one registers its (unused) region and leaves the
// words alone. Where guards cannot work the guard stays inactive and designates
// nothing: readers then take the check-on-read cell, as compiled code does anyway.
//
// A routine computed through a guard must not throw: the fault has no caller to unwind
// to. Compiled code that may meet a throwing routine reads through the check-on-read
// cell of `LazyValueTable` instead.
#pragma once

#include "vm/exec/LazyValueTable.h"

#include "platform/LoadRedirGuard.h"

#include <cstdint>

namespace ovrik {

class MethodEnv;

class AOTLazyEvalGuard : public platform::LoadRedirGuard {
public:
    // `environments`: the method environments of the owning ABC environment by method
    // id, `environmentCount` of them; a value's record names the one it is computed in.
    AOTLazyEvalGuard(LazyValueTable& table, MethodEnv* const* environments, uint32_t environmentCount,
                     bool owner);

    bool isOwner() const { return m_owner; }

    // The guard reader: value `index` by its two loads, for a module whose owning guard
    // is active.
    static uintptr_t readThroughPointer(void* const* pointerWords, uint32_t index)
    {
        return *static_cast<const volatile uintptr_t*>(pointerWords[index]);
    }

protected:
    const void* resolveValueAddress(size_t index) override;

private:
    MethodEnv* environmentFor(uint32_t index) const;

    LazyValueTable& m_table;
    MethodEnv* const* m_environments = nullptr;
    uint32_t m_environmentCount = 0;
    bool m_owner = false;
};

} // namespace ovrik
