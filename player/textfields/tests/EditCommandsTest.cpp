// A focused field's keys: the bindings name commands, the commands move, select, delete
// and insert, the predicates and the handlers refuse the same fields, and the player's
// clipboard carries copies, cuts and pastes (the globals' own keeps nothing; a keeping
// one is installed through the globals' factory).
#include "FieldFixture.h"

#include "player/core/CString.h"
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/objects/PointerState.h"
#include "player/textfields/EditCommands.h"
#include "player/textfields/TextFieldHost.h"

#include "memory/GCRoot.h"
#include "testsupport/KeepingClipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace vello {
namespace {

using Range = std::pair<int32_t, int32_t>;

VelloKey key(int32_t code, bool special, uint32_t mask = 0)
{
    VelloKey made;
    made.keyValue = code;
    made.isSpecial = special;
    made.isCtrled = mask & kControlModifier;
    made.isAlt = mask & kAltModifier;
    made.isShifted = mask & kShiftModifier;
    made.isCmd = mask & kCommandModifier;
    return made;
}

std::u16string textOf(RichEdit* f)
{
    std::u16string all;
    for (int32_t i = 0; i < f->lineCount(); ++i) {
        for (int32_t k = 0; k < f->line(i)->length(); ++k)
            all += char16_t(f->line(i)->at(k).code);
    }
    return all;
}

Range selectionOf(const RichEdit* f)
{
    return {f->m_selectionStart, f->m_selectionEnd};
}

const EditCommand& commandNamed(const char* name)
{
    for (const EditCommand& command : editCommands()) {
        if (std::strcmp(command.name, name) == 0)
            return command;
    }
    ADD_FAILURE() << "no command " << name;
    return editCommands().front();
}

TEST(EditCommandTables, EveryBindingNamesACommandAndTheMapFindsEveryRowByItsExactName)
{
    EXPECT_EQ(editCommands().size(), 45u);
    EXPECT_EQ(keyBindings().size(), 53u);
    std::set<std::string> bound;
    for (const KeyBinding& binding : keyBindings()) {
        EXPECT_STRNE(commandNamed(binding.command).name, "") << binding.command;
        bound.insert(binding.command);
    }
    EXPECT_EQ(bound.size(), 41u) << "four commands run only by name";
    EXPECT_EQ(bound.count("MoveToBeginningOfParagraph"), 0u);
    EXPECT_STREQ(commandForKey(32, kShiftModifier), "InsertSpace") << "the first matching row wins";
    EXPECT_EQ(commandForKey(32, kControlModifier), nullptr);

    const std::unique_ptr<CommandMap> map = CommandMap::create();
    EXPECT_EQ(map->numItems(), 45);
    for (const EditCommand& command : editCommands())
        EXPECT_EQ(map->find(command.name), &command) << command.name;
    EXPECT_EQ(map->find("selectAll"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(map->find(nullptr), nullptr);
}

class EditCommandsTest : public test::FieldFixture {
protected:
    // A field of `version` holding `text`, its font with a glyph for every typed code, in a
    // text rectangle `lines` lines high.
    RichEdit* editField(const std::u16string& text, uint32_t flags = 0, int32_t lines = 50, uint8_t version = 10)
    {
        std::initializer_list<uint16_t> codes = {'\t', '\n', ' ', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i',
                                                 'j', 'k', 'l', 'n', 'w', 'x', 'y', 'z', 0xa0};
        RichEdit* f = field(version, codes);
        f->m_editFlags |= flags;
        settleTextRect(f, {0, 2000, 0, lines * 20});
        f->m_defaultFormat = formatWithTabUnit(10);
        setText(f, text, EParaFormat());
        return f;
    }
};

TEST_F(EditCommandsTest, KeysRunTheirCommandsOrTypeTheirCharacter)
{
    constexpr uint32_t kMultiline = RichEdit::kMultiline;
    struct Case {
        const char* name;
        std::u16string text;
        Range selection;
        int32_t key;
        bool special;
        uint32_t mask;
        uint32_t flags;
        std::u16string after;
        Range selected;
        int32_t result;
        int32_t mode = 0;
        int32_t lines = 50;
    };
    const std::u16string tenLines = u"a\na\na\na\na\na\na\na\na\na";
    const Case cases[] = {
        {"Enter in a single-line field inserts nothing", u"ab", {1, 1}, 13, true, 0, 0, u"ab", {1, 1}, 0},
        {"Enter in a multiline field inserts LF", u"ab", {1, 1}, 13, true, 0, kMultiline, u"a\nb", {2, 2}, 1},
        {"Space with Shift is a plain space", u"ab", {1, 1}, 32, true, 4, 0, u"a b", {2, 2}, 1},
        {"Space with Alt is a non-breaking one", u"ab", {1, 1}, 32, true, 2, 0, u"a\u00a0b", {2, 2}, 1},
        {"a typed letter replaces the selection", u"abc", {0, 3}, 'x', false, 0, 0, u"x", {1, 1}, 1},
        {"a Command letter types nothing", u"abc", {1, 1}, 'x', false, 8, 0, u"abc", {1, 1}, 0},
        {"a special key without a binding does nothing", u"abc", {1, 1}, 99, true, 0, 0, u"abc", {1, 1}, 0},
        {"word right stops at the next word's start", u"abc   def", {0, 0}, 2, true, 2, 0, u"abc   def", {6, 6}, 1},
        {"word right passes a tab and a line end", u"abc\t\ndef", {0, 0}, 2, true, 2, kMultiline, u"abc\t\ndef",
         {5, 5}, 1},
        {"word right passes a space and a CR", u"abc \rdef", {0, 0}, 2, true, 2, kMultiline, u"abc \rdef", {5, 5}, 1},
        {"word left goes back over the spaces and the word", u"abc   def", {6, 6}, 1, true, 2, 0, u"abc   def",
         {0, 0}, 1},
        {"up on the first line goes to 0", u"abc\ndef", {2, 2}, 14, true, 0, kMultiline, u"abc\ndef", {0, 0}, 1},
        {"down on the last line goes to the end", u"abc\ndef", {5, 5}, 15, true, 0, kMultiline, u"abc\ndef", {7, 7},
         1},
        {"down onto a shorter line stops before its line end", u"abcdefghijkl\nwxy\nend", {10, 10}, 15, true, 0,
         kMultiline, u"abcdefghijkl\nwxy\nend", {16, 16}, 1},
        {"left collapses a selection at its start", u"abcdefghij", {3, 7}, 1, true, 0, 0, u"abcdefghij", {3, 3}, 1},
        {"left collapses a backward selection at its start too", u"abcdefghij", {7, 3}, 1, true, 0, 0, u"abcdefghij",
         {3, 3}, 1},
        {"Shift left moves the caret end", u"abcdefghij", {3, 7}, 1, true, 4, 0, u"abcdefghij", {3, 6}, 1},
        {"right extends while the pointer selects", u"abcdefghij", {3, 3}, 2, true, 0, 0, u"abcdefghij", {3, 4}, 1,
         1},
        {"Command right goes to the line's end", u"abc\ndef", {1, 1}, 2, true, 8, kMultiline, u"abc\ndef", {3, 3}, 1},
        {"Control left goes to the line's start", u"abc\ndef", {6, 6}, 1, true, 1, kMultiline, u"abc\ndef", {4, 4},
         1},
        {"Alt down goes right, then to the paragraph's end", u"abc\ndef", {0, 0}, 15, true, 2, kMultiline,
         u"abc\ndef", {3, 3}, 1},
        {"Alt Shift up takes the start back to the paragraph's", u"abc\ndef", {6, 6}, 14, true, 6, kMultiline,
         u"abc\ndef", {4, 6}, 1},
        {"Shift Home extends to the document's start", u"abcdefghij", {5, 9}, 3, true, 4, 0, u"abcdefghij", {0, 9}, 1},
        {"End goes to the document's end", u"abcdefghij", {5, 9}, 4, true, 0, 0, u"abcdefghij", {10, 10}, 1},
        {"page down moves by the lines that fit", tenLines, {0, 0}, 17, true, 0, kMultiline, tenLines, {6, 6}, 1, 0, 3},
        {"page up moves back by them", tenLines, {18, 18}, 16, true, 0, kMultiline, tenLines, {12, 12}, 1, 0, 3},
        {"select all", u"abc", {1, 1}, 12, true, 0, 0, u"abc", {0, 3}, 1},
        {"backspace at 0 deletes nothing", u"abc", {0, 0}, 8, true, 0, 0, u"abc", {0, 0}, 1},
        {"backspace deletes the character before the caret", u"abc", {2, 2}, 8, true, 0, 0, u"ac", {1, 1}, 1},
        {"delete at the end deletes nothing", u"abc", {3, 3}, 6, true, 0, 0, u"abc", {3, 3}, 1},
        {"delete deletes the character after the caret", u"abc", {1, 1}, 6, true, 0, 0, u"ac", {1, 1}, 1},
        {"delete takes a selection", u"abcd", {3, 1}, 6, true, 0, 0, u"ad", {1, 1}, 1},
        {"Alt backspace deletes the word before", u"abc def", {7, 7}, 8, true, 2, 0, u"abc ", {4, 4}, 1},
        {"Alt delete deletes to the word's end", u"abc def", {0, 0}, 6, true, 2, 0, u" def", {0, 0}, 1},
        {"clear deletes the selection", u"abc", {1, 2}, 7, true, 0, 0, u"ac", {1, 1}, 1},
        {"clear without a selection is refused", u"abc", {1, 1}, 7, true, 0, 0, u"abc", {1, 1}, 0},
        {"a read-only field takes no letter", u"abc", {1, 1}, 'x', false, 0, RichEdit::kReadOnly, u"abc", {1, 1}, 0},
        {"a read-only field refuses backspace", u"abc", {1, 1}, 8, true, 0, RichEdit::kReadOnly, u"abc", {1, 1}, 0},
        {"a read-only field still moves the caret", u"abc", {1, 1}, 2, true, 0, RichEdit::kReadOnly, u"abc", {2, 2},
         1},
        {"an unselectable field refuses moves", u"abc", {1, 1}, 2, true, 0, RichEdit::kNotSelectable, u"abc", {1, 1},
         0},
        {"a password field refuses copy", u"abc", {0, 3}, 10, true, 0, RichEdit::kPassword, u"abc", {0, 3}, 0},
    };
    for (const Case& c : cases) {
        RichEdit* f = editField(c.text, c.flags, c.lines);
        f->setSelection(c.selection.first, c.selection.second, false, false, true, false);
        f->m_interactionMode = c.mode;
        EXPECT_EQ(f->handleKey(key(c.key, c.special, c.mask)), c.result) << c.name;
        EXPECT_EQ(textOf(f), c.after) << c.name;
        EXPECT_EQ(selectionOf(f), c.selected) << c.name;
    }
}

TEST_F(EditCommandsTest, LockedFieldsAreRefusedByThePredicateAndTheHandlerAlike)
{
    int32_t sheet = 0;
    struct Case {
        const char* name;
        uint32_t flags;
        bool styleSheet;
        const char* command;
    };
    const Case cases[] = {
        {"read-only backspace", RichEdit::kReadOnly, false, "BackwardDelete"},
        {"read-only word delete", RichEdit::kReadOnly, false, "DeleteWordBackward"},
        {"read-only cut", RichEdit::kReadOnly, false, "Cut"},
        {"a style sheet's space", 0, true, "InsertSpace"},
        {"a style sheet's delete", 0, true, "ForwardDelete"},
        {"a style sheet's line end", RichEdit::kMultiline, true, "InsertNewline"},
    };
    for (const Case& c : cases) {
        RichEdit* f = editField(u"abc def", c.flags);
        if (c.styleSheet)
            f->m_styleSheet = reinterpret_cast<StyleSheetImpl*>(&sheet);
        f->setSelection(4, 5, false, false, true, false);
        EXPECT_EQ(f->executeCommand(c.command), 0) << c.name;
        commandNamed(c.command).handler(*f);
        EXPECT_EQ(textOf(f), u"abc def") << c.name;
        f->m_styleSheet = nullptr;
    }
    RichEdit* f = editField(u"abc");
    EXPECT_EQ(f->executeCommand("NoSuchCommand"), 0);
    EXPECT_EQ(f->executeCommand("selectall"), 0);
    EXPECT_EQ(selectionOf(f), (Range{0, 0}));
}

TEST_F(EditCommandsTest, InsertFlipsThePlayersOverwriteForEveryField)
{
    RichEdit* f = editField(u"abc");
    EXPECT_EQ(f->handleKey(key(5, true)), 0);
    ASSERT_TRUE(player().textOverwrite());
    f->setSelection(0, 0, false, false, true, false);
    EXPECT_EQ(f->handleKey(key('x', false)), 1);
    EXPECT_EQ(textOf(f), u"xbc") << "typing overwrites";
    RichEdit* other = editField(u"abc");
    EXPECT_EQ(other->handleKey(key('y', false)), 1);
    EXPECT_EQ(textOf(other), u"ybc") << "the flag is the player's";
    EXPECT_EQ(other->handleKey(key(5, true)), 0);
    EXPECT_FALSE(player().textOverwrite());
}

TEST_F(EditCommandsTest, BelowSwf6ACharacterCodeZeroIsNotTyped)
{
    RichEdit* f = editField(u"ab", 0, 50, 5);
    // Device fonts take every code: only the rule drops one.
    f->m_editFlags &= ~RichEdit::kUseOutlines;
    f->setSelection(1, 1, false, false, true, false);
    EXPECT_EQ(f->handleKey(key(0, false)), 1);
    EXPECT_EQ(textOf(f), u"ab");
    EXPECT_EQ(f->handleKey(key('x', false)), 1);
    EXPECT_EQ(textOf(f), u"axb");
}

// ---- The clipboard, through players of the globals.

using test::KeepingClipboard;

class ClipboardTest : public ::testing::Test {
protected:
    ~ClipboardTest() override
    {
        m_root.reset();
        if (m_player) {
            m_player->shutdown();
            CorePlayer::destroy(m_player);
        }
        while (m_globals && m_globals->playerRefCount > 0)
            m_globals->release();
        m_globals.reset();
        Gelmo::GCHeap::destroy();
    }

    // A player of globals whose clipboard is the globals' own or a keeping one.
    void startPlayer(bool keeping)
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        ASSERT_TRUE(Gelmo::GCHeap::create({}));
        m_globals = std::make_unique<CTGlobals>();
        m_globals->factories.player = [](CoreGlobals& globals, Gelmo::GC* gc) { return new CorePlayer(&globals, gc); };
        if (keeping) {
            m_globals->factories.clipboard = {[](CoreGlobals&) -> PlatformEClipboard* { return new KeepingClipboard; },
                                              [](PlatformEClipboard* clipboard) { delete clipboard; }};
        }
        m_globals->init();
        m_player = m_globals->createPlayer(nullptr);
        ASSERT_NE(m_player, nullptr);
        m_root.emplace(m_player->gc(), m_kept, sizeof m_kept);
        m_movie = new (m_player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptPlayer(m_player);
        m_kept[0] = m_movie;
    }
    KeepingClipboard* keeping() { return dynamic_cast<KeepingClipboard*>(m_globals->clipboard); }

    // A node-less field of the player holding `text` (UTF-8, CR or LF line ends).
    RichEdit* field(const char* text, uint32_t flags = 0)
    {
        CTECharFormat format;
        format.init("f", -240, 0, render::SRGB{0xff000000}, 10);
        auto* made = new (m_player->gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(m_movie, &format);
        m_kept[m_fields++ + 1] = made;
        made->m_swfVersion = 10;
        made->m_editFlags |= flags | RichEdit::kMultiline;
        made->insertText(text, int32_t(std::strlen(text)), false);
        made->m_editFlags = (made->m_editFlags & ~RichEdit::kMultiline) | flags;
        return made;
    }
    static std::string plainOf(RichEdit* f)
    {
        char* const text = f->getPlainText(0, f->m_textLength, "|");
        std::string copy = text ? text : "";
        freeCString(text);
        return copy;
    }

    std::unique_ptr<CTGlobals> m_globals;
    CorePlayer* m_player = nullptr;
    ScriptPlayer* m_movie = nullptr;
    void* m_kept[8] = {};
    int32_t m_fields = 0;
    std::optional<Gelmo::GCRoot> m_root;
};

TEST_F(ClipboardTest, CutThenPasteRoundTripsThroughAKeepingClipboard)
{
    startPlayer(true);
    ASSERT_NE(keeping(), nullptr);
    EXPECT_EQ(m_globals->commandMap, nullptr) << "made by the first command";
    RichEdit* f = field("hello world", RichEdit::kMultiline);
    f->setSelection(0, 6, false, false, true, false);
    EXPECT_EQ(f->executeCommand("Cut"), 1);
    EXPECT_NE(m_globals->commandMap, nullptr) << "the globals keep the map";
    EXPECT_EQ(plainOf(f), "world");
    EXPECT_EQ(keeping()->plain, "hello ");
    f->setSelection(5, 5, false, false, true, false);
    EXPECT_TRUE(f->canPaste());
    EXPECT_EQ(f->executeCommand("Paste"), 1);
    EXPECT_EQ(plainOf(f), "worldhello ");
    EXPECT_EQ(selectionOf(f), (Range{11, 11}));

    // Copy keeps the text, line ends as CR, and leaves the field alone.
    RichEdit* lines = field("ab\ncd", RichEdit::kMultiline);
    lines->setSelection(1, 4, false, false, true, false);
    EXPECT_EQ(lines->handleKey(key(10, true)), 1);
    EXPECT_EQ(keeping()->plain, "b\rc");
    EXPECT_EQ(plainOf(lines), "ab|cd");
}

TEST_F(ClipboardTest, PastedLineEndsStayOnlyInAMultilineField)
{
    startPlayer(true);
    keeping()->plain = "a\rb\nc";
    RichEdit* single = field("");
    EXPECT_EQ(single->handleKey(key(11, true)), 1);
    EXPECT_EQ(textOf(single), u"abc");
    RichEdit* multi = field("", RichEdit::kMultiline);
    EXPECT_EQ(multi->handleKey(key(11, true)), 1);
    EXPECT_EQ(textOf(multi), u"a\rb\nc");
    EXPECT_EQ(multi->lineCount(), 3);
}

TEST_F(ClipboardTest, ProtectedFieldsGiveTheClipboardNothing)
{
    startPlayer(true);
    RichEdit* password = field("secret", RichEdit::kPassword);
    password->setSelection(0, 6, false, false, true, false);
    EXPECT_EQ(password->executeCommand("Copy"), 0);
    EXPECT_EQ(password->executeCommand("Cut"), 0);
    commandNamed("Copy").handler(*password);
    commandNamed("Cut").handler(*password);
    EXPECT_FALSE(keeping()->hasText()) << "the handlers refuse too";
    keeping()->plain = "x";
    RichEdit* readOnly = field("abc", RichEdit::kReadOnly);
    EXPECT_FALSE(readOnly->canPaste());
    EXPECT_EQ(readOnly->executeCommand("Paste"), 0);
    EXPECT_EQ(commandNamed("Paste").handler(*readOnly), 1);
    EXPECT_EQ(plainOf(readOnly), "abc");
}

TEST_F(ClipboardTest, TheGlobalsOwnClipboardKeepsNothingYetCutStillDeletes)
{
    startPlayer(false);
    ASSERT_NE(m_globals->clipboard, nullptr) << "the globals make one";
    EXPECT_EQ(keeping(), nullptr);
    RichEdit* f = field("hello");
    f->setSelection(0, 2, false, false, true, false);
    EXPECT_EQ(f->executeCommand("Copy"), 1);
    EXPECT_FALSE(m_globals->clipboard->hasText());
    EXPECT_EQ(f->executeCommand("Cut"), 1);
    EXPECT_EQ(plainOf(f), "llo");
    EXPECT_FALSE(f->canPaste());
    EXPECT_EQ(f->executeCommand("Paste"), 0) << "nothing to paste";
    EXPECT_EQ(plainOf(f), "llo");
}

} // namespace
} // namespace vello
