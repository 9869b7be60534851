// The TextField (id 104), TextFormat (110) and StyleSheet (113) families through the
// native table, on the fields of a generated movie placed headless: the properties with
// their colour words, names and flags, the rendering settings by SWF version, script-made
// fields, text formats with their null and version rules and text extents, and the CSS
// readers.
#include "avm1/builtins/FilterNatives.h"
#include "avm1/builtins/StyleSheetNatives.h"
#include "avm1/builtins/TextFieldNatives.h"
#include "avm1/builtins/TextFormatNatives.h"

#include "avm1/builtins/tests/GeometryClasses.h"

#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/tests/TimelineFixture.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/StyleSheets.h"
#include "player/textfields/TextFormatRecord.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kTextField = 104;
constexpr uint32_t kTextFormat = 110;
constexpr uint32_t kStyleSheet = 113;

std::string movieText(int version)
{
    return "movie version=" + std::to_string(version) + R"( width=400 height=300 rate=12
edittext box width=200 height=40 text="hello world" outlines=no
sprite holder
end
place box depth=1 name=field
place holder depth=2 name=holder
frame
)";
}

class TextFieldNativesTest : public test::TimelineFixture {
protected:
    TextFieldNativesTest()
    {
        installTextFieldNatives();
        installTextFormatNatives();
        installStyleSheetNatives();
    }
    ~TextFieldNativesTest() override
    {
        if (m_code) {
            player().version().setCurrentSwfVersion(0);
            player().popActionContext();
        }
        player().security().setCurrentContext(nullptr);
        player().security().setRootSecurityContext(nullptr);
        player().m_rootMovie = nullptr;
    }

    // The movie of `version` played to its first frame, its field constructed.
    void play(int version)
    {
        movie = load(swfgen::movieFromDescription(movieText(version), {}).build());
        player().version().setRootSwfVersion(version);
        player().security().setCurrentContext(context);
        player().security().setRootSecurityContext(context);
        ASSERT_EQ(movie->buildFrame(0), 0);
        movie->display->player = &player();
        player().m_rootMovie = movie;
        root = rootOf(movie);
        node = child(root, 1);
        holder = child(root, 2);
        ASSERT_NE(node, nullptr);
        field = static_cast<RichEdit*>(node->attr().textEditor.value());
        ASSERT_NE(field, nullptr);
        for (SObject* clip : {root, node, holder})
            player().clipObjectOf(clip);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = uint8_t(version);
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(version);
        self = player().clipObjectOf(node);
        constructField(self);
    }
    // The TextField constructor on `object`.
    void constructField(ScriptObject* object) { calls.run(kTextField, 0, object, {}, true, root); }
    static SObject* child(SObject* parent, int32_t depth)
    {
        for (SObject* c = parent->firstChild.value(); c; c = c->nextSibling.value()) {
            if (c->depth == depth)
                return c;
        }
        return nullptr;
    }
    ScriptAtom run(uint32_t index, const std::vector<ScriptAtom>& args = {}, ScriptObject* on = nullptr)
    {
        return calls.run(kTextField, index, on ? on : self, args, false, root);
    }
    std::string textOf(const ScriptAtom& value)
    {
        if (value.isNull())
            return "null";
        if (value.isUndefined())
            return "undefined";
        return calls.textOf(value);
    }
    ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    static ScriptAtom null()
    {
        ScriptAtom atom;
        atom.setNull();
        return atom;
    }
    // A new text format made with (110, 0) from `args`.
    ScriptObject* newFormat(const std::vector<ScriptAtom>& args = {})
    {
        ScriptObject* const made = calls.make(kTextFormat, args);
        EXPECT_NE(made, nullptr);
        return made;
    }
    // The format's getter of attribute `k` (from 0).
    ScriptAtom formatGet(ScriptObject* format, uint32_t k) { return calls.run(kTextFormat, 2 * k + 1, format, {}, false, root); }
    void formatSet(ScriptObject* format, uint32_t k, const ScriptAtom& value)
    {
        calls.run(kTextFormat, 2 * k + 2, format, {value}, false, root);
    }

    ScriptPlayer* movie = nullptr;
    SObject* root = nullptr;
    SObject* node = nullptr;
    SObject* holder = nullptr;
    RichEdit* field = nullptr;
    ScriptObject* self = nullptr;
    ActionContext* m_code = nullptr;
    test::GeometryCalls calls{player()};
};

