// Buttons (id 105) and the selection and focus functions (id 600) through the native table
// over a generated movie with a button, a bound text field and a clip: the button's
// properties by version, the focused field's selection, the focus path, and the focus moved
// by target path with the globals' "Selection" told of it.
#include "avm1/builtins/ButtonSelectionNatives.h"

#include "avm1/builtins/ObjectNatives.h"

#include "avm1/builtins/tests/ClipMovieCalls.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/objects/PointerState.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script2/ScriptLookup.h"
#include "player/textfields/RichEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kButton = 105;
constexpr uint32_t kSelection = 600;
// The slot a recording listener's function borrows for the test.
constexpr uint32_t kRecorderId = 2;

std::string movieOf(int version)
{
    return "movie version=" + std::to_string(version) + R"( width=200 height=100 rate=12
shape box id=1
  fill solid #0000ff
  rect 0 0 20 20
end
button btn version=2
  state all char=box
end
edittext field width=100 height=20 text="hello world!" var=answer editable
sprite holder
  place btn depth=1 name=inner
end
place btn depth=1 name=b
place field depth=2 name=f
place holder depth=3 name=h
frame
)";
}

// What the recording listener was called with: "onSetFocus" and its arguments' kinds.
std::vector<std::string>& recorded()
{
    static std::vector<std::string> calls;
    return calls;
}
void recordingListener(NativeCallInfo* call)
{
    std::string entry = "called";
    for (int32_t i = 0; i < call->m_argc; ++i) {
        const ScriptAtom value = call->m_argv[i].unboxed();
        entry += value.isNull() ? " null" : value.kind() == ScriptAtom::kMovieClip || value.kind() == ScriptAtom::kObject ? " object" : " other";
    }
    recorded().push_back(entry);
}

class ButtonSelectionNativesTest : public test::ClipMovieCalls {
protected:
    explicit ButtonSelectionNativesTest(int version = 8)
        : ClipMovieCalls(movieOf(version).c_str())
    {
        installButtonSelectionNatives();
        installObjectNatives();
        button = childNamed("b");
        field = childNamed("f");
        holder = childNamed("h");
        m_replaced = dispatcherOf(kRecorderId);
        NativeDispatchTable::install(kRecorderId, &recordingListener);
        recorded().clear();
    }
    ~ButtonSelectionNativesTest() override { NativeDispatchTable::install(kRecorderId, m_replaced); }

    DisplayList& list() { return *movie->display; }
    // The button's object made a button object, as new runs the constructor on it.
    ScriptObject* buttonObject()
    {
        ScriptObject* const object = player().clipObjectOf(button);
        // As the class a script registers for the button gives it.
        if (!object->getPrototype())
            object->setPrototype(this->object(player().newScriptObject()), 0);
        NativeCallInfo call;
        call.m_player = &player();
        call.m_construct = 1;
        call.m_this = this->object(object);
        dispatcherOf(kButton)(&call);
        return object;
    }
    ScriptAtom onButton(ScriptObject* self, uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kButton, index, object(self), args);
    }
    ScriptAtom select(uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kSelection, index, ScriptAtom(), args);
    }
    std::string shown(const ScriptAtom& value) { return calls.textOf(value); }
    // A new array of the values.
    ScriptAtom arrayOf(const std::vector<ScriptAtom>& values)
    {
        ScriptAtom atom;
        atom.setNewArray(player());
        for (const ScriptAtom& element : values)
            atom.object()->push(element, 0);
        return atom;
    }
    static int32_t lengthOf(const ScriptAtom& value)
    {
        const ScriptAtom actual = value.unboxed();
        return actual.kind() == ScriptAtom::kObject ? int32_t(actual.object()->getLength()) : -1;
    }
    static ScriptAtom nullValue()
    {
        ScriptAtom atom;
        atom.setNull();
        return atom;
    }
    // A "Selection" object under the globals that broadcasts through the native listener
    // broadcast to one recording listener.
    void defineSelection()
    {
        ScriptObject* const global = player().scriptGlobals().getSystemObject(true);
        ScriptObject* const selection = player().newScriptObject();
        ScriptAtom broadcast;
        player().newNativeFunction(101, 12, false, broadcast);
        selection->setMemberByName("broadcastMessage", broadcast, 0);
        broadcast.release();
        ScriptObject* const listener = player().newScriptObject();
        ScriptAtom handler;
        player().newNativeFunction(kRecorderId, 0, false, handler);
        listener->setMemberByName("onSetFocus", handler, 0);
        handler.release();
        selection->setMemberByName("_listeners", arrayOf({object(listener)}), 0);
        global->setMemberByName("Selection", object(selection), 0);
    }

    SObject* button = nullptr;
    SObject* field = nullptr;
    SObject* holder = nullptr;

