// Clip property writes over a generated movie (a clip holding an edit text, a second
// clip, a field of its own): the numbered writes with their special cases, SWF 4 code's
// matrix writes, hiding with the focus, the script entry for properties that are no
// numbers and the object readers.
#include "player/movie/tests/TimelineFixture.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/display/EditTextEngine.h"
#include "player/host/PlayerSupport.h"
#include "player/textfields/RichEdit.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptStandIns.h"
#include "testsupport/SecurityContexts.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kMovie = R"(
shape box id=1
  fill solid #ff0000
  rect 0 0 40 40
end
edittext field width=100 height=20 color=#000000 text="hello" editable selectable
edittext lines width=100 height=20 color=#000000 text="one two three four five six seven eight nine ten" var=v multiline wordwrap
sprite clip
  place box depth=1
  place field depth=2 name=inner x=5 y=5
end
place clip depth=1 name=a x=10 y=10
place clip depth=2 name=b x=100 y=10
place field depth=3 name=label x=30 y=200
place lines depth=4 name=list x=200 y=200
frame
)";

class ClipPropertyWritesTest : public test::TimelineFixture {
protected:
    ~ClipPropertyWritesTest() override
    {
        player().security().setCurrentContext(nullptr);
        player().security().setRootSecurityContext(nullptr);
        player().m_rootMovie = nullptr;
    }
    void build(int version)
    {
        const std::string text = "movie version=" + std::to_string(version) + " width=400 height=300 rate=12\n" + kMovie;
        movie = load(swfgen::movieFromDescription(text, {}).build());
        player().version().setRootSwfVersion(version);
        // The fields bound to variables register in the player's table.
        player().services().m_editTexts = std::make_unique<EditTextTable>(15);
        // The movie's code runs in its context, which may reach the root movie.
        player().security().setCurrentContext(context);
        player().security().setRootSecurityContext(context);
        ASSERT_EQ(movie->buildFrame(0), 0);
        list = movie->display;
        list->player = &player();
        player().m_rootMovie = movie;
        a = childNamed(rootOf(movie), "a");
        b = childNamed(rootOf(movie), "b");
        label = childNamed(rootOf(movie), "label");
        ASSERT_TRUE(a && b && label);
        inner = childNamed(a, "inner");
        ASSERT_NE(inner, nullptr);
        // The clips get their objects, and the fields register their variables under the
        // clips' paths.
        for (SObject* clip : {rootOf(movie), a, b})
            player().clipObjectOf(clip);
        player().rebindTextFieldsInSubtree(rootOf(movie));
    }
    SObject* childNamed(SObject* parent, const char* wanted)
    {
        const ScriptAtom key = name(wanted);
        for (SObject* child = parent->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->name == key)
                return child;
        }
        return nullptr;
    }
    // Runs `body` as code of SWF `version` (4 and below in the old path syntax).
    template <class Body>
    void asCode(int version, Body body)
    {
        auto* context = new (gc()) ActionContext(player());
        context->swfVersion = uint8_t(version);
        context->m_pathSyntax = version <= 4;
        player().pushActionContext(context);
        player().version().setCurrentSwfVersion(version);
        body();
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, 8);
        return atom;
    }
    ScriptThread* timelineOf(SObject* node) { return static_cast<ScriptThread*>(node->timeline.value()); }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(player(), value);
        return atom;
    }
    ScriptAtom objectAtom(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }

    ScriptPlayer* movie = nullptr;
    DisplayList* list = nullptr;
    SObject* a = nullptr;
    SObject* b = nullptr;
    SObject* inner = nullptr;
    SObject* label = nullptr;
};

