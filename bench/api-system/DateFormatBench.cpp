// The globalization back-end's dateFormatFormat on an en-US engine with the long date and
// long time styles, formatting one universal time, beside ICU's udat_format on a
// formatter opened once with the same styles and a zero-offset zone. The engine builds
// and releases a platform formatter for every request; the ratio is what that costs
// beside formatting alone. The target is at most 2.
#include "api/system/globalization/backend/DateFormatEngine.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "memory/GCHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <cstdlib>

namespace {

// A process heap for the back-end's allocations and the platform's own list of
// locales, for the length of one benchmark.
struct DateBackendMachine {
    DateBackendMachine()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        if (!Gelmo::GCHeap::create({}))
            std::abort();
    }
    ~DateBackendMachine()
    {
        globalization::releaseAvailableLocales();
        Gelmo::GCHeap::destroy();
    }
};

constexpr globalization::CalendarTime kTime{2024, 3, 9, 17, 4, 59, 1};

void BM_DateFormatFormat(benchmark::State& state)
{
    DateBackendMachine machine;
    globalization::BackendStatus status = 0;
    globalization::LocaleRecord* requested = globalization::localeRecordOpen("en-US", &status);
    globalization::DateFormatEngine* engine = globalization::dateFormatOpen(
        globalization::kDateStyleLong, globalization::kDateStyleLong, requested, &status);
    globalization::localeRecordClose(requested);
    if (!engine) {
        state.SkipWithError("no engine");
        return;
    }
    char16_t buffer[128];
    int32_t sum = 0;
    tarmo::bench::loop(state, [&] {
        sum += globalization::dateFormatFormat(engine, &kTime, buffer, 128, &status);
        benchmark::DoNotOptimize(sum);
    });
    globalization::dateFormatClose(engine);
}
BENCHMARK(BM_DateFormatFormat);

void BM_IcuDateFormat(benchmark::State& state)
{
    UErrorCode error = U_ZERO_ERROR;
    UDateFormat* formatter = udat_open(UDAT_LONG, UDAT_LONG, "en_US", u"GMT", -1, nullptr, -1, &error);
    UCalendar* calendar = ucal_open(u"GMT", -1, "en_US", UCAL_GREGORIAN, &error);
    ucal_clear(calendar);
    ucal_setDateTime(calendar, kTime.m_year, kTime.m_month - 1, kTime.m_day, kTime.m_hour, kTime.m_minute,
                     kTime.m_second, &error);
    const UDate moment = ucal_getMillis(calendar, &error);
    ucal_close(calendar);
    if (U_FAILURE(error)) {
        state.SkipWithError("no ICU formatter");
        return;
    }
    UChar buffer[128];
    int32_t sum = 0;
    tarmo::bench::loop(state, [&] {
        UErrorCode status = U_ZERO_ERROR;
        sum += udat_format(formatter, moment, buffer, 128, nullptr, &status);
        benchmark::DoNotOptimize(sum);
    });
    udat_close(formatter);
}
BENCHMARK(BM_IcuDateFormat);

} // namespace
