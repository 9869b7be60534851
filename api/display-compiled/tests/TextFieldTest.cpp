// TextField's natives over the engine of a field made by `new TextField()`, through the
// real player-global block: the new field's state, the flags, colours and adjustments,
// the errors that name their parameters, the scroll event, image references and the
// class's rich-text names. What needs a font's metrics is asked of the counter movie's
// placed field (CounterMovieTest.cpp).
#include "testsupport/PlayerApiTest.h"

#include "api/text/TextFieldObject.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSettings.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerToplevel.h"
#include "player/objects/PointerState.h"
#include "player/textfields/RichEdit.h"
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