TEST_F(ClipPropertyWritesTest, NumberedWritesFollowTheirSpecialCases)
{
    build(8);
    struct AlphaCase {
        double value;
        int16_t multiplier;
    } alphas[] = {{100, 256}, {50, 128}, {kNaN, 0}};
    for (const AlphaCase& c : alphas) {
        player().setClipProperty(a, 6, c.value);
        EXPECT_EQ(a->attr().colorTransform.alphaMultiplier, c.multiplier) << c.value;
        EXPECT_TRUE(a->flags & kNodeScriptTransform);
    }

    // An edit text's _x is measured from its text bounds: the second write finds it there.
    EditTextEngine* engine = label->attr().textEditor.value();
    ASSERT_NE(engine, nullptr);
    engine->m_bounds = {-40, 2000, -40, 400};
    player().setClipProperty(label, 0, 50);
    EXPECT_EQ(label->matrix.tx, 50 * 20 + 40);
    EXPECT_DOUBLE_EQ(player().getDisplayProperty(label, 0), 50);
    label->flags &= ~uint32_t(kNodePositionChanged);
    player().setClipProperty(label, 0, 50);
    EXPECT_FALSE(label->flags & kNodePositionChanged) << "the same _x twice changes nothing the second time";

    const double widthBefore = player().getDisplayProperty(a, 8);
    player().setClipProperty(a, 8, -5);
    EXPECT_DOUBLE_EQ(player().getDisplayProperty(a, 8), widthBefore) << "a negative width is ignored";
    player().setClipProperty(a, 8, 0);
    EXPECT_DOUBLE_EQ(a->xScale, 0) << "width 0 applies";

    struct QualityCase {
        double value;
        int32_t quality;
        bool best;
    } qualities[] = {{2, 2, true}, {1, 2, false}, {0, 0, false}, {0, 0, false}};
    for (const QualityCase& c : qualities) {
        player().stage().m_autoQuality = true;
        player().setClipProperty(a, 16, c.value);
        EXPECT_EQ(player().stage().m_quality, c.quality) << c.value;
        EXPECT_EQ(player().stage().m_bestQuality, c.best) << c.value;
        EXPECT_FALSE(player().stage().m_autoQuality) << "cleared also when nothing else changes";
    }

    // The sound buffer time is the root movie's to set.
    SecurityContext* other = test::newTestContext(player(), "http://other.example/o.swf", 8);
    const int32_t bufferBefore = player().sound().m_soundBufferTime;
    player().security().m_executingContext = other;
    player().setClipProperty(a, 18, 12);
    EXPECT_EQ(player().sound().m_soundBufferTime, bufferBefore) << "a context that may not reach the root";
    player().security().m_executingContext = context;
    player().setClipProperty(a, 18, 12);
    EXPECT_EQ(player().sound().m_soundBufferTime, 12);
    player().security().m_executingContext = nullptr;

    player().setClipProperty(a, 17, 0);
    EXPECT_EQ(list->focusRectEnabled, 0);
}

TEST_F(ClipPropertyWritesTest, Swf4ScaleAndRotationWriteTheMatrix)
{
    build(4);
    // The clip's x column is 1.0: 65536 in 16.16.
    struct Case {
        double percent;
        bool rebuilt;
    } cases[] = {
        {100 + 16.0 * 100 / 65536, false},
        {100 - 16.0 * 100 / 65536, false},
        {100 + 17.0 * 100 / 65536, true},
        {100 - 17.5 * 100 / 65536, true},
    };
    for (const Case& c : cases) {
        render::matrixSetABCD(&a->matrix, 1, 0, 0, 1, a->matrix.tx, a->matrix.ty);
        const double xScaleBefore = a->xScale;
        asCode(4, [&] { player().setClipProperty(a, 2, c.percent); });
        const double a16 = render::matrixGetA(a->matrix) * 65536;
        EXPECT_EQ(a16 != 65536, c.rebuilt) << c.percent;
        EXPECT_DOUBLE_EQ(a->xScale, xScaleBefore) << "the stored scale stays";
        EXPECT_TRUE(a->flags & kNodeScriptTransform);
    }
    asCode(4, [&] { player().setClipProperty(a, 3, 200); });
    EXPECT_NEAR(render::matrixGetD(a->matrix), 2, 1e-4);
    asCode(4, [&] { player().setClipProperty(a, 10, 90); });
    EXPECT_NEAR(render::matrixGetB(a->matrix), std::hypot(render::matrixGetA(a->matrix), render::matrixGetB(a->matrix)), 1e-4);
    EXPECT_NEAR(render::matrixGetC(a->matrix), -2, 1e-3) << "the y column keeps its length";

    // A float matrix turns in float.
    render::matrixToFloat(&b->matrix);
    asCode(4, [&] { player().setClipProperty(b, 2, 50); });
    EXPECT_TRUE(render::matrixIsFloat(b->matrix));
    EXPECT_NEAR(render::matrixGetA(b->matrix), 0.5, 1e-4);
}

TEST_F(ClipPropertyWritesTest, HidingAClipTakesTheFocusThatLiesInIt)
{
    build(8);
    list->setTextFocus(inner, false);
    ASSERT_EQ(list->textFocusNode(), inner);
    player().setClipProperty(b, 7, 0);
    EXPECT_EQ(list->textFocusNode(), inner) << "another clip hidden keeps it";
    player().setClipProperty(a, 7, 0);
    EXPECT_EQ(list->textFocusNode(), nullptr) << "the child's text focus goes";
    EXPECT_TRUE(a->flags & kNodeRecomposite);

    player().setClipProperty(b, 7, 1);
    list->focusRectOwner = b;
    list->focusRect = {0, 100, 0, 100};
    list->focusTargetRect = {0, 100, 0, 100};
    player().setClipProperty(b, 7, 0);
    EXPECT_EQ(list->focusRectOwner.value(), nullptr);
    EXPECT_TRUE(render::rectIsEmpty(list->focusRect));
    EXPECT_TRUE(render::rectIsEmpty(list->focusTargetRect));
}

