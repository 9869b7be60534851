#include "platform/LoadRedirGuard.h"

#include "platform/Assert.h"
#include "platform/Mutex.h"
#include "platform/SystemInfo.h"

#include <atomic>
#include <cstddef>
#include <new>

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

#if defined(__x86_64__) && defined(__linux__)
constexpr bool kSupported = true;
#else
constexpr bool kSupported = false;
#endif

// One guard lives per ABC environment of a compiled module, so a handful at a time.
// The fault handler scans this table, which is why it is a fixed array of atomic words
// rather than anything that allocates or locks.
constexpr size_t kGuardTableSize = 256;

std::atomic<LoadRedirGuard*> g_guards[kGuardTableSize];

// The SIGSEGV action that was in place before ours, to which every fault that is not a
// guard's goes on.
struct sigaction g_previousAction;
bool g_handlerInstalled = false;

// A page that is never readable: the resolver reads it to hand the thread back to the
// fault handler, which restores the thread's registers.
std::atomic<uintptr_t> g_resumePage{0};

Mutex& registryLock()
{
    static Mutex lock;
    return lock;
}

int32_t systemThreadId()
{
    return static_cast<int32_t>(gettid());
}

[[maybe_unused]] LoadRedirGuard* guardHolding(uintptr_t address, int32_t threadId)
{
    for (std::atomic<LoadRedirGuard*>& slot : g_guards) {
        LoadRedirGuard* guard = slot.load(std::memory_order_acquire);
        if (guard && guard->contains(address) && guard->threadId() == threadId)
            return guard;
    }
    return nullptr;
}

