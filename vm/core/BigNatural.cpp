#include "vm/core/BigNatural.h"

#include "platform/Assert.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ovrik {

namespace {

constexpr uint32_t kFiveToThe13 = 1220703125; // the largest power of five in a word
constexpr int32_t kBitsPerWord = 32;

} // namespace

uint32_t BigNatural::word(int32_t index) const
{
    TARMO_ASSERT(index >= 0 && index < kCapacity);
    return m_words[index];
}

int32_t BigNatural::bitLength() const
{
    const uint32_t top = m_words[m_wordCount - 1];
    return (m_wordCount - 1) * kBitsPerWord + static_cast<int32_t>(std::bit_width(top));
}

// Callers keep their values far below the capacity; overrunning it would write past
// the words, so it stays a hard stop even where assertions are compiled out.
void BigNatural::checkCapacity(int64_t words)
{
    if (words > kCapacity)
        TARMO_FATAL("BigNatural capacity exceeded");
}

// The result occupies words [0, usedWords): clear what the previous value left above
// it and drop leading zero words, keeping at least one.
void BigNatural::finish(int32_t usedWords, int32_t previousCount)
{
    for (int32_t i = usedWords; i < previousCount; ++i)
        m_words[i] = 0;
    int32_t count = std::max(usedWords, 1);
    while (count > 1 && m_words[count - 1] == 0)
        --count;
    m_wordCount = count;
}

void BigNatural::assignUint64(uint64_t value)
{
    const int32_t previous = m_wordCount;
    m_words[0] = static_cast<uint32_t>(value);
    m_words[1] = static_cast<uint32_t>(value >> 32);
    finish(2, previous);
}

void BigNatural::assignDouble(double value)
{
    TARMO_ASSERT(value >= 0 && std::isfinite(value));
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent); // value = fraction * 2^exponent
    if (exponent <= 0) {
        assignUint64(0);
        return;
    }
    const uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
    if (exponent <= 53) {
        assignUint64(significand >> (53 - exponent));
        return;
    }
    assignUint64(significand);
    shiftLeft(*this, exponent - 53, *this);
}