private:
    NativeDispatcher m_replaced = nullptr;
};

class SwfSevenButtonTest : public ButtonSelectionNativesTest {
protected:
    SwfSevenButtonTest()
        : ButtonSelectionNativesTest(7)
    {
    }
};

class SwfFiveSelectionTest : public ButtonSelectionNativesTest {
protected:
    SwfFiveSelectionTest()
        : ButtonSelectionNativesTest(5)
    {
    }
};

TEST_F(ButtonSelectionNativesTest, OnlyAButtonObjectAnswersAndItsPrototypeTakesTabIndexOnce)
{
    ScriptObject* const plain = player().clipObjectOf(button);
    EXPECT_TRUE(onButton(plain, 3).isUndefined()) << "not yet a button object";
    ScriptObject* const made = buttonObject();
    EXPECT_EQ(made->type(), kButtonObjectType);
    ASSERT_NE(made->getPrototype(), nullptr);
    EXPECT_NE(made->getPrototype()->findMemberByName("tabIndex"), nullptr);
    EXPECT_EQ(shown(onButton(made, 3)), "-16383") << "timeline depth 1";
}

TEST_F(ButtonSelectionNativesTest, TabIndexReadsBackTruncatedOrUndefined)
{
    ScriptObject* const self = buttonObject();
    EXPECT_TRUE(onButton(self, 1).isUndefined());
    const struct {
        ScriptAtom given;
        const char* read;
    } cases[] = {{calls.number(2.9), "2"}, {calls.number(-3.7), "-3"}, {calls.number(7), "7"}, {nullValue(), nullptr},
                 {calls.number(4), "4"}, {ScriptAtom(), nullptr}};
    for (const auto& c : cases) {
        onButton(self, 2, {c.given});
        const ScriptAtom read = onButton(self, 1);
        if (c.read)
            EXPECT_EQ(shown(read), c.read);
        else
            EXPECT_TRUE(read.isUndefined()) << shown(read);
    }
}

TEST_F(ButtonSelectionNativesTest, TheScaleNineGridIsAPixelRectangle)
{
    ScriptObject* const self = buttonObject();
    EXPECT_TRUE(onButton(self, 4).isUndefined()) << "no grid";
    onButton(self, 5, {rect(2, 3, 10, 12)});
    EXPECT_EQ(button->attr().scale9Grid.xmin, 40);
    EXPECT_EQ(button->attr().scale9Grid.ymax, 300);
    const ScriptAtom grid = onButton(self, 4);
    ASSERT_EQ(grid.kind(), ScriptAtom::kObject);
    EXPECT_EQ(calls.member(grid, "x"), 2);
    EXPECT_EQ(calls.member(grid, "y"), 3);
    EXPECT_EQ(calls.member(grid, "width"), 10);
    EXPECT_EQ(calls.member(grid, "height"), 12);
}

TEST_F(SwfSevenButtonTest, ASwfSevenButtonHasNoScaleNineGrid)
{
    ScriptObject* const self = buttonObject();
    onButton(self, 5, {rect(2, 3, 10, 12)});
    EXPECT_EQ(button->attr().scale9Grid.xmin, render::kRectEmpty) << "cannot be set";
    button->setScale9Grid({40, 240, 60, 300});
    EXPECT_TRUE(onButton(self, 4).isUndefined()) << "nor read";
}

