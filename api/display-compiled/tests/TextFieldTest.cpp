// TextField's natives over the engine of a field made by `new TextField()`, through the
// real player-global block: the new field's state, the flags, colours and adjustments,
// the errors that name their parameters, the scroll event, image references and the
// class's rich-text names. What needs a font's metrics is asked of the counter movie's
// placed field (CounterMovieTest.cpp).
#include "testsupport/PlayerApiTest.h"

#include "api/text/TextFieldObject.h"
#include "api/text/TextFormatObject.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/PlayerSupport.h"
#include "player/glyphs/CSMSettings.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerToplevel.h"
#include "player/objects/PointerState.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/StyleSheets.h"
#include "testsupport/KeepingClipboard.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/exec/BindingOperations.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

class TextFieldTest : public PlayerApiTest {
protected:
    TextFieldTest()
    {
        player.m_rootMovie = movie;
        movie->swfVersion = 10;
        movie->actionScript3 = true;
    }
    ~TextFieldTest() override { player.m_rootMovie = nullptr; }

    TextFieldObject* newField()
    {
        auto* made = dynamic_cast<TextFieldObject*>(construct(pg::cid::TextField));
        EXPECT_NE(made, nullptr);
        return made;
    }
    Atom get(ScriptObject* field, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(field->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    int32_t set(ScriptObject* field, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(field, str(name), value); }));
    }
    std::string text(Atom value)
    {
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    Atom number(double value) { return core.doubleToAtom(value); }
    // The message of a thrown error; "" for nothing thrown.
    std::string messageOf(ExceptionRecord* thrown)
    {
        if (!thrown || !isObject(thrown->atom()))
            return "";
        return text(toplevel->getPublicProperty(thrown->atom(), str("message")));
    }
};

TEST_F(TextFieldTest, ANewFieldIsADynamicSelectableHundredPixelSquare)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    vello::RichEdit* const engine = field->engine();
    ASSERT_NE(engine, nullptr) << "the field has a node with an engine";
    EXPECT_EQ(engine->m_bounds.xmax - engine->m_bounds.xmin, 2000);
    EXPECT_EQ(engine->m_bounds.ymax - engine->m_bounds.ymin, 2000);
    EXPECT_NE(engine->m_editFlags & TextFieldObject::kHtml, 0u) << "every script field is in HTML mode";
    struct Case {
        const char* property;
        const char* reads;
    };
    const Case cases[] = {
        {"type", "dynamic"}, {"selectable", "true"},         {"text", ""},         {"length", "0"},
        {"wordWrap", "false"}, {"mouseWheelEnabled", "false"}, {"restrict", "(null)"}, {"textInteractionMode", "normal"},
        {"antiAliasType", "normal"}, {"gridFitType", "pixel"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(get(field, c.property)), c.reads) << c.property;
    EXPECT_FALSE(field->get_needsSoftKeyboard()) << "a dynamic field wants no soft keyboard";
    EXPECT_EQ(movie->findCharacter(TextFieldObject::kDefaultFieldId), field->node()->character)
        << "the field shows the movie's default field character";
}

TEST_F(TextFieldTest, PropertiesStoreIntoTheEngineAndReadBack)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    struct Case {
        const char* property;
        Atom value;
        const char* reads;
    };
    const Case cases[] = {
        {"backgroundColor", number(0x12345678), "3430008"},  // 0x345678
        {"borderColor", number(0xFF00FF00u), "65280"},
        {"textColor", number(0x00ABCDEF), "11259375"},
        {"thickness", number(NAN), "0"},
        {"thickness", number(1000), "200"},
        {"sharpness", number(-1000), "-400"},
        {"sharpness", number(12.5), "12.5"},
        {"antiAliasType", stringAtom(str("advanced")), "advanced"},
        {"antiAliasType", stringAtom(str("Advanced")), "normal"},
        {"gridFitType", stringAtom(str("subpixel")), "subpixel"},
        {"gridFitType", stringAtom(str("pixels")), "none"},
        {"type", stringAtom(str("input")), "input"},
        {"maxChars", makeIntAtom(-5), "-5"},
        {"condenseWhite", trueAtom, "true"},
        {"mouseWheelEnabled", trueAtom, "false"},
        {"embedFonts", trueAtom, "true"},
        {"selectable", falseAtom, "false"},
        {"multiline", trueAtom, "true"},
        {"displayAsPassword", trueAtom, "true"},
        {"border", trueAtom, "true"},
        {"background", trueAtom, "true"},
        {"autoSize", stringAtom(str("center")), "center"},
        {"restrict", stringAtom(str("0-9")), "0-9"},
        {"restrict", nullObjectAtom, "(null)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(field, c.property, c.value), 0) << c.property << " " << c.reads;
        EXPECT_EQ(text(get(field, c.property)), c.reads) << c.property;
    }
    vello::RichEdit* const engine = field->engine();
    EXPECT_EQ(engine->m_backgroundColor.argb, 0xFF345678u) << "colours are stored opaque";
    EXPECT_NE(engine->m_editFlags & TextFieldObject::kNotSelectable, 0u) << "selectable is the inverse of the bit";
    EXPECT_EQ(engine->m_editFlags & TextFieldObject::kReadOnly, 0u) << "an input field is editable";
    EXPECT_TRUE(field->get_needsSoftKeyboard()) << "an input field wants the soft keyboard";
    EXPECT_EQ(field->node()->getCSMSettings()->m_antiAliasType, saffron::CSMSettings::kNormal);
}

