#include "player/objects/VelloKey.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

VelloKey character(int32_t value, bool keyPad = false)
{
    return VelloKey(value, false, false, false, false, false, keyPad, false, true, 0);
}

VelloKey special(int32_t identifier)
{
    return VelloKey(identifier, true, false, false, false, false, false, false, true, 0);
}

TEST(VelloKeyTest, ANewRecordHasNoCodeYetAndNoMovie)
{
    VelloKey key(65, false, true, true, true, true, false, true, false, 2);
    EXPECT_EQ(key.scanValue, -1);
    EXPECT_FALSE(key.m_movie);
    EXPECT_TRUE(key.isShifted && key.isCtrled && key.isAlt && key.isCmd && key.isToggled);
    EXPECT_FALSE(key.isDown);
    EXPECT_EQ(key.keyLocation, 2);
}

TEST(VelloKeyTest, CharactersGiveTheirUsLayoutKey)
{
    struct Case {
        int32_t value;
        bool keyPad;
        int32_t code;
    };
    const Case cases[] = {
        {'a', false, 65}, {'A', false, 65}, {'z', false, 90}, {'~', false, 192}, {'`', false, 192},
        {'0', false, 48}, {'9', false, 57}, {'!', false, 49}, {'@', false, 50}, {')', false, 48},
        {'^', false, 54}, {';', false, 186}, {':', false, 186}, {'+', false, 187}, {'<', false, 188},
        {'_', false, 189}, {'>', false, 190}, {'?', false, 191}, {'{', false, 219}, {'|', false, 220},
        {'}', false, 221}, {'"', false, 222}, {'\'', false, 222},
        // Control characters, the space and anything past '~' are their own code.
        {8, false, 8}, {13, false, 13}, {27, false, 27}, {' ', false, 32}, {0xE9, false, 0xE9},
        // The keypad: digits and its operators, anything else none.
        {'5', true, 101}, {'0', true, 96}, {'*', true, 106}, {'/', true, 111}, {'=', true, 0}, {'a', true, 0},
    };
    for (const Case& c : cases) {
        VelloKey key = character(c.value, c.keyPad);
        EXPECT_EQ(key.getScanValue(), c.code) << "key " << c.value << (c.keyPad ? " on the keypad" : "");
        EXPECT_EQ(key.scanValue, c.code) << "kept";
    }
}

TEST(VelloKeyTest, SpecialKeysGiveTheirFixedOrBlockCodes)
{
    const std::pair<int32_t, int32_t> fixed[] = {
        {1, 37},  {2, 39},  {3, 36},  {4, 35},   {5, 45},   {6, 46},   {7, 12},   {8, 8},    {13, 13}, {14, 38},
        {15, 40}, {16, 33}, {17, 34}, {18, 9},   {19, 27},  {22, 19},  {23, 20},  {24, 144}, {25, 145}, {32, 32},
        {56, 91}, {57, 92}, {58, 93}, {101, 16}, {102, 17}, {103, 15}, {104, 18},
        // Function keys, then the block past the virtual-key set.
        {41, 112}, {55, 126}, {59, 0x1000000}, {66, 0x1000007}, {68, 0x1000009}, {90, 0x100001F},
    };
    for (const auto& [identifier, code] : fixed) {
        VelloKey key = special(identifier);
        EXPECT_EQ(key.getScanValue(), code) << "special " << identifier;
    }
    for (int32_t identifier : {0, 9, 10, 12, 20, 26, 40, 67, 91, 100, 105}) {
        VelloKey key = special(identifier);
        EXPECT_EQ(key.getScanValue(), -1) << "special " << identifier;
        EXPECT_EQ(key.getScanValue(), -1) << "special " << identifier << ", asked again";
        EXPECT_EQ(key.scanValue, -1) << "nothing kept for " << identifier;
    }
}

TEST(VelloKeyTest, AKeptCodeIsAnsweredWhateverTheKey)
{
    VelloKey key = character('a');
    key.scanValue = 7;
    EXPECT_EQ(key.getScanValue(), 7);
    VelloKey copy = special(10);
    copy.scanValue = 0;
    EXPECT_EQ(copy.getScanValue(), 0);
}

} // namespace
} // namespace vello
