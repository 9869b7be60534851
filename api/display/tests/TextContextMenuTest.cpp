// The text context menu's natives of an interactive object: the queries read the text
// field holding the focus of the object's display list (its selection, password and
// read-only flags decide what may be cut, copied and cleared; nothing is ever pastable),
// whether the object's own node is a text field with selectable text, and the command
// names, which count only as the player's interned names.
#include "api/display/ApplicationEditCommand.h"
#include "testsupport/PlayerApiTest.h"

#include "api/display/InteractiveObject.h"
#include "api/text/TextFieldObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/RichEdit.h"

#include "memory/GC.h"
#include "tools/swfgen/Movie.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class TextContextMenuTest : public PlayerApiTest {
protected:
    TextContextMenuTest()
    {
        swfgen::Movie made;
        made.version = 10;
        made.timeline.showFrame();
        vello::ScriptPlayer* const loaded = loadScript3Movie(made.build());
        // The movie's root, a sprite on the list.
        core.setNodeUnderConstruction(static_cast<vello::SObject*>(loaded->rootObject));
        root = dynamic_cast<InteractiveObject*>(construct(pg::cid::Sprite));
        core.setNodeUnderConstruction(nullptr);
        field = dynamic_cast<TextFieldObject*>(construct(pg::cid::TextField));
    }
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
    // What the queries answer through the root: cut, copy, paste, clear.
    std::vector<bool> answers()
    {
        return {root->_textCanCut(), root->_textCanCopy(), root->_textCanPaste(), root->_textCanClear()};
    }

    InteractiveObject* root = nullptr;
    TextFieldObject* field = nullptr;
};

TEST_F(TextContextMenuTest, TheQueriesAskTheFocusedFieldWhatItsSelectionAllows)
{
    ASSERT_TRUE(root && field && field->engine());
    ASSERT_EQ(set(field, "text", stringAtom(str("hello world"))), 0);
    vello::RichEdit* const engine = field->engine();
    EXPECT_EQ(answers(), (std::vector<bool>{false, false, false, false})) << "no field has the focus";
    loadedList->textFocus = gc()->weakRefFor(field->node());

    struct Case {
        const char* what;
        const char* type;
        bool password;
        int32_t from, to;
        std::vector<bool> cutCopyPasteClear;
    } cases[] = {
        {"a caret", "input", false, 3, 3, {false, false, false, false}},
        {"a selection", "input", false, 0, 5, {true, true, false, true}},
        {"a password's selection", "input", true, 0, 5, {false, false, false, true}},
        {"a read-only selection", "dynamic", false, 0, 5, {false, true, false, false}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(field, "type", stringAtom(str(c.type))), 0) << c.what;
        ASSERT_EQ(set(field, "displayAsPassword", c.password ? trueAtom : falseAtom), 0) << c.what;
        engine->setSelection(c.from, c.to, true, false, false, false);
        EXPECT_EQ(answers(), c.cutCopyPasteClear) << c.what;
    }
    EXPECT_EQ(asMovie([&] { EXPECT_EQ(root->_getTextLinkAtMouse(nullptr), nullptr); }), nullptr);
}

TEST_F(TextContextMenuTest, ARichTextEditorIsAnObjectOverSelectableText)
{
    ASSERT_TRUE(root && field);
    EXPECT_TRUE(field->_isRichTextEditor());
    ASSERT_EQ(set(field, "selectable", falseAtom), 0);
    EXPECT_FALSE(field->_isRichTextEditor());
    EXPECT_FALSE(root->_isRichTextEditor()) << "the root's node has no text";
}

TEST_F(TextContextMenuTest, OnlyTheInternedCommandNamesHaveEditCommandCodes)
{
    std::vector<int32_t> codes;
    for (const char* name : {"cut", "copy", "paste", "clear", "selectAll"})
        codes.push_back(editCommandCode(&core, str(name)));
    EXPECT_EQ(codes, (std::vector<int32_t>{9, 10, 11, 6, 12}));
    // The same letters made at run time, and a name outside the table, are none.
    EXPECT_EQ(editCommandCode(&core, core.newStringLatin1("cut")), 0);
    EXPECT_EQ(editCommandCode(&core, str("undo")), 0);
    EXPECT_EQ(editCommandCode(&core, nullptr), 0);
    // Without an application object the commands go nowhere.
    ASSERT_NE(root, nullptr);
    root->_doCommand(str("cut"));
}

} // namespace
} // namespace ovrik::test
