// Number text: the shortest (ordinary) form against std::to_chars on the same values,
// and reading the texts back against std::from_chars.
#include "vm/core/MathUtils.h"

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

// What programs print: short decimals, ratios of small integers, non-integral values.
std::vector<double> everydayValues()
{
    std::mt19937_64 random(1);
    std::vector<double> values;
    while (values.size() < kValueCount) {
        const double v = (random() % 2 == 0) ? double(random() % 10000000) / std::pow(10.0, double(random() % 7 + 1))
                                             : double(random() % 1000 + 1) / double(random() % 997 + 1);
        if (v != std::trunc(v)) // integers in the int range take the integer path
            values.push_back(v);
    }
    return values;
}

// Random bit patterns: every exponent equally likely, so mostly huge or tiny values.
std::vector<double> fullRangeValues()
{
    std::mt19937_64 random(2);
    std::vector<double> values;
    while (values.size() < kValueCount) {
        const double v = std::bit_cast<double>(random());
        if (std::isfinite(v))
            values.push_back(v);
    }
    return values;
}

const std::vector<double>& valueSet(int64_t which)
{
    static const std::vector<double> everyday = everydayValues();
    static const std::vector<double> fullRange = fullRangeValues();
    return which == 0 ? everyday : fullRange;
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
    state.SetLabel(state.range(0) == 0 ? "everyday" : "full range");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValueCount));
}

void BM_ShortestText(benchmark::State& state)
{
    const std::vector<double>& values = valueSet(state.range(0));
    for (auto _ : state) {
        for (double v : values) {
            NumberText text;
            MathUtils::convertDoubleToText(v, MathUtils::DTOSTR_NORMAL, 15, text);
            benchmark::DoNotOptimize(text.data());
            benchmark::ClobberMemory();
        }
    }
    setLabel(state);
}
BENCHMARK(BM_ShortestText)->Arg(0)->Arg(1);

void BM_ToCharsShortest(benchmark::State& state)
{
    const std::vector<double>& values = valueSet(state.range(0));
    for (auto _ : state) {
        for (double v : values) {
            char text[32];
            const auto result = std::to_chars(text, text + sizeof text, v);
            benchmark::DoNotOptimize(result.ptr);
            benchmark::ClobberMemory();
        }
    }
    setLabel(state);
}
BENCHMARK(BM_ToCharsShortest)->Arg(0)->Arg(1);

void BM_ReadDecimalText(benchmark::State& state)
{
    const std::vector<std::string> texts = textsOf(valueSet(state.range(0)));
    for (auto _ : state) {
        for (const std::string& t : texts) {
            double v = 0;
            MathUtils::convertTextToDouble(std::span<const char>(t.data(), t.size()), v, true);
            benchmark::DoNotOptimize(v);
        }
    }
    setLabel(state);
}
BENCHMARK(BM_ReadDecimalText)->Arg(0)->Arg(1);

void BM_FromChars(benchmark::State& state)
{
    const std::vector<std::string> texts = textsOf(valueSet(state.range(0)));
    for (auto _ : state) {
        for (const std::string& t : texts) {
            double v = 0;
            std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(v);
        }
    }
    setLabel(state);
}
BENCHMARK(BM_FromChars)->Arg(0)->Arg(1);

} // namespace
