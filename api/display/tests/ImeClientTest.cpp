// The composition operations of an interactive object over a scripted input-method
// client (imevalues.as3d): what each asks of the client, how it reads the answers, and
// what is left when the client answers badly, lacks a member or throws.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/TestModule.h"

#include "api/display/InteractiveObject.h"
#include "api/display/tests/ImeValues.h"
#include "api/display/tests/imevalues_module.h"
#include "player/display/DisplayList.h"
#include "player/host/View.h"

#include "vm/builtins/ErrorClass.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

using Calls = std::vector<std::string>;

class ImeClientTest : public PlayerApiTest {
protected:
    ImeClientTest()
    {
        list->view = &view;
        core.setNodeUnderConstruction(list->root.value());
        target = dynamic_cast<InteractiveObject*>(construct(pg::cid::Sprite));
        core.setNodeUnderConstruction(nullptr);
        script.calls.clear();
        script.answer = nullptr;
    }
    ~ImeClientTest() override
    {
        view.setImeClient(nullptr);
        list->view = nullptr;
        script.answer = nullptr;
    }
    // A new client of `name` becomes the view's.
    ScriptObject* useClient(const char* name = "ImeClient")
    {
        ScriptObject* client = nullptr;
        EXPECT_EQ(asMovie([&] { client = values.make(name); }), nullptr);
        view.setImeClient(client);
        return client;
    }
    // The client answers `answers` by member name, undefined for the rest.
    void answer(std::map<std::string, Atom> answers)
    {
        script.answer = [answers](MethodEnv*, const std::string& member) {
            auto found = answers.find(member);
            return found == answers.end() ? undefinedAtom : found->second;
        };
    }
    // Every member the client is asked throws an Error.
    void throwEverywhere()
    {
        script.answer = [](MethodEnv* env, const std::string&) -> Atom {
            ErrorClass::throwError(env->toplevel()->errorClass(), 0);
        };
    }
    std::string textOf(Atom value) { return coretest::text(core.atomToString(value)); }
    Calls take() { return std::exchange(script.calls, {}); }

