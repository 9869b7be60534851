// Guard regions: words of address space that fault when read, until the process has
// supplied their values.
//
// A guard reserves a number of pointer-sized words with no access. Reading one faults;
// the process's fault handler, installed with the first guard, finds the guard whose
// region holds the address and that the faulting thread registered, and sends the
// thread on its own stack, outside the signal handler, to the guard's resolver. The
// resolver answers where the value lives. The thread then resumes with every register
// exactly as it was at the fault, except that each general register that held the
// guard word's address now holds the value's address, and the load runs again. So the
// faulting instruction must be a plain load through a base register with no offset,
// which is how compiled code reads the word a pointer table designates.
//
// Every other fault goes on to the handler that was installed before ours, or to the
// system's default action: a fault outside all regions, in a region another thread
// registered, or through an address that no register holds. An unrelated crash still
// crashes as it would without guards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Whether guards can work on this machine at all. Where they cannot, every guard stays
// inactive and its owner reads its values some other way.
bool guardPagesSupported();

class LoadRedirGuard {
public:
    // Reserves and registers `wordCount` guard words for the calling thread. No words,
    // no support, a failed reservation or a full guard table leave the guard inactive.
    explicit LoadRedirGuard(size_t wordCount);
    // Unregisters the guard and gives its region back.
    virtual ~LoadRedirGuard();

    LoadRedirGuard(const LoadRedirGuard&) = delete;
    LoadRedirGuard& operator=(const LoadRedirGuard&) = delete;

    bool active() const { return m_start != 0; }
    size_t wordCount() const { return m_wordCount; }
    // The address of guard word `index`; null when the guard is inactive.
    const void* wordAddress(size_t index) const;
    bool contains(uintptr_t address) const { return address >= m_start && address < m_end; }

    // Runs the resolver for the word that holds `faultAddress`. The fault path's entry
    // into the resolver; a resolver that throws ends the process, since nothing above
    // the faulting load could catch it.
    const void* resolveFault(uintptr_t faultAddress) noexcept;

    // The system's id of the thread that registered the guard.
    int32_t threadId() const { return m_threadId; }

protected:
    // Runs on the faulting thread, outside the signal handler, so it may allocate and
    // take locks: answers the address at which the value of word `index` can be read.
    virtual const void* resolveValueAddress(size_t index) = 0;

private:
    uintptr_t m_start = 0;
    uintptr_t m_end = 0;
    size_t m_wordCount = 0;
    size_t m_mappedBytes = 0;
    int32_t m_threadId = 0;
    // The guard's place in the process's guard table, -1 when unregistered.
    int32_t m_slot = -1;
};

} // namespace platform
