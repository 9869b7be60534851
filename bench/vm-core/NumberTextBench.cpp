// Number text: the shortest (ordinary) form against std::to_chars on the same values,
// by class of value, and reading the texts back against std::from_chars.
#include "vm/core/MathUtils.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using ovrik::MathUtils;
using ovrik::NumberText;

constexpr size_t kValueCount = 4096;

enum ValueClass : int64_t {
    kInts,
    kEveryday,
    kRandomFractions,
    kNearOneHundredThousandth,
    kBeyondE50,
    kSubnormals,
    kFullRange,
    kClassCount,
};

constexpr const char* kClassNames[kClassCount] = {
    "ints", "everyday", "Math.random()", "near 1e-5", "beyond 1e+-50", "subnormals", "full range",
};

double drawValue(ValueClass which, std::mt19937_64& random)
{
    switch (which) {
    case kInts:
        return double(int32_t(random()));
    case kEveryday:
        // What programs print: short decimals, ratios of small integers.
        for (;;) {
            const double v = (random() % 2 == 0) ? double(random() % 10000000) / std::pow(10.0, double(random() % 7 + 1))
                                                 : double(random() % 1000 + 1) / double(random() % 997 + 1);
            if (v != std::trunc(v)) // integers in the int range take the integer path
                return v;
        }
    case kRandomFractions:
        return double(random() >> 11) * 0x1p-53;
    case kNearOneHundredThousandth:
        return 1e-5 * (1 + double(random() >> 11) * 0x1p-53);
    case kBeyondE50: {
        const double magnitude = std::pow(10.0, 50 + double(random() % 250));
        return (random() % 2 == 0 ? magnitude : 1 / magnitude) * (1 + double(random() >> 11) * 0x1p-53);
    }
    case kSubnormals:
        return std::bit_cast<double>(random() & ((uint64_t(1) << 52) - 1)) + 0x1p-1074;
    case kFullRange:
    case kClassCount:
        break;
    }
    // Random bit patterns: every exponent equally likely, so mostly huge or tiny values.
    for (;;) {
        const double v = std::bit_cast<double>(random());
        if (std::isfinite(v))
            return v;
    }
}

const std::vector<double>& valueSet(int64_t which)
{
    static std::vector<double> sets[kClassCount];
    std::vector<double>& values = sets[which];
    if (values.empty()) {
        std::mt19937_64 random(uint64_t(which) + 1);
        while (values.size() < kValueCount)
            values.push_back(drawValue(ValueClass(which), random));
    }
    return values;
}

std::vector<std::string> textsOf(const std::vector<double>& values)
{
    std::vector<std::string> texts;
    for (double v : values) {
        NumberText text;
        MathUtils::convertDoubleToText(v, MathUtils::DTOSTR_NORMAL, 15, text);
        texts.emplace_back(text.view());
    }
    return texts;
}

void setLabel(benchmark::State& state)
{
    state.SetLabel(kClassNames[state.range(0)]);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValueCount));
}

void BM_ShortestText(benchmark::State& state)
{
    const std::vector<double>& values = valueSet(state.range(0));
    tarmo::bench::loop(state, [&] {
        for (double v : values) {
            NumberText text;
            MathUtils::convertDoubleToText(v, MathUtils::DTOSTR_NORMAL, 15, text);
            benchmark::DoNotOptimize(text.data());
            benchmark::ClobberMemory();
        }
    });
    setLabel(state);
}
BENCHMARK(BM_ShortestText)->DenseRange(0, kClassCount - 1);

void BM_ToCharsShortest(benchmark::State& state)
{
    const std::vector<double>& values = valueSet(state.range(0));
    tarmo::bench::loop(state, [&] {
        for (double v : values) {
            char text[32];
            const auto result = std::to_chars(text, text + sizeof text, v);
            benchmark::DoNotOptimize(result.ptr);
            benchmark::ClobberMemory();
        }
    });
    setLabel(state);
}
BENCHMARK(BM_ToCharsShortest)->DenseRange(0, kClassCount - 1);

void BM_ReadDecimalText(benchmark::State& state)
{
    const std::vector<std::string> texts = textsOf(valueSet(state.range(0)));
    tarmo::bench::loop(state, [&] {
        for (const std::string& t : texts) {
            double v = 0;
            MathUtils::convertTextToDouble(std::span<const char>(t.data(), t.size()), v, true);
            benchmark::DoNotOptimize(v);
        }
    });
    setLabel(state);
}
BENCHMARK(BM_ReadDecimalText)->Arg(kEveryday)->Arg(kFullRange);

void BM_FromChars(benchmark::State& state)
{
    const std::vector<std::string> texts = textsOf(valueSet(state.range(0)));
    tarmo::bench::loop(state, [&] {
        for (const std::string& t : texts) {
            double v = 0;
            std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(v);
        }
    });
    setLabel(state);
}
BENCHMARK(BM_FromChars)->Arg(kEveryday)->Arg(kFullRange);

} // namespace
