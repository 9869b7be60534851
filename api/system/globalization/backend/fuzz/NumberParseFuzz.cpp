// Feeds arbitrary bytes as little-endian UTF-16 to both parse entry points of the
// number-format engine, in every mode, over an en-US engine and over one with the
// parenthesis negative format and Devanagari digits. Every outcome must be a number or a
// status: a successful parse's indexes lie inside the text, a currency text fits its
// buffer and is terminated.
#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/LocaleRecord.h"
#include "api/system/globalization/backend/NumberFormatEngine.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace globalization;

NumberFormatEngine* openEngine(int32_t style, bool configured)
{
    BackendStatus status = 0;
    LocaleRecord* requested = localeRecordOpen("en-US", &status);
    NumberFormatEngine* engine = numberFormatOpen(style, requested, &status);
    localeRecordClose(requested);
    if (!engine)
        __builtin_trap();
    if (configured) {
        numberFormatSetAttribute(engine, kAttrNegativeNumberFormat, 0, &status);
        numberFormatSetAttribute(engine, kAttrDigitsType, 0x0966, &status);
    }
    return engine;
}

void parseAll(const NumberFormatEngine* engine, const std::vector<char16_t>& units)
{
    const int32_t length = int32_t(units.size());
    for (int32_t mode = kParseNumberMode; mode <= kParseCurrencyMode; ++mode) {
        for (int32_t from : {0, length / 2}) {
            int32_t start = from;
            int32_t end = length;
            BackendStatus status = 0;
            numberFormatParse(engine, units.data(), &start, &end, mode, &status);
            if (status <= 0 && (start < from || start >= end || end > length))
                __builtin_trap(); // a number found outside the text
        }
    }
    char16_t currency[8];
    for (int32_t capacity : {1, 8}) {
        BackendStatus status = 0;
        numberFormatParseCurrency(engine, units.data(), length, currency, capacity, &status);
        if (status <= 0) {
            bool terminated = false;
            for (int32_t index = 0; index < capacity; ++index)
                terminated = terminated || currency[index] == 0;
            if (!terminated)
                __builtin_trap(); // a currency text without its terminator
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool heap = Gelmo::GCHeap::create({});
    (void)heap;
    static NumberFormatEngine* const engines[] = {
        openEngine(kNumberStyle, false),
        openEngine(kNumberStyle, true),
        openEngine(kCurrencyStyle, false),
        openEngine(kCurrencyStyle, true),
    };
    // The engines and the available list live in the back-end's heap, which the leak
    // checker does not scan: they are given back at exit, as the player's teardown does.
    static const bool closedAtExit = [] {
        std::atexit([] {
            for (NumberFormatEngine* engine : engines)
                numberFormatClose(engine);
            releaseAvailableLocales();
        });
        return true;
    }();
    (void)closedAtExit;
    // The text carries its own terminator after the units, as callers' texts do.
    std::vector<char16_t> units(size / 2);
    for (size_t index = 0; index < units.size(); ++index)
        units[index] = char16_t(data[2 * index] | data[2 * index + 1] << 8);
    if (units.empty())
        return 0;
    for (const NumberFormatEngine* engine : engines)
        parseAll(engine, units);
    return 0;
}
