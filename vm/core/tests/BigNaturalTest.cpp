#include "vm/core/BigNatural.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace ovrik {
namespace {

using Wide = unsigned __int128;

BigNatural fromDecimal(const std::string& text)
{
    BigNatural n;
    for (char c : text)
        n.multiplyAdd(10, static_cast<uint32_t>(c - '0'));
    return n;
}

std::string toDecimal(BigNatural n)
{
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + n.divideBySmall(10)));
    } while (!n.isZero());
    return text;
}

BigNatural fromWide(Wide v)
{
    BigNatural n(static_cast<uint64_t>(v >> 64));
    BigNatural::shiftLeft(n, 64, n);
    BigNatural low(static_cast<uint64_t>(v));
    BigNatural::sumOrDifference(n, low, true, n);
    return n;
}

Wide toWide(const BigNatural& n)
{
    EXPECT_LE(n.wordCount(), 4);
    Wide v = 0;
    for (int32_t i = n.wordCount() - 1; i >= 0; --i)
        v = (v << 32) | n.word(i);
    return v;
}

BigNatural powerOfTwo(int32_t n)
{
    BigNatural one(1);
    BigNatural result;
    BigNatural::shiftLeft(one, n, result);
    return result;
}

BigNatural sum(const BigNatural& a, const BigNatural& b)
{
    BigNatural result;
    BigNatural::sumOrDifference(a, b, true, result);
    return result;
}

TEST(BigNaturalTest, AssignDoubleKeepsTheExactIntegerPart)
{
    struct Case {
        double value;
        const char* integer;
        int32_t words;
    };
    const Case cases[] = {
        {0.0, "0", 1},
        {0.5, "0", 1},
        {0.9999999999999999, "0", 1},
        {1.0, "1", 1},
        {123.75, "123", 1},
        {4294967295.0, "4294967295", 1},
        {4294967296.0, "4294967296", 2},
        {9007199254740992.0, "9007199254740992", 2}, // 2^53
        {1.8446744073709552e19, "18446744073709551616", 3}, // 2^64
        {1e300,
         "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704"
         "4438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689532349707999"
         "45081119038967640880074652742780142494579258788820056842838115669472196386865459400540160",
         32},
    };
    for (const Case& c : cases) {
        BigNatural n;
        n.assignDouble(c.value);
        EXPECT_EQ(toDecimal(n), c.integer) << c.value;
        EXPECT_EQ(n.wordCount(), c.words) << c.value;
    }
}

