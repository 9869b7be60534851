// Temporary argument areas: on the machine stack up to kStackAreaBytes, above that in
// the collector's scratch memory.
//
// The stack part is carved by the caller itself (alloca, in the frame that uses the
// area); a ScratchArea hands out the larger areas and puts the scratch top back when it
// goes out of scope. On a throw the catching try frame restores the scratch top it
// saved, which lies below, so the release is harmless twice.
#pragma once

#include "vm/exec/MachineTypes.h"

#include "memory/GC.h"

#include <cstddef>

namespace ovrik {

// The largest area taken from the stack.
inline constexpr size_t kStackAreaBytes = 4000;

// The bytes of an area of `words` words; an area whose size no allocation can have
// aborts as too large.
inline size_t argAreaBytes(uint64_t words)
{
    if (words > Gelmo::GC::kMaxAllocSize / sizeof(ArgWord)) [[unlikely]]
        Gelmo::GC::abortTooLarge();
    return size_t(words) * sizeof(ArgWord);
}

inline bool fitsOnStack(size_t bytes) { return bytes <= kStackAreaBytes; }

class ScratchArea {
public:
    explicit ScratchArea(Gelmo::GC* gc)
        : m_gc(gc)
    {
    }
    ~ScratchArea()
    {
        if (m_used)
            m_gc->restoreScratchTop(m_savedTop);
    }
    ScratchArea(const ScratchArea&) = delete;
    ScratchArea& operator=(const ScratchArea&) = delete;

    // An area of `bytes` bytes; one per ScratchArea.
    ArgWord* take(size_t bytes)
    {
        TARMO_ASSERT(!m_used);
        m_savedTop = m_gc->scratchTop();
        m_used = true;
        return static_cast<ArgWord*>(m_gc->allocScratch(bytes, nullptr));
    }
    bool used() const { return m_used; }

private:
    Gelmo::GC* m_gc;
    void* m_savedTop = nullptr;
    bool m_used = false;
};

} // namespace ovrik

// An area of `bytes` bytes in the calling frame: on the stack when it fits, else from
// `scratch` (a ScratchArea of the same frame).
#define TARMO_ARG_AREA(bytes, scratch)                                                                                 \
    (::ovrik::fitsOnStack(bytes) ? static_cast<::ovrik::ArgWord*>(__builtin_alloca(bytes)) : (scratch).take(bytes))
