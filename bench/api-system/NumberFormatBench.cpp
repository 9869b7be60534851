// numberFormatFormatDouble of an en-US number engine over a fixed list of values, beside
// ICU's unum_formatDouble on a decimal formatter opened once with the same settings
// (grouping by three, up to three fraction digits, one integer digit). Both end in a
// UTF-16 buffer of the caller's; the ratio is what the engine's layer (its settings, the
// platform formatter's text copy, the buffer protocol) costs over ICU's own call; the
// target is at most 1.3.
#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/NumberFormatEngine.h"

#include "bench/Loop.h"
#include "memory/GCHeap.h"

#include <benchmark/benchmark.h>
#include <unicode/unum.h>

#include <array>

namespace {

using namespace globalization;

constexpr std::array<double, 16> kValues = {
    0,         1,       -1,      3.14159,     1234.5,    -98765.4321, 1e9,       0.001,
    123456789, 42.125, -0.5,     7777777.777, 2.5e-4,    65536,       -31415.9, 1000000,
};

void BM_EngineFormatDouble(benchmark::State& state)
{
    Gelmo::GCHeap::create({});
    BackendStatus status = 0;
    LocaleRecord* requested = localeRecordOpen("en-US", &status);
    NumberFormatEngine* engine = numberFormatOpen(kNumberStyle, requested, &status);
    localeRecordClose(requested);
    if (!engine) {
        state.SkipWithError("no en-US engine");
        Gelmo::GCHeap::destroy();
        return;
    }
    char16_t buffer[64];
    tarmo::bench::loop(state, [&] {
        for (double value : kValues) {
            benchmark::DoNotOptimize(numberFormatFormatDouble(engine, value, true, buffer, 64, &status));
            benchmark::ClobberMemory();
        }
    });
    numberFormatClose(engine);
    releaseAvailableLocales();
    Gelmo::GCHeap::destroy();
}
BENCHMARK(BM_EngineFormatDouble);

void BM_IcuUnumFormatDouble(benchmark::State& state)
{
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &error);
    if (U_FAILURE(error)) {
        state.SkipWithError("no ICU formatter");
        return;
    }
    unum_setAttribute(format, UNUM_GROUPING_USED, 1);
    unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 3);
    unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, 0);
    unum_setAttribute(format, UNUM_MIN_INTEGER_DIGITS, 1);
    unum_setAttribute(format, UNUM_GROUPING_SIZE, 3);
    unum_setAttribute(format, UNUM_SECONDARY_GROUPING_SIZE, 3);
    UChar buffer[64];
    tarmo::bench::loop(state, [&] {
        for (double value : kValues) {
            UErrorCode formatError = U_ZERO_ERROR;
            benchmark::DoNotOptimize(unum_formatDouble(format, value, buffer, 64, nullptr, &formatError));
            benchmark::ClobberMemory();
        }
    });
    unum_close(format);
}
BENCHMARK(BM_IcuUnumFormatDouble);

} // namespace
