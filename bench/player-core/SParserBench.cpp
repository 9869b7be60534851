// The bit reader decoding 300,000 MATRIX records written by the movie writer, side by
// side with a plain bit-at-a-time decoder of the same records (the baseline). Target:
// the reader's four-byte refill keeps its time per record below the baseline's (ratio
// at most 1.0).
#include "player/core/SParser.h"
#include "tools/swfgen/BitWriter.h"
#include "tools/swfgen/Records.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kRecords = 300000;

const std::vector<uint8_t>& matrixRecords()
{
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 random(7);
        auto field = [&](int bits) {
            const int32_t limit = int32_t(1) << (bits - 1);
            return std::uniform_int_distribution<int32_t>(-limit, limit - 1)(random);
        };
        swfgen::BitWriter out;
        for (int i = 0; i < kRecords; ++i) {
            swfgen::Matrix m;
            if (i % 2) {
                m.scaleX = field(20);
                m.scaleY = field(20);
            }
            if (i % 3 == 0) {
                m.rotateSkew0 = field(18);
                m.rotateSkew1 = field(18);
            }
            m.translateX = field(16);
            m.translateY = field(16);
            swfgen::writeMatrix(out, m);
        }
        return out.take();
    }();
    return bytes;
}

// The baseline: one bit at a time from the byte array.
class NaiveBits {
public:
    explicit NaiveBits(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    uint32_t bits(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++m_bit)
            value = value << 1 | ((m_bytes[m_bit >> 3] >> (7 - (m_bit & 7))) & 1u);
        return value;
    }
    int32_t sbits(int n)
    {
        const uint32_t v = bits(n);
        return n == 0 ? 0 : static_cast<int32_t>(v << (32 - n)) >> (32 - n);
    }
    void align() { m_bit = (m_bit + 7) & ~size_t(7); }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_bit = 0;
};

void BM_SParserGetMatrix(benchmark::State& state)
{
    const auto& bytes = matrixRecords();
    tarmo::bench::loop(state, [&] {
        vello::SParser parser;
        parser.attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()), bytes.size());
        vello::MATRIX m;
        int64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            parser.getMatrix(m);
            sum += m._fixed.a + m._fixed.b + m._fixed.c + m._fixed.d + m.tx + m.ty;
        }
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SParserGetMatrix)->Unit(benchmark::kMillisecond);

void BM_BaselineBitAtATime(benchmark::State& state)
{
    const auto& bytes = matrixRecords();
    tarmo::bench::loop(state, [&] {
        NaiveBits in(bytes);
        int64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            int32_t a = 0x10000, d = 0x10000, b = 0, c = 0;
            if (in.bits(1)) {
                const int n = static_cast<int>(in.bits(5));
                a = in.sbits(n);
                d = in.sbits(n);
            }
            if (in.bits(1)) {
                const int n = static_cast<int>(in.bits(5));
                b = in.sbits(n);
                c = in.sbits(n);
            }
            const int n = static_cast<int>(in.bits(5));
            const int32_t tx = in.sbits(n);
            const int32_t ty = in.sbits(n);
            in.align();
            sum += a + b + c + d + tx + ty;
        }
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BaselineBitAtATime)->Unit(benchmark::kMillisecond);

} // namespace
