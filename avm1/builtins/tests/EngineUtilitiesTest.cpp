// The shared engine routines: the numeric text scanners, the first button of a subtree,
// the pixel-format bits and the array of numbers.
#include "avm1/builtins/EngineUtilities.h"

#include "player/display/tests/DisplayTestFixture.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vello {
namespace {

TEST(EngineUtilitiesTest, ParseIntegerTextReadsDigitsBelowTheRadix)
{
    struct Case {
        const char* text;
        int radix;
        double expected; // NaN: no number
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"ff", 16, 255},         {"FF", 16, 255},   {"12", 37, nan},     {"12", 1, nan},
        {"  -7z", 10, -7},       {"z", 10, nan},    {"zz", 36, 1295},    {"+101", 2, 5},
        {"\t\n 42abc", 10, 42},  {"", 10, nan},     {"-", 10, nan},      {"129", 2, 1},
        {"0x1f", 16, 0},         {"777", 8, 511},   {" - 1", 10, nan},
    };
    for (const Case& c : cases) {
        const double got = parseIntegerText(c.text, c.radix);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << '"' << c.text << "\" radix " << c.radix << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << '"' << c.text << "\" radix " << c.radix;
    }
}

TEST(EngineUtilitiesTest, OctalAndHexPrefixTests)
{
    struct Case {
        const char* text;
        bool octal;
        bool hex;
    };
    const Case cases[] = {
        {"0", true, false},    {"017", true, false},  {"018", false, false}, {"17", false, false},
        {"-017", true, false}, {"+0", true, false},   {"", false, false},    {"0x1F", false, true},
        {"-0X", false, true},  {"x0", false, false},  {"0 ", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isOctalText(c.text), c.octal) << '"' << c.text << '"';
        EXPECT_EQ(hasHexPrefix(c.text), c.hex) << '"' << c.text << '"';
    }
}

TEST(EngineUtilitiesTest, PixelFormatBitsByFormat)
{
    const int8_t expected[] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32, 32};
    for (int format = 0; format < 11; ++format)
        EXPECT_EQ(pixelFormatBits(format), expected[format]) << format;
    EXPECT_EQ(pixelFormatBits(-1), 0);
    EXPECT_EQ(pixelFormatBits(11), 0);
}

class FirstButtonTest : public test::DisplayTest {};

TEST_F(FirstButtonTest, SearchesDepthFirstInListOrder)
{
    EXPECT_EQ(firstButtonIn(nullptr), nullptr);

    // root: [clip: [shape, deepClip: [deepButton]], laterButton]
    SObject* const root = typed(CharacterType::Sprite);
    SObject* const clip = typed(CharacterType::Sprite);
    SObject* const shape = typed(CharacterType::Shape);
    SObject* const deepClip = typed(CharacterType::Sprite);
    SObject* const deepButton = typed(CharacterType::Button);
    SObject* const laterButton = typed(CharacterType::Button);
    adopt(deepClip, deepButton);
    adopt(clip, deepClip);
    adopt(clip, shape);
    EXPECT_EQ(firstButtonIn(clip), deepButton);

    adopt(root, laterButton);
    adopt(root, clip);
    EXPECT_EQ(firstButtonIn(root), deepButton) << "the earlier subtree is searched first";
    EXPECT_EQ(firstButtonIn(laterButton), laterButton);

    SObject* const plain = typed(CharacterType::Sprite);
    SObject* const inner = typed(CharacterType::Sprite);
    adopt(inner, typed(CharacterType::Shape));
    adopt(plain, inner);
    adopt(plain, newNode());
    EXPECT_EQ(firstButtonIn(plain), nullptr) << "a clip with no buttons below it";
    // The walk stays inside the subtree: a sibling button of the start is not its own.
    adopt(root, plain);
    EXPECT_EQ(firstButtonIn(plain), nullptr);
}

class NumberArrayTest : public test::DisplayTest {};

double numberOf(const ScriptAtom& atom)
{
    return atom.tag() == ScriptAtom::kInteger ? atom.intValue() : atom.numberValue();
}

TEST_F(NumberArrayTest, FloatsBecomeTheArraysNumbersInOrder)
{
    const float values[] = {1.5f, -2.0f, 0.1f, 1e30f, 0.0f};
    ScriptAtom result;
    makeNumberArray(result, player(), values, 5);
    ASSERT_EQ(result.tag(), ScriptAtom::kObject);
    ScriptObject* const array = result.object();
    EXPECT_EQ(array->getLength(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
        ScriptAtom element;
        array->getElementAt(i, element);
        // The float's own value, widened: 0.1f is not 0.1.
        EXPECT_EQ(numberOf(element), double(values[i])) << i;
        element.release();
    }

    makeNumberArray(result, player(), nullptr, 0);
    ASSERT_EQ(result.tag(), ScriptAtom::kObject);
    EXPECT_NE(result.object(), array) << "a new array each time";
    EXPECT_EQ(result.object()->getLength(), 0u);
    result.release();
}

} // namespace
} // namespace vello
