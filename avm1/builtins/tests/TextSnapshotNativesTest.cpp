// The TextSnapshot natives (id 1067) through the native table over a generated movie of static
// text: the constructor's one clip argument, the exact argument counts, the script ranges'
// exclusive ends, the selection colour and the queries' results.
#include "avm1/builtins/TextSnapshotNatives.h"

#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/display/TextSnapshot.h"
#include "player/display/tests/StaticTextMovie.h"
#include "player/movie/tests/TimelineFixture.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

using test::glyphRecord;
using test::squareFont;

constexpr uint32_t kTextSnapshot = 1067;
constexpr uint16_t kFont = 1;

enum : uint32_t {
    kConstructor = 0,
    kGetCount = 1,
    kSetSelected = 2,
    kGetSelected = 3,
    kGetText = 4,
    kGetSelectedText = 5,
    kHitTestTextNearPos = 6,
    kFindText = 7,
    kSetSelectColor = 8,
    kGetTextRunInfo = 9,
};

// Glyph indices of "ABCDabcx".
constexpr uint32_t A = 0, B = 1, C = 2, D = 3, a = 4, b = 5, c = 6;

class TextSnapshotNativesTest : public test::TimelineFixture {
protected:
    TextSnapshotNativesTest()
    {
        installTextSnapshotNatives();
        for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
            if (NativeDispatchTable::entry(i).id == kTextSnapshot)
                m_dispatcher = NativeDispatchTable::dispatcher(i);
        }
        // Two texts in the sprite "box": "ABCD" at depth 1, "abc" at depth 2.
        swfgen::Movie source;
        source.version = 8;
        source.timeline.add(swfgen::tags::defineFont2(kFont, squareFont("sans", u"ABCDabcx", 1024), false));
        test::addTextSprite(source,
                            {{glyphRecord(kFont, 400, 0, 400, {A, B, C, D}, 200)},
                             {glyphRecord(kFont, 400, 0, 1400, {a, b, c}, 200)}});
        movie = load(source.build());
        EXPECT_EQ(movie->buildFrame(0), 0);
        box = rootOf(movie)->firstChild.value();
        shot = make({clip(box)});
    }

    ScriptAtom call(ScriptObject* self, uint32_t index, std::vector<ScriptAtom> args, bool construct = false)
    {
        NativeCallInfo info;
        info.m_player = &player();
        info.m_thread = movie;
        info.m_argc = int32_t(args.size());
        info.m_argv = args.data();
        info.m_construct = construct ? 1 : 0;
        info.m_this = object(self);
        info.m_index = index;
        EXPECT_NE(m_dispatcher, nullptr);
        if (m_dispatcher)
            m_dispatcher(&info);
        return info.m_result;
    }
    ScriptObject* make(std::vector<ScriptAtom> args)
    {
        ScriptObject* const self = player().newScriptObject();
        call(self, kConstructor, std::move(args), true);
        return self;
    }
    ScriptAtom on(uint32_t index, std::vector<ScriptAtom> args = {}) { return call(shot, index, std::move(args)); }

    static ScriptAtom object(ScriptObject* o) { return ScriptAtom::fromWord(uintptr_t(o) | ScriptAtom::kObject); }
    static ScriptAtom clip(SObject* node)
    {
        ScriptAtom atom;
        atom.setMovieClip(node);
        return atom;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(player(), value);
        return atom;
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, 10);
        return atom;
    }
    static ScriptAtom flag(bool value) { return ScriptAtom::fromWord(value ? ScriptAtom::kTrue : ScriptAtom::kFalse); }
    std::string textOf(const ScriptAtom& value)
    {
        char* const chars = player().scriptConversions().toString(value);
        std::string out = chars ? chars : "";
        freeCString(chars);
        return out;
    }
    double numberOf(const ScriptAtom& value) { return player().scriptConversions().toNumber(value); }
    SObject* textAt(int32_t depth) { return test::childAtDepth(box, depth); }

    ScriptPlayer* movie = nullptr;
    SObject* box = nullptr;
    ScriptObject* shot = nullptr;

private:
    NativeDispatcher m_dispatcher = nullptr;
};