    imevalues::ClientScript& script = imevalues::clientScript();
    TestModule values{core, toplevel, imevalues::moduleEntry, "imevalues"};
    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
    vello::coreplayer::View view{&player, list};
    InteractiveObject* target = nullptr;
    // The base's root covers the base alone: this fixture's own pointers are rooted here.
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(ImeClientTest, InsertedTextIsATextInputEventThatItsOwnListenerCannotRepeat)
{
    std::vector<std::string> heard;
    bool nested = true;
    RecordingFunction* listener = function("textInput");
    recordings.recordings[listener].action = [&](Atom e) {
        heard.push_back(textOf(toplevel->getPublicProperty(e, str("text"))));
        nested = target->imeInsertText(u"again");
        toplevel->callPublicMethod(e, str("preventDefault"), "");
    };
    ASSERT_TRUE(add(target, "textInput", listener));
    EXPECT_TRUE(target->imeInsertText(u"h\u00e9")) << "the listener prevented it";
    EXPECT_FALSE(nested);
    EXPECT_EQ(heard, (std::vector<std::string>{"h\u00e9"})) << "the nested call dispatched nothing";
    EXPECT_TRUE(take().empty()) << "no client is asked";
}

TEST_F(ImeClientTest, SelectionAndCompositionRangesAreReadFromTheClientsGetters)
{
    const struct {
        const char* name;
        Atom first;
        Atom second;
        bool selection; // else the composition range
        int32_t start;
        int32_t end;
        bool result;
    } cases[] = {
        {"selection backwards", makeIntAtom(7), makeIntAtom(3), true, 3, 7, true},
        {"selection before the text", makeIntAtom(-1), makeIntAtom(4), true, -1, 4, false},
        {"selection not integers", makeIntAtom(1), nullObjectAtom, true, -1, -1, false},
        {"composition", makeIntAtom(2), makeIntAtom(5), false, 2, 5, true},
        {"composition empty", makeIntAtom(5), makeIntAtom(5), false, 5, 5, false},
        {"composition not integers", makeIntAtom(5), undefinedAtom, false, 9, 9, false},
    };
    useClient();
    for (const auto& c : cases) {
        int32_t start = 9;
        int32_t end = 9;
        bool hasClient = false;
        if (c.selection) {
            answer({{"selectionAnchorIndex", c.first}, {"selectionActiveIndex", c.second}});
            EXPECT_EQ(target->imeGetSelection(&start, &end, &hasClient), c.result) << c.name;
            EXPECT_TRUE(hasClient) << c.name;
        } else {
            answer({{"compositionStartIndex", c.first}, {"compositionEndIndex", c.second}});
            EXPECT_EQ(target->imeGetCompositionRange(&start, &end), c.result) << c.name;
        }
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(take().size(), 2u) << c.name;
    }
    // A throwing getter: -1 and -1, the client kept.
    throwEverywhere();
    int32_t start = 9;
    int32_t end = 9;
    bool hasClient = false;
    EXPECT_FALSE(target->imeGetCompositionRange(&start, &end));
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    EXPECT_FALSE(target->imeGetSelection(&start, &end, &hasClient));
    EXPECT_TRUE(hasClient);
    EXPECT_NE(view.imeClient(), nullptr);
}

TEST_F(ImeClientTest, TextBoundsAreTheClientsRectangleInWholePixels)
{
    useClient();
    ScriptObject* rectangle = constructWith(pg::cid::Rectangle, "nnnn", 1.5, 2.5, 10.0, 4.25);
    ScriptObject* point = constructWith(pg::cid::Point, "nn", 1.0, 2.0);
    const struct {
        const char* name;
        Atom answer;
        bool result;
        render::SRECT rect;
    } cases[] = {
        {"a rectangle", rectangle->atom(), true, {2, 12, 2, 7}},
        {"null", nullObjectAtom, false, {-5, -5, -5, -5}},
        {"a point", point->atom(), false, {-5, -5, -5, -5}},
    };
    for (const auto& c : cases) {
        answer({{"getTextBounds", c.answer}});
        render::SRECT rect{-5, -5, -5, -5};
        EXPECT_EQ(target->imeGetTextBounds(1, 3, &rect), c.result) << c.name;
        EXPECT_EQ(rect.xmin, c.rect.xmin) << c.name;
        EXPECT_EQ(rect.xmax, c.rect.xmax) << c.name;
        EXPECT_EQ(rect.ymin, c.rect.ymin) << c.name;
        EXPECT_EQ(rect.ymax, c.rect.ymax) << c.name;
        EXPECT_EQ(take(), (Calls{"getTextBounds 1 3"})) << c.name;
    }
}

TEST_F(ImeClientTest, TheCompositionGoesToTheClientWithItsClausesOrNull)
{
    useClient();
    target->imeUpdateComposition(u"kana", 0, 4);
    EXPECT_EQ(take(), (Calls{"updateComposition kana null 0 4"})) << "no clauses: null";
    view.compositionAttributes() = {{0, 2, true, false}, {2, 4, false, true}};
    target->imeUpdateComposition(u"kana", 1, 2);
    EXPECT_EQ(take(), (Calls{"updateComposition kana [0-2:true:false 2-4:false:true] 1 2"}));

    bool updatingDuringCall = false;
    script.answer = [&](MethodEnv* env, const std::string&) -> Atom {
        updatingDuringCall = view.compositionUpdating();
        ErrorClass::throwError(env->toplevel()->errorClass(), 0);
    };
    target->imeUpdateComposition(u"x", 0, 1);
    EXPECT_TRUE(updatingDuringCall);
    EXPECT_FALSE(view.compositionUpdating()) << "lowered after the throw";
}

TEST_F(ImeClientTest, WithoutAClientAnUpdateAsksForOneAndClearsTheSoftKeyboardFlag)
{
    view.setSoftKeyboardFlag(1);
    target->imeUpdateComposition(u"a", 0, 1);
    EXPECT_EQ(view.softKeyboardFlag(), 0);
    EXPECT_FALSE(target->imeRequestClient()) << "nobody listens for imeStartComposition";

    ScriptObject* client = nullptr;
    ASSERT_EQ(asMovie([&] { client = values.make("ListedClient"); }), nullptr);
    RecordingFunction* listener = function("imeStartComposition");
    recordings.recordings[listener].action = [&](Atom e) {
        toplevel->setPublicProperty(atomPtr<ScriptObject>(e), str("imeClient"), client->atom());
    };
    ASSERT_TRUE(add(target, "imeStartComposition", listener));
    EXPECT_TRUE(target->imeRequestClient());
    EXPECT_EQ(view.imeClient(), nullptr) << "the check names no client";
    bool hasClient = false;
    int32_t start = 0;
    int32_t end = 0;
    EXPECT_FALSE(target->imeGetSelection(&start, &end, &hasClient)) << "its getters have no code: they throw";
    EXPECT_TRUE(hasClient);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(view.imeClient(), client) << "the request's listener named it";
}

TEST_F(ImeClientTest, ConfirmingAndFailedTextReadsDropTheClient)
{
    std::vector<std::string> heard;
    RecordingFunction* listener = function("textInput");
    recordings.recordings[listener].action = [&](Atom e) {
        heard.push_back(textOf(toplevel->getPublicProperty(e, str("text"))));
        target->imeConfirmComposition(u"nested", false);
    };
    ASSERT_TRUE(add(target, "textInput", listener));
    useClient();
    target->imeConfirmComposition(u"done", true);
    EXPECT_EQ(take(), (Calls{"confirmComposition done true"})) << "the nested confirm asked nothing";
    EXPECT_EQ(heard, (std::vector<std::string>{"done"}));
    EXPECT_EQ(view.imeClient(), nullptr);

    useClient("BareClient");
    target->imeConfirmComposition(u"done", false);
    EXPECT_EQ(view.imeClient(), nullptr) << "no confirmComposition: dropped all the same";
    EXPECT_EQ(heard.size(), 1u);

    const struct {
        const char* name;
        Atom answer;
        bool kept;
    } cases[] = {
        {"some text", stringAtom(str("ab")), true},
        {"the empty string", stringAtom(str("")), false},
        {"not a string", makeIntAtom(3), false},
    };
    for (const auto& c : cases) {
        useClient();
        answer({{"getTextInRange", c.answer}});
        std::u16string text = u"old";
        EXPECT_EQ(target->imeGetTextInRange(0, 2, &text), c.kept) << c.name;
        EXPECT_EQ(view.imeClient() != nullptr, c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(text, u"ab");
        }
    }
    useClient("BareClient");
    std::u16string text;
    EXPECT_FALSE(target->imeGetTextInRange(0, 2, &text));
    EXPECT_EQ(view.imeClient(), nullptr) << "no getTextInRange";
}

TEST_F(ImeClientTest, LayoutAndSelectRangeAskTheClientAndMissingMembersAnswerNothing)
{
    useClient();
    answer({{"verticalTextLayout", trueAtom}});
    EXPECT_TRUE(target->imeIsVerticalLayout());
    answer({{"verticalTextLayout", makeIntAtom(1)}});
    EXPECT_FALSE(target->imeIsVerticalLayout()) << "not a Boolean";
    target->imeSelectRange(4, 2);
    EXPECT_EQ(take(), (Calls{"verticalTextLayout", "verticalTextLayout", "selectRange 4 2"}));
    throwEverywhere();
    EXPECT_FALSE(target->imeIsVerticalLayout());
    target->imeSelectRange(1, 1);

    useClient("BareClient");
    take();
    int32_t start = 0;
    int32_t end = 0;
    bool hasClient = false;
    render::SRECT rect{};
    EXPECT_FALSE(target->imeIsVerticalLayout());
    EXPECT_FALSE(target->imeGetTextBounds(0, 1, &rect));
    EXPECT_FALSE(target->imeGetCompositionRange(&start, &end));
    EXPECT_FALSE(target->imeGetSelection(&start, &end, &hasClient));
    EXPECT_TRUE(hasClient);
    target->imeSelectRange(0, 1);
    target->imeUpdateComposition(u"a", 0, 1);
    EXPECT_TRUE(take().empty());
    EXPECT_NE(view.imeClient(), nullptr);
}

TEST_F(ImeClientTest, AFocusChangeDuringTheClientsUpdateLeavesTheViewsInputStateAlone)
{
    useClient();
    view.setSoftKeyboardFlag(0);
    script.answer = [&](MethodEnv*, const std::string&) -> Atom {
        list->setTextFocus(target->node(), false);
        return undefinedAtom;
    };
    target->imeUpdateComposition(u"a", 0, 1);
    EXPECT_EQ(list->textFocusNode(), target->node()) << "the focus moved";
    EXPECT_EQ(view.softKeyboardFlag(), 0);
    EXPECT_EQ(view.textInputRequest(), -1);
    list->setTextFocus(nullptr, false);
    EXPECT_EQ(view.softKeyboardFlag(), 1) << "outside the update the focus asks again";
    EXPECT_EQ(view.textInputRequest(), 0);
}

TEST_F(ImeClientTest, AViewWithoutAFocusedFieldCommitsToTheFocusedObjectsConfirmOperation)
{
    useClient();
    list->scriptFocus = target->node()->weakRef();
    view.imeComposition() = u"kanji";
    view.imeClauses() = {u"kan", u"ji"};
    view.imeCommit(true);
    EXPECT_EQ(take(), (Calls{"confirmComposition kanji true"}));
    EXPECT_TRUE(view.imeComposition().empty());
    EXPECT_TRUE(view.imeClauses().empty());
    EXPECT_EQ(view.imeClient(), nullptr) << "the confirm operation dropped the client";
    list->scriptFocus = nullptr;
}

} // namespace
} // namespace ovrik::test