TEST(BigNaturalTest, ToDoubleRoundsToNearestWithTiesToEven)
{
    struct Case {
        const char* name;
        BigNatural value;
        double expected;
    };
    const BigNatural two53 = powerOfTwo(53);
    const BigNatural two100 = powerOfTwo(100);
    const BigNatural halfUlpAt100 = powerOfTwo(47); // ulp of 2^100 is 2^48
    const Case cases[] = {
        {"2^53 + 1 ties down to even", sum(two53, BigNatural(1)), 0x1p53},
        {"2^53 + 3 ties up to even", sum(two53, BigNatural(3)), 0x1p53 + 4},
        {"2^100 + half ulp ties down", sum(two100, halfUlpAt100), 0x1p100},
        {"2^100 + half ulp + 1 goes up", sum(sum(two100, halfUlpAt100), BigNatural(1)), 0x1p100 + 0x1p48},
        {"2^100 + 3 half ulps ties up", sum(sum(two100, halfUlpAt100), powerOfTwo(48)), 0x1p100 + 0x1p49},
        {"a set bit in a low word breaks the tie", sum(sum(two100, halfUlpAt100), powerOfTwo(3)),
         0x1p100 + 0x1p48},
        {"2^1024 - half ulp rounds to infinity", [] {
             BigNatural n = powerOfTwo(1024);
             BigNatural::sumOrDifference(n, powerOfTwo(970), false, n);
             return n;
         }(), INFINITY},
        {"just below rounds to the largest double", [] {
             BigNatural n = powerOfTwo(1024);
             BigNatural::sumOrDifference(n, powerOfTwo(970), false, n);
             BigNatural::sumOrDifference(n, BigNatural(1), false, n);
             return n;
         }(), 1.7976931348623157e308},
        {"one word", BigNatural(12345), 12345.0},
        {"zero", BigNatural(0), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toDouble(), c.expected) << c.name;
}

TEST(BigNaturalTest, ToDoubleReadsBackEveryIntegralDouble)
{
    std::mt19937_64 random(1234);
    for (int i = 0; i < 20000; ++i) {
        // Integral doubles from 1 up to the largest, across all exponents.
        const double value = std::ldexp(double(random() >> 11), static_cast<int>(random() % 972));
        BigNatural n;
        n.assignDouble(value);
        ASSERT_EQ(n.toDouble(), value) << value;
    }
}

TEST(BigNaturalTest, QuotientDigit)
{
    struct Case {
        const char* dividend;
        const char* divisor;
        uint32_t quotient;
        const char* remainder;
    };
    const Case cases[] = {
        {"95", "10", 9, "5"},
        {"100", "10", 10, "0"},
        {"7", "10", 0, "7"},
        {"10", "10", 1, "0"},
        // A two-word dividend over a one-word divisor.
        {"4294967296", "536870912", 8, "0"},
        {"42949672959", "4294967296", 9, "4294967295"},
        // The divisor's top word is small, so its leading word alone misleads.
        {"21474836480", "4294967297", 4, "4294967292"},
        {"99999999999999999999999999999999999999", "10000000000000000000000000000000000000", 9,
         "9999999999999999999999999999999999999"},
        {"100000000000000000000000000000000000000", "10000000000000000000000000000000000000", 10, "0"},
        {"340282366920938463463374607431768211455", "34028236692093846346337460743176821146", 9,
         "34028236692093846346337460743176821141"},
    };
    for (const Case& c : cases) {
        BigNatural quotient;
        BigNatural remainder;
        BigNatural::quotientDigit(fromDecimal(c.dividend), fromDecimal(c.divisor), quotient, remainder);
        EXPECT_EQ(toDecimal(quotient), std::to_string(c.quotient)) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(toDecimal(remainder), c.remainder) << c.dividend << " / " << c.divisor;

        // In place, as the digit generator uses it.
        BigNatural rest = fromDecimal(c.dividend);
        EXPECT_EQ(BigNatural::quotientDigit(rest, fromDecimal(c.divisor), rest), c.quotient) << c.dividend;
        EXPECT_EQ(toDecimal(rest), c.remainder) << c.dividend;
    }
}

TEST(BigNaturalTest, SumOrDifferenceTrimsAndCarries)
{
    BigNatural equal = fromDecimal("123456789012345678901234567890");
    BigNatural zero;
    BigNatural::sumOrDifference(equal, equal, false, zero);
    EXPECT_TRUE(zero.isZero());
    EXPECT_EQ(zero.wordCount(), 1);

    struct Case {
        const char* a;
        const char* b;
        bool add;
        const char* result;
        int32_t words;
    };
    const Case cases[] = {
        {"18446744073709551615", "1", true, "18446744073709551616", 3},
        {"18446744073709551616", "1", false, "18446744073709551615", 2},
        {"1", "18446744073709551616", false, "18446744073709551615", 2}, // the absolute difference
        {"0", "4294967296", true, "4294967296", 2},
        {"4294967296", "0", false, "4294967296", 2},
        {"0", "0", false, "0", 1},
    };
    for (const Case& c : cases) {
        BigNatural result;
        BigNatural::sumOrDifference(fromDecimal(c.a), fromDecimal(c.b), c.add, result);
        EXPECT_EQ(toDecimal(result), c.result) << c.a << (c.add ? " + " : " - ") << c.b;
        EXPECT_EQ(result.wordCount(), c.words) << c.a << (c.add ? " + " : " - ") << c.b;
    }
}

TEST(BigNaturalTest, ShiftsMoveWordsAndBits)
{
    const std::string value = "123456789012345678901234567890";
    struct Case {
        int32_t bits;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {0, "123456789012345678901234567890", "123456789012345678901234567890"},
        {1, "246913578024691357802469135780", "61728394506172839450617283945"},
        {31, "265121435638598415563859841556120862720", "57489047298368848348"},
        {32, "530242871277196831127719683112241725440", "28744523649184424174"},
        {33, "1060485742554393662255439366224483450880", "14372261824592212087"},
        {96, "9781254543359367270846859965932935846050912342788580311040", "1"},
        {97, "19562509086718734541693719931865871692101824685577160622080", "0"},
        {200, "198387411085993564909235231170886563140296984308839629454717529759701478493151537282416640", "0"},
    };
    for (const Case& c : cases) {
        BigNatural left;
        BigNatural right;
        BigNatural::shiftLeft(fromDecimal(value), c.bits, left);
        BigNatural::shiftRight(fromDecimal(value), c.bits, right);
        EXPECT_EQ(toDecimal(left), c.left) << "<< " << c.bits;
        EXPECT_EQ(toDecimal(right), c.right) << ">> " << c.bits;
    }
    BigNatural zero;
    BigNatural::shiftLeft(zero, 100, zero);
    EXPECT_TRUE(zero.isZero());
}

// Every operation agrees with 128-bit arithmetic, in place and into a fresh result
// that held a longer value before (its upper words must be cleared).
TEST(BigNaturalTest, AgreesWithWideArithmetic)
{
    std::mt19937_64 random(99);
    auto draw = [&random] {
        const int32_t bits = static_cast<int32_t>(random() % 127) + 1;
        const Wide v = (Wide(random()) << 64) | random();
        return v >> (128 - bits);
    };
    const BigNatural longer = fromDecimal("987654321098765432109876543210987654321098765432109876543210");
    for (int i = 0; i < 20000; ++i) {
        const Wide a = draw();
        const Wide b = draw();
        const BigNatural bigA = fromWide(a);
        const BigNatural bigB = fromWide(b);

        EXPECT_EQ(BigNatural::compare(bigA, bigB), a < b ? -1 : (a == b ? 0 : 1));
        const Wide low = static_cast<uint64_t>(a);
        const Wide high = static_cast<uint64_t>(b);
        BigNatural product = longer;
        BigNatural::multiply(fromWide(low), fromWide(high), product);
        EXPECT_EQ(toWide(product), low * high);

        BigNatural difference = longer;
        BigNatural::sumOrDifference(bigA, bigB, false, difference);
        EXPECT_EQ(toWide(difference), a > b ? a - b : b - a);
        if (a < (Wide(1) << 126) && b < (Wide(1) << 126)) {
            BigNatural total = bigA;
            BigNatural::sumOrDifference(total, bigB, true, total);
            EXPECT_EQ(toWide(total), a + b);
            EXPECT_EQ(BigNatural::compareSum(bigA, bigB, fromWide(a + b)), 0);
            EXPECT_EQ(BigNatural::compareSum(bigA, bigB, fromWide(a + b + 1)), -1);
            if (a + b > 0) {
                EXPECT_EQ(BigNatural::compareSum(bigA, bigB, fromWide(a + b - 1)), 1);
            }
        }
        const int32_t shift = static_cast<int32_t>(random() % 128);
        BigNatural shifted = longer;
        BigNatural::shiftRight(bigA, shift, shifted);
        EXPECT_EQ(toWide(shifted), a >> shift);
        if (std::bit_width(static_cast<uint64_t>(a >> 64)) + shift <= 64) {
            shifted = bigA;
            BigNatural::shiftLeft(shifted, shift, shifted);
            EXPECT_EQ(toWide(shifted), a << shift);
        }
        if (b != 0 && a / b <= 10) {
            BigNatural remainder = longer;
            EXPECT_EQ(BigNatural::quotientDigit(bigA, bigB, remainder), a / b);
            EXPECT_EQ(toWide(remainder), a % b);
        }
        if (::testing::Test::HasFailure())
            FAIL() << "a = " << toDecimal(bigA) << ", b = " << toDecimal(bigB) << ", shift " << shift;
    }
}

TEST(BigNaturalTest, QuotientDigitOverRandomWideOperands)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const int32_t bits = static_cast<int32_t>(random() % 120) + 4;
        const Wide divisor = ((Wide(random()) << 64 | random()) >> (128 - bits)) | 1;
        const Wide quotient = random() % 11;
        const Wide remainder = ((Wide(random()) << 64) | random()) % divisor;
        const Wide dividend = quotient * divisor + remainder;
        BigNatural rest = fromWide(dividend);
        ASSERT_EQ(BigNatural::quotientDigit(rest, fromWide(divisor), rest), quotient);
        ASSERT_EQ(toWide(rest), remainder);
    }
}

TEST(BigNaturalTest, SmallFactorsAndDivisors)
{
    BigNatural n(1);
    n.multiplyByPowerOfFive(27);
    EXPECT_EQ(toDecimal(n), "7450580596923828125");
    n.multiplyAdd(0, 0);
    EXPECT_TRUE(n.isZero());
    EXPECT_EQ(n.wordCount(), 1);

    BigNatural m = fromDecimal("1000000000000000000000000000007");
    EXPECT_EQ(m.divideBySmall(10), 7u);
    EXPECT_EQ(toDecimal(m), "100000000000000000000000000000");
    EXPECT_EQ(m.bitLength(), 97);
}

} // namespace
} // namespace ovrik