TEST_F(TextFieldTest, OnlyAChangeMarksTheNode)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    vello::SObject* const node = field->node();
    struct Case {
        const char* property;
        Atom value;
        bool marks;
    };
    const Case cases[] = {
        {"wordWrap", falseAtom, false},
        {"wordWrap", trueAtom, true},
        {"useRichTextClipboard", trueAtom, false},
        {"useRichTextClipboard", falseAtom, false},
        {"border", trueAtom, true},
        {"border", trueAtom, false},
    };
    for (const Case& c : cases) {
        node->flags &= ~uint32_t(vello::kNodeChanged);
        EXPECT_EQ(set(field, c.property, c.value), 0) << c.property;
        EXPECT_EQ((node->flags & vello::kNodeChanged) != 0, c.marks) << c.property;
    }
    EXPECT_EQ(text(get(field, "useRichTextClipboard")), "false");
}

TEST_F(TextFieldTest, NullAndUnknownValuesNameTheirParameter)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    struct Case {
        const char* property;
        Atom value;
        int32_t error;
        const char* message;
    };
    const Case cases[] = {
        {"type", nullObjectAtom, 2007, "Parameter type must be non-null."},
        {"type", stringAtom(str("Dynamic")), 2008, "Parameter type must be one of the accepted values."},
        {"antiAliasType", nullObjectAtom, 2007, "Parameter antiAliasType must be non-null."},
        {"gridFitType", nullObjectAtom, 2007, "Parameter gridFitType must be non-null."},
        {"text", nullObjectAtom, 2007, "Parameter text must be non-null."},
        {"autoSize", stringAtom(str("LEFT")), 2008, "Parameter autoSize must be one of the accepted values."},
        {"autoSize", nullObjectAtom, 2007, "Parameter autoSize must be non-null."},
    };
    for (const Case& c : cases) {
        ExceptionRecord* const thrown = asMovie([&] { toplevel->setPublicProperty(field, str(c.property), c.value); });
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.property;
        EXPECT_NE(messageOf(thrown).find(c.message), std::string::npos) << messageOf(thrown);
    }
    EXPECT_EQ(text(get(field, "type")), "dynamic") << "a refused type changes nothing";
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"Parameter text must be non-null.", [&] { field->replaceText(0, 0, nullptr); }},
        {"Parameter text must be non-null.", [&] { field->replaceSelectedText(nullptr); }},
        {"Parameter name must be non-null.", [&] { field->getImageReference(nullptr); }},
    };
    for (const auto& [message, call] : calls) {
        ExceptionRecord* const thrown = asMovie(call);
        EXPECT_EQ(errorIdOf(thrown), 2007) << message;
        EXPECT_NE(messageOf(thrown).find(message), std::string::npos) << messageOf(thrown);
    }
}

TEST_F(TextFieldTest, FontCompatibilityNeedsANameAndAClassicFont)
{
    auto* const cls = static_cast<TextFieldClass*>(toplevel->getPlayerClass(pg::cid::TextField));
    vello::SCharacter classic{};
    vello::SCharacter newer{};
    newer.area.font.isFont4 = 1;
    // The movie's classic font table: a style character (32 + style), then the name.
    movie->fonts.insert(vello::concatCStrings(" ", "Sans"), reinterpret_cast<vello::HashTable::Word>(&classic));
    movie->fonts.insert(vello::concatCStrings("!", "Sans"), reinterpret_cast<vello::HashTable::Word>(&newer));
    struct Case {
        const char* name;
        const char* style;
        bool compatible;
    };
    const Case cases[] = {
        {"", nullptr, false},          {"NoSuchFont", nullptr, false}, {"Sans", nullptr, true},
        {"Sans", "", true},            {"Sans", "regular", true},      {"Sans", "italic", false},
        {"Sans", "bold", false},  // embedded for the newer text engine only
    };
    for (const Case& c : cases) {
        bool compatible = !c.compatible;
        EXPECT_EQ(asMovie([&] { compatible = cls->isFontCompatible(str(c.name), c.style ? str(c.style) : nullptr); }),
                  nullptr);
        EXPECT_EQ(compatible, c.compatible) << c.name << " " << (c.style ? c.style : "(null)");
    }
    movie->fonts.removeAll();
}