TEST_F(TextFieldNativesTest, TheConstructorMarksTheFieldAndListensToIt)
{
    play(8);
    EXPECT_EQ(self->type(), ScriptObject::kTypeTextField);
    const ScriptProperty* const listeners = self->findMemberByName("_listeners");
    ASSERT_NE(listeners, nullptr);
    ScriptAtom first;
    listeners->m_value.object()->getElementAt(0, first);
    EXPECT_EQ(first.unboxed().object(), self);
    // A plain object is no field: nothing answers.
    EXPECT_TRUE(run(1, {}, player().newScriptObject()).isUndefined());
}

TEST_F(TextFieldNativesTest, TheNamedPropertiesReachTheFieldThroughItsPrototype)
{
    play(8);
    // A field whose class has a prototype: the constructor puts the accessors there.
    ScriptObject* const prototype = player().newScriptObject();
    ScriptObject* const other = player().clipObjectOf(holder);
    for (ScriptObject* object : {self, other})
        object->setPrototype(test::GeometryCalls::object(prototype), 0);
    constructField(self);
    player().scriptLookup().setProperty(self, name("backgroundColor"), calls.number(0x00FF00));
    EXPECT_EQ(field->m_backgroundColor.argb, 0xFF00FF00u);
    ScriptAtom read;
    player().scriptLookup().getProperty(self, name("text"), read, 0, nullptr);
    EXPECT_EQ(textOf(read), "hello world");
    read.release();
    // The same accessors on an object of another type answer nothing.
    player().scriptLookup().getProperty(other, name("text"), read, 0, nullptr);
    EXPECT_TRUE(read.isUndefined());
}

TEST_F(TextFieldNativesTest, ScrollsLengthsAndColourWords)
{
    play(8);
    run(16, {calls.text("")});
    EXPECT_EQ(calls.numberOf(run(1)), 1) << "scroll";
    EXPECT_EQ(calls.numberOf(run(3)), 1) << "maxscroll";
    EXPECT_EQ(calls.numberOf(run(47)), 1) << "bottomScroll";
    EXPECT_EQ(calls.numberOf(run(45)), 0) << "length";

    run(6, {calls.number(0x123456)});
    EXPECT_EQ(calls.numberOf(run(5)), 1193046);
    EXPECT_EQ(field->m_borderColor.argb, 0xFF123456u);
    run(6);
    EXPECT_EQ(field->m_borderColor.argb, 0u) << "no argument: the colour word is 0";

    run(16, {calls.text("one\ntwo")});
    EXPECT_EQ(textOf(run(15)), "one\rtwo");
    EXPECT_EQ(calls.numberOf(run(45)), 7);
    EXPECT_EQ(textOf(run(27)), "null") << "maxChars 0";
    run(28, {calls.number(0)});
    EXPECT_EQ(textOf(run(27)), "null");
    EXPECT_TRUE(run(57).isUndefined()) << "mouseWheelEnabled";
}

TEST_F(TextFieldNativesTest, NamedPropertiesCompareAsTheirTablesSay)
{
    play(8);
    const struct {
        uint32_t setter;
        ScriptAtom value;
        const char* reads;
    } cases[] = {
        {18, calls.text("INPUT"), "input"},
        {18, calls.text("static"), "input"},
        {18, calls.text("Dynamic"), "dynamic"},
        {14, boolean(true), "left"},
        {14, calls.text("none"), "none"},
        {14, calls.text("RIGHT"), "right"},
        {14, calls.text("middle"), "none"},
    };
    for (const auto& c : cases) {
        run(c.setter, {c.value});
        EXPECT_EQ(textOf(run(c.setter - 1)), c.reads) << c.setter << " " << textOf(c.value);
    }
    run(18, {calls.text("INPUT")});
    EXPECT_TRUE(field->isEditable());

    run(44, {boolean(false)});
    EXPECT_TRUE(field->m_editFlags & RichEdit::kNotSelectable);
    EXPECT_EQ(textOf(run(43)), "false");
    run(38, {boolean(true)});
    EXPECT_TRUE(field->m_editFlags & RichEdit::kWordWrap);
}

TEST_F(TextFieldNativesTest, RenderingSettingsClampFromSwf9)
{
    for (const int version : {8, 9}) {
        play(version);
        run(307, {calls.number(1000)});
        EXPECT_EQ(calls.numberOf(run(306)), version >= 9 ? 400 : 1000) << version;
        run(305, {calls.number(-300)});
        EXPECT_EQ(calls.numberOf(run(304)), version >= 9 ? -200 : -300) << version;
        run(301, {calls.text("none")});
        run(301, {calls.text("Pixel")});
        EXPECT_EQ(textOf(run(300)), "none") << "names compare with case";
        run(301, {calls.text("pixel")});
        EXPECT_EQ(textOf(run(300)), "pixel");
        EXPECT_EQ(calls.numbers(run(308)).size(), 0u) << "no filters";
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        m_code = nullptr;
    }
}

