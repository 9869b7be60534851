// The global text functions (id 100): escape, unescape, parseInt, parseFloat, the log
// output and the XML escape, called through the native table by (id, index) as code of
// the SWF version of each row.
#include "avm1/builtins/GlobalTextFunctions.h"

#include "FamilyCallFixture_p.h"

#include "player/movie/IntakeStandIns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kText = 100;
constexpr uint32_t kRecordedId = 107;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int g_toStringCalls = 0;

// A toString that counts its calls and answers "<&>".
void recordingToString(NativeCallInfo* call)
{
    ++g_toStringCalls;
    call->m_result.setCString(*call->m_player, "<&>", call->m_player->version().currentSwfVersion());
}

class GlobalTextFunctionsTest : public test::FamilyCallFixture {
protected:
    GlobalTextFunctionsTest()
    {
        installGlobalTextFunctions();
        g_toStringCalls = 0;
    }
    ~GlobalTextFunctionsTest() override { player().intakeHost()->useCodePage = false; }

    // The text of (100, index) on `input` made and read as code of SWF `version`.
    std::string textOf(uint32_t index, const char* input, int version)
    {
        std::string got;
        asCode(version, [&] { got = text(callHere(kText, index, {text(input, version)})); });
        return got;
    }
};

TEST_F(GlobalTextFunctionsTest, EscapeAndUnescape)
{
    struct Case {
        const char* what;
        uint32_t index;
        const char* input;
        int version;
        bool codePage;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"escape: all but letters and digits, the '-' too", 0, "a b-c/\xC3\xA9", 8, false, "a%20b%2Dc%2F%C3%A9"},
        {"escape in the code page", 0, "\xC3\xA9!", 8, true, "%E9%21"},
        {"escape of SWF 5 ignores the code-page flag", 0, "a b", 5, true, "a%20b"},
        {"unescape: plus, escapes, invalid escapes dropped", 1, "a+b%41%4z%zq", 8, false, "a bAq"},
        {"unescape: %00 ends the string below SWF 9", 1, "x%00y", 8, false, "x"},
        {"unescape: %00 stays three characters from SWF 9", 1, "x%00y", 9, false, "x%00y"},
        {"unescape: an escape cut by the end", 1, "ab%4", 9, false, "ab"},
        {"unescape: a lone % at the end", 1, "ab%", 9, false, "ab"},
        {"unescape: a UTF-8 sequence is copied whole", 1, "\xC3\xA9%41", 8, false, "\xC3\xA9" "A"},
        {"unescape: escaped UTF-8 bytes", 1, "%C3%A9", 9, false, "\xC3\xA9"},
        {"unescape in the code page reads Windows-1252", 1, "%E9%80", 8, true, "\xC3\xA9\xE2\x82\xAC"},
        {"unescape of SWF 5", 1, "a%20b", 5, false, "a b"},
    };
    for (const Case& c : cases) {
        player().intakeHost()->useCodePage = c.codePage;
        EXPECT_EQ(textOf(c.index, c.input, c.version), c.expected) << c.what;
    }
}

TEST_F(GlobalTextFunctionsTest, UnescapeDropsASequenceCutByTheEnd)
{
    // Bytes of the legacy code page stay bytes in the working text of SWF 9 code: a lead
    // byte there announces more bytes than follow.
    struct Case {
        const char* what;
        const char* input;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a sequence cut by the end is dropped", "ab\xE2\x82", "ab"},
        {"a lead byte at the end is dropped", "ab\xC3", "ab"},
    };
    for (const Case& c : cases) {
        std::string got;
        asCode(9, [&] {
            ScriptAtom value;
            value.setCString(player(), c.input, 5);
            const OwnedCString working(player().scriptConversions().toString(value));
            ASSERT_STREQ(working.get(), c.input) << c.what << ": the working text keeps the bytes";
            const ScriptAtom result = callHere(kText, 1, {value});
            const OwnedCString chars(result.toCString());
            got = chars ? chars.get() : "";
        });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(GlobalTextFunctionsTest, ParseIntChoosesItsRadixFromThePrefix)
{
    struct Case {
        const char* input;
        std::vector<ScriptAtom> radix;
        double expected;
    };
    const std::vector<Case> cases = {
        {"0x1F", {}, 31},
        {"017", {}, 15},
        {"018", {}, 18},
        {" 0x1F", {}, 0},
        {"0x1F", {number(10)}, 1},
        {"10", {number(0)}, kNaN},
        {"-017", {}, -15},
        {"-0x1F", {}, kNaN},
        {"ff", {text("16")}, 255},
        {"z", {}, kNaN},
        {"12", {number(37)}, kNaN},
    };
    for (const Case& c : cases) {
        std::vector<ScriptAtom> args = {text(c.input)};
        args.insert(args.end(), c.radix.begin(), c.radix.end());
        const double got = numberOf(call(kText, 2, args));
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.input << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.input;
    }
}

TEST_F(GlobalTextFunctionsTest, ParseFloatReadsTheLeadingDecimalNumber)
{
    struct Case {
        const char* input;
        double expected;
    };
    const std::vector<Case> cases = {
        {" -12.5e1xyz", -125}, {".5", 0.5}, {"e5", kNaN}, {"Infinity", kNaN},
        {"\t\r\n3", 3},        {"1e", 1},   {"", kNaN},   {"0x10", 0},
    };
    for (const Case& c : cases) {
        const double got = numberOf(call(kText, 3, {text(c.input)}));
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << '"' << c.input << "\" gave " << got;
        else
            EXPECT_EQ(got, c.expected) << '"' << c.input << '"';
    }
}

TEST_F(GlobalTextFunctionsTest, XmlEscapeAndTheOtherIndexes)
{
    EXPECT_EQ(textOf(5, "a<b & 'c'", 10), "a&lt;b &amp; &apos;c&apos;");
    EXPECT_EQ(textOf(5, "\"x\">", 10), "&quot;x&quot;&gt;");
    EXPECT_EQ(textOf(5, "plain", 10), "plain");
    EXPECT_TRUE(call(kText, 0, {}).isUndefined()) << "escape without an argument";
    EXPECT_TRUE(call(kText, 6, {text("a")}).isUndefined()) << "an index past the family";
}

TEST_F(GlobalTextFunctionsTest, EveryIndexRunsTheArgumentsToString)
{
    replaceDispatcher(kRecordedId, &recordingToString);
    ScriptAtom toString;
    player().newNativeFunction(kRecordedId, 0, false, toString);
    ScriptObject* const object = player().newScriptObject();
    const ScriptAtom held = word(object);
    object->setMember(name("toString"), toString);
    toString.release();

    EXPECT_TRUE(call(kText, 4, {held}).isUndefined()) << "the log output answers nothing";
    EXPECT_EQ(g_toStringCalls, 1);
    EXPECT_TRUE(call(kText, 9, {held}).isUndefined());
    EXPECT_EQ(g_toStringCalls, 2) << "an unknown index still makes the text";
    EXPECT_EQ(text(call(kText, 0, {held})), "%3C%26%3E");
    EXPECT_EQ(g_toStringCalls, 3);
}

} // namespace
} // namespace vello