TEST_F(ButtonSelectionNativesTest, CachingFiltersAndBlendModeGoOnTheNode)
{
    ScriptObject* const self = buttonObject();
    EXPECT_EQ(shown(onButton(self, 8)), "false");
    onButton(self, 9, {calls.number(1)});
    EXPECT_EQ(shown(onButton(self, 8)), "true");
    onButton(self, 9, {calls.number(0)});
    EXPECT_EQ(shown(onButton(self, 8)), "false");

    EXPECT_EQ(lengthOf(onButton(self, 6)), 0) << "a new empty array";
    onButton(self, 7, {arrayOf({})});
    EXPECT_EQ(lengthOf(onButton(self, 6)), 0);

    EXPECT_EQ(shown(onButton(self, 10)), "normal");
    button->setBlendMode(0);
    EXPECT_TRUE(onButton(self, 10).isUndefined()) << "mode 0";
    onButton(self, 11, {text("multiply")});
    EXPECT_EQ(shown(onButton(self, 10)), "multiply");
    EXPECT_EQ(button->flags & kNodeScriptTransform, 0u) << "below SWF 9";
    onButton(self, 11, {text("nonsense")});
    EXPECT_EQ(shown(onButton(self, 10)), "multiply");
}

TEST_F(ButtonSelectionNativesTest, WithoutAFocusedFieldTheSelectionIsMinusOne)
{
    for (uint32_t index : {0u, 1u, 2u})
        EXPECT_EQ(shown(select(index)), "-1") << index;
    EXPECT_EQ(shown(select(3)), "null");
}

TEST_F(ButtonSelectionNativesTest, ABackwardSelectionGivesItsEndsInOrderAndTheCaret)
{
    EXPECT_EQ(shown(select(4, {text("f")})), "true");
    ASSERT_EQ(list().textFocusNode(), field);
    select(5, {calls.number(8), calls.number(3)});
    EXPECT_EQ(shown(select(0)), "3");
    EXPECT_EQ(shown(select(1)), "8");
    EXPECT_EQ(shown(select(2)), "3");
    select(5, {calls.number(1)});
    EXPECT_EQ(shown(select(0)), "3") << "one argument sets nothing";
    EXPECT_EQ(shown(select(3)), "_level0.f") << "the field's own path";
}

TEST_F(ButtonSelectionNativesTest, MoveFocusByPathNullOrTwoArguments)
{
    EXPECT_EQ(shown(select(4, {text("b")})), "true");
    EXPECT_EQ(list().scriptFocusNode(), button);
    EXPECT_EQ(shown(select(4, {text("f"), text("b")})), "false") << "two arguments";
    EXPECT_EQ(list().scriptFocusNode(), button);
    EXPECT_EQ(shown(select(4, {text("h")})), "false") << "a plain clip does not take it";
    EXPECT_EQ(shown(select(4, {text("nowhere")})), "false");
    EXPECT_EQ(shown(select(4, {nullValue()})), "true");
    EXPECT_EQ(list().scriptFocusNode(), nullptr);
    EXPECT_EQ(list().textFocusNode(), nullptr);
}

TEST_F(ButtonSelectionNativesTest, MovingTheFocusWhileAKeyIsDispatchedMarksItMovedByScript)
{
    PointerState& pointer = player().pointer();
    pointer.m_keyFocusFlags = 0;
    select(4, {text("b")});
    EXPECT_EQ(pointer.m_keyFocusFlags, 0);
    select(4, {nullValue()});
    pointer.m_keyFocusFlags = PointerState::kKeyDispatching;
    select(4, {text("b")});
    EXPECT_EQ(pointer.m_keyFocusFlags, PointerState::kKeyDispatching | PointerState::kFocusMovedByScript);
    pointer.m_keyFocusFlags = 0;
}

TEST_F(ButtonSelectionNativesTest, TheGlobalSelectionIsToldOfAFocusAScriptMoved)
{
    defineSelection();
    select(4, {text("f")});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"called null object"}));
}

TEST_F(SwfFiveSelectionTest, TheFocusPathOfABoundFieldIsItsVariablesPath)
{
    list().assignFocus(field, DisplayList::kFocusByScript, false, nullptr);
    ASSERT_EQ(list().textFocusNode(), field);
    EXPECT_EQ(shown(select(3)), "_level0.answer");
}

TEST_F(SwfFiveSelectionTest, ASwfFiveClipPassesTheFocusToItsFirstButton)
{
    EXPECT_EQ(shown(select(4, {text("h")})), "true");
    EXPECT_EQ(list().scriptFocusNode(), holder->firstChild.value());
}

} // namespace
} // namespace vello
