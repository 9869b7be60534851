// A field's selection and caret: the one writer of the selection and the typing format
// the caret takes, the saved selection across focus changes, and the pointer: presses by
// character, word and paragraph, drags that select or scroll, links on release, and the
// selection's auto-scroll toward a pointer held outside the text.
#include "player/textfields/RichEdit.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/SObject.h"
#include "player/display/TextInputObject.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextFieldLink.h"
#include "player/textfields/TextStorage.h"

#include "memory/RuntimeClocks.h"
#include "render/software/Geometry.h"

#include <algorithm>

namespace vello {

namespace {

// From this version the typing format comes from the character before the caret
// (unless the caret starts a line) and brings its paragraph format.
constexpr int32_t kFirstCaretParagraphVersion = 9;
// In this version only a mouse selection takes the format from before the caret.
constexpr int32_t kMouseFormatVersion = 8;
// A release this close to its press on both axes (pixels) clicks the link under it.
constexpr double kLinkClickPixels = 4;
// The selection auto-scroll takes a step at most this often.
constexpr uint32_t kAutoScrollIntervalMs = 100;
// A drag across a field that does not wrap scrolls it by this step once the pointer has
// gone further than the slack (device units).
constexpr int32_t kDragScrollSlackH = 5;
constexpr int32_t kDragScrollStepH = 16;
constexpr double kTwipsPerPixel = 20;
// The text area lies this far inside the field's bounds.
constexpr int32_t kTextGutterTwips = 40;

enum Granularity : int32_t { kByCharacter = 0, kByWord = 1, kByParagraph = 2 };

DisplayList* displayListOf(const RichEdit& field)
{
    SObject* const node = field.m_displayNode.value();
    return node ? node->getDisplayList() : nullptr;
}

} // namespace

void RichEdit::setSelection(int32_t start, int32_t end, bool noScroll, bool keepSaved, bool takeFormat, bool force)
{
    start = std::clamp(start, 0, m_textLength);
    end = std::clamp(end, 0, m_textLength);
    if (start == m_selectionStart && end == m_selectionEnd) {
        if (!force)
            return;
        takeFormat = false;
    }
    m_selectionStart = start;
    m_selectionEnd = end;
    if (start != 0 || end != 0 || keepSaved)
        saveSelection();

    const int32_t swf = getSwfVersion();
    int32_t p = end;
    if (swf >= kFirstCaretParagraphVersion) {
        int32_t lineIndex = 0;
        int32_t offset = 0;
        findLine(end, &lineIndex, &offset);
        if ((start == end || m_dragging) && offset != 0)
            --p;
    } else if (swf == kMouseFormatVersion && m_dragging) {
        --p;
    }
    p = std::max(p, 0);
    EChar record{};
    if (takeFormat && getCharRecord(p, &record)) {
        if (!m_defaultFormatFromCaret) {
            m_savedDefaultFormat = m_defaultFormat;
            m_savedDefaultParaFormat = m_defaultParaFormat;
        }
        if (const CTECharFormat* format = getCharFormatAt(record.charFormat))
            m_defaultFormat = *format;
        if (swf >= kFirstCaretParagraphVersion) {
            if (const EParaFormat* para = getParaFormatAt(record.paraFormat))
                m_defaultParaFormat = *para;
        }
        m_defaultFormatFromCaret = true;
    }
    reportCaretRect(noScroll);
    if (!noScroll) {
        updateDeviceMatrix();
        scrollToCaret();
    }
}

void RichEdit::restoreSavedSelection()
{
    if (m_savedSelectionStart < 0 && m_savedSelectionEnd < 0)
        setSelection(0, m_textLength, false, false, true, false);
    else
        setSelection(m_savedSelectionStart, m_savedSelectionEnd, false, false, true, false);
}

void RichEdit::reportCaretRect(bool stageSpace)
{
    SObject* const node = m_displayNode.value();
    const DisplayList* const list = node ? node->getDisplayList() : nullptr;
    if (!m_player || !list || list->textFocusNode() != node || !m_player->isNativeTextEditing())
        return;
    render::SRECT box;
    if (!getCharBoundaries(m_selectionEnd, &box, true))
        return;
    // The scroll in twips: the engine keeps it in its own units.
    const auto scrollX = int32_t(deviceToPixels(m_scrollH) * kTwipsPerPixel);
    const auto scrollY = int32_t(deviceToPixels(heightAboveScroll()) * kTwipsPerPixel);
    render::SRECT area = m_bounds;
    render::rectDeflate(kTextGutterTwips, &area);
    render::SPOINT corners[2] = {{std::clamp(box.xmin - scrollX, area.xmin, area.xmax),
                                  std::clamp(box.ymin - scrollY, area.ymin, area.ymax)},
                                 {std::clamp(box.xmax - scrollX, area.xmin, area.xmax),
                                  std::clamp(box.ymax - scrollY, area.ymin, area.ymax)}};
    for (render::SPOINT& corner : corners)
        m_player->nodePointToStage(node, &corner, stageSpace);
    m_player->setNativeTextEditorCaretRect({corners[0].x, corners[1].x, corners[0].y, corners[1].y});
}

void RichEdit::setInteractionMode(int32_t mode)
{
    if (hasActionScriptObject() && mode != m_interactionMode) {
        m_interactionMode = mode;
        sendTextFieldInteractionModeChange(m_displayNode.value());
    }
    if (mode != 1)
        m_dragging = false;
}

void RichEdit::selectAll()
{
    setSelection(0, m_textLength, false, false, true, false);
    setScrollH(0);
}

void RichEdit::setFocus(bool focused)
{
    DisplayList* const list = displayListOf(*this);
    if (focused) {
        reportCaretRect(false);
        if (list)
            list->textFocused = 1;
    } else {
        if (hasActionScriptObject())
            saveSelection();
        // The selection goes without the text moving; the saved pair keeps it.
        if (!m_alwaysShowSelection)
            setSelection(0, 0, true, false, true, true);
        if (list)
            list->textFocused = 0;
    }
    m_interactionMode = 0;
    m_dragging = false;
    if (TextInputObject* input = getNodeInputObject())
        input->focusChanged(m_displayNode.value(), focused, !isNotPassword());
    if (list && list->view)
        list->view->editTextFocusChanged(focused);
}

// ---- The pointer.

void RichEdit::handleMouseEvent(const MouseEvent& event)
{
    m_pointerX = event.x;
    m_pointerY = event.y;
    const MeasuringScope measuring(m_device);
    switch (event.kind) {
    case MouseEvent::kPress:
        m_pointerDownFlag = true;
        onMouseDown(event);
        break;
    case MouseEvent::kDrag:
        onMouseDrag(event);
        break;
    case MouseEvent::kRelease:
        m_pointerDownFlag = false;
        onMouseUp(event);
        break;
    case MouseEvent::kPointOnly:
        break;
    }
}

void RichEdit::onMouseDown(const MouseEvent& event)
{
    const bool mouseMadeSelection = m_dragging;
    m_mouseDownTime = int32_t(Gelmo::timerMilliseconds());
    m_pressX = m_dragScrollX = event.x;
    m_pressY = m_dragScrollY = event.y;
    m_pressed = true;
    m_tapPending = true;
    m_dragging = false;
    if (!isSelectable())
        return;
    const int32_t index = charIndexNearestPoint(event.x, event.y);
    if (m_interactionMode == 1 && !mouseMadeSelection) {
        // Selecting with the pointer: the drag that follows makes the selection.
        m_dragAnchor = m_dragCurrent = index;
        m_selectMode = kByCharacter;
        m_dragging = true;
        return;
    }
    if (event.clickCount >= 3) {
        setSelection(getParagraphStart(index), getParagraphEnd(index), false, false, true, false);
        if (hasSelection()) {
            m_dragAnchor = m_dragCurrent = index;
            m_selectMode = kByParagraph;
            m_dragging = true;
        }
        return;
    }
    if (event.clickCount == 2) {
        setSelection(wordStartAt(index), wordEndAt(index), false, false, true, false);
        m_dragAnchor = m_dragCurrent = index;
        m_selectMode = kByWord;
        m_dragging = hasSelection();
        return;
    }
    m_selectMode = kByCharacter;
    m_dragAnchor = m_dragCurrent = index;
    // A link takes its click on the release; a press inside the selection leaves it to
    // the release, which makes it a caret unless a drag came between.
    if (getLinkAtPoint(event.x, event.y, nullptr, false))
        return;
    const int32_t low = std::min(m_selectionStart, m_selectionEnd);
    const int32_t high = std::max(m_selectionStart, m_selectionEnd);
    if (index >= low && index < high)
        return;
    // A press with Shift held would extend the selection; this platform's key state
    // always reports the key released.
    setSelection(index, index, false, false, true, false);
}

void RichEdit::onMouseDrag(const MouseEvent& event)
{
    TextInputObject* const input = getNodeInputObject();
    const bool inputSelects = input && input->isSelectionDrag();
    if (!isSelectable()) {
        if (input && !inputSelects)
            autoScrollDrag(event);
        return;
    }
    if (!inputSelects && !(m_interactionMode == 1 && m_pointerDownFlag)) {
        if (m_pressed || m_dragging)
            autoScrollDrag(event);
        return;
    }
    m_dragCurrent = charIndexNearestPoint(event.x, event.y);
    const int32_t a = std::min(m_dragAnchor, m_dragCurrent);
    const int32_t b = std::max(m_dragAnchor, m_dragCurrent);
    m_dragging = true;
    switch (m_selectMode) {
    case kByWord:
        setSelection(wordStartAt(a), wordEndAt(b), false, false, true, false);
        break;
    case kByParagraph:
        setSelection(getParagraphStart(a), getParagraphEnd(b), false, false, true, false);
        break;
    default:
        setSelection(a, b, false, false, true, false);
        break;
    }
}

void RichEdit::onMouseUp(const MouseEvent& event)
{
    const char* target = nullptr;
    const char* const url = getLinkAtPoint(event.x, event.y, &target, false);
    // An image's link takes the click without the distance test.
    const bool overImage = url && getImageAtPoint(render::SPOINT{event.x, event.y}, false);
    if (url && (overImage || (deviceToPixels(event.x - m_pressX) <= kLinkClickPixels
                              && deviceToPixels(event.y - m_pressY) <= kLinkClickPixels))) {
        activateLink(url, m_player && m_player->linksOpenInNewWindow() ? "_blank" : target);
    } else if (!url && m_tapPending && isSelectable() && m_selectMode == kByCharacter && !m_dragging) {
        const int32_t index = charIndexNearestPoint(event.x, event.y);
        setSelection(index, index, false, false, true, false);
    }
    m_pressed = false;
    m_tapPending = false;
    // The gesture's mouse selection ends with it, except where the pointer selects: there
    // the next press looks at it.
    if (m_interactionMode != 1)
        m_dragging = false;
}

void RichEdit::autoScrollDrag(const MouseEvent& event)
{
    if (!m_pointerDownFlag)
        return;
    int32_t h = 0;
    if (m_lineCount > 0) {
        measureLine(0);
        h = m_lines[0]->m_height;
    }
    // A pointer moving down shows earlier lines.
    int32_t step = 0;
    if (int64_t(event.y) > int64_t(m_dragScrollY) + h) {
        m_dragScrollY = event.y;
        step = -1;
    } else if (int64_t(event.y) < int64_t(m_dragScrollY) - h) {
        m_dragScrollY = event.y;
        step = 1;
    }
    const int32_t v = std::max(std::min(m_scrollV + step, calcMaxScrollV()), 0);
    if (v != m_scrollV) {
        m_scrollV = v;
        if (isSelectable()) {
            int32_t lineIndex = 0;
            int32_t offset = 0;
            findLine(m_selectionEnd, &lineIndex, &offset);
            lineIndex += step;
            const int32_t last = m_lineCount - 1;
            if (step < 0 && lineIndex < 0) {
                lineIndex = 0;
                offset = 0;
            } else if (lineIndex == last) {
                offset = std::min(offset, getLineLength(last));
            } else if (lineIndex > last) {
                lineIndex = last;
                offset = getLineLength(last);
            }
            const int32_t p = lineOffsetToIndex(lineIndex, offset);
            setSelection(p, p, false, false, true, false);
        }
    } else if ((m_editFlags & kScriptScrollH) || !(m_editFlags & kWordWrap)) {
        int64_t scrollH = m_scrollH;
        if (int64_t(event.x) + kDragScrollSlackH < m_dragScrollX) {
            m_dragScrollX = event.x;
            scrollH += kDragScrollStepH;
        } else if (int64_t(event.x) > int64_t(m_dragScrollX) + kDragScrollSlackH) {
            m_dragScrollX = event.x;
            scrollH -= kDragScrollStepH;
        }
        m_scrollH = int32_t(std::max<int64_t>(std::min<int64_t>(scrollH, calcMaxScrollH()), 0));
    }
    m_tapPending = false;
}

void RichEdit::autoScrollSelection()
{
    if (!isSelectable())
        return;
    TextInputObject* const input = getNodeInputObject();
    if (input && !input->isSelectionDrag() && m_interactionMode == 1 && !m_pointerDownFlag)
        return;
    if (!m_dragging)
        return;
    const render::SRECT& rect = m_textRect;
    const int32_t x = m_pointerX;
    const int32_t y = m_pointerY;
    if (x >= rect.xmin && x < rect.xmax && y >= rect.ymin && y < rect.ymax)
        return;
    const uint32_t now = Gelmo::timerMilliseconds();
    // The clock counts modulo 2^31.
    if (((now - uint32_t(m_lastAutoScrollTime)) & 0x7FFFFFFFu) < kAutoScrollIntervalMs)
        return;
    m_lastAutoScrollTime = int32_t(now);

    bool moved = false;
    {
        const MeasuringScope measuring(m_device);
        if (y < rect.ymin) {
            if (m_selectionEnd > 0 && m_scrollV > 0) {
                --m_scrollV;
                moved = true;
            }
        } else if (y > rect.ymax && m_selectionEnd < m_textLength && m_scrollV < calcMaxScrollV()) {
            ++m_scrollV;
            moved = true;
        }
        int32_t lineIndex = 0;
        int32_t offset = 0;
        findLine(m_selectionEnd, &lineIndex, &offset);
        if (!(m_editFlags & kWordWrap) && line(lineIndex)) {
            const int32_t step = hScrollStep();
            int32_t right = 0;
            const auto x0 = int32_t(getCharX(lineIndex, 0, &right, false));
            if (x > rect.xmax && offset < getLineLength(lineIndex)) {
                setScrollH(int32_t(std::min<int64_t>(std::max<int64_t>(0, int64_t(right) - x0 - step),
                                                     int64_t(m_scrollH) + step)));
                moved = true;
            } else if (x < rect.xmin && offset > 0) {
                setScrollH(m_scrollH - step);
                moved = true;
            }
        }
    }
    // The selection follows the pointer over the text the step brought into view, as a
    // drag's does.
    if (moved)
        handleMouseEvent({MouseEvent::kDrag, x, y, 1});
}

// ---- Links.

void RichEdit::activateLink(const char* url, const char* target)
{
    if (!url)
        return;
    SObject* const node = m_displayNode.value();
    if (const char* text = skipPrefixNoCase(url, "event:"); text && node && hasActionScriptObject()) {
        sendTextFieldLink(node, text);
        return;
    }
    if (m_player)
        m_player->openLink(url, target && *target ? target : "_self", *this);
}

} // namespace vello