TEST_F(TextFieldTest, TextGoesInThroughTheEngineAndParagraphsReadBack)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(set(field, "multiline", trueAtom), 0);
    EXPECT_EQ(set(field, "text", stringAtom(str("12"))), 0);
    EXPECT_EQ(text(get(field, "text")), "12");
    EXPECT_EQ(text(get(field, "length")), "2");
    EXPECT_EQ(set(field, "text", stringAtom(str("ab\ncd"))), 0);
    EXPECT_EQ(text(get(field, "text")), "ab\rcd") << "text separates paragraphs with CR";
    String* raw = nullptr;
    EXPECT_EQ(asMovie([&] { raw = field->getRawText(); }), nullptr);
    EXPECT_EQ(text(stringAtom(raw)), "ab\ncd") << "the raw text keeps LF";
    EXPECT_EQ(text(get(field, "numLines")), "2");
    String* line = nullptr;
    EXPECT_EQ(asMovie([&] { line = field->getLineText(0); }), nullptr);
    EXPECT_EQ(text(stringAtom(line)), "ab\r");
    EXPECT_EQ(set(field, "text", stringAtom(str("ab\r\ncd"))), 0);
    EXPECT_EQ(asMovie([&] { line = field->getLineText(0); }), nullptr);
    EXPECT_EQ(text(stringAtom(line)), "ab\r") << "the line's CR LF ends in one CR";
    EXPECT_EQ(set(field, "text", stringAtom(str("ab\ncd"))), 0);
    int32_t offset = -1;
    EXPECT_EQ(asMovie([&] { offset = field->getLineOffset(1); }), nullptr);
    EXPECT_EQ(offset, 3);
    for (int32_t bad : {-1, 2})
        EXPECT_EQ(errorIdOf(asMovie([&] { field->getLineLength(bad); })), 2006) << bad;
    EXPECT_EQ(field->getLineIndexOfChar(-1), -1);
    EXPECT_EQ(field->getLineIndexOfChar(4), 1);
    ScriptObject* metrics = nullptr;
    EXPECT_EQ(asMovie([&] { metrics = field->getLineMetrics(0); }), nullptr);
    ASSERT_NE(metrics, nullptr);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(metrics->atom(), pg::cid::TextLineMetrics));
}

TEST_F(TextFieldTest, ScrollVIsOneBasedAndClamped)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(text(get(field, "scrollV")), "1");
    EXPECT_EQ(text(get(field, "maxScrollV")), "1");
    for (int32_t value : {0, 1, 50}) {
        EXPECT_EQ(set(field, "scrollV", makeIntAtom(value)), 0) << value;
        EXPECT_EQ(text(get(field, "scrollV")), "1") << value << ": one line scrolls nowhere";
    }
}

TEST_F(TextFieldTest, ReplaceTextChangesOnlyAnOrderedRange)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(set(field, "text", stringAtom(str("hello world"))), 0);
    vello::RichEdit* const engine = field->engine();
    engine->setSelection(6, 8, true, false, false, false);
    struct Case {
        int32_t begin, end;
        const char* insert;
        const char* reads;
    };
    const Case cases[] = {
        {5, 2, "X", "hello world"},
        {-1, 3, "X", "hello world"},
        {0, 0, ">", ">hello world"},
        {1, 6, "", "> world"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorIdOf(asMovie([&] { field->replaceText(c.begin, c.end, str(c.insert)); })), 0) << c.reads;
        EXPECT_EQ(text(get(field, "text")), c.reads) << c.begin << ".." << c.end;
    }
    EXPECT_EQ(engine->m_selectionStart, 6) << "the selection is kept, clamped to the text";
    EXPECT_EQ(errorIdOf(asMovie([&] { field->replaceText(0, 0, nullptr); })), 2007);
    engine->setSelection(0, 1, true, false, false, false);
    EXPECT_EQ(errorIdOf(asMovie([&] { field->replaceSelectedText(str("<")); })), 0);
    EXPECT_EQ(text(get(field, "text")), "< world") << "the selection is replaced";
    EXPECT_EQ(errorIdOf(asMovie([&] { field->replaceSelectedText(nullptr); })), 2007);
}

TEST_F(TextFieldTest, AppendTextAndSelectedTextCombineTheNatives)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    Atom none = undefinedAtom;
    EXPECT_EQ(asMovie([&] { none = toplevel->callPublicMethod(field->atom(), str("appendText"), "s", "42"); }), nullptr);
    EXPECT_EQ(text(get(field, "text")), "42") << "an empty field takes the argument";
    EXPECT_EQ(asMovie([&] { toplevel->callPublicMethod(field->atom(), str("appendText"), "s", "!"); }), nullptr);
    EXPECT_EQ(text(get(field, "text")), "42!");
    EXPECT_EQ(text(get(field, "selectedText")), "") << "an empty selection";
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->callPublicMethod(field->atom(), str("appendText"), "S", nullptr); })),
              2007);
}

TEST_F(TextFieldTest, AlwaysShowSelectionHidesAndShowsAnUnfocusedSelection)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(set(field, "text", stringAtom(str("abcdef"))), 0);
    vello::RichEdit* const engine = field->engine();
    engine->m_savedSelectionStart = engine->m_savedSelectionEnd = -1;
    EXPECT_EQ(set(field, "alwaysShowSelection", trueAtom), 0);
    EXPECT_EQ(engine->m_selectionStart, 0);
    EXPECT_EQ(engine->m_selectionEnd, 6) << "with none saved, all of the text";
    engine->setSelection(1, 3, true, false, false, false);
    EXPECT_EQ(set(field, "alwaysShowSelection", falseAtom), 0);
    EXPECT_EQ(engine->m_selectionEnd - engine->m_selectionStart, 0) << "off hides it";
    EXPECT_EQ(text(get(field, "selectionBeginIndex")), "1") << "and keeps it as the saved selection";
    EXPECT_EQ(text(get(field, "selectionEndIndex")), "3");
    EXPECT_EQ(text(get(field, "selectedText")), "bc");
    EXPECT_EQ(set(field, "alwaysShowSelection", trueAtom), 0);
    EXPECT_EQ(engine->m_selectionStart, 1) << "on shows the same range";
    EXPECT_EQ(engine->m_selectionEnd, 3);
}

