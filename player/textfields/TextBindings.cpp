// The fields bound to script-2 variables as the older script engine asks for them: the
// text a field shows now, its scroll lines, and emptying the fields of a deleted
// variable. Every answer comes from the player's edit-text table.
#include "player/textfields/TextFieldHost.h"

#include "player/core/CString.h"
#include "player/core/HashTable.h"
#include "player/core/StringRep16.h"
#include "player/display/SObject.h"
#include "player/script2/ScriptLookup.h"
#include "player/textfields/RichEdit.h"

#include <memory>

namespace vello {

namespace {

RichEdit* firstBound(TextFieldHost& player, const char* path)
{
    VarHashTable* const table = player.editTextTable();
    HashTable::Word value = 0;
    if (!table || !path || !table->lookup(path, &value))
        return nullptr;
    return reinterpret_cast<RichEdit*>(value);
}

} // namespace

bool EditTextBindings::any() const
{
    const VarHashTable* const table = m_player.editTextTable();
    return table && table->numItems() > 0;
}

void EditTextBindings::empty(SObject* timeline, StringRep16* name)
{
    if (!timeline || !name)
        return;
    char* const text = name->toCString();
    char* const path = m_player.scriptLookup().targetPathOfClip(timeline, text ? text : "");
    freeCString(text);
    for (RichEdit* field = firstBound(m_player, path); field; field = field->nextBound()) {
        field->setHtmlText("", true);
        if (SObject* node = field->m_displayNode.value())
            node->setModified(kNodeChanged);
    }
    freeCString(path);
}

bool EditTextBindings::markRefresh(const char* nameOrPath)
{
    RichEdit* const first = firstBound(m_player, nameOrPath);
    for (RichEdit* field = first; field; field = field->nextBound()) {
        if (SObject* node = field->m_displayNode.value())
            node->setModified(kNodeChanged);
    }
    return first != nullptr;
}

StringRep16* EditTextBindings::currentText(const char* path)
{
    RichEdit* const field = firstBound(m_player, path);
    if (!field)
        return nullptr;
    static const uint16_t kCarriageReturnText[] = {13, 0};
    const std::unique_ptr<uint16_t[]> units = field->getText(0, field->m_textLength, kCarriageReturnText);
    int32_t count = 0;
    while (units && units[count])
        ++count;
    static const char16_t kNone[1] = {0};
    return StringRep16::create(m_player.gc(), units ? reinterpret_cast<const char16_t*>(units.get()) : kNone, count,
                               StringRep16::kCodePageUnicode);
}

bool EditTextBindings::scrollLines(const char* path, int32_t& scroll, int32_t& maxScroll)
{
    RichEdit* const field = firstBound(m_player, path);
    if (!field)
        return false;
    scroll = field->m_scrollV;
    maxScroll = field->calcMaxScrollV();
    return true;
}

void EditTextBindings::setScrollLine(const char* path, int32_t line)
{
    RichEdit* const field = firstBound(m_player, path);
    if (!field)
        return;
    field->setScrollV(line);
    if (SObject* node = field->m_displayNode.value())
        node->setModified(kNodeChanged);
}

} // namespace vello