void BigNatural::multiply(const BigNatural& a, const BigNatural& b, BigNatural& result)
{
    TARMO_ASSERT(&result != &a && &result != &b);
    const BigNatural& shorter = a.m_wordCount <= b.m_wordCount ? a : b;
    const BigNatural& longer = &shorter == &a ? b : a;
    const int32_t used = shorter.m_wordCount + longer.m_wordCount;
    checkCapacity(used);

    const int32_t previous = result.m_wordCount;
    std::fill(result.m_words, result.m_words + used, 0u);
    for (int32_t i = 0; i < shorter.m_wordCount; ++i) {
        const uint64_t factor = shorter.m_words[i];
        if (factor == 0)
            continue;
        uint64_t carry = 0;
        for (int32_t j = 0; j < longer.m_wordCount; ++j) {
            const uint64_t t = factor * longer.m_words[j] + result.m_words[i + j] + carry;
            result.m_words[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        result.m_words[i + longer.m_wordCount] = static_cast<uint32_t>(carry);
    }
    result.finish(used, previous);
}

// Works from the top word down, so `result` may be `a`.
void BigNatural::shiftLeft(const BigNatural& a, int32_t bits, BigNatural& result)
{
    TARMO_ASSERT(bits >= 0);
    const int32_t previous = result.m_wordCount;
    const int32_t count = a.m_wordCount;
    if (a.isZero()) {
        result.m_words[0] = 0;
        result.finish(1, previous);
        return;
    }
    const int32_t wordShift = bits / kBitsPerWord;
    const int32_t bitShift = bits % kBitsPerWord;
    const int32_t used = count + wordShift + (bitShift != 0 ? 1 : 0);
    checkCapacity(used);

    if (bitShift == 0) {
        for (int32_t i = count - 1; i >= 0; --i)
            result.m_words[i + wordShift] = a.m_words[i];
    } else {
        const int32_t back = kBitsPerWord - bitShift;
        result.m_words[count + wordShift] = a.m_words[count - 1] >> back;
        for (int32_t i = count - 1; i > 0; --i)
            result.m_words[i + wordShift] = (a.m_words[i] << bitShift) | (a.m_words[i - 1] >> back);
        result.m_words[wordShift] = a.m_words[0] << bitShift;
    }
    std::fill(result.m_words, result.m_words + wordShift, 0u);
    result.finish(used, previous);
}

// Works from the bottom word up, so `result` may be `a`.
void BigNatural::shiftRight(const BigNatural& a, int32_t bits, BigNatural& result)
{
    TARMO_ASSERT(bits >= 0);
    const int32_t previous = result.m_wordCount;
    const int32_t count = a.m_wordCount;
    const int32_t wordShift = bits / kBitsPerWord;
    const int32_t bitShift = bits % kBitsPerWord;
    if (wordShift >= count) {
        result.m_words[0] = 0;
        result.finish(1, previous);
        return;
    }
    const int32_t used = count - wordShift;
    for (int32_t i = 0; i < used; ++i) {
        uint32_t w = a.m_words[i + wordShift] >> bitShift;
        if (bitShift != 0 && i + wordShift + 1 < count)
            w |= a.m_words[i + wordShift + 1] << (kBitsPerWord - bitShift);
        result.m_words[i] = w;
    }
    result.finish(used, previous);
}

// Word i of the result depends only on words i of the operands, so `result` may be
// either operand.
void BigNatural::sumOrDifference(const BigNatural& a, const BigNatural& b, bool add, BigNatural& result)
{
    const int order = compare(a, b);
    const BigNatural& larger = order >= 0 ? a : b;
    const BigNatural& smaller = order >= 0 ? b : a;
    const int32_t previous = result.m_wordCount;
    const int32_t count = larger.m_wordCount;

    if (!add && order == 0) {
        result.m_words[0] = 0;
        result.finish(1, previous);
        return;
    }
    if (add) {
        uint64_t carry = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t t = uint64_t(larger.m_words[i]) + smaller.m_words[i] + carry;
            result.m_words[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        int32_t used = count;
        if (carry != 0) {
            checkCapacity(count + 1);
            result.m_words[count] = static_cast<uint32_t>(carry);
            used = count + 1;
        }
        result.finish(used, previous);
        return;
    }
    int64_t borrow = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = int64_t(larger.m_words[i]) - smaller.m_words[i] + borrow;
        result.m_words[i] = static_cast<uint32_t>(t);
        borrow = t >> 32; // 0 or -1
    }
    TARMO_ASSERT(borrow == 0);
    result.finish(count, previous);
}

int BigNatural::compare(const BigNatural& a, const BigNatural& b)
{
    if (a.m_wordCount != b.m_wordCount)
        return a.m_wordCount < b.m_wordCount ? -1 : 1;
    for (int32_t i = a.m_wordCount - 1; i >= 0; --i) {
        if (a.m_words[i] != b.m_words[i])
            return a.m_words[i] < b.m_words[i] ? -1 : 1;
    }
    return 0;
}

// One pass from the bottom word: the running difference a + b - c carries a signed
// borrow, and its sign is that of the final carry or, when that is 0, of the words.
int BigNatural::compareSum(const BigNatural& a, const BigNatural& b, const BigNatural& c)
{
    const int32_t count = std::max({a.m_wordCount, b.m_wordCount, c.m_wordCount});
    int64_t carry = 0;
    bool nonZero = false;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = int64_t(a.m_words[i]) + b.m_words[i] - c.m_words[i] + carry;
        nonZero |= static_cast<uint32_t>(t) != 0;
        carry = t >> 32;
    }
    if (carry != 0)
        return carry < 0 ? -1 : 1;
    return nonZero ? 1 : 0;
}

// The quotient is estimated from the leading 64 bits of both operands and then
// corrected by whole divisors: the remainder a - q*d is formed in one pass and
// moved back into [0, d) by adding or subtracting d, a step at a time.
uint32_t BigNatural::quotientDigit(const BigNatural& dividend, const BigNatural& divisor, BigNatural& remainder)
{
    TARMO_ASSERT(!divisor.isZero() && &remainder != &divisor);
    const int order = compare(dividend, divisor);
    if (order <= 0) {
        if (order == 0) {
            remainder.assignUint64(0);
            return 1;
        }
        if (&remainder != &dividend)
            remainder = dividend;
        return 0;
    }

    const int32_t count = dividend.m_wordCount;
    const int32_t divisorCount = divisor.m_wordCount;
    TARMO_ASSERT(count <= divisorCount + 1);
    // Both operands read at the divisor's top word as 64-bit numbers with the same scale.
    const int32_t top = divisorCount - 1;
    const uint32_t above = top + 1 < kCapacity ? dividend.m_words[top + 1] : 0;
    const uint32_t below = top > 0 ? dividend.m_words[top - 1] : 0;
    const double leadingDividend = double(above) * 0x1p64 + double(dividend.m_words[top]) * 0x1p32 + below;
    const double leadingDivisor = double(divisor.m_words[top]) * 0x1p32 + (top > 0 ? divisor.m_words[top - 1] : 0);
    int64_t quotient = std::min<int64_t>(static_cast<int64_t>(leadingDividend / leadingDivisor), 10);

    const int32_t previous = remainder.m_wordCount;
    uint64_t productCarry = 0;
    int64_t borrow = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t product = uint64_t(quotient) * divisor.m_words[i] + productCarry;
        productCarry = product >> 32;
        const int64_t t = int64_t(dividend.m_words[i]) - int64_t(uint32_t(product)) + borrow;
        remainder.m_words[i] = static_cast<uint32_t>(t);
        borrow = t >> 32;
    }
    // The word above the dividend's top, read as signed: negative when q*d > a.
    int64_t high = borrow - int64_t(productCarry);
    while (high < 0) {
        uint64_t carry = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t t = uint64_t(remainder.m_words[i]) + divisor.m_words[i] + carry;
            remainder.m_words[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        high += int64_t(carry);
        --quotient;
    }
    TARMO_ASSERT(high == 0);
    remainder.finish(count, previous);
    while (compare(remainder, divisor) >= 0) {
        sumOrDifference(remainder, divisor, false, remainder);
        ++quotient;
    }
    TARMO_ASSERT(quotient >= 0 && quotient <= 10);
    return static_cast<uint32_t>(quotient);
}

void BigNatural::quotientDigit(const BigNatural& dividend, const BigNatural& divisor, BigNatural& quotient,
                               BigNatural& remainder)
{
    TARMO_ASSERT(&quotient != &dividend && &quotient != &divisor && &quotient != &remainder);
    quotient.assignUint64(quotientDigit(dividend, divisor, remainder));
}

uint64_t BigNatural::bitsFrom(int32_t lowBit) const
{
    const int32_t index = lowBit / kBitsPerWord;
    unsigned __int128 window = m_words[index];
    if (index + 1 < kCapacity)
        window |= static_cast<unsigned __int128>(m_words[index + 1]) << 32;
    if (index + 2 < kCapacity)
        window |= static_cast<unsigned __int128>(m_words[index + 2]) << 64;
    return static_cast<uint64_t>(window >> (lowBit % kBitsPerWord));
}

bool BigNatural::anyBitBelow(int32_t bitPosition) const
{
    const int32_t index = bitPosition / kBitsPerWord;
    for (int32_t i = 0; i < index; ++i) {
        if (m_words[i] != 0)
            return true;
    }
    const int32_t partial = bitPosition % kBitsPerWord;
    return partial != 0 && (m_words[index] & ((1u << partial) - 1)) != 0;
}

double BigNatural::toDouble() const
{
    // Up to 64 bits the conversion instruction already rounds to nearest, ties to even.
    if (m_wordCount <= 2)
        return static_cast<double>(uint64_t(m_words[1]) << 32 | m_words[0]);

    const int32_t lowBit = bitLength() - 53;
    uint64_t significand = bitsFrom(lowBit) & ((uint64_t(1) << 53) - 1);
    const bool half = (bitsFrom(lowBit - 1) & 1) != 0;
    if (half && ((significand & 1) != 0 || anyBitBelow(lowBit - 1)))
        ++significand; // may carry to 2^53, which ldexp takes as it is
    return std::ldexp(static_cast<double>(significand), lowBit);
}

void BigNatural::multiplyAdd(uint32_t factor, uint32_t addend)
{
    uint64_t carry = addend;
    for (int32_t i = 0; i < m_wordCount; ++i) {
        const uint64_t t = uint64_t(factor) * m_words[i] + carry;
        m_words[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry != 0) {
        checkCapacity(m_wordCount + 1);
        m_words[m_wordCount++] = static_cast<uint32_t>(carry);
    } else if (m_wordCount > 1 && m_words[m_wordCount - 1] == 0) {
        finish(m_wordCount, m_wordCount); // a zero factor
    }
}

void BigNatural::multiplyByPowerOfFive(int32_t exponent)
{
    TARMO_ASSERT(exponent >= 0);
    for (; exponent >= 13; exponent -= 13)
        multiplyAdd(kFiveToThe13, 0);
    uint32_t factor = 1;
    for (; exponent > 0; --exponent)
        factor *= 5;
    if (factor != 1)
        multiplyAdd(factor, 0);
}

uint32_t BigNatural::divideBySmall(uint32_t divisor)
{
    TARMO_ASSERT(divisor != 0);
    uint64_t rest = 0;
    for (int32_t i = m_wordCount - 1; i >= 0; --i) {
        const uint64_t current = rest << 32 | m_words[i];
        m_words[i] = static_cast<uint32_t>(current / divisor);
        rest = current % divisor;
    }
    finish(m_wordCount, m_wordCount);
    return static_cast<uint32_t>(rest);
}

} // namespace ovrik