TEST_F(TextFieldTest, AChangedScrollStateSendsTheFieldItsScrollEvent)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    vello::RichEdit* const engine = field->engine();
    vello::SObject* const parent =
        new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
    parent->setCharacter(nullptr);
    field->node()->parent = parent;
    // The scroll line as scrolling leaves it; the field's own limits play no part here.
    engine->m_scrollV = 2;
    // A routine check stays quiet while nobody listens: the state is not even taken.
    engine->onScrollChanged(0x100000, nullptr);
    EXPECT_EQ(engine->m_lastScrollV, 0);
    ASSERT_TRUE(add(field, "scroll", function("onScroll")));
    struct Step {
        int32_t scrollV;
        int32_t reason;
        bool heard;
    };
    const Step steps[] = {{2, 0x100000, true}, {2, 0, false}, {5, 0, true}, {5, 0x100000, false}, {0, 0, true}};
    for (const Step& step : steps) {
        calls.clear();
        engine->m_scrollV = step.scrollV;
        bool sent = false;
        EXPECT_EQ(asMovie([&] { engine->onScrollChanged(step.reason, &sent); }), nullptr);
        EXPECT_EQ(sent, step.heard) << step.scrollV;
        EXPECT_EQ(calls, step.heard ? std::vector<std::string>{"onScroll"} : std::vector<std::string>{})
            << step.scrollV << ": a new scroll state is heard once";
    }
    EXPECT_EQ(engine->m_lastScrollV, 0);
    field->node()->parent = nullptr;
}

TEST_F(TextFieldTest, AnImageReferenceIsTheFieldsChildOfThatName)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    auto* const picture = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(asMovie([&] { picture->set_name(str("pic")); }), nullptr);
    // An inline image's node is a child of the field's node, as the HTML reader places it.
    vello::SObject* const own = field->node();
    own->firstChild = picture->node();
    picture->node()->parent = own;
    struct Case {
        const char* id;
        ScriptObject* found;
    };
    const Case cases[] = {{"pic", picture}, {"Pic", nullptr}, {"", nullptr}};
    for (const Case& c : cases) {
        ScriptObject* found = nullptr;
        EXPECT_EQ(asMovie([&] { found = field->getImageReference(str(c.id)); }), nullptr);
        EXPECT_EQ(found, c.found) << c.id;
    }
    own->firstChild = nullptr;
    picture->node()->parent = nullptr;
}

TEST_F(TextFieldTest, HtmlImagesBecomeChildrenOfTheField)
{
    // Images are made in the name of the field's movie, its domain and its context, and
    // join the field through the player's display list.
    movie->domainEnvironment = toplevel->playerGlobalEnv()->domainEnv();
    movie->securityContext = &context;
    struct MainList {
        explicit MainList(ApiTestPlayer& player)
            : player(player)
        {
            player.m_displayList.make({[](vello::CorePlayer& p) { return vello::DisplayList::create(nullptr, p.gc()); },
                                       [](vello::DisplayList* made) { delete made; }},
                                      player);
            player.mainDisplayList()->player = &player;
        }
        ~MainList() { player.m_displayList.reset(); }
        ApiTestPlayer& player;
    } mainList(player);
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    // A source naming a display class makes an instance of it, masked at once; one that
    // names no class is a file, which a Loader loads.
    EXPECT_EQ(set(field, "htmlText",
                  stringAtom(str("<img src='vello.display.Sprite' id='pic' width='10' height='10'>ab"
                                 "<img src='pic.jpg' id='file' width='10' height='10'>"))),
              0);
    ScriptObject* picture = nullptr;
    ScriptObject* file = nullptr;
    EXPECT_EQ(asMovie([&] {
                  picture = field->getImageReference(str("pic"));
                  file = field->getImageReference(str("file"));
              }),
              nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(picture->atom(), pg::cid::Sprite));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(file->atom(), pg::cid::Loader));

    vello::ImageTag* const first = field->engine()->m_imageTags.value();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isFile);
    vello::SObject* const mask = first->content.value();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->parent.value(), field->node());
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(DisplayObject::objectOfNode(mask)->atom(), pg::cid::Shape));
    EXPECT_EQ(static_cast<DisplayObject*>(picture)->node()->attr().mask.value(), mask);
    ASSERT_NE(first->next.value(), nullptr);
    EXPECT_TRUE(first->next.value()->isFile);
    EXPECT_EQ(first->next.value()->content.value(), nullptr) << "a file is masked once it arrived";

    // New text takes the images and the mask away.
    EXPECT_EQ(set(field, "htmlText", stringAtom(str("ab"))), 0);
    EXPECT_EQ(field->node()->firstChild.value(), nullptr);
}

