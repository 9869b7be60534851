// Date's text forms and parser against the C library's, measured side by side in one
// run, in the zone America/Los_Angeles (set for the process before the first run).
//
// The seven text forms of 10,000 instants spread over 1970-2037, against localtime_r (or
// gmtime_r for the UTC form) and strftime of the same fields in the same layout, one
// conversion per form on both sides (each of Date's forms reads the zone afresh, nothing
// cached). Target: at most 3x.
//
// parseDateString of the toString (form 0) text of those instants, against strptime of
// the same text and timegm less the offset it read. Target: at most 1.5x.
#include "vm/builtins/Date.h"
#include "vm/builtins/DateClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/exec/ExecCore.h"

#include "memory/GCRoot.h"
#include "platform/Clock.h"

#include "bench/BuiltinMachine.h"
#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace ovrik;

constexpr int kInstants = 10'000;

// Milliseconds from 1970-01-01 to 2037-12-31 in 10,000 steps of about 2.4 days, with an
// odd remainder so that every hour, minute and second field changes from one to the next.
std::vector<double> instants()
{
    std::vector<double> out;
    out.reserve(kInstants);
    for (int i = 0; i < kInstants; ++i)
        out.push_back(double(i) * 214'012'345.0 + 12'345.0);
    return out;
}

void useLosAngeles()
{
    static const bool once = [] {
        setenv("TZ", "America/Los_Angeles", 1);
        platform::refreshTimeZone();
        return true;
    }();
    benchmark::DoNotOptimize(once);
}

void BM_DateTextForms(benchmark::State& state)
{
    useLosAngeles();
    const std::vector<double> times = instants();
    char16_t buffer[Date::kTextCapacity];
    tarmo::bench::loop(state, [&] {
        int32_t total = 0;
        for (double t : times) {
            const Date date(t);
            for (int32_t index = 0; index < 7; ++index) {
                int32_t length = 0;
                date.toString(buffer, index, length);
                total += length;
            }
        }
        benchmark::DoNotOptimize(total);
    });
    state.SetItemsProcessed(state.iterations() * kInstants * 7);
}
BENCHMARK(BM_DateTextForms)->Unit(benchmark::kMillisecond);

void BM_StrftimeTextForms(benchmark::State& state)
{
    useLosAngeles();
    const std::vector<double> times = instants();
    // The same fields as Date's forms, in the same order.
    static const char* const kLocalForms[] = {
        "%a %b %e %H:%M:%S GMT%z %Y", "%a %b %e %Y", "%H:%M:%S GMT%z", "%a %b %e %Y %I:%M:%S %p",
        "%a %b %e %Y",                "%I:%M:%S %p",
    };
    char buffer[256];
    tarmo::bench::loop(state, [&] {
        size_t total = 0;
        for (double t : times) {
            const time_t seconds = time_t(t / 1000);
            tm fields{};
            for (const char* form : kLocalForms) {
                localtime_r(&seconds, &fields);
                total += strftime(buffer, sizeof buffer, form, &fields);
            }
            gmtime_r(&seconds, &fields);
            total += strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y UTC", &fields);
        }
        benchmark::DoNotOptimize(total);
    });
    state.SetItemsProcessed(state.iterations() * kInstants * 7);
}
BENCHMARK(BM_StrftimeTextForms)->Unit(benchmark::kMillisecond);

// The toString text of every instant, as Strings (a root keeps them) and as C text.
struct Texts {
    explicit Texts(tarmo::bench::BuiltinMachine& machine)
        : strings(kInstants, nullptr)
        , root(machine.gc(), strings.data(), strings.size() * sizeof(String*))
    {
        const std::vector<double> times = instants();
        for (size_t i = 0; i < times.size(); ++i) {
            char16_t buffer[Date::kTextCapacity];
            int32_t length = 0;
            Date(times[i]).toString(buffer, 0, length);
            strings[i] = machine.core().newStringUTF16(buffer, length);
            bytes.emplace_back(buffer, buffer + length);
        }
    }
    std::vector<String*> strings;
    Gelmo::GCRoot root;
    std::vector<std::string> bytes;
};

void BM_DateParseToStringText(benchmark::State& state)
{
    useLosAngeles();
    tarmo::bench::BuiltinMachine machine;
    const Texts texts(machine);
    tarmo::bench::loop(state, [&] {
        double sum = 0;
        for (String* s : texts.strings)
            sum += DateClass::parseDateString(s);
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kInstants);
}
BENCHMARK(BM_DateParseToStringText)->Unit(benchmark::kMillisecond);

void BM_StrptimeTimegm(benchmark::State& state)
{
    useLosAngeles();
    tarmo::bench::BuiltinMachine machine;
    const Texts texts(machine);
    tarmo::bench::loop(state, [&] {
        double sum = 0;
        for (const std::string& text : texts.bytes) {
            tm fields{};
            if (strptime(text.c_str(), "%a %b %d %H:%M:%S GMT%z %Y", &fields))
                sum += double(timegm(&fields) - fields.tm_gmtoff) * 1000.0;
        }
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kInstants);
}
BENCHMARK(BM_StrptimeTimegm)->Unit(benchmark::kMillisecond);

} // namespace