TEST_F(TextSnapshotNativesTest, TheConstructorTakesExactlyOneClip)
{
    ASSERT_EQ(shot->type(), kTextSnapshotObjectType);
    EXPECT_EQ(numberOf(on(kGetCount)), 7);
    struct Case {
        const char* what;
        std::vector<ScriptAtom> args;
    };
    const Case refused[] = {
            {"a string", {text("box")}},
            {"no argument", {}},
            {"two clips", {clip(box), clip(box)}},
    };
    for (const Case& test : refused) {
        ScriptObject* const plain = make(test.args);
        EXPECT_NE(plain->type(), kTextSnapshotObjectType) << test.what;
        EXPECT_TRUE(call(plain, kGetCount, {}).isUndefined()) << test.what;
    }
    // Without new.
    ScriptObject* const called = player().newScriptObject();
    call(called, kConstructor, {clip(box)});
    EXPECT_NE(called->type(), kTextSnapshotObjectType);
}

TEST_F(TextSnapshotNativesTest, RangesEndBeforeTheirEndIndex)
{
    EXPECT_EQ(textOf(on(kGetText, {number(0), number(4)})), "ABCD");
    EXPECT_EQ(textOf(on(kGetText, {number(2), number(6)})), "CDab");
    EXPECT_EQ(textOf(on(kGetText, {number(2), number(6), flag(true)})), "CD\nab");
    EXPECT_TRUE(on(kGetText, {number(0), number(4), flag(false), number(1)}).isUndefined()) << "four arguments";

    on(kSetSelected, {number(0), number(1), flag(true)});
    EXPECT_EQ(on(kGetSelected, {number(0), number(1)}).word(), flag(true).word());
    EXPECT_EQ(on(kGetSelected, {number(1), number(2)}).word(), flag(false).word()) << "the end is exclusive";
    EXPECT_TRUE(on(kSetSelected, {number(4), number(6)}).isUndefined());
    // (5, 5) asks about character 5 alone: the record raises the end 4 to the start.
    EXPECT_EQ(on(kGetSelected, {number(5), number(5)}).word(), flag(false).word());
    on(kSetSelected, {number(5), number(6), flag(true)});
    EXPECT_EQ(on(kGetSelected, {number(5), number(5)}).word(), flag(true).word());
    EXPECT_EQ(textOf(on(kGetSelectedText)), "Ab");
    EXPECT_EQ(textOf(on(kGetSelectedText, {flag(true)})), "A\nb");
    EXPECT_TRUE(on(kGetSelected, {number(0)}).isUndefined()) << "one argument";
    // A second call without the select flag does nothing.
    on(kSetSelected, {number(0), number(7)});
    EXPECT_EQ(textOf(on(kGetSelectedText)), "Ab");
}

TEST_F(TextSnapshotNativesTest, SearchHitTestColourAndRuns)
{
    EXPECT_EQ(numberOf(on(kFindText, {number(0), text("ab"), flag(false)})), 0) << "case ignored";
    EXPECT_EQ(numberOf(on(kFindText, {number(0), text("ab"), flag(true)})), 4);
    EXPECT_EQ(numberOf(on(kFindText, {number(0), text("AB"), flag(true)})), 0);
    EXPECT_EQ(numberOf(on(kFindText, {number(1), text("AB"), flag(true)})), -1);
    EXPECT_TRUE(on(kFindText, {number(0), text("ab")}).isUndefined()) << "two arguments";

    // The first glyph of "ABCD" covers (0, 200) to (200, 400) twips of the box.
    EXPECT_EQ(numberOf(on(kHitTestTextNearPos, {number(5), number(15)})), 0);
    EXPECT_EQ(numberOf(on(kHitTestTextNearPos, {number(25), number(15), number(0)})), 2);

    on(kSetSelectColor, {number(0x336699)});
    for (int32_t depth : {1, 2}) {
        const TextSelection* const selection = textAt(depth)->attr().textSelection;
        ASSERT_NE(selection, nullptr) << depth;
        EXPECT_EQ(selection->colour, 0xFF336699u) << depth;
    }
    EXPECT_TRUE(on(kSetSelectColor, {number(1), number(2)}).isUndefined());

    const ScriptAtom runs = on(kGetTextRunInfo, {number(0), number(1)});
    ASSERT_EQ(runs.kind(), ScriptAtom::kObject);
    EXPECT_EQ(runs.object()->getLength(), 2u) << "the end index is passed as it is";
}

} // namespace
} // namespace vello