TEST_F(TextFieldTest, TypedAndPastedTextGoesToTextInputListenersFirst)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(set(field, "type", stringAtom(str("input"))), 0);
    vello::RichEdit* const engine = field->engine();
    vello::test::KeepingClipboard clipboard;
    clipboard.plain = "bc";
    player.testClipboard = &clipboard;
    std::vector<std::string> heard;
    bool cancel = true;
    RecordingFunction* const listener = function("onTextInput");
    recordings.recordings[listener].action = [&](Atom event) {
        heard.push_back(text(toplevel->getPublicProperty(event, str("text"))));
        if (cancel)
            dynamic_cast<EventObject*>(atomPtr<ScriptObject>(event))->preventDefault();
    };
    ASSERT_TRUE(add(field, "textInput", listener));
    vello::VelloKey typed;
    typed.keyValue = 'a';
    int32_t result = -1;
    for (const bool cancelled : {true, false}) {
        cancel = cancelled;
        EXPECT_EQ(asMovie([&] { result = engine->handleKey(typed); }), nullptr);
        EXPECT_EQ(result, cancelled ? 0 : 1) << "typed, cancelled " << cancelled;
        EXPECT_EQ(asMovie([&] { result = engine->executeCommand("Paste"); }), nullptr);
        EXPECT_EQ(result, cancelled ? 0 : 1) << "pasted, cancelled " << cancelled;
        EXPECT_EQ(text(get(field, "text")), cancelled ? "" : "abc") << "cancelled " << cancelled;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "bc", "a", "bc"}));
    player.testClipboard = nullptr;
}

// A field is its own input-method client: the composition, the selection and the text
// come from its engine, and a read-only field takes no text.
TEST_F(TextFieldTest, TheInputMethodComposesIntoTheFieldsOwnEngine)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(set(field, "type", stringAtom(str("input"))), 0);
    EXPECT_EQ(set(field, "text", stringAtom(str("hello"))), 0);
    vello::RichEdit* const engine = field->engine();
    int32_t changes = 0;
    RecordingFunction* const changed = function("change");
    recordings.recordings[changed].action = [&](Atom) { ++changes; };
    ASSERT_TRUE(add(field, "change", changed));
    engine->setSelection(5, 5, true, false, false, false);

    int32_t start = -9;
    int32_t end = -9;
    bool hasClient = false;
    EXPECT_FALSE(field->imeGetCompositionRange(&start, &end)) << "no composition yet";
    EXPECT_EQ(asMovie([&] { field->imeUpdateComposition(u"wo", 1, 2); }), nullptr);
    EXPECT_EQ(text(get(field, "text")), "hellowo");
    EXPECT_TRUE(field->imeGetCompositionRange(&start, &end));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(5, 7));
    EXPECT_TRUE(field->imeGetSelection(&start, &end, &hasClient));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(6, 7)) << "the selection inside the composition";
    EXPECT_TRUE(hasClient) << "an input field is editable";
    EXPECT_EQ(asMovie([&] { field->imeUpdateComposition(u"world", 5, 5); }), nullptr);
    EXPECT_EQ(text(get(field, "text")), "helloworld") << "the new composition replaces the old";
    EXPECT_EQ(changes, 0) << "composing changes nothing yet";
    EXPECT_EQ(asMovie([&] { field->imeConfirmComposition(u" World", false); }), nullptr);
    EXPECT_EQ(text(get(field, "text")), "hello World");
    EXPECT_FALSE(field->imeGetCompositionRange(&start, &end)) << "the composition ended";
    EXPECT_EQ(changes, 1);

    std::u16string range;
    EXPECT_TRUE(field->imeGetTextInRange(6, 11, &range));
    EXPECT_EQ(range, u"World");
    EXPECT_FALSE(field->imeGetTextInRange(3, 3, &range)) << "an empty range";
    field->imeSelectRange(8, 2);
    EXPECT_TRUE(field->imeGetSelection(&start, &end, &hasClient));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(2, 8)) << "ordered low to high";
    EXPECT_FALSE(field->imeIsVerticalLayout());
    EXPECT_EQ(asMovie([&] { EXPECT_TRUE(field->imeInsertText(u"!")); }), nullptr);
    EXPECT_EQ(text(get(field, "text")), "he!rld") << "in place of the selection";
    EXPECT_EQ(changes, 2);

    ASSERT_EQ(set(field, "type", stringAtom(str("dynamic"))), 0);
    EXPECT_EQ(asMovie([&] { EXPECT_FALSE(field->imeInsertText(u"?")); }), nullptr);
    EXPECT_EQ(asMovie([&] { field->imeUpdateComposition(u"?", 0, 1); }), nullptr);
    EXPECT_EQ(text(get(field, "text")), "he!rld") << "a read-only field takes no text";
    EXPECT_TRUE(field->imeGetSelection(&start, &end, &hasClient));
    EXPECT_FALSE(hasClient);
    EXPECT_EQ(changes, 2);
}