TEST_F(ClipPropertyWritesTest, TheScriptEntryAndTheObjectReaders)
{
    build(6);
    // The readers: members taken as numbers, truncated; pixels to twips only for tx/ty.
    ScriptObject* rect = keep(player().newScriptObject());
    ScriptAtom number;
    const auto member = [&](ScriptObject* object, const char* key, double value) {
        number.setNumber(player(), value);
        object->setMember(name(key), number);
    };
    member(rect, "x", 1.9);
    member(rect, "y", 2);
    member(rect, "width", 3.5);
    member(rect, "height", 4);
    render::SRECT r{};
    EXPECT_TRUE(player().readRectObject(ScriptAtom::fromWord(uintptr_t(rect) | ScriptAtom::kObject), &r));
    EXPECT_EQ(r.xmin, 1);
    EXPECT_EQ(r.xmax, 4);
    EXPECT_EQ(r.ymin, 2);
    EXPECT_EQ(r.ymax, 6);
    ScriptObject* matrix = keep(player().newScriptObject());
    for (const char* key : {"a", "b", "c", "d"})
        member(matrix, key, 1);
    member(matrix, "tx", 1.5);
    MATRIX m;
    EXPECT_FALSE(player().readMatrixObject(ScriptAtom::fromWord(uintptr_t(matrix) | ScriptAtom::kObject), &m))
        << "no ty";
    EXPECT_EQ(m.tx, 30);
    render::SPOINT point{};
    EXPECT_FALSE(player().readPointObject(number, &point)) << "no object";

    // _name: the same name still drops the subtree's variables.
    ScriptObject* clip = player().clipObjectOf(a);
    clip->setMember(name("v"), number);
    player().setClipPropertyFromScript(timelineOf(a), 13, name("a"));
    EXPECT_EQ(clip->findMember(name("v")), nullptr);
    player().setClipPropertyFromScript(timelineOf(a), 13, name("renamed"));
    EXPECT_EQ(a->name, name("renamed"));

    // _focusrect undefined: a SWF 6 clip inherits again; SWF 5 goes the numeric way.
    a->setFocusRect(1);
    player().setClipPropertyFromScript(timelineOf(a), 17, ScriptAtom());
    EXPECT_EQ(a->focusRect(), -1);
    movie->swfVersion = 5;
    a->setFocusRect(1);
    list->focusRectEnabled = 1;
    player().setClipPropertyFromScript(timelineOf(a), 17, ScriptAtom());
    EXPECT_EQ(a->focusRect(), 1);
    EXPECT_EQ(list->focusRectEnabled, 1) << "undefined is NaN: nothing changes";
    movie->swfVersion = 6;

    const int32_t before = b->matrix.tx;
    player().setClipPropertyFromScript(timelineOf(b), 0, text("abc"));
    EXPECT_EQ(b->matrix.tx, before);
    player().setClipPropertyFromScript(timelineOf(b), 0, text("12"));
    EXPECT_EQ(b->matrix.tx, 240);
    player().setClipPropertyFromScript(timelineOf(b), 11, text("12"));
    player().setClipPropertyFromScript(timelineOf(b), 19, text("LOW"));
    EXPECT_EQ(player().stage().m_quality, 0);
}

