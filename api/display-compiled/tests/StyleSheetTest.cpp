// StyleSheet through the real player-global block: its compiled tables and transform,
// the CSS natives as the sheet stores their answer, and fields that use a sheet, placed
// under a loaded movie's root so that the sheet's broadcast reaches them.
#include "testsupport/PlayerApiTest.h"

#include "api/text/StyleSheetObject.h"
#include "api/text/TextFieldObject.h"
#include "api/text/TextFormatObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/RichEdit.h"
#include "tools/swfgen/Movie.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class StyleSheetTest : public PlayerApiTest {
protected:
    StyleSheetObject* newSheet() { return dynamic_cast<StyleSheetObject*>(construct(pg::cid::StyleSheet)); }
    ScriptObject* object(std::vector<std::pair<const char*, Atom>> members)
    {
        ScriptObject* plain = nullptr;
        EXPECT_EQ(asMovie([&] {
                      plain = toplevel->constructObject(toplevel->objectClass(), "");
                      for (const auto& [name, value] : members)
                          toplevel->setPublicProperty(plain, str(name), value);
                  }),
                  nullptr);
        return plain;
    }
    Atom text(const char* value) { return stringAtom(str(value)); }
    Atom call(ScriptObject* receiver, const char* method, std::vector<Atom> args, int32_t* error = nullptr)
    {
        Atom answer = undefinedAtom;
        ExceptionRecord* const thrown = asMovie([&] {
            String* const name = str(method);
            switch (args.size()) {
            case 0:
                answer = toplevel->callPublicMethod(receiver->atom(), name, "");
                break;
            case 1:
                answer = toplevel->callPublicMethod(receiver->atom(), name, "a", args[0]);
                break;
            default:
                answer = toplevel->callPublicMethod(receiver->atom(), name, "aa", args[0], args[1]);
                break;
            }
        });
        if (error)
            *error = errorIdOf(thrown);
        else
            EXPECT_EQ(thrown, nullptr) << method;
        return answer;
    }
    Atom get(Atom receiver, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(receiver, str(name)); }), nullptr) << name;
        return value;
    }
    int32_t set(ScriptObject* receiver, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(receiver, str(name), value); }));
    }
    std::string show(Atom value)
    {
        if (value == undefinedAtom)
            return "undefined";
        if (isNullOrUndefined(value))
            return "null";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    // The names of an object's enumerable members in for-in order, joined by ",".
    std::string names(Atom value)
    {
        std::string out;
        if (!isObject(value))
            return "(none)";
        ScriptObject* const o = atomPtr<ScriptObject>(value);
        for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i))
            out += (out.empty() ? "" : ",") + show(o->nextName(i));
        return out;
    }

    // A loaded movie whose root sprite the player's broadcast walks, and a field on it.
    TextFieldObject* placedField()
    {
        swfgen::Movie made;
        made.version = 10;
        made.timeline.showFrame();
        vello::ScriptPlayer* const loaded = loadScript3Movie(made.build());
        player.m_rootMovie = loaded;
        core.setNodeUnderConstruction(static_cast<vello::SObject*>(loaded->rootObject));
        ScriptObject* const root = construct(pg::cid::Sprite);
        core.setNodeUnderConstruction(nullptr);
        auto* const field = dynamic_cast<TextFieldObject*>(construct(pg::cid::TextField));
        EXPECT_TRUE(root && field);
        EXPECT_EQ(asMovie([&] { toplevel->callPublicMethod(root->atom(), str("addChild"), "o", field); }), nullptr);
        return field;
    }
    ~StyleSheetTest() override { player.m_rootMovie = nullptr; }
};

TEST_F(StyleSheetTest, TheNativeScannerSharesARulesStyleAndGivesStrings)
{
    StyleSheetObject* const sheet = newSheet();
    ASSERT_NE(sheet, nullptr);
    Atom css = nullObjectAtom;
    ASSERT_EQ(asMovie([&] { css = sheet->_parseCSSInternal(str("P, H1 {margin-left:4;}")); }), nullptr);
    ASSERT_TRUE(isObject(css));
    EXPECT_TRUE(isObject(get(css, "p")));
    EXPECT_EQ(get(css, "p"), get(css, "h1")) << "one style object under both selectors";
    EXPECT_EQ(show(get(get(css, "p"), "marginLeft")), "4");
    EXPECT_TRUE(isString(get(get(css, "p"), "marginLeft")));
    EXPECT_EQ(sheet->_parseCSSInternal(nullptr), nullObjectAtom);
    EXPECT_EQ(sheet->_parseCSSInternal(str("p{a:b")), nullObjectAtom);
}