TEST_F(TextFieldTest, AnEventLinkSendsItsTextAsALinkEvent)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    std::vector<std::string> heard;
    RecordingFunction* const listener = function("onLink");
    recordings.recordings[listener].action = [&](Atom event) {
        heard.push_back(text(toplevel->getPublicProperty(event, str("text"))));
    };
    ASSERT_TRUE(add(field, "link", listener));
    EXPECT_EQ(asMovie([&] {
                  field->engine()->activateLink("EVENT:go", nullptr);
                  field->engine()->activateLink("event:", nullptr);
              }),
              nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"go", ""})) << "the scheme in any case, the text after it";
}

TEST_F(TextFieldTest, TheClassKeepsTheRichTextFormatNamesAndAFieldCountsItsEngine)
{
    ClassClosure* const cls = toplevel->getPlayerClass(pg::cid::TextField);
    auto* const names = dynamic_cast<ArrayObject*>(
        atomPtr<ScriptObject>(getSlotAtom(cls, pg::slot::TextField_static_richTextFields - 1)));
    ASSERT_NE(names, nullptr);
    std::string joined;
    for (uint32_t i = 0; i < names->getLength(); ++i)
        joined += (i ? "," : "") + text(names->getUintProperty(i));
    EXPECT_EQ(joined, "font,size,color,bold,italic,underline,url,target,align,leftMargin,rightMargin,indent,"
                      "leading,blockIndent,kerning,letterSpacing,display");
    // The class keeps the bindings of the rich-text clipboard methods.
    auto* const fieldClass = static_cast<TextFieldClass*>(cls);
    EXPECT_TRUE(isMethodBinding(fieldClass->m_copyRichText));
    EXPECT_TRUE(isMethodBinding(fieldClass->m_pasteRichText));
    EXPECT_NE(fieldClass->m_copyRichText, fieldClass->m_pasteRichText);

    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->bytesUsed(), field->InteractiveObject::bytesUsed() + sizeof(vello::RichEdit));
}

// The rich-text exchange: a field's runs out as a document and back in, with the
// errors and clipping of the way in.
TEST_F(TextFieldTest, RichTextGoesOutAsADocumentAndComesBackInPlace)
{
    auto call = [&](TextFieldObject* field, const char* method, auto... args) {
        Atom result = undefinedAtom;
        const int32_t error = errorIdOf(
            asMovie([&] { result = toplevel->callPublicMethod(field->atom(), str(method), args...); }));
        return std::make_pair(error, result);
    };
    auto document = [](const char* elements, const char* version = "version=\"1\"") {
        return std::string("<vellorichtext ") + version + ">" + elements + "</vellorichtext>";
    };
    TextFieldObject* const source = newField();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(set(source, "text", stringAtom(str(" a<&> "))), 0);
    const auto [outError, out] = call(source, "getXMLText", "ii", 0, 2147483647);
    ASSERT_EQ(outError, 0);
    const std::string exported = text(out);
    EXPECT_NE(exported.find("<vellorichtext version=\"1\">"), std::string::npos) << exported;
    EXPECT_NE(exported.find("<textformat font="), std::string::npos) << "attributes in the table's order";
    EXPECT_NE(exported.find(">( a&lt;&amp;&gt; )</textformat>"), std::string::npos)
        << "the run bracketed and escaped: " << exported;

    struct Case {
        const char* what;
        const char* before;
        int32_t begin;
        int32_t end;
        std::string rich;
        int32_t maxChars;
        bool paste;
        int32_t error;
        const char* after;
    };
    const Case cases[] = {
        {"spaces at both ends survive", "", 0, 0, exported, 0, false, 0, " a<&> "},
        {"a reversed range is ordered", "0123456789", 5, 2, document("<textformat>(ab)</textformat>"), 0, false, 0,
         "01ab56789"},
        {"the ordered range", "0123456789", 2, 5, document("<textformat>(ab)</textformat>"), 0, false, 0,
         "01ab56789"},
        {"version 2", "0123456789", 0, 3, document("<textformat>(ab)</textformat>", "version=\"2\""), 0, false, 2138,
         "0123456789"},
        {"no version", "0123456789", 0, 3, document("<textformat>(ab)</textformat>", ""), 0, false, 2138,
         "0123456789"},
        {"plain text", "0123456789", 0, 3, "ab", 0, false, 2138, "0123456789"},
        {"no element deletes the range", "0123456789", 2, 5, document(""), 0, false, 0, "0156789"},
        {"one character stays whole", "", 0, 0, document("<textformat>x</textformat>"), 0, false, 0, "x"},
        {"elements follow each other", "", 0, 0,
         document("<textformat bold=\"true\">(ab)</textformat><textformat kerning=\"false\">(cd)</textformat>"), 0,
         false, 0, "abcd"},
        {"an unknown attribute", "0123456789", 0, 3, document("<textformat colour=\"1\">(ab)</textformat>"), 0, false,
         1056, "0123456789"},
        {"a paste clips to maxChars", "01234567", 8, 8, document("<textformat>(abcde)</textformat>"), 10, true, 0,
         "01234567ab"},
        {"a full field takes nothing", "0123456789", 10, 10, document("<textformat>(abcde)</textformat>"), 10, true, 0,
         "0123456789"},
        {"without pasting nothing clips", "01234567", 8, 8, document("<textformat>(abcde)</textformat>"), 10, false,
         0, "01234567abcde"},
    };
    for (const Case& c : cases) {
        TextFieldObject* const field = newField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(set(field, "text", stringAtom(str(c.before))), 0);
        EXPECT_EQ(set(field, "maxChars", makeIntAtom(c.maxChars)), 0);
        EXPECT_EQ(call(field, "insertXMLText", "iiSb", c.begin, c.end, str(c.rich.c_str()), c.paste).first, c.error)
            << c.what;
        EXPECT_EQ(text(get(field, "text")), c.after) << c.what;
    }

    // Formats come back through the TextFormat setters, Booleans from "true" alone.
    TextFieldObject* const formatted = newField();
    ASSERT_NE(formatted, nullptr);
    const std::string rich =
        document("<textformat bold=\"true\" kerning=\"false\" size=\"30\" color=\"255\">(ab)</textformat>"
                 "<textformat italic=\"yes\">(cd)</textformat>");
    EXPECT_EQ(call(formatted, "insertXMLText", "iiS", 0, 0, str(rich.c_str())).first, 0);
    struct Format {
        int32_t at;
        const char* property;
        const char* reads;
    };
    const Format formats[] = {{0, "bold", "true"},    {0, "kerning", "false"}, {0, "size", "30"},
                              {0, "color", "255"},    {2, "italic", "false"},  {2, "bold", "false"}};
    for (const Format& f : formats) {
        const auto [error, format] = call(formatted, "getTextFormat", "ii", f.at, f.at + 1);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(text(toplevel->getPublicProperty(format, str(f.property))), f.reads) << f.at << " " << f.property;
    }

    // The paste reports an Error as false and changes nothing.
    TextFieldObject* const target = newField();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(set(target, "text", stringAtom(str("0123"))), 0);
    bool pasted = true;
    const std::string wrong = document("<textformat>(ab)</textformat>", "version=\"2\"");
    EXPECT_EQ(asMovie([&] { pasted = target->callPasteRichText(str(wrong.c_str())); }), nullptr);
    EXPECT_FALSE(pasted) << "a wrong version";
    EXPECT_EQ(errorIdOf(asMovie([&] { target->callPasteRichText(nullptr); })), 2007);
    struct Sheet final : vello::StyleSheetImpl {
        const vello::TextFormatRecord* getStyle(const char*) override { return nullptr; }
    } sheet;
    target->engine()->m_styleSheet = &sheet;
    const std::string right = document("<textformat>(ab)</textformat>");
    EXPECT_EQ(asMovie([&] { pasted = target->callPasteRichText(str(right.c_str())); }), nullptr);
    EXPECT_FALSE(pasted) << "a field with a style sheet refuses the text";
    target->engine()->m_styleSheet = nullptr;
    EXPECT_EQ(text(get(target, "text")), "0123");
    EXPECT_EQ(asMovie([&] { pasted = target->callPasteRichText(str(right.c_str())); }), nullptr);
    EXPECT_TRUE(pasted);
    EXPECT_EQ(text(get(target, "text")), "ab0123") << "in place of the (empty) selection";
    EXPECT_EQ(text(get(target, "caretIndex")), "2") << "the caret after the pasted text";
}