TEST_F(TextFieldNativesTest, ScriptMadeFieldsSitAboveTheTimelineDepths)
{
    for (const int version : {7, 8}) {
        play(version);
        ScriptObject* const clip = player().clipObjectOf(holder);
        const ScriptAtom made = run(200, {calls.text("made"), calls.number(5), calls.number(10), calls.number(20),
                                          calls.number(100), calls.number(30)},
                                    clip);
        SObject* const created = child(holder, 16389);
        ASSERT_NE(created, nullptr) << version;
        EXPECT_EQ(made.kind() == ScriptAtom::kMovieClip, version >= 8) << version;
        auto* const edit = static_cast<RichEdit*>(created->attr().textEditor.value());
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->m_editFlags & RichEdit::kReadOnly);
        EXPECT_EQ(created->matrix.tx, 200);
        EXPECT_EQ(edit->m_bounds.xmax, 2000);

        ScriptObject* const object = player().clipObjectOf(created);
        constructField(object);
        EXPECT_EQ(calls.numberOf(run(106, {}, object)), 5);
        run(103, {}, object);
        EXPECT_EQ(child(holder, 16389), nullptr) << "removed";
        // A timeline field is never removed.
        run(103);
        EXPECT_EQ(child(root, 1), node);
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        m_code = nullptr;
    }
}

TEST_F(TextFieldNativesTest, FiltersCrossAsNewFilterObjects)
{
    play(8);
    installFilterNatives();
    // "vello.filters.BlurFilter" is the blur family's constructor here.
    ScriptObject* const global = player().scriptGlobals().getSystemObject(true);
    ScriptObject* const vello = player().newScriptObject();
    ScriptObject* const filters = player().newScriptObject();
    global->setMemberByName("vello", test::GeometryCalls::object(vello), 0);
    vello->setMemberByName("filters", test::GeometryCalls::object(filters), 0);
    ScriptAtom blurClass;
    player().newNativeFunction(1102, 0, true, blurClass);
    filters->setMemberByName("BlurFilter", blurClass, 0);
    blurClass.release();

    ScriptObject* const blur = calls.make(1102, {calls.number(8), calls.number(4)});
    ASSERT_NE(blur, nullptr);
    ScriptAtom list;
    list.assignNewArray(player());
    list.object()->push(test::GeometryCalls::object(blur), 0);
    list.object()->push(calls.number(3), 0);
    run(309, {list});
    list.release();
    const ScriptAtom read = run(308);
    ASSERT_EQ(calls.numbers(read).size(), 1u) << "the number is no filter";
    ScriptAtom element;
    read.object()->getElementAt(0, element);
    ASSERT_EQ(element.kind(), ScriptAtom::kObject);
    EXPECT_NE(element.object(), blur) << "a new object";
    EXPECT_EQ(element.object()->type(), blur->type());
    run(309, {calls.array({})});
    EXPECT_TRUE(calls.numbers(run(308)).empty());
}

TEST_F(TextFieldNativesTest, ReplacingARangeNeedsAnOrderedRange)
{
    play(8);
    run(16, {calls.text("abcdefgh")});
    run(107, {calls.number(5), calls.number(2), calls.text("X")});
    EXPECT_EQ(textOf(run(15)), "abcdefgh");
    run(107, {calls.number(2), calls.number(5), calls.text("X")});
    EXPECT_EQ(textOf(run(15)), "abXfgh");
}

TEST_F(TextFieldNativesTest, TheFontListIsAnArray)
{
    play(8);
    const ScriptAtom list = run(201);
    ASSERT_EQ(list.kind(), ScriptAtom::kObject);
    EXPECT_EQ(list.object()->type(), ScriptObject::kTypeArray);
}

