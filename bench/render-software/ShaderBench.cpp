// The software shader interpreter side by side with the same arithmetic as a plain C++
// loop: a colour matrix (four rows of four weights and an offset) applied to every pixel
// of a 1,024 x 1,024 premultiplied image, four pixels a batch, written clamped to alpha.
// The program samples the source at each pixel's centre (nearest), multiplies and adds
// sixteen times and stores. Target: the interpreter at most 4 times the loop's time. The
// 16-thread run (per-thread instances over 16 bands of rows) reports its time only.
#include "render/software/SSMIR.h"

#include "testsupport/ShaderAssembler.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace render::shaders;
using render::shadertest::ShaderAssembler;
using render::shadertest::kRgba;
namespace op = render::shadertest::op;

constexpr uint32_t kSide = 1024;
constexpr uint32_t kThreads = 16;

// Rows of weights for red, green, blue, alpha and their offsets: a sepia-like mix that
// keeps alpha.
constexpr float kMatrix[4][5] = {
    {0.393f, 0.769f, 0.189f, 0.0f, 0.0f},
    {0.349f, 0.686f, 0.168f, 0.0f, 0.0f},
    {0.272f, 0.534f, 0.131f, 0.0f, 0.02f},
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
};

struct Images {
    std::vector<uint8_t> source;
    std::vector<uint8_t> out;
    ShaderImages descriptors = {};
};

Images& images()
{
    static Images made = [] {
        Images images;
        images.source.resize(size_t(kSide) * kSide * 4);
        images.out.resize(size_t(kSide) * kSide * 4 + 64);
        uint32_t seed = 12345;
        for (size_t i = 0; i < images.source.size(); i += 4) {
            seed = seed * 1103515245u + 12345u;
            const uint8_t alpha = uint8_t(128 + (seed >> 25));
            for (int c = 0; c < 3; ++c)
                images.source[i + size_t(c)] = uint8_t(((seed >> (8 * c)) & 255) * alpha / 255);
            images.source[i + 3] = alpha;
        }
        const uint32_t format = ShaderImageDescriptor::packFormat(ShaderPixelFormat::Bgra8, 4, kSide * 4);
        images.descriptors[0] = {uint16_t(kSide), uint16_t(kSide), format, images.out.data()};
        images.descriptors[1] = {uint16_t(kSide), uint16_t(kSide), format, images.source.data()};
        return images;
    }();
    return made;
}

// t0, t1: the coordinates; t2..t5: the sampled colour; t6..t9: the result; t10..t29:
// the matrix; t30: a product.
std::vector<uint8_t> colourMatrixProgram()
{
    ShaderAssembler program(31);
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < 5; ++column)
            program.constantFloat(10 + row * 5 + column, kMatrix[row][column]);
    }
    program.loadX(0, 1).loadY(1, 1).sample(2, 0, 1, 1, kRgba);
    for (int32_t row = 0; row < 4; ++row) {
        const int32_t out = 6 + row;
        const int32_t weights = 10 + row * 5;
        program.unary(op::Move, out, weights + 4);
        for (int32_t channel = 0; channel < 4; ++channel) {
            program.binary(op::Multiply, 30, weights + channel, 2 + channel);
            program.binary(op::Add, out, out, 30);
        }
    }
    program.store(6, kRgba).nextBatch();
    return program.bytes();
}

void runBand(SSMIR* instance, uint32_t first, uint32_t rows)
{
    Images& made = images();
    instance->image(0).data = made.out.data() + size_t(first) * kSide * 4;
    instance->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, 0.5f, float(first) + 0.5f);
    ssmirRun(instance, kSide, rows, 4);
}

void BM_ShaderColourMatrix(benchmark::State& state)
{
    Images& made = images();
    const std::vector<uint8_t> program = colourMatrixProgram();
    SSMIR* instance = createShaderInterpreters(program, &made.descriptors, false);
    tarmo::bench::loop(state, [&] {
        runBand(instance, 0, kSide);
        benchmark::ClobberMemory();
    });
    destroyShaderInterpreters(instance);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ShaderColourMatrix)->Unit(benchmark::kMillisecond);

uint8_t toByte(float value, float alpha)
{
    const float clamped = value > 0 ? std::min(value, alpha) : 0.0f;
    return uint8_t(clamped * 255.0f);
}

void BM_PlainColourMatrixLoop(benchmark::State& state)
{
    Images& made = images();
    tarmo::bench::loop(state, [&] {
        const uint8_t* in = made.source.data();
        uint8_t* out = made.out.data();
        for (size_t pixel = 0; pixel < size_t(kSide) * kSide; ++pixel, in += 4, out += 4) {
            const float colour[4] = {in[2] / 255.0f, in[1] / 255.0f, in[0] / 255.0f, in[3] / 255.0f};
            float result[4];
            for (int row = 0; row < 4; ++row) {
                float sum = kMatrix[row][4];
                for (int channel = 0; channel < 4; ++channel)
                    sum += kMatrix[row][channel] * colour[channel];
                result[row] = sum;
            }
            const float alpha = result[3] > 0 ? std::min(result[3], 1.0f) : 0.0f;
            out[2] = toByte(result[0], alpha);
            out[1] = toByte(result[1], alpha);
            out[0] = toByte(result[2], alpha);
            out[3] = uint8_t(alpha * 255.0f);
        }
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_PlainColourMatrixLoop)->Unit(benchmark::kMillisecond);

// Each thread takes its own instance and one band of 64 rows.
void BM_ShaderColourMatrix16Threads(benchmark::State& state)
{
    Images& made = images();
    const std::vector<uint8_t> program = colourMatrixProgram();
    SSMIR* first = createShaderInterpreters(program, &made.descriptors, true);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([first, t] {
                runBand(ssmirForThread(first, t), t * (kSide / kThreads), kSide / kThreads);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        benchmark::ClobberMemory();
    }
    destroyShaderInterpreters(first);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ShaderColourMatrix16Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
