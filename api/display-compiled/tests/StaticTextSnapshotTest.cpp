// StaticText's text and TextSnapshot through the real player-global block, over a loaded
// movie whose "box" sprite holds one static text of two records on two lines, in the
// square-glyph font whose glyphs 0-7 are "ABCDabcx".
#include "testsupport/PlayerApiTest.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/display/StageObject.h"
#include "api/text/StaticTextObject.h"
#include "api/text/TextSnapshotObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/tests/StaticTextMovie.h"
#include "player/movie/ScriptPlayer.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/StringHolders.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr uint16_t kFont = 1;

class StaticTextSnapshotTest : public PlayerApiTest {
protected:
    // The movie of SWF `version`; the box's node.
    vello::SObject* loadBox(uint8_t version)
    {
        swfgen::Movie made;
        made.version = version;
        made.timeline.add(swfgen::tags::defineFont2(kFont, vello::test::squareFont("sans", u"ABCDabcx", 1024), false));
        vello::test::addTextSprite(made, {{vello::test::glyphRecord(kFont, 240, 0, 200, {0, 1}, 120),
                                           vello::test::glyphRecord(std::nullopt, 240, 0, 600, {2, 3}, 120)}});
        vello::ScriptPlayer* const loaded = loadScript3Movie(made.build());
        auto* const root = static_cast<vello::SObject*>(loaded->rootObject);
        return vello::test::childAtDepth(root, 1);
    }
    // The display object of `node`: the one the timeline bound, else one of class `cid`,
    // a static text's as the player makes it, a clip's as script does (a dynamic class:
    // the placed texts' names become its members).
    ScriptObject* objectFor(vello::SObject* node, uint32_t cid)
    {
        if (ScriptObject* const bound = DisplayObject::objectOfNode(node))
            return bound;
        ScriptObject* made = nullptr;
        core.setNodeUnderConstruction(node);
        EXPECT_EQ(errorIdOf(asMovie([&] {
                      ClassClosure* const cls = toplevel->getPlayerClass(cid);
                      made = cid == pg::cid::StaticText ? core.constructNative(toplevel, cls, "")
                                                        : toplevel->constructObject(cls, "");
                  })),
                  0);
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    std::string show(Atom value)
    {
        if (isNullOrUndefined(value))
            return "null";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    std::string show(String* value) { return value ? show(stringAtom(value)) : "null"; }
    Atom get(Atom receiver, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(receiver, str(name)); }), nullptr) << name;
        return value;
    }
    TextSnapshotObject* snapshotOf(ScriptObject* container)
    {
        const Atom shot = get(container->atom(), "textSnapshot");
        return isObject(shot) ? dynamic_cast<TextSnapshotObject*>(atomPtr<ScriptObject>(shot)) : nullptr;
    }
};

TEST_F(StaticTextSnapshotTest, StaticTextJoinsItsRecordsByLineFromSwf10)
{
    for (const auto& [version, expected] : {std::pair{uint8_t(10), "AB\nCD"}, std::pair{uint8_t(9), "ABCD"}}) {
        vello::SObject* const box = loadBox(version);
        ASSERT_NE(box, nullptr);
        vello::SObject* const textNode = vello::test::childAtDepth(box, 1);
        ASSERT_NE(textNode, nullptr);
        auto* const text = dynamic_cast<StaticTextObject*>(objectFor(textNode, pg::cid::StaticText));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(show(get(text->atom(), "text")), expected) << "SWF " << int(version);
        EXPECT_EQ(text->bytesUsed(), text->DisplayObject::bytesUsed() + 1056);
    }
}

TEST_F(StaticTextSnapshotTest, ASpritesSnapshotSearchesSelectsAndReportsRuns)
{
    vello::SObject* const box = loadBox(10);
    ASSERT_NE(box, nullptr);
    ScriptObject* const clip = objectFor(box, pg::cid::MovieClip);
    ASSERT_NE(clip, nullptr);
    TextSnapshotObject* const shot = snapshotOf(clip);
    ASSERT_NE(shot, nullptr) << "the clip's static text";
    EXPECT_EQ(shot->get_charCount(), 4);
    EXPECT_EQ(show(shot->getText(0, 4, false)), "ABCD");

    struct Find {
        int32_t begin;
        const char* text;
        bool caseSensitive;
        int32_t found;
    } const finds[] = {
        {0, "", true, -1}, {4, "A", true, -1}, {0, "cd", false, 2}, {0, "cd", true, -1}, {-1, "A", true, -1},
        {1, "B", true, 1},
    };
    for (const Find& f : finds) {
        int32_t found = 0;
        EXPECT_EQ(asMovie([&] { found = shot->findText(f.begin, str(f.text), f.caseSensitive); }), nullptr);
        EXPECT_EQ(found, f.found) << f.begin << " " << f.text;
    }
    EXPECT_EQ(errorIdOf(asMovie([&] { shot->findText(0, nullptr, true); })), 2007);

    EXPECT_FALSE(shot->getSelected(0, 4));
    shot->setSelected(1, 3, true);
    EXPECT_TRUE(shot->getSelected(2, 3));
    EXPECT_FALSE(shot->getSelected(3, 3)) << "the range 3..2 is the character 3 alone, unselected";
    EXPECT_FALSE(shot->getSelected(0, 1));
    EXPECT_EQ(show(shot->getSelectedText(false)), "BC");

    // Without an argument the colour is yellow, kept as blue, green, red and opaque.
    EXPECT_EQ(asMovie([&] { toplevel->callPublicMethod(shot->atom(), str("setSelectColor"), ""); }), nullptr);
    vello::SObject* const textNode = vello::test::childAtDepth(box, 1);
    ASSERT_TRUE(textNode && textNode->attr().textSelection);
    EXPECT_EQ(textNode->attr().textSelection->colour, 0xFFFFFF00u);

    ScriptObject* runs = nullptr;
    EXPECT_EQ(asMovie([&] { runs = shot->getTextRunInfo(0, 1); }), nullptr);
    auto* const array = dynamic_cast<ArrayObject*>(runs);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->getLength(), 2u) << "one object per glyph of 0..1";
    const Atom first = array->getUintProperty(0);
    EXPECT_EQ(show(get(first, "font")), "sans");
    EXPECT_EQ(show(get(first, "indexInRun")), "0");
    EXPECT_EQ(show(get(array->getUintProperty(1), "selected")), "true");
    for (const char* member : {"color", "height", "matrix_a", "matrix_b", "matrix_c", "matrix_d", "matrix_tx",
                               "matrix_ty", "corner0x", "corner0y", "corner1x", "corner1y", "corner2x", "corner2y",
                               "corner3x", "corner3y"})
        EXPECT_NE(get(first, member), undefinedAtom) << member;
}

TEST_F(StaticTextSnapshotTest, OnlyContainersOtherThanTheStageMakeSnapshots)
{
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  toplevel->constructObject(toplevel->getPlayerClass(pg::cid::TextSnapshot), "");
              })),
              2012);
    ScriptObject* const loose = construct(pg::cid::Sprite);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(get(loose->atom(), "textSnapshot"), nullObjectAtom) << "off every display list";

    loadBox(10);
    loadedList->player = &player;
    ScriptObject* stage = nullptr;
    ASSERT_EQ(asMovie([&] { stage = core.makeStageForWindow(toplevel, movieContext, loadedList); }), nullptr);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->getPublicProperty(stage->atom(), str("textSnapshot")); })), 2071);
    static_cast<StageObject*>(stage)->setDisplayList(nullptr);
}

} // namespace
} // namespace ovrik::test
