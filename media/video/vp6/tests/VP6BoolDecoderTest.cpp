// The two bit sources: the boolean decoder against the writer's encoder over long mixed
// sequences, the raw reader across its refills, and both past the end of their data.
#include "media/video/vp6/VP6BoolDecoder.h"
#include "tools/vp6write/BoolEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace media;

TEST(VP6BoolDecoder, ZeroBytesGiveZeroEquiprobableBitsWithTheRangeDoubledTo256)
{
    const uint8_t zeros[4] = {};
    VP6BoolDecoder decoder;
    decoder.init(zeros, zeros + 4);
    EXPECT_EQ(decoder.range(), 255u);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(decoder.decodeEquiprobable(), 0u) << "bit " << i;
        EXPECT_EQ(decoder.range(), 256u) << "after bit " << i;
    }
}

TEST(VP6BoolDecoder, SevenBitProbabilitiesNeverGiveZero)
{
    vp6write::BoolEncoder encoder;
    encoder.writeBits(0, 7);
    encoder.writeBits(127, 7);
    encoder.writeBits(64, 7);
    const std::vector<uint8_t> bytes = encoder.finish();
    VP6BoolDecoder decoder;
    decoder.init(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(decoder.readProbability(), 1);
    EXPECT_EQ(decoder.readProbability(), 254);
    EXPECT_EQ(decoder.readProbability(), 128);
}

// One symbol of a mixed sequence: a bit of a given probability, an equiprobable bit, or an
// n-bit field.
struct Symbol {
    enum Kind { Bool, Equiprobable, Field } kind;
    uint32_t probability;
    uint32_t value;
    int32_t bits;
};

std::vector<Symbol> mixedSymbols(uint32_t seed, size_t count)
{
    std::mt19937 random(seed);
    std::vector<Symbol> symbols;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pick = random() % 8;
        if (pick < 5) {
            // Skewed bits as well as even ones: the bit follows its probability half the time.
            const uint32_t probability = 1 + random() % 255;
            const uint32_t bit = random() % 2 ? uint32_t(random() % 256 >= probability) : uint32_t(random() % 2);
            symbols.push_back({Symbol::Bool, probability, bit, 1});
        } else if (pick < 7) {
            symbols.push_back({Symbol::Equiprobable, 0, uint32_t(random() % 2), 1});
        } else {
            const int32_t bits = 1 + int32_t(random() % 16);
            symbols.push_back({Symbol::Field, 0, uint32_t(random() & ((1u << bits) - 1)), bits});
        }
    }
    return symbols;
}

TEST(VP6BoolDecoder, DecodesBackEveryMixedSequenceOfTheEncoder)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        const std::vector<Symbol> symbols = mixedSymbols(seed, 100000);
        vp6write::BoolEncoder encoder;
        for (const Symbol& s : symbols) {
            if (s.kind == Symbol::Bool)
                encoder.encode(s.value, s.probability);
            else if (s.kind == Symbol::Equiprobable)
                encoder.encodeEquiprobable(s.value);
            else
                encoder.writeBits(s.value, s.bits);
        }
        const std::vector<uint8_t> bytes = encoder.finish();
        // The data alone, then with bytes after it that are not zero (as when another
        // partition follows): both decode the same.
        for (uint8_t tail : {0x00, 0xFF}) {
            std::vector<uint8_t> data = bytes;
            if (tail)
                data.insert(data.end(), 8, tail);
            VP6BoolDecoder decoder;
            decoder.init(data.data(), data.data() + data.size());
            for (size_t i = 0; i < symbols.size(); ++i) {
                const Symbol& s = symbols[i];
                uint32_t value;
                if (s.kind == Symbol::Bool)
                    value = decoder.decodeBool(s.probability);
                else if (s.kind == Symbol::Equiprobable)
                    value = decoder.decodeEquiprobable();
                else
                    value = decoder.readBits(s.bits);
                ASSERT_EQ(value, s.value) << "seed " << seed << " symbol " << i << " tail " << int(tail);
                ASSERT_GE(decoder.range(), 128u);
                ASSERT_LE(decoder.range(), 256u);
            }
        }
    }
}

// The bits of `data` from bit `at`, zeros past the end.
uint32_t referenceBits(const std::vector<uint8_t>& data, size_t at, int32_t count)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        const size_t bit = at + size_t(i);
        const uint32_t b = bit / 8 < data.size() ? (data[bit / 8] >> (7 - bit % 8)) & 1 : 0;
        value = value << 1 | b;
    }
    return value;
}

TEST(VP6BitReader, ReadsAcrossItsRefillsAndGivesZerosPastTheEnd)
{
    std::mt19937 random(7);
    struct Case {
        size_t length;
        std::vector<int32_t> reads;
    };
    const Case cases[] = {
        {16, {5, 30, 32, 1, 32, 7, 21}}, // a refill inside a read, whole words, a read of 32 across words
        {9, {32, 32, 8, 32, 32}},        // whole words, then past the end
        {3, {1, 2, 3, 4, 32, 32}},       // shorter than one word
        {8, {0, 31, 1, 31, 1, 32}},      // reads of 0 and reads that empty the cache exactly
    };
    for (const Case& c : cases) {
        // On the heap at its exact size: a read past the end would show under the sanitizer.
        std::vector<uint8_t> data(c.length);
        for (uint8_t& byte : data)
            byte = uint8_t(random());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.length]);
        std::copy(data.begin(), data.end(), exact.get());
        VP6BitReader reader;
        reader.init(exact.get(), c.length);
        size_t at = 0;
        for (int32_t count : c.reads) {
            EXPECT_EQ(reader.readBits(count), referenceBits(data, at, count))
                << "length " << c.length << " read of " << count << " at bit " << at;
            at += size_t(count);
        }
    }
}

TEST(VP6BoolDecoder, ReadsZerosPastTheEndAndNothingBeyondIt)
{
    // A stream cut short decodes as the same stream followed by zeros.
    std::mt19937 random(11);
    for (size_t length : {size_t(0), size_t(1), size_t(3), size_t(6)}) {
        std::vector<uint8_t> padded(length + 64, 0);
        for (size_t i = 0; i < length; ++i)
            padded[i] = uint8_t(random());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
        std::copy(padded.begin(), padded.begin() + std::ptrdiff_t(length), exact.get());
        VP6BoolDecoder cut, whole;
        cut.init(exact.get(), exact.get() + length);
        whole.init(padded.data(), padded.data() + padded.size());
        for (int32_t i = 0; i < 200; ++i) {
            const uint32_t probability = 1 + random() % 255;
            if (i % 3 == 0)
                ASSERT_EQ(cut.decodeEquiprobable(), whole.decodeEquiprobable()) << "length " << length << " bit " << i;
            else
                ASSERT_EQ(cut.decodeBool(probability), whole.decodeBool(probability))
                    << "length " << length << " bit " << i;
        }
    }
}

} // namespace
