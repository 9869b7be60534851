// A field's style sheet at work: selectors merged into the formats of new text while
// HTML is read, and the link under the pointer dressed in its hover or active style,
// its characters saved first and written back when the pointer leaves it.
#include "player/textfields/StyleSheets.h"

#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/textfields/RichEdit.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/textfields/TextFormatRecord.h"

#include <string>

namespace vello {

bool RichEdit::applyStyleSelector(const char* name, bool isTag, FormatStackEntry* entry)
{
    if (!m_styleSheet || !name)
        return false;
    std::string selector = isTag ? "" : ".";
    selector += name;
    for (char& c : selector)
        c = char(foldLower(c));
    const TextFormatRecord* const style = m_styleSheet->getStyle(selector.c_str());
    if (!style)
        return false;
    style->toCharFormat(m_defaultFormat, getSwfVersion());
    style->toParaFormat(m_defaultParaFormat);
    m_defaultFormatFromCaret = false;
    if (entry)
        entry->display = style->m_display;
    return true;
}

// The link under a device point: its range and whether the button is down, or state 0.
AnchorStyleInfo RichEdit::linkRangeAt(render::SPOINT point, bool buttonDown)
{
    AnchorStyleInfo found;
    if (!render::rectPointIn(m_textRect, point) || getImageAtPoint(point, false))
        return found;
    int32_t lineIndex = 0;
    int32_t column = 0;
    findLineAndChar(point.x, point.y, &lineIndex, &column, false, false);
    const ELine* const l = line(lineIndex);
    if (!l || column < 0 || column >= l->length())
        return found;
    const int32_t index = charsBeforeLine(lineIndex) + column;
    const uint16_t formatIndex = l->at(column).charFormat;
    const CTECharFormat* const format = getCharFormatAt(formatIndex);
    if (!format || format->m_url.length() == 0)
        return found;
    auto sameLink = [&](int32_t i) {
        EChar record;
        if (!getCharRecord(i, &record))
            return false;
        const CTECharFormat* const other = getCharFormatAt(record.charFormat);
        return record.charFormat == formatIndex || (other && other->m_url == format->m_url);
    };
    int32_t start = index;
    while (start > 0 && sameLink(start - 1))
        --start;
    int32_t end = index + 1;
    while (end < m_textLength && sameLink(end))
        ++end;
    found.state = buttonDown ? 2 : 1;
    found.linkStart = start;
    found.linkEnd = end;
    return found;
}

void RichEdit::updateLinkHover(render::SPOINT point, bool buttonDown)
{
    if (stageToDevice(&point))
        setLinkHover(linkRangeAt(point, buttonDown));
}

void RichEdit::leaveLinkHover()
{
    setLinkHover(AnchorStyleInfo());
}

void RichEdit::setLinkHover(const AnchorStyleInfo& next)
{
    AnchorStyleInfo& current = m_anchorStyle;
    if (next.state == current.state && next.linkStart == current.linkStart && next.linkEnd == current.linkEnd)
        return;
    if (SObject* node = m_displayNode.value())
        node->setModified(1);
    if (current.savedChars) {
        overwriteRecords(current.linkStart, current.savedChars.get());
        if (next.state == 0) {
            clearImagePlacements();
            relayoutFrom(getLineIndexOfChar(current.linkStart) - 1, 0);
            clearImagePlacements();
        }
    }
    current = next;
    if (next.state == 0)
        return;
    current.savedChars = extractRecords(next.linkStart, next.linkEnd);
    const TextFormatRecord* const style =
        m_styleSheet ? m_styleSheet->getStyle(next.state == 2 ? "A:active" : "A:hover") : nullptr;
    if (!style)
        return;
    style->setRangeFormat(*this, next.linkStart, next.linkEnd);
}

ClassicStyleSheetImpl::ClassicStyleSheetImpl(ObjectHost& player)
    : m_root(player.gc(), &m_object, sizeof m_object)
{
}

ClassicStyleSheetImpl::~ClassicStyleSheetImpl()
{
    m_object.release();
}

ScriptObject* ClassicStyleSheetImpl::scriptObject() const
{
    return m_object.tag() == ScriptAtom::kObject ? m_object.object() : nullptr;
}

void ClassicStyleSheetImpl::setScriptObject(ScriptObject* object)
{
    m_object.release();
    if (object)
        m_object.assignObject(object);
}

const TextFormatRecord* ClassicStyleSheetImpl::getStyle(const char* selector)
{
    ScriptObject* const sheet = scriptObject();
    ScriptProperty* const member = sheet && selector ? sheet->findMemberByName(selector) : nullptr;
    if (!member)
        return nullptr;
    const ScriptAtom value = member->m_value.unboxed();
    if (value.tag() != ScriptAtom::kObject || !value.object())
        return nullptr;
    ScriptObject* const style = value.object();
    const ScriptObjectNativeRecord* const native = style->nativeRecord();
    if (style->type() != ScriptObject::kTypeTextFormat || native->m_nativeKind != ScriptObject::kTypeTextFormat)
        return nullptr;
    return reinterpret_cast<const TextFormatRecord*>(native->m_nativeData);
}

int32_t skipCssBlanks(const char* text, int32_t position, int32_t end)
{
    while (position < end) {
        const char c = text[position];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++position;
            continue;
        }
        if (c != '/' || position + 1 >= end || text[position + 1] != '*')
            return position;
        position += 2;
        while (position < end && !(text[position] == '*' && position + 1 < end && text[position + 1] == '/'))
            ++position;
        position = position < end ? position + 2 : end;
    }
    return end;
}

} // namespace vello
