// A focused field's keys become edits: the key binding table names a command for a key
// and its modifiers, the command map finds the command's predicate and handler, and keys
// without a binding type their character. The commands move the caret by character,
// word, line, paragraph, page and document, delete, insert spaces and line ends, toggle
// overwriting, and copy, cut and paste through the player's clipboard.
#include "player/textfields/EditCommands.h"

#include "player/core/CString.h"
#include "player/core/PlatformEClipboard.h"
#include "player/core/UtfConverters.h"
#include "player/objects/PointerState.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextFieldLink.h"
#include "player/textfields/TextStorage.h"

#include <algorithm>
#include <array>
#include <string>

namespace vello {

namespace {

// From this version a typed character is UTF-16 and goes to the script first.
constexpr int32_t kFirstUnicodeVersion = 6;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kTab = 9;
constexpr uint16_t kNonBreakingSpace = 160;

// The key codes of the special keys the bindings name.
enum KeyCode : uint32_t {
    kLeft = 1,
    kRight = 2,
    kHome = 3,
    kEnd = 4,
    kInsert = 5,
    kForwardDelete = 6,
    kClear = 7,
    kBackspace = 8,
    kCut = 9,
    kCopy = 10,
    kPaste = 11,
    kSelectAll = 12,
    kEnter = 13,
    kUp = 14,
    kDown = 15,
    kPageUp = 16,
    kPageDown = 17,
    kSpaceKey = 32,
};

constexpr uint32_t kNone = 0;
constexpr uint32_t kShift = kShiftModifier;
constexpr uint32_t kAlt = kAltModifier;
constexpr uint32_t kAltShift = kAltModifier | kShiftModifier;
constexpr uint32_t kCommand = kCommandModifier;
constexpr uint32_t kCommandShift = kCommandModifier | kShiftModifier;
constexpr uint32_t kControl = kControlModifier;
constexpr uint32_t kControlShift = kControlModifier | kShiftModifier;

constexpr std::array<KeyBinding, 53> kKeyBindings{{
    {kSpaceKey, kNone, "InsertSpace"},
    {kSpaceKey, kShift, "InsertSpace"},
    {kEnter, kNone, "InsertNewline"},
    {kClear, kNone, "Clear"},
    {kInsert, kNone, "ToggleInsert"},
    {kCut, kNone, "Cut"},
    {kCopy, kNone, "Copy"},
    {kPaste, kNone, "Paste"},
    {kSelectAll, kNone, "SelectAll"},
    {kForwardDelete, kNone, "ForwardDelete"},
    {kForwardDelete, kShift, "ForwardDelete"},
    {kBackspace, kNone, "BackwardDelete"},
    {kBackspace, kShift, "BackwardDelete"},
    {kLeft, kNone, "MoveLeft"},
    {kLeft, kShift, "MoveLeftAndModifySelection"},
    {kRight, kNone, "MoveRight"},
    {kRight, kShift, "MoveRightAndModifySelection"},
    {kUp, kNone, "MoveUp"},
    {kUp, kShift, "MoveUpAndModifySelection"},
    {kDown, kNone, "MoveDown"},
    {kDown, kShift, "MoveDownAndModifySelection"},
    {kPageUp, kNone, "MoveUpByPageAndModifyCaret"},
    {kPageDown, kNone, "MoveDownByPageAndModifyCaret"},
    {kPageUp, kShift, "MovePageUpAndModifySelection"},
    {kPageDown, kShift, "MovePageDownAndModifySelection"},
    {kSpaceKey, kAlt, "InsertNonBreakingSpace"},
    {kSpaceKey, kAltShift, "InsertNonBreakingSpace"},
    {kForwardDelete, kAlt, "DeleteWordForward"},
    {kBackspace, kAlt, "DeleteWordBackward"},
    {kLeft, kAlt, "MoveWordLeft"},
    {kLeft, kAltShift, "MoveWordLeftAndModifySelection"},
    {kRight, kAlt, "MoveWordRight"},
    {kRight, kAltShift, "MoveWordRightAndModifySelection"},
    {kLeft, kCommand, "MoveToBeginningOfLine"},
    {kLeft, kCommandShift, "MoveToBeginningOfLineAndModifySelection"},
    {kRight, kCommand, "MoveToEndOfLine"},
    {kRight, kCommandShift, "MoveToEndOfLineAndModifySelection"},
    {kLeft, kControl, "MoveToBeginningOfLine"},
    {kLeft, kControlShift, "MoveToBeginningOfLineAndModifySelection"},
    {kRight, kControl, "MoveToEndOfLine"},
    {kRight, kControlShift, "MoveToEndOfLineAndModifySelection"},
    {kUp, kAlt, "MoveBackwardAndToBeginningOfParagraph"},
    {kUp, kAltShift, "MoveToBeginningOfParagraphAndModifySelection"},
    {kDown, kAlt, "MoveForwardAndToEndOfParagraph"},
    {kDown, kAltShift, "MoveToEndOfParagraphAndModifySelection"},
    {kUp, kCommand, "MoveToBeginningOfDocument"},
    {kUp, kCommandShift, "MoveToBeginningOfDocumentAndModifySelection"},
    {kDown, kCommand, "MoveToEndOfDocument"},
    {kDown, kCommandShift, "MoveToEndOfDocumentAndModifySelection"},
    {kHome, kNone, "MoveToBeginningOfDocument"},
    {kHome, kShift, "MoveToBeginningOfDocumentAndModifySelection"},
    {kEnd, kNone, "MoveToEndOfDocument"},
    {kEnd, kShift, "MoveToEndOfDocumentAndModifySelection"},
}};

// The selection every command sets: scrolled into view, the saved pair as usual, the
// typing format from the caret.
void select(RichEdit& f, int32_t start, int32_t end)
{
    f.setSelection(start, end, false, false, true, false);
}

// ---- Predicates.

bool isEditable(RichEdit& f)
{
    return f.isEditable();
}
bool isSelectable(RichEdit& f)
{
    return f.isSelectable();
}
bool canClear(RichEdit& f)
{
    return f.canClear();
}
bool canCopy(RichEdit& f)
{
    return f.canCopy();
}
bool canCut(RichEdit& f)
{
    return f.canCut();
}
bool canPaste(RichEdit& f)
{
    return f.canPaste();
}

// ---- Handlers.

int32_t insertSpace(RichEdit& f)
{
    f.insertChar(kSpace);
    return 1;
}

int32_t insertNonBreakingSpace(RichEdit& f)
{
    f.insertChar(kNonBreakingSpace);
    return 1;
}

int32_t insertNewline(RichEdit& f)
{
    if (!(f.m_editFlags & RichEdit::kMultiline))
        return 0;
    return f.insertChar(kLineFeed);
}

int32_t clear(RichEdit& f)
{
    f.deleteSelection(true);
    return 1;
}

int32_t toggleInsert(RichEdit& f)
{
    f.toggleInsertMode();
    return 0;
}

int32_t copy(RichEdit& f)
{
    f.copySelection();
    return 1;
}

int32_t cut(RichEdit& f)
{
    if (f.isEditable()) {
        f.copySelection();
        f.deleteSelection(true);
    }
    return 1;
}

int32_t paste(RichEdit& f)
{
    return f.paste();
}

int32_t selectAll(RichEdit& f)
{
    f.selectAll();
    return 1;
}

int32_t forwardDelete(RichEdit& f)
{
    if (!f.isEditable())
        return 1;
    if (f.hasSelection())
        f.deleteSelection(true);
    else if (f.m_selectionStart < f.m_textLength)
        f.deleteText(f.m_selectionStart, f.m_selectionStart + 1);
    f.scrollToCaret();
    return 1;
}

int32_t backwardDelete(RichEdit& f)
{
    if (!f.isEditable())
        return 1;
    if (f.hasSelection()) {
        f.deleteSelection(true);
    } else if (f.m_selectionStart > 0) {
        f.deleteText(f.m_selectionStart - 1, f.m_selectionStart);
        select(f, f.m_selectionEnd - 1, f.m_selectionEnd - 1);
    }
    f.scrollToCaret();
    return 1;
}

int32_t deleteWordForward(RichEdit& f)
{
    f.deleteWordForward();
    return 1;
}

int32_t deleteWordBackward(RichEdit& f)
{
    if (!f.isEditable())
        return 1;
    const int32_t p = f.previousWordStart(f.m_selectionStart);
    f.deleteText(p, f.m_selectionEnd);
    select(f, p, p);
    f.scrollToCaret();
    return 1;
}

// The moves, by the shape of each handler: the template arguments say which way and
// whether the selection grows.
template <bool right, bool byWord, bool extend>
int32_t moveHorizontal(RichEdit& f)
{
    f.moveHorizontal(right, byWord, extend);
    return 1;
}

template <bool down, bool extend>
int32_t moveVertical(RichEdit& f)
{
    f.moveVertical(down, extend);
    return 1;
}

template <bool down, bool extend>
int32_t movePage(RichEdit& f)
{
    f.movePage(down, extend);
    return 1;
}

// The start or end of the caret's line, before its line end.
int32_t caretLineEdge(RichEdit& f, bool end)
{
    int32_t lineIndex = 0;
    int32_t offset = 0;
    f.findLine(f.m_selectionEnd, &lineIndex, &offset);
    return f.lineOffsetToIndex(lineIndex, end ? f.getLineLength(lineIndex) : 0);
}

template <bool end, bool extend>
int32_t moveToLineEdge(RichEdit& f)
{
    if (!f.isSelectable())
        return 1;
    const int32_t p = caretLineEdge(f, end);
    select(f, extend ? f.m_selectionStart : p, p);
    return 1;
}

// Backward moves that extend take the start back and keep the caret; forward ones keep
// the start and take the caret forward.
template <bool extend>
int32_t moveToParagraphStart(RichEdit& f)
{
    if (!f.isSelectable())
        return 1;
    const int32_t p = f.getParagraphStart(f.m_selectionStart);
    select(f, p, extend ? f.m_selectionEnd : p);
    f.scrollToCaret();
    return 1;
}

template <bool extend>
int32_t moveToParagraphEnd(RichEdit& f)
{
    if (!f.isSelectable())
        return 1;
    const int32_t p = f.getParagraphEnd(f.m_selectionEnd);
    select(f, extend ? f.m_selectionStart : p, p);
    f.scrollToCaret();
    return 1;
}

template <bool forward, bool extend>
int32_t moveAndToParagraphEdge(RichEdit& f)
{
    f.moveHorizontal(forward, false, false);
    return forward ? moveToParagraphEnd<extend>(f) : moveToParagraphStart<extend>(f);
}

template <bool end, bool extend>
int32_t moveToDocumentEdge(RichEdit& f)
{
    if (!f.isSelectable())
        return 1;
    if (end)
        select(f, extend ? f.m_selectionStart : f.m_textLength, f.m_textLength);
    else
        select(f, 0, extend ? f.m_selectionEnd : 0);
    f.scrollToCaret();
    return 1;
}

constexpr std::array<EditCommand, 45> kEditCommands{{
    {"InsertSpace", isEditable, insertSpace},
    {"InsertNonBreakingSpace", isEditable, insertNonBreakingSpace},
    {"InsertNewline", isEditable, insertNewline},
    {"Clear", canClear, clear},
    {"ToggleInsert", isEditable, toggleInsert},
    {"Copy", canCopy, copy},
    {"Cut", canCut, cut},
    {"Paste", canPaste, paste},
    {"SelectAll", isSelectable, selectAll},
    {"ForwardDelete", isEditable, forwardDelete},
    {"BackwardDelete", isEditable, backwardDelete},
    {"DeleteWordForward", isEditable, deleteWordForward},
    {"DeleteWordBackward", isEditable, deleteWordBackward},
    {"MoveLeft", isSelectable, moveHorizontal<false, false, false>},
    {"MoveLeftAndModifySelection", isSelectable, moveHorizontal<false, false, true>},
    {"MoveRight", isSelectable, moveHorizontal<true, false, false>},
    {"MoveRightAndModifySelection", isSelectable, moveHorizontal<true, false, true>},
    {"MoveUp", isSelectable, moveVertical<false, false>},
    {"MoveUpAndModifySelection", isSelectable, moveVertical<false, true>},
    {"MoveDown", isSelectable, moveVertical<true, false>},
    {"MoveDownAndModifySelection", isSelectable, moveVertical<true, true>},
    {"MoveWordLeft", isSelectable, moveHorizontal<false, true, false>},
    {"MoveWordLeftAndModifySelection", isSelectable, moveHorizontal<false, true, true>},
    {"MoveWordRight", isSelectable, moveHorizontal<true, true, false>},
    {"MoveWordRightAndModifySelection", isSelectable, moveHorizontal<true, true, true>},
    {"MoveToBeginningOfLine", isSelectable, moveToLineEdge<false, false>},
    {"MoveToBeginningOfLineAndModifySelection", isSelectable, moveToLineEdge<false, true>},
    {"MoveToEndOfLine", isSelectable, moveToLineEdge<true, false>},
    {"MoveToEndOfLineAndModifySelection", isSelectable, moveToLineEdge<true, true>},
    {"MoveUpByPageAndModifyCaret", isSelectable, movePage<false, false>},
    {"MoveDownByPageAndModifyCaret", isSelectable, movePage<true, false>},
    {"MovePageUpAndModifySelection", isSelectable, movePage<false, true>},
    {"MovePageDownAndModifySelection", isSelectable, movePage<true, true>},
    {"MoveBackwardAndToBeginningOfParagraph", isSelectable, moveAndToParagraphEdge<false, false>},
    {"MoveBackwardAndToBeginningOfParagraphAndModifySelection", isSelectable, moveAndToParagraphEdge<false, true>},
    {"MoveForwardAndToEndOfParagraph", isSelectable, moveAndToParagraphEdge<true, false>},
    {"MoveForwardAndToEndOfParagraphAndModifySelection", isSelectable, moveAndToParagraphEdge<true, true>},
    {"MoveToBeginningOfParagraph", isSelectable, moveToParagraphStart<false>},
    {"MoveToBeginningOfParagraphAndModifySelection", isSelectable, moveToParagraphStart<true>},
    {"MoveToEndOfParagraph", isSelectable, moveToParagraphEnd<false>},
    {"MoveToEndOfParagraphAndModifySelection", isSelectable, moveToParagraphEnd<true>},
    {"MoveToBeginningOfDocument", isSelectable, moveToDocumentEdge<false, false>},
    {"MoveToBeginningOfDocumentAndModifySelection", isSelectable, moveToDocumentEdge<false, true>},
    {"MoveToEndOfDocument", isSelectable, moveToDocumentEdge<true, false>},
    {"MoveToEndOfDocumentAndModifySelection", isSelectable, moveToDocumentEdge<true, true>},
}};

// The caret lands past these after a word: at the next word's start.
bool isSkippedAfterWord(uint16_t code)
{
    return code == kTab || code == kSpace || isLineEnd(code);
}

uint32_t modifierMask(const VelloKey& key)
{
    return (key.isCtrled ? kControlModifier : 0) | (key.isAlt ? kAltModifier : 0)
           | (key.isShifted ? kShiftModifier : 0) | (key.isCmd ? kCommandModifier : 0);
}

} // namespace

std::span<const EditCommand> editCommands()
{
    return kEditCommands;
}

std::span<const KeyBinding> keyBindings()
{
    return kKeyBindings;
}

const char* commandForKey(uint32_t keyCode, uint32_t modifiers)
{
    for (const KeyBinding& binding : kKeyBindings) {
        if (binding.keyCode == keyCode && binding.modifiers == modifiers)
            return binding.command;
    }
    return nullptr;
}

std::unique_ptr<CommandMap> CommandMap::create()
{
    auto map = std::make_unique<CommandMap>();
    for (const EditCommand& command : kEditCommands)
        map->insert(command.name, reinterpret_cast<Word>(&command));
    return map;
}

const EditCommand* CommandMap::find(const char* name) const
{
    Word row = 0;
    return name && lookup(name, &row) ? reinterpret_cast<const EditCommand*>(row) : nullptr;
}

// ---- The field's entries.

int32_t RichEdit::handleKey(const VelloKey& key)
{
    if (key.isSpecial) {
        const char* const command = commandForKey(uint32_t(key.keyValue), modifierMask(key));
        return command ? executeCommand(command) : 0;
    }
    // Command-key combinations type nothing.
    if (key.isCmd)
        return 0;
    const int32_t result = isLockedForEdit() ? 0 : insertChar(uint16_t(key.keyValue));
    scrollToCaret();
    return result;
}

int32_t RichEdit::executeCommand(const char* name)
{
    if (!m_player)
        return 0;
    const EditCommand* const command = m_player->commandMap().find(name);
    if (!command || !command->predicate(*this))
        return 0;
    return command->handler(*this);
}

int32_t RichEdit::insertChar(uint16_t code)
{
    if (isLockedForEdit())
        return 1;
    const int32_t swf = getSwfVersion();
    if (swf >= kFirstUnicodeVersion && hasActionScriptObject()) {
        const char16_t unit = code;
        char text[4] = {};
        encodeUTF16AsUTF8(&unit, 1, text, int32_t(sizeof text) - 1);
        if (sendTextFieldTextInput(m_displayNode.value(), text)) {
            scrollToCaret();
            return 0;
        }
    }
    if (code != 0 || swf >= kFirstUnicodeVersion)
        insertUnits(&code, 1, true, true);
    scrollToCaret();
    return 1;
}

bool RichEdit::canPaste() const
{
    PlatformEClipboard* const clipboard = m_player ? m_player->clipboard() : nullptr;
    return isEditable() && clipboard && clipboard->hasText();
}

void RichEdit::moveHorizontal(bool right, bool byWord, bool extend)
{
    if (!isSelectable())
        return;
    const bool extending = extend || m_interactionMode == 1;
    const int32_t s = m_selectionStart;
    const int32_t e = m_selectionEnd;
    int32_t p = 0;
    if (byWord && right) {
        p = nextWordEnd(e);
        while (p < m_textLength && isSkippedAfterWord(getCharCode(p)))
            ++p;
    } else if (byWord) {
        p = previousWordStart(e);
    } else if (!hasSelection() || extending) {
        p = right ? std::min(e + 1, m_textLength) : std::max(e - 1, 0);
    } else {
        // A selection collapses at its end on the side of the move.
        p = right ? std::max(s, e) : std::min(s, e);
    }
    select(*this, extending ? s : p, p);
}

void RichEdit::moveVertical(bool down, bool extend)
{
    if (!isSelectable())
        return;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(m_selectionEnd, &lineIndex, &offset);
    // The column is the offset in the line: a shorter line takes the caret to its end.
    const int32_t p = lineOffsetToIndex(down ? lineIndex + 1 : lineIndex - 1, offset);
    select(*this, extend || m_interactionMode == 1 ? m_selectionStart : p, p);
    scrollToCaret();
}

void RichEdit::movePage(bool down, bool extend)
{
    if (!isSelectable())
        return;
    const int32_t n = bottomScrollCount();
    int32_t lineIndex = 0;
    int32_t offset = 0;
    int32_t target = 0;
    if (down) {
        scrollVBy(n);
        findLine(m_selectionEnd, &lineIndex, &offset);
        target = lineIndex + n;
        const int32_t last = m_lineCount - 1;
        if (target == last) {
            offset = std::min(offset, getLineLength(last));
        } else if (target > last) {
            target = last;
            offset = getLineLength(last);
        }
    } else {
        scrollVBy(-n);
        findLine(m_selectionEnd, &lineIndex, &offset);
        target = lineIndex - bottomScrollCount();
        if (target < 0) {
            target = 0;
            offset = 0;
        }
    }
    const int32_t p = lineOffsetToIndex(target, offset);
    select(*this, extend ? m_selectionStart : p, p);
    scrollToCaret();
}

void RichEdit::deleteWordForward()
{
    if (!isEditable())
        return;
    const int32_t from = std::min(m_selectionStart, m_selectionEnd);
    const int32_t to = std::max({m_selectionStart, m_selectionEnd, std::min(nextWordEnd(m_selectionEnd), m_textLength)});
    deleteText(from, to);
    select(*this, from, from);
    scrollToCaret();
}

void RichEdit::copySelection()
{
    PlatformEClipboard* const clipboard = m_player ? m_player->clipboard() : nullptr;
    const int32_t a = std::min(m_selectionStart, m_selectionEnd);
    const int32_t b = std::max(m_selectionStart, m_selectionEnd);
    // A password field's text never leaves it.
    if (!clipboard || !isNotPassword() || a == b)
        return;
    const OwnedCString plain(getPlainText(a, b, nullptr));
    const int32_t swf = getSwfVersion();
    std::string rich;
    clipboard->clear();
    if ((m_editFlags & kRichTextClipboard) && hasActionScriptObject()
        && textFieldRichText(m_displayNode.value(), &rich))
        clipboard->putRichText(rich.c_str(), plain.get(), swf);
    else
        clipboard->putPlainText(plain.get(), swf);
}

int32_t RichEdit::paste()
{
    PlatformEClipboard* const clipboard = m_player ? m_player->clipboard() : nullptr;
    if (isLockedForEdit() || !clipboard)
        return 1;
    std::optional<std::string> text = clipboard->getPlainText(getSwfVersion());
    if (!text)
        return 1;
    if (!(m_editFlags & kMultiline))
        std::erase_if(*text, [](char c) { return isLineEnd(uint8_t(c)); });
    SObject* const node = m_displayNode.value();
    if (hasActionScriptObject()) {
        if (sendTextFieldTextInput(node, text->c_str()))
            return 0;
    }
    std::optional<std::string> rich;
    if ((m_editFlags & kRichTextClipboard) && hasActionScriptObject())
        rich = clipboard->getRichText();
    if (!(rich && textFieldPasteRichText(node, rich->c_str())))
        insertText(text->c_str(), int32_t(text->size()), true);
    scrollToCaret();
    return 1;
}

// ---- The player's floor.

CommandMap& TextFieldHost::commandMap()
{
    std::unique_ptr<CommandMap>& slot = commandMapSlot();
    if (!slot)
        slot = CommandMap::create();
    return *slot;
}

} // namespace vello