TEST_F(ClipPropertyWritesTest, AssignmentGoesThroughTheScopeChain)
{
    build(8);
    ScriptObject* timeline = player().clipObjectOf(rootOf(movie));
    ScriptObject* global = player().scriptGlobals().getSystemObject(true);
    ASSERT_NE(global, nullptr);

    // Inside a function body a new variable lands on the timeline, the second-last scope.
    ScriptObject* activation = keep(player().newScriptObject());
    ScriptObject* const body[] = {activation, timeline, global};
    player().scriptPaths().assignInScopes(body, 3, nullptr, name("x"), number(1));
    EXPECT_NE(timeline->findMember(name("x")), nullptr);
    EXPECT_EQ(activation->findMember(name("x")), nullptr);
    EXPECT_EQ(global->findMember(name("x")), nullptr);
    // One the activation holds stays there.
    activation->setMember(name("y"), number(1));
    player().scriptPaths().assignInScopes(body, 3, nullptr, name("y"), number(2));
    EXPECT_EQ(timeline->findMember(name("y")), nullptr);

    // "scroll" of an object standing for a bound variable scrolls the field to the value
    // less one, after the field shows what the variable holds.
    struct ScrollFields : BoundTextFields {
        bool any() const override { return true; }
        void empty(SObject*, StringRep16*) override {}
        bool scrollLines(const char* path, int32_t& scroll, int32_t& maxScroll) override
        {
            scroll = maxScroll = 0;
            return std::string(path) == "_level0:v";
        }
        void setScrollLine(const char* path, int32_t line) override { lines.push_back(std::string(path) + " " + std::to_string(line)); }
        std::vector<std::string> lines;
    } fields;
    BoundTextFields* const saved = player().boundTextFields();
    player().setBoundTextFields(&fields);
    ScriptObject* bound = keep(player().newScriptObject());
    bound->setBoundVariable(name("_level0:v"));
    ScriptObject* const scoped[] = {bound, timeline, global};
    ScriptAtom three;
    three.setInt(3, player());
    player().scriptPaths().assignInScopes(scoped, 3, nullptr, name("scroll"), three);
    player().scriptPaths().assignInScopes(scoped, 3, nullptr, name("scroll"), text("7"));
    EXPECT_EQ(fields.lines, (std::vector<std::string>{"_level0:v 2", "_level0:v 6"}));
    EXPECT_EQ(bound->findMember(name("scroll")), nullptr);
    bound->setBoundVariable(name("_level0:other"));
    player().scriptPaths().assignInScopes(scoped, 3, nullptr, name("scroll"), three);
    EXPECT_EQ(fields.lines.size(), 2u) << "no field bound: a plain write";
    EXPECT_NE(timeline->findMember(name("scroll")), nullptr);
    player().setBoundTextFields(saved);

    // A built-in property through a path moves the clip, except in SWF 4 code.
    player().scriptPaths().setVariable(timelineOf(rootOf(movie)), name("a._x"), number(12));
    EXPECT_EQ(a->matrix.tx, 240);
    asCode(4, [&] { player().scriptPaths().setVariable(timelineOf(rootOf(movie)), name("b:_x"), number(12)); });
    EXPECT_EQ(b->matrix.tx, 100 * 20) << "SWF 4 code writes a variable named _x";
    EXPECT_NE(player().clipObjectOf(b)->findMember(name("_x")), nullptr);
    player().scriptPaths().setVariableString(timelineOf(rootOf(movie)), "b.t", "text");
    const ScriptProperty* t = player().clipObjectOf(b)->findMember(name("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_value.kind(), uintptr_t(ScriptAtom::kString));

    // A prototype chain longer than 256 ends the search with the script-problem note.
    ScriptObject* deep = keep(player().newScriptObject());
    ScriptObject* link = deep;
    for (int i = 0; i < 257; ++i) {
        ScriptObject* next = player().newScriptObject();
        link->setMember(player().scriptNames().names().m_nameProto, objectAtom(next));
        link = next;
    }
    ScriptObject* const looped[] = {deep, timeline, global};
    EXPECT_FALSE(player().scriptRun().m_recursionLimitHit);
    player().scriptPaths().assignInScopes(looped, 3, nullptr, name("z"), number(1));
    EXPECT_TRUE(player().scriptRun().m_recursionLimitHit);
    EXPECT_EQ(deep->findMember(name("z")), nullptr);
    player().scriptRun().m_recursionLimitHit = false;
}

TEST_F(ClipPropertyWritesTest, PendingVariablesRefreshTheirFieldsOncePerFrame)
{
    build(8);
    SObject* listNode = childNamed(rootOf(movie), "list");
    auto* field = dynamic_cast<RichEdit*>(listNode->attr().textEditor.value());
    ASSERT_NE(field, nullptr);
    ASSERT_STRNE(field->variablePath(), "");
    // A pending box of the variable's path, holding its new value.
    ScriptAtom boxed = text("fresh");
    boxed.boxForVariable(player(), name(field->variablePath()));
    player().scriptNames().variableNames()->replaceCounted(name(field->variablePath()), boxed.box(), false);
    boxed.release();
    player().scriptRun().m_boundTextRefreshDepth = 1;
    player().flushBoundVariables();
    EXPECT_EQ(player().scriptNames().variableNames()->count(), 1u) << "a refresh inside a refresh does nothing";
    player().scriptRun().m_boundTextRefreshDepth = 0;
    player().flushBoundVariables();
    EXPECT_EQ(player().scriptNames().variableNames()->count(), 0u);
    char* shown = field->getPlainText(0, field->m_textLength, "\r");
    EXPECT_STREQ(shown, "fresh");
    freeCString(shown);
    EXPECT_EQ(player().scriptRun().m_boundTextRefreshDepth, 0);
}

} // namespace
} // namespace vello
