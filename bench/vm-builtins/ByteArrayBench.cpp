// ByteArray's typed reading and writing and its block copies, through the C++ members the
// natives call, against the same work on a std::vector of bytes.
//
// 1,000,000 big-endian int32 values written and read back (writeInt, readInt), and the
// same for doubles (writeDouble, readDouble), against a loop that copies each value with
// memcpy and swaps its bytes: the byte array's side adds its bounds tests and its
// position and length. Target: at most 3x.
//
// 64 KB copied in (writeBytes from another array) and out again (readBytes into a
// third), against two memcpy calls of the same size. Target: at most 1.2x.
#include "vm/builtins/ByteArray.h"
#include "vm/core/Toplevel.h"

#include "bench/BuiltinMachine.h"
#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace ovrik;

constexpr uint32_t kValues = 1000000;
constexpr uint32_t kBlock = 64 * 1024;

tarmo::bench::BuiltinMachine& machine()
{
    static tarmo::bench::BuiltinMachine instance;
    return instance;
}

ByteArrayObject* newByteArray()
{
    return static_cast<ByteArrayClass*>(machine().toplevel()->byteArrayClass())->constructByteArray();
}

void BM_ByteArrayInts(benchmark::State& state)
{
    ByteArrayObject* object = newByteArray();
    ByteArray& a = object->byteArray();
    tarmo::bench::loop(state, [&] {
        a.setPosition(0);
        for (uint32_t k = 0; k < kValues; ++k)
            a.writeInt(int32_t(k));
        a.setPosition(0);
        int32_t sum = 0;
        for (uint32_t k = 0; k < kValues; ++k)
            sum += a.readInt();
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_ByteArrayInts)->Unit(benchmark::kMicrosecond);

void BM_ByteArrayIntsBaseline(benchmark::State& state)
{
    std::vector<uint8_t> bytes(size_t(kValues) * 4);
    tarmo::bench::loop(state, [&] {
        uint8_t* out = bytes.data();
        for (uint32_t k = 0; k < kValues; ++k) {
            const uint32_t swapped = __builtin_bswap32(k);
            std::memcpy(out + size_t(k) * 4, &swapped, 4);
        }
        benchmark::ClobberMemory();
        int32_t sum = 0;
        for (uint32_t k = 0; k < kValues; ++k) {
            uint32_t value;
            std::memcpy(&value, out + size_t(k) * 4, 4);
            sum += int32_t(__builtin_bswap32(value));
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_ByteArrayIntsBaseline)->Unit(benchmark::kMicrosecond);

void BM_ByteArrayDoubles(benchmark::State& state)
{
    ByteArrayObject* object = newByteArray();
    ByteArray& a = object->byteArray();
    tarmo::bench::loop(state, [&] {
        a.setPosition(0);
        for (uint32_t k = 0; k < kValues; ++k)
            a.writeDouble(k + 0.5);
        a.setPosition(0);
        double sum = 0;
        for (uint32_t k = 0; k < kValues; ++k)
            sum += a.readDouble();
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_ByteArrayDoubles)->Unit(benchmark::kMicrosecond);

void BM_ByteArrayDoublesBaseline(benchmark::State& state)
{
    std::vector<uint8_t> bytes(size_t(kValues) * 8);
    tarmo::bench::loop(state, [&] {
        uint8_t* out = bytes.data();
        for (uint32_t k = 0; k < kValues; ++k) {
            const double value = k + 0.5;
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            bits = __builtin_bswap64(bits);
            std::memcpy(out + size_t(k) * 8, &bits, 8);
        }
        benchmark::ClobberMemory();
        double sum = 0;
        for (uint32_t k = 0; k < kValues; ++k) {
            uint64_t bits;
            std::memcpy(&bits, out + size_t(k) * 8, 8);
            bits = __builtin_bswap64(bits);
            double value;
            std::memcpy(&value, &bits, 8);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_ByteArrayDoublesBaseline)->Unit(benchmark::kMicrosecond);

void BM_ByteArrayBlockCopy(benchmark::State& state)
{
    ByteArrayObject* source = newByteArray();
    ByteArrayObject* middle = newByteArray();
    ByteArrayObject* target = newByteArray();
    const std::vector<uint8_t> block(kBlock, 0x5A);
    source->byteArray().write(block.data(), kBlock);
    tarmo::bench::loop(state, [&] {
        ByteArray& m = middle->byteArray();
        m.setPosition(0);
        m.writeBytes(source->byteArray(), 0, kBlock);
        m.setPosition(0);
        m.readBytes(target->byteArray(), 0, kBlock);
        benchmark::DoNotOptimize(target->byteArray().buffer());
    });
}
BENCHMARK(BM_ByteArrayBlockCopy);

void BM_ByteArrayBlockCopyBaseline(benchmark::State& state)
{
    // Each block starts at its own offset within a page: a copy whose destination lies a
    // few bytes past its source modulo 4 KB stalls on false store-to-load dependencies,
    // which would time the layout rather than the copy.
    std::vector<uint8_t> memory(3 * (kBlock + 4096));
    uint8_t* source = memory.data();
    uint8_t* middle = source + kBlock + 4096 + 1024;
    uint8_t* target = middle + kBlock + 4096 + 1024;
    std::memset(source, 0x5A, kBlock);
    tarmo::bench::loop(state, [&] {
        std::memcpy(middle, source, kBlock);
        benchmark::ClobberMemory();
        std::memcpy(target, middle, kBlock);
        benchmark::DoNotOptimize(target);
    });
}
BENCHMARK(BM_ByteArrayBlockCopyBaseline);

} // namespace
