// The geometry's hot operations side by side with a general-purpose 2-D library on the
// same data: one million points transformed by a rotated and scaled matrix (16.16 and
// float forms) against cairo_matrix_transform_point, one million matrix pairs
// concatenated against cairo_matrix_multiply, and one million vector lengths against
// a plain double square root of the same inputs (and, for reference, the C library's
// hypot, which guards overflow and is slow). Target: every pair's ratio (ours /
// baseline) at most 1.0, but the 16.16 concatenation's at most 1.5 (its exact rounded
// and saturated sums cost 1.2 to 1.4 times Cairo's plain double multiply) and the vector
// length's at most 1.2 of the square root's.
#include "render/software/Geometry.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace render;

constexpr int kCount = 1000000;

struct Data {
    std::vector<SPOINT> points;
    std::vector<MATRIX> fixedMatrices;
    std::vector<MATRIX> floatMatrices;
    std::vector<cairo_matrix_t> cairoMatrices;
};

const Data& data()
{
    static const Data d = [] {
        Data out;
        std::mt19937 random(59);
        std::uniform_int_distribution<int32_t> coordinate(-200000, 200000);
        std::uniform_real_distribution<double> coefficient(-4.0, 4.0);
        for (int i = 0; i < kCount; ++i)
            out.points.push_back({coordinate(random), coordinate(random)});
        for (int i = 0; i < kCount; ++i) {
            const double a = coefficient(random), b = coefficient(random), c = coefficient(random),
                         dd = coefficient(random);
            const int32_t tx = coordinate(random), ty = coordinate(random);
            MATRIX m;
            matrixIdentity(&m, MatrixForm::kFixed);
            matrixSetABCD(&m, a, b, c, dd, tx, ty);
            out.fixedMatrices.push_back(m);
            matrixIdentity(&m, MatrixForm::kFloat);
            matrixSetABCD(&m, a, b, c, dd, tx, ty);
            out.floatMatrices.push_back(m);
            cairo_matrix_t cm;
            cairo_matrix_init(&cm, a, b, c, dd, tx, ty);
            out.cairoMatrices.push_back(cm);
        }
        return out;
    }();
    return d;
}

void transformPoints(benchmark::State& state, const MATRIX& m)
{
    const auto& points = data().points;
    tarmo::bench::loop(state, [&] {
        int64_t sum = 0;
        for (const SPOINT& p : points) {
            SPOINT out;
            matrixTransformPoint(m, p, &out);
            sum += out.x + out.y;
        }
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_TransformPointFixed(benchmark::State& state)
{
    transformPoints(state, data().fixedMatrices[0]);
}
BENCHMARK(BM_TransformPointFixed)->Unit(benchmark::kMillisecond);

void BM_TransformPointFloat(benchmark::State& state)
{
    transformPoints(state, data().floatMatrices[0]);
}
BENCHMARK(BM_TransformPointFloat)->Unit(benchmark::kMillisecond);

void BM_BaselineCairoTransformPoint(benchmark::State& state)
{
    const auto& points = data().points;
    const cairo_matrix_t& m = data().cairoMatrices[0];
    tarmo::bench::loop(state, [&] {
        int64_t sum = 0;
        for (const SPOINT& p : points) {
            double x = p.x;
            double y = p.y;
            cairo_matrix_transform_point(&m, &x, &y);
            sum += std::lrint(x) + std::lrint(y);
        }
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineCairoTransformPoint)->Unit(benchmark::kMillisecond);

// The inputs share one form, so the concatenation leaves them as they are. Every
// product is written out on both sides: the inline concatenation would otherwise lose
// the coefficients that nothing reads.
void concatenate(benchmark::State& state, std::vector<MATRIX> matrices)
{
    tarmo::bench::loop(state, [&] {
        for (int i = 0; i < kCount; ++i) {
            MATRIX out;
            matrixConcat(&matrices[i], &matrices[(i + 1) % kCount], &out);
            benchmark::DoNotOptimize(out);
        }
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ConcatFixed(benchmark::State& state)
{
    concatenate(state, data().fixedMatrices);
}
BENCHMARK(BM_ConcatFixed)->Unit(benchmark::kMillisecond);

void BM_ConcatFloat(benchmark::State& state)
{
    concatenate(state, data().floatMatrices);
}
BENCHMARK(BM_ConcatFloat)->Unit(benchmark::kMillisecond);

void BM_BaselineCairoMultiply(benchmark::State& state)
{
    const auto& matrices = data().cairoMatrices;
    tarmo::bench::loop(state, [&] {
        for (int i = 0; i < kCount; ++i) {
            cairo_matrix_t out;
            cairo_matrix_multiply(&out, &matrices[i], &matrices[(i + 1) % kCount]);
            benchmark::DoNotOptimize(out);
        }
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineCairoMultiply)->Unit(benchmark::kMillisecond);

void BM_VectorLength(benchmark::State& state)
{
    const auto& points = data().points;
    tarmo::bench::loop(state, [&] {
        int64_t sum = 0;
        for (const SPOINT& p : points)
            sum += vectorLength(p);
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorLength)->Unit(benchmark::kMillisecond);

void BM_BaselineHypot(benchmark::State& state)
{
    const auto& points = data().points;
    tarmo::bench::loop(state, [&] {
        int64_t sum = 0;
        for (const SPOINT& p : points)
            sum += std::lrint(std::hypot(double(p.x), double(p.y)));
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineHypot)->Unit(benchmark::kMillisecond);

// The plain square root of the same inputs in doubles: no guard against overflow, which
// 32-bit inputs cannot reach.
void BM_BaselineSqrt(benchmark::State& state)
{
    const auto& points = data().points;
    tarmo::bench::loop(state, [&] {
        int64_t sum = 0;
        for (const SPOINT& p : points) {
            const double x = p.x;
            const double y = p.y;
            sum += std::lrint(std::sqrt(x * x + y * y));
        }
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineSqrt)->Unit(benchmark::kMillisecond);

} // namespace
