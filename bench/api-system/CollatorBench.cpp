// The globalization back-end's collatorCompare on an en-US handle over a fixed list of
// string pairs, beside ICU's ucol_strcoll on a collator opened once with the same
// attributes (the default tertiary strength, no numeric ordering). The ratio is what
// the back-end's checks, lengths and platform call cost beside a bare comparison; the
// target is at most 1.3.
#include "api/system/globalization/backend/Collator.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "memory/GCHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <array>
#include <cstdlib>

namespace {

struct Pair {
    const char16_t* a;
    const char16_t* b;
};

constexpr std::array<Pair, 16> kPairs = {{
    {u"apple", u"Apple"},
    {u"résumé", u"resume"},
    {u"file10", u"file9"},
    {u"Zebra", u"zebra crossing"},
    {u"naïve", u"naive"},
    {u"coöperate", u"cooperate"},
    {u"straße", u"strasse"},
    {u"The quick brown fox", u"The quick brown dog"},
    {u"identical text", u"identical text"},
    {u"a", u"b"},
    {u"Ångström", u"Angstrom"},
    {u"München", u"Muenchen"},
    {u"élève", u"elevé"},
    {u"co-op", u"coop"},
    {u"Smith, John", u"Smith, Jonathan"},
    {u"hello world", u"Hello World"},
}};

// A process heap for the back-end's allocations and the platform's own list of
// locales, for the length of one benchmark.
struct BackendMachine {
    BackendMachine()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        if (!Gelmo::GCHeap::create({}))
            std::abort();
    }
    ~BackendMachine()
    {
        globalization::releaseAvailableLocales();
        Gelmo::GCHeap::destroy();
    }
};

void BM_CollatorCompare(benchmark::State& state)
{
    BackendMachine machine;
    globalization::BackendStatus status = 0;
    globalization::LocaleRecord* requested = globalization::localeRecordOpen("en-US", &status);
    globalization::CollatorHandle* handle = globalization::collatorOpen(requested, &status);
    globalization::localeRecordClose(requested);
    if (!handle) {
        state.SkipWithError("no collator");
        return;
    }
    int32_t sum = 0;
    tarmo::bench::loop(state, [&] {
        for (const Pair& pair : kPairs)
            sum += globalization::collatorCompare(handle, pair.a, -1, pair.b, -1, &status);
        benchmark::DoNotOptimize(sum);
    });
    globalization::collatorClose(handle);
}
BENCHMARK(BM_CollatorCompare);

void BM_IcuStrcoll(benchmark::State& state)
{
    UErrorCode error = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &error);
    if (U_FAILURE(error)) {
        state.SkipWithError("no ICU collator");
        return;
    }
    ucol_setStrength(collator, UCOL_TERTIARY);
    int32_t sum = 0;
    tarmo::bench::loop(state, [&] {
        for (const Pair& pair : kPairs)
            sum += int32_t(ucol_strcoll(collator, reinterpret_cast<const UChar*>(pair.a), -1,
                                        reinterpret_cast<const UChar*>(pair.b), -1));
        benchmark::DoNotOptimize(sum);
    });
    ucol_close(collator);
}
BENCHMARK(BM_IcuStrcoll);

} // namespace