// Copy and paste with useRichTextClipboard carry the formats from one field to another.
TEST_F(TextFieldTest, ARichCopyPastedIntoAnotherFieldKeepsItsFormats)
{
    vello::test::KeepingClipboard clipboard;
    player.testClipboard = &clipboard;
    TextFieldObject* const from = newField();
    TextFieldObject* const to = newField();
    ASSERT_TRUE(from && to);
    for (TextFieldObject* field : {from, to}) {
        ASSERT_EQ(set(field, "type", stringAtom(str("input"))), 0);
        ASSERT_EQ(set(field, "useRichTextClipboard", trueAtom), 0);
    }
    EXPECT_EQ(set(from, "text", stringAtom(str("bold"))), 0);
    ScriptObject* const format = construct(pg::cid::TextFormat);
    ASSERT_NE(format, nullptr);
    for (const auto& [name, value] : {std::pair{"bold", trueAtom}, std::pair{"color", number(0xFF0000)},
                                      std::pair{"size", number(31)}})
        EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->setPublicProperty(format, str(name), value); })), 0);
    EXPECT_EQ(asMovie([&] { from->setTextFormat(static_cast<TextFormatObject*>(format), 0, 4); }), nullptr);
    from->engine()->setSelection(0, 4, true, false, false, false);
    EXPECT_EQ(asMovie([&] { from->engine()->executeCommand("Copy"); }), nullptr);
    ASSERT_TRUE(clipboard.rich.has_value()) << "the copy offers rich text";
    EXPECT_EQ(clipboard.plain, "bold");
    EXPECT_EQ(asMovie([&] { to->engine()->executeCommand("Paste"); }), nullptr);
    EXPECT_EQ(text(get(to, "text")), "bold");
    ScriptObject* pastedFormat = nullptr;
    EXPECT_EQ(asMovie([&] { pastedFormat = to->getTextFormat(0, 4); }), nullptr);
    ASSERT_NE(pastedFormat, nullptr);
    for (const auto& [name, reads] : {std::pair{"bold", "true"}, std::pair{"color", "16711680"}, std::pair{"size", "31"}})
        EXPECT_EQ(text(toplevel->getPublicProperty(pastedFormat->atom(), str(name))), reads) << name;
    player.testClipboard = nullptr;
}

