#include "platform/StopSignals.h"

#include <atomic>
#include <csignal>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> g_received{0};
bool g_watching = false;
// What each signal of `kSignals` had before the watch, and whether the watch took it.
struct sigaction g_previous[2];
bool g_taken[2] = {};

int slotOf(int signal)
{
    return signal == SIGINT ? 0 : 1;
}

void onStopSignal(int signal, siginfo_t* info, void* context)
{
    int none = 0;
    if (!g_received.compare_exchange_strong(none, signal)) {
        // Asked again while the first request is served: the signal's own action.
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigaction(signal, &plain, nullptr);
        raise(signal);
        return;
    }
    const struct sigaction& previous = g_previous[slotOf(signal)];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

} // namespace

void watchStopSignals()
{
    if (g_watching)
        return;
    g_watching = true;
    g_received.store(0);
    for (const int signal : kSignals) {
        const int slot = slotOf(signal);
        sigaction(signal, nullptr, &g_previous[slot]);
        const bool ignored = !(g_previous[slot].sa_flags & SA_SIGINFO) && g_previous[slot].sa_handler == SIG_IGN;
        g_taken[slot] = !ignored;
        if (ignored)
            continue;
        struct sigaction watch = {};
        watch.sa_sigaction = onStopSignal;
        watch.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&watch.sa_mask);
        sigaction(signal, &watch, nullptr);
    }
}

void unwatchStopSignals()
{
    if (!g_watching)
        return;
    g_watching = false;
    for (const int signal : kSignals) {
        const int slot = slotOf(signal);
        if (g_taken[slot])
            sigaction(signal, &g_previous[slot], nullptr);
        g_taken[slot] = false;
    }
    g_received.store(0);
}

int stopSignal()
{
    return g_received.load(std::memory_order_relaxed);
}

const char* stopSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

} // namespace platform
