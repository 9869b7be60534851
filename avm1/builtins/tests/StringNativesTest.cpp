// The String natives (id 251) through the native table: split in the modern and the
// SWF 5 modes with their limits, the searches, the three substring forms, the character
// codes under SWF 5 and 6, the codes made into strings and the String object.
#include "avm1/builtins/StringNatives.h"

#include "avm1/builtins/tests/BuiltinCallFixture.h"
#include "player/core/StringRep16.h"

#include <cmath>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kStringId = 251;

class StringNativesTest : public test::BuiltinCallFixture {
protected:
    StringNativesTest() { installStringNatives(); }
};

TEST_F(StringNativesTest, SplitInBothModes)
{
    const struct {
        const char* what;
        const char* text;
        std::vector<ScriptAtom> args;
        bool oldMode;
        std::string pieces;
    } cases[] = {
        {"by the comma", "a,b,,c", {text(",")}, false, "[a,b,,c]"},
        {"a trailing comma", "a,", {text(",")}, false, "[a,]"},
        {"no separator", "a,b", {}, false, "[a,b]"},
        {"the empty separator", "abc", {text("")}, false, "[a,b,c]"},
        {"the empty separator, old", "abc", {text("")}, true, "[abc]"},
                {"limit 2", "a,b,c", {text(","), number(2)}, false, "[a,b]"},
        {"limit 0", "a,b,c", {text(","), number(0)}, false, "[]"},
        {"limit -1", "a,b,c", {text(","), number(-1)}, false, "[]"},
        {"a longer separator", "a--b--c", {text("--")}, false, "[a,b,c]"},
        {"a longer separator, old", "a--b", {text("--")}, true, "[a--b]"},
        {"no separator, old: the comma", "a,b", {}, true, "[a,b]"},
        {"limit 2, old", "a,b,c", {text(","), number(2)}, true, "[a,b]"},
    };
    for (const auto& c : cases) {
        ScriptThread* const timeline = c.oldMode ? movieTimeline(5) : nullptr;
        const int version = c.oldMode ? 5 : 10;
        const ScriptAtom result = run(kStringId, 12, text(c.text, version), c.args, version, false, timeline);
        ASSERT_EQ(result.kind(), ScriptAtom::kObject) << c.what;
        EXPECT_EQ(listOf(result), c.pieces) << c.what;
    }
    const ScriptAtom emptyByComma = run(kStringId, 12, text(""), {text(",")});
    EXPECT_EQ(emptyByComma.object()->getLength(), 1u) << "the empty string by the comma: one empty piece";
    const ScriptAtom emptyByNothing = run(kStringId, 12, text(""), {text("")});
    EXPECT_EQ(emptyByNothing.object()->getLength(), 0u);
    EXPECT_EQ(run(kStringId, 12, text("a--b"), {text("--")}, 5).object()->getLength(), 2u)
        << "SWF 5 code with no timeline splits by the modern rules";
}

TEST_F(StringNativesTest, SearchesAndParts)
{
    const struct {
        const char* what;
        uint32_t index;
        std::vector<ScriptAtom> args;
        std::string result;
    } cases[] = {
        {"indexOf ll", 8, {text("ll")}, "2"},
        {"indexOf l from 3", 8, {text("l"), number(3)}, "3"},
        {"indexOf z", 8, {text("z")}, "-1"},
        {"indexOf the empty text past the end", 8, {text(""), number(9)}, "-1"},
        {"indexOf without argument", 8, {}, "undefined"},
        {"lastIndexOf l", 9, {text("l")}, "3"},
        {"lastIndexOf l from 2", 9, {text("l"), number(2)}, "2"},
        {"lastIndexOf the empty text", 9, {text("")}, "5"},
        {"slice from -3", 10, {number(-3)}, "llo"},
        {"slice from 3 to 1", 10, {number(3), number(1)}, ""},
        {"substring from 4 to 1", 11, {number(4), number(1)}, "ell"},
        {"substring from 5 to 2", 11, {number(5), number(2)}, ""},
        {"substring from -2", 11, {number(-2)}, "hello"},
        {"substr from -2, 1", 13, {number(-2), number(1)}, "l"},
        {"substr from 1", 13, {number(1)}, "ello"},
        {"substr without argument", 13, {}, "undefined"},
        {"charAt 1", 5, {number(1)}, "e"},
        {"charAt 5", 5, {number(5)}, ""},
        {"toUpperCase", 3, {}, "HELLO"},
        {"concat", 7, {text(" "), number(1)}, "hello 1"},
        {"an index past the end", 15, {}, "undefined"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(run(kStringId, c.index, text("hello"), c.args)), c.result) << c.what;
}

TEST_F(StringNativesTest, CharacterCodesUnderSwf5And6)
{
    const struct {
        const char* what;
        const char* text;
        double at;
        int version;
        double code;  // NaN for NaN
    } cases[] = {
        {"at 10 of a UTF-16 string", "hello", 10, 6, NAN},
        {"at 10 of a code-page string", "hello", 10, 5, 0},
        {"at 0 of the empty string, SWF 6", "", 0, 6, NAN},
        {"at 0 of the empty string, SWF 5", "", 0, 5, 0},
        {"at -1 of the empty string, SWF 5", "", -1, 5, NAN},
        {"at 1", "hi", 1, 6, 105},
    };
    for (const auto& c : cases) {
        const double code = numberOf(run(kStringId, 6, text(c.text, c.version), {number(c.at)}, c.version));
        if (std::isnan(c.code))
            EXPECT_TRUE(std::isnan(code)) << c.what;
        else
            EXPECT_EQ(code, c.code) << c.what;
    }
    EXPECT_EQ(text(run(kStringId, 14, ScriptAtom(), {number(72), number(105)})), "Hi");
    EXPECT_EQ(text(run(kStringId, 14, ScriptAtom(), {number(72 + 65536), number(105)}, 5)), "Hi") << "the low 16 bits";
    const ScriptAtom twoBytes = run(kStringId, 14, ScriptAtom(), {number(0x4142)}, 5);
    EXPECT_EQ(twoBytes.stringRep()->length(), 2) << "below SWF 6 a code above 255 is two bytes";
    EXPECT_EQ(run(kStringId, 14, ScriptAtom(), {number(0x4142)}).stringRep()->length(), 1);
}

TEST_F(StringNativesTest, TheConstructorMakesAStringObject)
{
    ScriptObject* const made = player().newScriptObject();
    run(kStringId, 0, word(made), {text("abc")}, 10, true);
    EXPECT_EQ(made->type(), ScriptObject::kTypeString);
    ScriptProperty* const length = made->findMember(name("length"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->m_value.intValue(), 3);
    EXPECT_EQ(length->getFlags() & 3, 3);
    EXPECT_EQ(text(word(made)), "abc") << "the object converts to its string";
    EXPECT_EQ(text(run(kStringId, 2, word(made), {})), "abc");
    EXPECT_TRUE(run(kStringId, 2, word(player().newScriptObject()), {}).isUndefined()) << "valueOf of another object";
    EXPECT_EQ(text(run(kStringId, 0, ScriptAtom(), {number(12)})), "12") << "as a function";
    EXPECT_EQ(text(run(kStringId, 0, ScriptAtom(), {})), "");
}

} // namespace
} // namespace vello