TEST_F(TextFieldTest, TabEnabledFollowsTheFieldsTypeUntilItIsSet)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    struct Step {
        const char* property;
        Atom value;
        const char* tabEnabled;
    };
    const Step steps[] = {
        {"type", stringAtom(str("dynamic")), "false"},
        {"type", stringAtom(str("input")), "true"},
        {"tabEnabled", falseAtom, "false"},
        {"type", stringAtom(str("dynamic")), "false"},
        {"tabEnabled", trueAtom, "true"},
        {"type", stringAtom(str("input")), "true"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(set(field, step.property, step.value), 0);
        EXPECT_EQ(text(get(field, "tabEnabled")), step.tabEnabled) << step.property << " " << text(step.value);
    }
}

TEST_F(TextFieldTest, ANewInteractionModeIsHeardOnce)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    int32_t heard = 0;
    RecordingFunction* const listener = function("onMode");
    recordings.recordings[listener].action = [&](Atom event) {
        ++heard;
        EXPECT_EQ(text(toplevel->getPublicProperty(event, str("bubbles"))), "true");
    };
    ASSERT_TRUE(add(field, "textInteractionModeChange", listener));
    struct Step {
        int32_t mode;
        int32_t heard;
        const char* reads;
    };
    const Step steps[] = {{0, 0, "normal"}, {1, 1, "selection"}, {1, 1, "selection"}, {0, 2, "normal"}};
    for (const Step& step : steps) {
        EXPECT_EQ(asMovie([&] { field->engine()->setInteractionMode(step.mode); }), nullptr);
        EXPECT_EQ(heard, step.heard) << step.mode;
        EXPECT_EQ(text(get(field, "textInteractionMode")), step.reads) << step.mode;
    }
}

// A field whose character names a variable of a timeline of the older engine writes the
// text set from script into it.
TEST_F(TextFieldTest, TheTextSettersWriteABoundVariable)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    vello::RichEdit* const engine = field->engine();
    // The table of bound fields, which a player made by the test's core lacks.
    std::unique_ptr<vello::EditTextTable>& table = player.services().m_editTexts;
    const bool ownTable = !table;
    if (ownTable)
        table = std::make_unique<vello::EditTextTable>(15);
    vello::SObject* const clip =
        new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
    clip->setCharacter(nullptr);
    auto* const timeline = static_cast<vello::ScriptThread*>(movie);
    vello::ScriptPlayer* const owner = timeline->player;
    vello::SObject* const root = timeline->rootObject;
    timeline->player = movie;
    timeline->rootObject = clip;
    clip->timeline = timeline;
    vello::ScriptObject* const object = vello::ScriptObject::create(player, 0);
    object->setSecurityContext(movie->securityContext);
    clip->setScriptObject(object);
    field->node()->parent = clip;
    // The clip's timeline is the older engine's.
    movie->actionScript3 = false;
    engine->setVariableName("shown");
    ASSERT_STRNE(engine->variablePath(), "") << "the field is bound";
    auto variable = [&] {
        char* const value = player.scriptLookup().getVariableStringByName(movie, "shown");
        std::string copy = value ? value : "(none)";
        vello::freeCString(value);
        return copy;
    };
    // The variable takes the field's HTML.
    EXPECT_EQ(set(field, "text", stringAtom(str("plain"))), 0);
    EXPECT_NE(variable().find(">plain</FONT>"), std::string::npos) << variable();
    EXPECT_EQ(set(field, "htmlText", stringAtom(str("<b>rich</b>"))), 0);
    EXPECT_NE(variable().find("<B>rich</B>"), std::string::npos) << variable();
    engine->setVariableName(nullptr);
    movie->actionScript3 = true;
    field->node()->parent = nullptr;
    clip->setScriptObject(nullptr);
    clip->timeline = nullptr;
    timeline->player = owner;
    timeline->rootObject = root;
    if (ownTable)
        table.reset();
}

TEST_F(TextFieldTest, TheRenderersOverrideDecidesAnAdvancedFieldsAntiAliasing)
{
    TextFieldObject* const field = newField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(set(field, "antiAliasType", stringAtom(str("advanced"))), 0);
    struct Case {
        int32_t override;
        const char* reads;
    };
    const Case cases[] = {{999, "advanced"}, {0, "normal"}, {1, "advanced"}};
    for (const Case& c : cases) {
        movie->m_textAntiAliasType = c.override;
        EXPECT_EQ(text(get(field, "antiAliasType")), c.reads) << c.override;
    }
    movie->m_textAntiAliasType = 999;
    // A field of a SWF 8 movie reads "normal" without the settings tag, as every text
    // object's record is built from its own tag.
    movie->swfVersion = 8;
    EXPECT_EQ(text(get(newField(), "antiAliasType")), "normal");
}

} // namespace
} // namespace ovrik::test