// Hands a fault that is not a guard's to whoever would have had it without us.
void passOn(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& previous = g_previousAction;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The system's own action: put it back and let the instruction fault again. A
    // memory fault cannot be ignored, so an ignoring action ends the same way.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

#if defined(__x86_64__) && defined(__linux__)

// The bytes below the stack pointer that a function may use without moving it.
constexpr uintptr_t kRedZone = 128;

// The x87 and SSE registers of the saved floating-point state; the rest of the area
// describes the saved state itself and stays as the kernel wrote it.
constexpr size_t kFloatingPointRegisterBytes =
    offsetof(struct _libc_fpstate, _xmm) + sizeof(_libc_fpstate::_xmm);
// Where the kernel marks an extended (XSAVE) area, and where that area's header keeps
// the bits of the components to restore; bits 0 and 1 are x87 and SSE.
constexpr size_t kSoftwareBytesOffset = 464;
constexpr uint32_t kExtendedStateMagic = 0x46505853;
constexpr size_t kExtendedHeaderOffset = 512;
constexpr uint64_t kX87AndSseComponents = 0x3;

// What a fault leaves with its thread while the resolver runs: where to resume and
// with what. It lives on the faulting thread's stack, below the interrupted code's red
// zone, so nested faults (a resolver that reads another guard word) stack up naturally.
struct PendingFault {
    PendingFault* previous;
    LoadRedirGuard* guard;
    uintptr_t faultAddress;
    uintptr_t valueAddress;
    greg_t registers[NGREG];
    bool hasFloatingPoint;
    alignas(16) unsigned char floatingPoint[kFloatingPointRegisterBytes];
};

// The faults of this thread whose resolvers have not finished, newest first. The model
// keeps the access free of calls, so the signal handler may use it.
thread_local PendingFault* t_pendingFaults __attribute__((tls_model("initial-exec"))) = nullptr;

// A byte copy the compiler cannot turn into a call of memcpy, which a sanitizer would
// intercept inside the signal handler.
__attribute__((no_sanitize_address)) void copyBytes(void* to, const void* from, size_t count)
{
    auto* target = static_cast<volatile unsigned char*>(to);
    const auto* source = static_cast<const volatile unsigned char*>(from);
    for (size_t i = 0; i < count; ++i)
        target[i] = source[i];
}

// The general registers a load can take its address from; the stack pointer is never
// a guard word's address.
bool isAddressRegister(int index)
{
    return index >= REG_R8 && index <= REG_RCX && index != REG_RSP;
}

bool anyRegisterHolds(const greg_t* registers, uintptr_t address)
{
    for (int i = 0; i < NGREG; ++i) {
        if (isAddressRegister(i) && static_cast<uintptr_t>(registers[i]) == address)
            return true;
    }
    return false;
}

[[noreturn]] __attribute__((noinline, no_sanitize_address)) void resolveOnFaultingThread(PendingFault* record)
{
    record->valueAddress = reinterpret_cast<uintptr_t>(record->guard->resolveFault(record->faultAddress));
    // Fault once more, on the resume page: the handler puts the thread back at its load.
    *reinterpret_cast<const volatile char*>(g_resumePage.load(std::memory_order_relaxed));
    TARMO_FATAL("the fault handler did not resume the load that read a guard word");
}

// Sends the faulting thread to the resolver: the interrupted registers go into a record
// on its stack, and the thread continues in `resolveOnFaultingThread` as though called
// from nowhere. False when no register holds the address, so the load could not be
// retried against the value.
__attribute__((no_sanitize_address)) bool redirectToResolver(ucontext_t* context, LoadRedirGuard* guard,
                                                            uintptr_t address)
{
    greg_t* registers = context->uc_mcontext.gregs;
    if (!anyRegisterHolds(registers, address))
        return false;

    uintptr_t stack = static_cast<uintptr_t>(registers[REG_RSP]) - kRedZone - sizeof(PendingFault);
    stack &= ~uintptr_t(63);
    PendingFault* record = new (reinterpret_cast<void*>(stack)) PendingFault;
    record->previous = t_pendingFaults;
    record->guard = guard;
    record->faultAddress = address;
    record->valueAddress = 0;
    copyBytes(record->registers, registers, sizeof record->registers);
    record->hasFloatingPoint = context->uc_mcontext.fpregs != nullptr;
    if (record->hasFloatingPoint)
        copyBytes(record->floatingPoint, context->uc_mcontext.fpregs, sizeof record->floatingPoint);
    t_pendingFaults = record;

    // The stack as a call leaves it: 8 bytes past 16-byte alignment, with a null return
    // address, where backtraces end.
    stack -= sizeof(uintptr_t);
    *reinterpret_cast<uintptr_t*>(stack) = 0;
    registers[REG_RSP] = static_cast<greg_t>(stack);
    registers[REG_RIP] = reinterpret_cast<greg_t>(&resolveOnFaultingThread);
    registers[REG_RDI] = reinterpret_cast<greg_t>(record);
    // The calling convention wants the direction flag clear on entry.
    registers[REG_EFL] &= ~greg_t(0x400);
    return true;
}

// Puts the thread back at the load that faulted, with the value's address in place of
// the guard word's.
__attribute__((no_sanitize_address)) void resumeLoad(ucontext_t* context)
{
    PendingFault* record = t_pendingFaults;
    t_pendingFaults = record->previous;

    greg_t* registers = context->uc_mcontext.gregs;
    copyBytes(registers, record->registers, sizeof record->registers);
    for (int i = 0; i < NGREG; ++i) {
        if (isAddressRegister(i) && static_cast<uintptr_t>(registers[i]) == record->faultAddress)
            registers[i] = static_cast<greg_t>(record->valueAddress);
    }

    auto* floatingPoint = reinterpret_cast<unsigned char*>(context->uc_mcontext.fpregs);
    if (!record->hasFloatingPoint || !floatingPoint)
        return;
    copyBytes(floatingPoint, record->floatingPoint, sizeof record->floatingPoint);
    // An extended area restores only the components its header names; the resolver may
    // have left the SSE registers in their initial state, so name them.
    uint32_t magic = 0;
    copyBytes(&magic, floatingPoint + kSoftwareBytesOffset, sizeof magic);
    if (magic == kExtendedStateMagic) {
        uint64_t components = 0;
        copyBytes(&components, floatingPoint + kExtendedHeaderOffset, sizeof components);
        components |= kX87AndSseComponents;
        copyBytes(floatingPoint + kExtendedHeaderOffset, &components, sizeof components);
    }
}

__attribute__((no_sanitize_address)) void onSegmentationFault(int signal, siginfo_t* info, void* context)
{
    auto* machine = static_cast<ucontext_t*>(context);
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Guard words and the resume page are mapped without access: anything else is not
    // ours.
    if (info->si_code == SEGV_ACCERR) {
        const uintptr_t resumePage = g_resumePage.load(std::memory_order_relaxed);
        if (address == resumePage && t_pendingFaults) {
            resumeLoad(machine);
            return;
        }
        if (LoadRedirGuard* guard = guardHolding(address, systemThreadId())) {
            if (redirectToResolver(machine, guard, address))
                return;
        }
    }
    passOn(signal, info, context);
}

#else

void onSegmentationFault(int signal, siginfo_t* info, void* context)
{
    passOn(signal, info, context);
}

#endif

// With the registry lock held.
bool installHandlerOnce()
{
    if (g_handlerInstalled)
        return true;
    void* page = mmap(nullptr, systemPageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (page == MAP_FAILED)
        return false;
    g_resumePage.store(reinterpret_cast<uintptr_t>(page), std::memory_order_relaxed);

    if (sigaction(SIGSEGV, nullptr, &g_previousAction) != 0)
        return false;
    struct sigaction action = {};
    action.sa_sigaction = onSegmentationFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, nullptr) != 0)
        return false;
    // Stays installed for the life of the process: a handler installed after ours holds
    // ours as its predecessor, so taking ours away would cut its chain.
    g_handlerInstalled = true;
    return true;
}