TEST_F(TextFieldNativesTest, TextFormatsReadNullForWhatIsUnset)
{
    play(8);
    enum { kFont, kSize, kColor, kUrl, kTarget, kBold, kItalic, kUnderline, kAlign, kLeftMargin, kRightMargin,
           kIndent, kLeading, kBlockIndent, kTabStops, kBullet, kDisplay, kKerning, kLetterSpacing };
    ScriptObject* const empty = newFormat();
    EXPECT_EQ(empty->type(), ScriptObject::kTypeTextFormat);
    for (uint32_t k = 0; k < 19; ++k)
        EXPECT_EQ(textOf(formatGet(empty, k)), k == kDisplay ? "block" : "null") << k;

    ScriptObject* const arial = newFormat({calls.text("Arial"), calls.number(12), calls.number(0xFF0000), boolean(true)});
    EXPECT_EQ(textOf(formatGet(arial, kFont)), "Arial");
    EXPECT_EQ(calls.numberOf(formatGet(arial, kSize)), 12);
    EXPECT_EQ(calls.numberOf(formatGet(arial, kColor)), 16711680);
    EXPECT_EQ(textOf(formatGet(arial, kBold)), "true");
    EXPECT_EQ(textOf(formatGet(arial, kItalic)), "null");

    formatSet(arial, kColor, calls.number(-1));
    EXPECT_EQ(calls.numberOf(formatGet(arial, kColor)), 4294967295.0);
    formatSet(arial, kLeftMargin, calls.number(-5));
    EXPECT_EQ(calls.numberOf(formatGet(arial, kLeftMargin)), 0);
    formatSet(arial, kAlign, calls.text("CENTER"));
    EXPECT_EQ(textOf(formatGet(arial, kAlign)), "center");
    formatSet(arial, kAlign, calls.text("middle"));
    formatSet(arial, kAlign, null());
    EXPECT_EQ(textOf(formatGet(arial, kAlign)), "center");
    formatSet(arial, kDisplay, calls.text("Inline"));
    EXPECT_EQ(textOf(formatGet(arial, kDisplay)), "block");
    formatSet(arial, kSize, null());
    EXPECT_EQ(textOf(formatGet(arial, kSize)), "null");
}

TEST_F(TextFieldNativesTest, TextFormatsRoundBySwfVersion)
{
    for (const int version : {7, 8}) {
        play(version);
        ScriptObject* const format = newFormat();
        formatSet(format, 11, calls.number(-5));
        EXPECT_EQ(calls.numberOf(formatGet(format, 11)), version >= 8 ? -5 : 0) << version;
        formatSet(format, 14, calls.array({10.6, 20}));
        EXPECT_EQ(calls.numbers(formatGet(format, 14)), (std::vector<double>{version >= 8 ? 11.0 : 10.0, 20})) << version;
        formatSet(format, 14, calls.array({}));
        EXPECT_TRUE(calls.numbers(formatGet(format, 14)).empty());
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        m_code = nullptr;
    }
}

TEST_F(TextFieldNativesTest, FieldFormatsCrossAsTextFormatObjects)
{
    play(8);
    ScriptObject* const red = newFormat({calls.text("Arial"), calls.number(12), calls.number(0xFF0000)});
    run(16, {calls.text("abcdef")});
    run(102, {calls.number(0), calls.number(3), test::GeometryCalls::object(red)});
    const ScriptAtom head = run(101, {calls.number(0), calls.number(3)});
    ASSERT_EQ(head.kind(), ScriptAtom::kObject);
    EXPECT_EQ(calls.numberOf(formatGet(head.object(), 2)), 0xFF0000);
    const ScriptAtom whole = run(101);
    EXPECT_EQ(textOf(formatGet(whole.object(), 2)), "null") << "the colours differ over the text";
}

TEST_F(TextFieldNativesTest, TextExtentsMeasureInATemporaryField)
{
    play(8);
    ScriptObject* const format = newFormat({calls.text("_sans"), calls.number(12)});
    const auto extent = [&](const std::vector<ScriptAtom>& args) { return calls.run(kTextFormat, 43, format, args, false, root); };
    const ScriptAtom none = extent({calls.text("")});
    EXPECT_EQ(calls.member(none, "width"), 0);
    EXPECT_EQ(calls.member(none, "height"), 0);
    EXPECT_EQ(calls.member(none, "textFieldWidth"), 0);
    EXPECT_EQ(calls.member(none, "textFieldHeight"), 0);

    const char* const text = "several words that wrap when the width is small";
    const ScriptAtom line = extent({calls.text(text)});
    const ScriptAtom wrapped = extent({calls.text(text), calls.number(60)});
    EXPECT_GT(calls.member(line, "width"), 60);
    EXPECT_LE(calls.member(wrapped, "width"), 60);
    EXPECT_GT(calls.member(wrapped, "height"), calls.member(line, "height"));
    EXPECT_EQ(calls.member(wrapped, "textFieldWidth"), 60);
    EXPECT_EQ(child(root, 0x7EFFFFF0), nullptr) << "the temporary field is gone";
}

