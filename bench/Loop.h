// The loops of the paired benchmarks: the harness's loop, with the instructions it runs
// counted beside the times the harness takes.
//
// `loop(state, body)` is `for (auto _ : state) body();` with the calling thread's
// user-space instructions counted around it (work the body hands to other threads is not
// counted, so a pair whose side runs on workers has no fair count). Where the kernel lets a program read the
// processor's instruction counter (perf_event_open), the count per iteration is published
// as the counter "instructions". Otherwise the loop turns callgrind's collection on for
// itself alone and zeroes what earlier runs collected, so that a run of the benchmark
// under `valgrind --tool=callgrind --collect-atstart=no` counts exactly the loop of its
// last run, the one the harness reports; bench/run_pairs.py divides that count by the
// reported iterations. Outside valgrind those requests cost a few instructions and do
// nothing.
//
// `loopSides(state, ours, baseline)` runs both sides in turn in every iteration, for a
// pair whose ratio the benchmark measures inside one run: it returns the seconds of each
// side, sets the iteration time to ours (for benchmarks that use manual time) and counts
// each side apart ("instructions" and "baseline_instructions"); under callgrind it
// collects the side that the environment's TARMO_BENCH_SIDE names ("baseline", or ours).
//
// `untimed(state, work)` runs a loop body's set-up with the timer and the count paused.
//
// Nothing here asserts a time or a count: `./dev bench` compares them, tests never do.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace tarmo::bench {

namespace detail {

// The user-space instructions of the calling thread while resumed.
class InstructionCount {
public:
    // `collected`: whether callgrind collects while this count runs.
    explicit InstructionCount(bool collected = true);
    ~InstructionCount();
    InstructionCount(const InstructionCount&) = delete;
    InstructionCount& operator=(const InstructionCount&) = delete;

    void resume();
    void pause();
    // Publishes the count per iteration as `name` when the processor's counter was read.
    void publish(benchmark::State& state, const char* name) const;

private:
    const bool m_collected;
    bool m_running = false;
    uint64_t m_start = 0;
    uint64_t m_total = 0;
    InstructionCount* m_outer = nullptr;
};

// A counter of this process's user-space instructions (perf_event_open), or -1 when the
// kernel refuses it. `withChildren`: it also counts the processes started while it is
// open, and starts disabled.
int openInstructionCounter(bool withChildren);

// Zeroes what callgrind collected, as a benchmark run begins.
void beginRun();
// Whether the run under callgrind counts the baseline side of a `loopSides` pair.
bool collectsBaseline();
// The count the calling thread runs now, which `untimed` pauses; null outside a loop.
InstructionCount* running();

} // namespace detail

// Whether the program runs under valgrind: a benchmark whose ratio is of figures it
// measures itself (bytes, not instructions) and that runs for minutes skips itself there,
// so that bench/run_pairs.py does not count it for hours.
bool underValgrind();

// `atEnd()` runs as the last iteration ends, outside the count and before the counter is
// published, for a benchmark's own figures of the loop alone.
template <class Body, class AtEnd>
void loop(benchmark::State& state, Body&& body, AtEnd&& atEnd)
{
    detail::beginRun();
    detail::InstructionCount count;
    count.resume();
    for (auto _ : state)
        body();
    count.pause();
    atEnd();
    count.publish(state, "instructions");
}

template <class Body>
void loop(benchmark::State& state, Body&& body)
{
    loop(state, body, [] {});
}

struct SideSeconds {
    double ours = 0;
    double baseline = 0;
};

template <class Ours, class Baseline>
SideSeconds loopSides(benchmark::State& state, Ours&& ours, Baseline&& baseline)
{
    using Clock = std::chrono::steady_clock;
    detail::beginRun();
    const bool baselineCollected = detail::collectsBaseline();
    detail::InstructionCount oursCount(!baselineCollected);
    detail::InstructionCount baselineCount(baselineCollected);
    SideSeconds seconds;
    for (auto _ : state) {
        oursCount.resume();
        const auto oursStart = Clock::now();
        ours();
        const auto oursEnd = Clock::now();
        oursCount.pause();
        baselineCount.resume();
        const auto baselineStart = Clock::now();
        baseline();
        const auto baselineEnd = Clock::now();
        baselineCount.pause();
        const double mine = std::chrono::duration<double>(oursEnd - oursStart).count();
        seconds.ours += mine;
        seconds.baseline += std::chrono::duration<double>(baselineEnd - baselineStart).count();
        state.SetIterationTime(mine);
    }
    oursCount.publish(state, "instructions");
    baselineCount.publish(state, "baseline_instructions");
    return seconds;
}

template <class Work>
void untimed(benchmark::State& state, Work&& work)
{
    state.PauseTiming();
    detail::InstructionCount* count = detail::running();
    if (count)
        count->pause();
    work();
    if (count)
        count->resume();
    state.ResumeTiming();
}

} // namespace tarmo::bench