// With the registry lock held; -1 when the table is full.
int32_t claimSlot(LoadRedirGuard* guard)
{
    for (size_t i = 0; i < kGuardTableSize; ++i) {
        if (!g_guards[i].load(std::memory_order_relaxed)) {
            g_guards[i].store(guard, std::memory_order_release);
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

} // namespace

bool guardPagesSupported()
{
    return kSupported;
}

LoadRedirGuard::LoadRedirGuard(size_t wordCount)
    : m_wordCount(wordCount)
{
    if (wordCount == 0 || !kSupported || wordCount > SIZE_MAX / sizeof(uintptr_t))
        return;
    const size_t page = systemPageSize();
    const size_t bytes = wordCount * sizeof(uintptr_t);
    if (bytes > SIZE_MAX - page)
        return;
    const size_t mapped = (bytes + page - 1) / page * page;
    void* region = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED)
        return;

    m_start = reinterpret_cast<uintptr_t>(region);
    m_end = m_start + bytes;
    m_mappedBytes = mapped;
    m_threadId = systemThreadId();

    Mutex& lock = registryLock();
    lock.lock();
    if (installHandlerOnce())
        m_slot = claimSlot(this);
    lock.unlock();

    if (m_slot < 0) {
        munmap(region, mapped);
        m_start = m_end = 0;
        m_mappedBytes = 0;
    }
}

LoadRedirGuard::~LoadRedirGuard()
{
    if (m_slot >= 0) {
        Mutex& lock = registryLock();
        lock.lock();
        g_guards[m_slot].store(nullptr, std::memory_order_release);
        lock.unlock();
    }
    if (m_start)
        munmap(reinterpret_cast<void*>(m_start), m_mappedBytes);
}

const void* LoadRedirGuard::wordAddress(size_t index) const
{
    if (!active())
        return nullptr;
    TARMO_ASSERT(index < m_wordCount);
    return reinterpret_cast<const void*>(m_start + index * sizeof(uintptr_t));
}

const void* LoadRedirGuard::resolveFault(uintptr_t faultAddress) noexcept
{
    TARMO_ASSERT(contains(faultAddress));
    try {
        return resolveValueAddress((faultAddress - m_start) / sizeof(uintptr_t));
    } catch (...) {
        TARMO_FATAL("a value read through a guard word must not throw: nothing above the load can catch it");
    }
}

} // namespace platform