TEST_F(StyleSheetTest, StylesBecomeFormatsRowByRow)
{
    StyleSheetObject* const sheet = newSheet();
    ASSERT_NE(sheet, nullptr);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Atom>> style;
        const char* property;
        const char* reads;
    };
    const Case cases[] = {
        {"a size with a unit", {{"fontSize", text("12px")}}, "size", "12"},
        {"a zero size", {{"fontSize", text("0")}}, "size", "null"},
        {"a negative size", {{"fontSize", text("-4")}}, "size", "null"},
        {"a hexadecimal size", {{"fontSize", text("0x10")}}, "size", "16"},
        {"another decoration", {{"textDecoration", text("blink")}}, "underline", "null"},
        {"underline", {{"textDecoration", text("underline")}}, "underline", "true"},
        {"kerning as a nonzero number", {{"kerning", text("3")}}, "kerning", "true"},
        {"no kerning", {}, "kerning", "false"},
        {"kerning true", {{"kerning", text("true")}}, "kerning", "true"},
        {"pure red", {{"color", text("#FF0000")}}, "color", "16711680"},
        {"a colour without #", {{"color", text("red")}}, "color", "0"},
        {"a family list", {{"fontFamily", text("Arial, sans-serif")}}, "font", "Arial,_sans"},
        {"bold", {{"fontWeight", text("bold")}}, "bold", "true"},
        {"italic off", {{"fontStyle", text("normal")}}, "italic", "false"},
        {"letter spacing", {{"letterSpacing", text("1.5")}}, "letterSpacing", "1.5"},
        {"margins", {{"marginLeft", text("7")}}, "leftMargin", "7"},
        {"an unset margin", {{"marginLeft", text("7")}}, "rightMargin", "null"},
        {"indent", {{"textIndent", text("5")}}, "indent", "5"},
        {"align", {{"textAlign", text("center")}}, "align", "center"},
    };
    for (const Case& c : cases) {
        const Atom format = call(sheet, "transform", {object(c.style)->atom()});
        ASSERT_TRUE(isObject(format)) << c.what;
        EXPECT_EQ(show(get(format, c.property)), c.reads) << c.what;
    }
    EXPECT_EQ(call(sheet, "transform", {nullObjectAtom}), nullObjectAtom);
    int32_t error = 0;
    call(sheet, "transform", {object({{"textAlign", text("middle")}})->atom()}, &error);
    EXPECT_EQ(error, 2008) << "an alignment outside the values";
}

TEST_F(StyleSheetTest, TheTablesKeepCopiesUnderFoldedNames)
{
    StyleSheetObject* const sheet = newSheet();
    ASSERT_NE(sheet, nullptr);
    const Atom unset = call(sheet, "getStyle", {text("nothing")});
    ASSERT_TRUE(isObject(unset)) << "an unset name gives an empty object";
    EXPECT_EQ(names(unset), "");

    ScriptObject* const style = object({{"fontSize", text("12px")}});
    call(sheet, "setStyle", {text("Heading"), style->atom()});
    EXPECT_EQ(show(get(call(sheet, "getStyle", {text("heading")}), "fontSize")), "12px");
    EXPECT_EQ(names(get(sheet->atom(), "styleNames")), "0");
    EXPECT_EQ(show(atomPtr<ArrayObject>(get(sheet->atom(), "styleNames"))->getUintProperty(0)), "heading");
    EXPECT_EQ(set(style, "fontSize", text("40")), 0);
    const Atom copy = call(sheet, "getStyle", {text("HEADING")});
    EXPECT_EQ(show(get(copy, "fontSize")), "12px") << "the sheet stored a copy";
    EXPECT_EQ(set(atomPtr<ScriptObject>(copy), "fontSize", text("50")), 0);
    EXPECT_EQ(show(get(call(sheet, "getStyle", {text("heading")}), "fontSize")), "12px") << "and gives copies";
    EXPECT_EQ(show(get(get(sheet->get__styles(), "heading"), "size")), "12") << "the applied table follows";

    call(sheet, "setStyle", {text("plain"), text("a string")});
    EXPECT_EQ(get(sheet->get__styles(), "plain"), nullObjectAtom) << "a non-object style blanks the name";

    call(sheet, "parseCSS", {text("p{color:#00FF00}heading{leading:3}")});
    EXPECT_EQ(show(get(get(sheet->get__styles(), "p"), "color")), "65280");
    EXPECT_EQ(show(get(call(sheet, "getStyle", {text("heading")}), "fontSize")), "undefined")
        << "a name defined again replaces the earlier entry";
    int32_t error = 0;
    call(sheet, "getStyle", {nullObjectAtom}, &error);
    EXPECT_EQ(error, 1009);
    EXPECT_EQ(set(sheet, "anything", text("x")), 0) << "the class is dynamic";
    call(sheet, "clear", {});
    EXPECT_EQ(names(get(sheet->atom(), "styleNames")), "");
    EXPECT_EQ(names(sheet->get__styles()), "");
    EXPECT_EQ(errorIdOf(asMovie([&] { sheet->set__styles(nullObjectAtom); })), 2005);
}

