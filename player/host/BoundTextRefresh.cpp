// Text fields bound to older-engine variables show the variables' values: the fields of
// one variable, of one pending variable, and of every variable written since the last
// frame, which the frame advance refreshes; and the re-registration of a subtree's
// fields under their clips' new paths.
#include "player/host/CorePlayer.h"

#include "player/core/CString.h"
#include "player/core/HashTable.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/textfields/RichEdit.h"

#include "memory/WriteBarrier.h"

#include <vector>

namespace vello {

namespace {

// The field's node lies on a timeline of a movie: only such a field shows a variable.
bool onMovieTimeline(const SObject* node)
{
    for (const SObject* at = node; at; at = at->parent.value()) {
        if (const DisplayTimeline* timeline = at->timeline.value())
            return timeline->displayMovie() != nullptr;
    }
    return false;
}

RichEdit* fieldOf(SObject* node)
{
    if (node->characterType != int32_t(CharacterType::EditText))
        return nullptr;
    return dynamic_cast<RichEdit*>(node->attr().textEditor.value());
}

} // namespace

RichEdit* CorePlayer::findEditTextByVariable(const char* path)
{
    VarHashTable* const table = m_services.m_editTexts.get();
    HashTable::Word value = 0;
    if (!table || !path || !table->lookup(path, &value))
        return nullptr;
    return reinterpret_cast<RichEdit*>(value);
}

void CorePlayer::rebindTextFieldsInSubtree(SObject* node)
{
    if (!node)
        return;
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        rebindTextFieldsInSubtree(child);
    if (RichEdit* field = fieldOf(node))
        field->rebindVariable();
}

void CorePlayer::updateBoundTextFields(const ScriptBox& box)
{
    const ScriptAtom& name = box.m_second;
    if (name.tag() != ScriptAtom::kName)
        return;
    char* const path = name.toCString();
    RichEdit* const first = findEditTextByVariable(path);
    freeCString(path);
    char* text = nullptr;
    for (RichEdit* field = first; field; field = field->nextBound()) {
        SObject* const node = field->m_displayNode.value();
        if (!node || !onMovieTimeline(node))
            continue;
        // The value's text is made once, for the first field that shows it.
        if (!text && !(text = scriptConversions().toString(box.m_value)))
            break;
        field->setHtmlText(text, true);
        field->m_variableUnread = false;
        node->setModified(kNodeChanged);
    }
    freeCString(text);
}

void CorePlayer::flushBoundVariable(const char* name)
{
    ScriptNameHashTable* const pending = m_scriptNames.variableNames();
    const bool caseSensitive = scriptConversions().swf7Rules();
    if (m_services.m_editTexts)
        m_services.m_editTexts->setCaseSensitive(caseSensitive);
    if (!pending || !name)
        return;
    ScriptAtom key;
    m_scriptNames.makeName(key, name);
    uintptr_t box = 0;
    if (!pending->lookup(key, box, caseSensitive))
        return;
    // The entry counts its box: it outlives the stores that replace it in its slot.
    const Gelmo::RCPtr<ScriptBox> held(reinterpret_cast<ScriptBox*>(box));
    pending->removeReleasing(key, caseSensitive);
    if (held.value())
        updateBoundTextFields(*held.value());
}

void CorePlayer::flushBoundVariables()
{
    // A refresh that a field's text change starts again finds the table being walked.
    if (m_scriptRun.m_boundTextRefreshDepth != 0)
        return;
    m_scriptRun.m_boundTextRefreshDepth = 1;
    struct Depth {
        int32_t& count;
        ~Depth() { --count; }
    } depth{m_scriptRun.m_boundTextRefreshDepth};
    if (ScriptNameHashTable* const pending = m_scriptNames.variableNames()) {
        // The boxes are taken out first, each counted: a field's refresh may run script
        // that assigns variables and so changes the table.
        std::vector<Gelmo::RCPtr<ScriptBox>> boxes;
        ScriptNameHashTableIterator entries(pending);
        while (const uintptr_t box = entries.next())
            boxes.emplace_back(reinterpret_cast<ScriptBox*>(box));
        pending->clearReleasing();
        for (const Gelmo::RCPtr<ScriptBox>& box : boxes)
            updateBoundTextFields(*box.value());
    }
    // The field the host shows keeps its insertion point in view.
    auto* const hosted = static_cast<ScriptObject*>(hostScriptObject());
    SObject* const node = hosted ? hosted->getDisplayObject() : nullptr;
    if (RichEdit* field = node ? fieldOf(node) : nullptr)
        field->ensureCaretVisible();
}

} // namespace vello