TEST_F(TextFieldNativesTest, CssReadersFollowTheirGrammar)
{
    const auto parsed = [](const char* text, int version = 8) {
        const auto rules = parseCssRules(text, int32_t(std::strlen(text)), version);
        if (!rules)
            return std::string("null");
        std::string out;
        for (const CssRule& rule : *rules) {
            for (const std::string& selector : rule.selectors) {
                out += selector + "{";
                for (const auto& [name, value] : rule.declarations)
                    out += name + "=" + value + ";";
                out += "}";
            }
        }
        return out;
    };
    std::string seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += (i ? ",s" : "s") + std::to_string(i);
    const struct {
        std::string text;
        std::string parsed;
    } cases[] = {
        {"h1, h2 { font-family: serif; color: #FF0000 }", "h1{fontFamily=serif;color=#FF0000 ;}h2{fontFamily=serif;color=#FF0000 ;}"},
        {"p{margin-left:5px}", "p{marginLeft=5px;}"},
        {"h1 h2 { color: red; }", "null"},
        {seventeen + "{a:b}", "null"},
        {"p { color: red", "null"},
        {"/* only a comment */", ""},
        {"/* unterminated", ""},
        {"a-{x-:1}", "a-{x-=1;}"},
        {"p{a /*c*/ :1}", "p{a /*c*/ =1;}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text.c_str()), c.parsed) << c.text;

    const struct {
        const char* list;
        const char* mapped;
    } families[] = {
        {"Arial, \"Times New Roman\", sans-serif", "Arial,Times New Roman,_sans"},
        {"\"Courier\" x, sans-serif", ""},
        {"SERIF,mono", "_serif,_typewriter"},
        {"\"open", "open"},
    };
    for (const auto& f : families)
        EXPECT_EQ(mapCssFontFamilies(f.list, int32_t(std::strlen(f.list))), f.mapped) << f.list;

    EXPECT_EQ(readCssColour("#00ff80", 7), std::optional<uint32_t>(65408));
    for (const char* refused : {"#00FF8", "#00FF800", "00FF80", "#00FG80"})
        EXPECT_FALSE(readCssColour(refused, int32_t(std::strlen(refused)))) << refused;
    EXPECT_EQ(skipCssBlanks(" /* a */ x", 0, 10), 9);
    EXPECT_EQ(skipCssBlanks(" /* a ", 0, 6), 6);
}

TEST_F(TextFieldNativesTest, StyleSheetsParseIntoObjectsAndStyleFieldsWithTextFormats)
{
    play(8);
    ScriptObject* const sheet = calls.make(kStyleSheet, {});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->type(), ScriptObject::kTypeStyleSheet);
    const ScriptAtom rules = calls.run(kStyleSheet, 101, sheet, {calls.text("p{margin-left:5px}")}, false, root);
    ASSERT_EQ(rules.kind(), ScriptAtom::kObject);
    const ScriptProperty* const p = rules.object()->findMemberByName("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(textOf(p->m_value.object()->findMemberByName("marginLeft")->m_value), "5px");
    EXPECT_TRUE(calls.run(kStyleSheet, 101, sheet, {calls.text("p{")}, false, root).isNull());
    EXPECT_EQ(calls.numberOf(calls.run(kStyleSheet, 103, sheet, {calls.text("#00ff80")}, false, root)), 65408);

    // A selector holding a TextFormat styles it; a plain style object styles nothing.
    ScriptObject* const heading = newFormat({null(), null(), calls.number(0xFF0000)});
    sheet->setMemberByName("h1", test::GeometryCalls::object(heading), 0);
    sheet->setMemberByName("p", rules, 0);
    run(60, {test::GeometryCalls::object(sheet)});
    EXPECT_EQ(run(59).unboxed().object(), sheet);
    ASSERT_NE(field->m_styleSheet, nullptr);
    EXPECT_NE(field->m_styleSheet->getStyle("h1"), nullptr);
    EXPECT_EQ(field->m_styleSheet->getStyle("p"), nullptr);
    run(20, {calls.text("<h1>red</h1>")});
    EXPECT_EQ(field->getCharFormatAt(field->line(0)->at(0).charFormat)->m_color.argb & 0xFFFFFF, 0xFF0000u);

    formatSet(heading, 2, calls.number(0x0000FF));
    calls.run(kStyleSheet, 100, sheet, {}, false, root);
    EXPECT_EQ(field->getCharFormatAt(field->line(0)->at(0).charFormat)->m_color.argb & 0xFFFFFF, 0x0000FFu)
        << "the refresh applies the changed format";
    run(60, {null()});
    EXPECT_EQ(field->m_styleSheet, nullptr);
}

} // namespace
} // namespace vello
