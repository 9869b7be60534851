#include "bench/Loop.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tarmo::bench::detail {

int openInstructionCounter(bool withChildren)
{
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    attr.inherit = withChildren ? 1 : 0;
    attr.disabled = withChildren ? 1 : 0;
    return int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

namespace {

// Whether the processor's instruction counter may still be readable: cleared by the first
// refusal, so a kernel that refuses is asked once per process, not once per loop.
std::atomic<bool> g_counterMayWork{true};

// The calling thread's counter of user-space instructions, opened on first use; -1 when
// the kernel refuses it, or under valgrind, whose own counts are the ones that matter.
class ThreadCounter {
public:
    ~ThreadCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    bool read(uint64_t& value)
    {
        if (!m_opened)
            open();
        return m_fd >= 0 && ::read(m_fd, &value, sizeof value) == ssize_t(sizeof value);
    }

private:
    void open()
    {
        m_opened = true;
        if (RUNNING_ON_VALGRIND || !g_counterMayWork.load(std::memory_order_relaxed))
            return;
        m_fd = openInstructionCounter(false);
        if (m_fd < 0)
            g_counterMayWork.store(false, std::memory_order_relaxed);
    }

    bool m_opened = false;
    int m_fd = -1;
};

thread_local ThreadCounter t_counter;
thread_local InstructionCount* t_running = nullptr;

} // namespace

InstructionCount::InstructionCount(bool collected)
    : m_collected(collected)
{
}

InstructionCount::~InstructionCount()
{
    if (m_running)
        pause();
}

void InstructionCount::resume()
{
    m_outer = t_running;
    t_running = this;
    m_running = true;
    if (m_collected)
        CALLGRIND_TOGGLE_COLLECT;
    if (!t_counter.read(m_start))
        m_start = 0;
}

void InstructionCount::pause()
{
    uint64_t now = 0;
    if (t_counter.read(now))
        m_total += now - m_start;
    if (m_collected)
        CALLGRIND_TOGGLE_COLLECT;
    m_running = false;
    t_running = m_outer;
}

void InstructionCount::publish(benchmark::State& state, const char* name) const
{
    uint64_t probe = 0;
    if (state.iterations() == 0 || !t_counter.read(probe))
        return;
    state.counters[name] = benchmark::Counter(double(m_total) / double(state.iterations()),
                                              benchmark::Counter::kAvgThreads);
}

void beginRun()
{
    CALLGRIND_ZERO_STATS;
}

bool collectsBaseline()
{
    static const bool baseline = [] {
        const char* side = std::getenv("TARMO_BENCH_SIDE");
        return side && std::strcmp(side, "baseline") == 0;
    }();
    return baseline;
}

InstructionCount* running()
{
    return t_running;
}

} // namespace tarmo::bench::detail

namespace tarmo::bench {

bool underValgrind()
{
    return RUNNING_ON_VALGRIND != 0;
}

} // namespace tarmo::bench