TEST_F(StyleSheetTest, AFieldUsingASheetFollowsItsStyles)
{
    TextFieldObject* const field = placedField();
    StyleSheetObject* const sheet = newSheet();
    ASSERT_TRUE(field && sheet && field->engine());
    EXPECT_EQ(get(field->atom(), "styleSheet"), nullObjectAtom);
    ASSERT_EQ(set(field, "styleSheet", sheet->atom()), 0);
    ASSERT_EQ(set(field, "htmlText", text("<p>hello</p>")), 0);
    EXPECT_EQ(get(field->atom(), "styleSheet"), sheet->atom());
    const auto sizeOfText = [&] { return show(get(call(field, "getTextFormat", {}), "size")); };
    const std::string before = sizeOfText();

    vello::SObject* const node = field->node();
    node->flags &= ~uint32_t(vello::kNodeChanged);
    call(sheet, "parseCSS", {nullObjectAtom});
    EXPECT_EQ(node->flags & vello::kNodeChanged, 0u) << "a null text re-applies nothing";
    call(sheet, "setStyle", {text("p"), object({{"fontSize", text("31")}})->atom()});
    EXPECT_EQ(sizeOfText(), "31") << "the field formatted its text again";
    EXPECT_NE(node->flags & vello::kNodeChanged, 0u) << "and is marked changed";

    const Atom replaceArgs[] = {core.doubleToAtom(0), core.doubleToAtom(1), text("x")};
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  toplevel->callPublicMethod(field->atom(), str("replaceText"), "aaa", replaceArgs[0], replaceArgs[1],
                                             replaceArgs[2]);
              })),
              2009);

    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    ASSERT_EQ(set(atomPtr<ScriptObject>(sheet->get__styles()), "p", text("not a format")), 0);
    ASSERT_EQ(set(field, "htmlText", text("<p>again</p>")), 0);
    core.setTraceOutput(nullptr);
    EXPECT_EQ(sizeOfText(), before) << "the style counts as absent";
    bool reported = false;
    for (const std::string& line : output.lines)
        reported = reported || line.find("2005") != std::string::npos;
    EXPECT_TRUE(reported) << "the wrong type reached the uncaught-error road";

    ASSERT_EQ(set(field, "styleSheet", nullObjectAtom), 0);
    EXPECT_EQ(get(field->atom(), "styleSheet"), nullObjectAtom);
    EXPECT_FALSE(field->engine()->hasStyleSheet());
}

TEST_F(StyleSheetTest, AListenerAddedThroughTheDispatcherInterfaceIsCalled)
{
    StyleSheetObject* const sheet = newSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(AvmCore::istype(sheet->atom(), toplevel->getPlayerClassTraits(pg::cid::IEventDispatcher)));
    RecordingFunction* const listener = function("change");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, sheet), sheet,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("change")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_EQ(asMovie([&] { sheet->dispatchSimpleEvent(str("change"), false, false); }), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"change"}));
}

} // namespace
} // namespace ovrik::test
