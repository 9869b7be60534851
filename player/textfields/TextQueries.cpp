// What scripts, the hit test and editing ask a field about where its text is: the lines
// that show, the text's extent, the line and character under a point, a character's
// rectangle, a line's metrics, the link under a point, the plain text of a range, and
// keeping the caret in view.
#include "player/textfields/RichEdit.h"

#include "memory/RuntimeClocks.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/UtfConverters.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextFieldLink.h"
#include "player/textfields/TextStorage.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vello {

namespace {

constexpr int32_t kFirstOwnStartWidthVersion = 7;
constexpr int32_t kFirstLeadingVersion = 8;
constexpr int32_t kFirstShiftedPointVersion = 9;
constexpr int32_t kFirstNegatedLeadingVersion = 10;
constexpr int32_t kFirstUtf8Version = 6;
constexpr int32_t kFirstScrollNoticeVersion = 6;
constexpr int32_t kScrollStepMin = 16;
constexpr int32_t kTwipsPerPixel = 20;
// Characters of a field with its movie's record data sit this far in from the corner.
constexpr int32_t kRecordFieldOffset = 40;
// The action list's kind of a script-2 scroll notice.
constexpr int32_t kScrollNoticeKind = 20;
// A routine check of the scroll state, which a script-3 field without inline images
// skips unless somebody listens for its scroll event or the caller asks what it sent.
constexpr int32_t kRoutineScrollCheck = 0x100000;

bool hasRecordData(const RichEdit& field)
{
    const SObject* const node = field.m_displayNode.value();
    return node && node->character && node->character->data && node->character->hasData();
}

} // namespace

int32_t RichEdit::bottomScrollCount()
{
    if (m_scrollV >= m_lineCount)
        return 1;
    int64_t y = m_textRect.ymin;
    int32_t count = 0;
    for (int32_t i = m_scrollV; i < m_lineCount; ++i) {
        measureLine(i);
        const ELine& l = *m_lines[i];
        if (y + l.m_ascent + l.m_descent > m_textRect.ymax)
            break;
        ++count;
        y += l.m_height;
    }
    return std::max(count, 1);
}

int32_t RichEdit::hScrollStep() const
{
    return std::max(kScrollStepMin, (m_textRect.xmax - m_textRect.xmin) / 4);
}

int32_t RichEdit::getTextWidth()
{
    if (m_textWidthCache >= 0)
        return m_textWidthCache;
    const bool ownStart = getSwfVersion() >= kFirstOwnStartWidthVersion;
    int64_t widest = 0;
    for (int32_t i = 0; i < m_lineCount; ++i) {
        int32_t right = 0;
        const double start = getCharX(i, 0, &right, false);
        const int64_t from = ownStart ? int64_t(start) : m_textRect.xmin;
        widest = std::max(widest, int64_t(right) - from);
    }
    m_textWidthCache = int32_t(std::clamp<int64_t>(widest, 0, INT32_MAX));
    return m_textWidthCache;
}

int32_t RichEdit::getTextHeight()
{
    int32_t n = m_lineCount;
    if (n > 0 && !isEditable() && m_lines[n - 1]->length() == 0)
        --n;
    if (n <= 0)
        return 0;
    const bool leading = getSwfVersion() >= kFirstLeadingVersion && n > 1;
    int64_t height = 0;
    if (const int32_t uniform = uniformLineHeight(); uniform > 0) {
        height = int64_t(n) * uniform;
        if (leading)
            height -= m_lines[0]->m_leading;
    } else {
        for (int32_t i = 0; i < n; ++i) {
            measureLine(i);
            height += m_lines[i]->m_height;
        }
        if (leading)
            height -= m_lines[n - 1]->m_leading;
    }
    return int32_t(std::clamp<int64_t>(height, 0, INT32_MAX));
}

void RichEdit::findLineAndChar(int32_t x, int32_t y, int32_t* lineOut, int32_t* columnOut, bool nearest, bool clamp)
{
    if (m_lineCount == 0) {
        *lineOut = *columnOut = m_lineCount;
        return;
    }
    y = std::clamp(y, m_textRect.ymin, std::max(m_textRect.ymin, m_textRect.ymax));
    int64_t y0 = m_textRect.ymin;
    int32_t found = -1;
    for (int32_t i = std::clamp(m_scrollV, 0, m_lineCount - 1); i < m_lineCount; ++i) {
        measureLine(i);
        const int64_t height = m_lines[i]->m_height;
        if (y >= y0 && y < y0 + height) {
            found = i;
            break;
        }
        if (i == m_lineCount - 1 || y0 + height >= m_textRect.ymax) {
            if (clamp && (y < y0 || y >= y0 + height)) {
                *lineOut = *columnOut = -1;
                return;
            }
            found = i;
            break;
        }
        y0 += height;
    }
    x = std::clamp(x, m_textRect.xmin, std::max(m_textRect.xmin, m_textRect.xmax)) + m_scrollH;
    int32_t column = findCharAtX(found, x, false);
    const int32_t count = m_lines[found]->length();
    if (column >= 1 && column <= count) {
        if (nearest) {
            const double left = getCharX(found, column - 1, nullptr, false) - m_scrollH;
            const double right = getCharX(found, column, nullptr, false) - m_scrollH;
            if (x - m_scrollH < (left + right) / 2)
                --column;
        } else {
            --column;
        }
    }
    *lineOut = found;
    *columnOut = column;
}

int32_t RichEdit::charIndexNearestPoint(int32_t x, int32_t y)
{
    int32_t lineIndex = 0;
    int32_t column = 0;
    findLineAndChar(x, y, &lineIndex, &column, true, false);
    const ELine* const l = line(lineIndex);
    if (!l)
        return m_textLength;
    const int32_t limit = l->endsParagraph() ? l->length() - 1 : l->length();
    return charsBeforeLine(lineIndex) + std::clamp(column, 0, std::max(limit, 0));
}

namespace {

// A script's point (pixels of the field's space) as a device point.
render::SPOINT scriptPointToDevice(RichEdit& field, double x, double y)
{
    const bool shifted = hasRecordData(field) && field.getSwfVersion() >= kFirstShiftedPointVersion;
    const double dx = shifted ? 1 : -1;
    const double dy = shifted ? -1 : -2;
    const auto twips = [](double v) { return int32_t(std::clamp(v * kTwipsPerPixel, -1e9, 1e9)); };
    return render::SPOINT{field.toDevice(twips(x + dx), false) + field.m_textRect.xmin,
                          field.toDevice(twips(y + dy), true) + field.m_textRect.ymin};
}

} // namespace

// The line under a device y from the top line; the last shown one below them.
static int32_t lineFromScroll(RichEdit& field, int32_t y, bool* below)
{
    int64_t y0 = field.m_textRect.ymin;
    *below = false;
    const int32_t count = field.lineCount();
    for (int32_t i = std::clamp(field.m_scrollV, 0, std::max(count - 1, 0)); i < count; ++i) {
        field.measureLine(i);
        const int64_t height = field.line(i)->m_height;
        if (y < y0 + height)
            return i;
        if (i == count - 1 || y0 + height >= field.m_textRect.ymax) {
            *below = y >= y0 + height;
            return i;
        }
        y0 += height;
    }
    return std::max(count - 1, 0);
}

int32_t RichEdit::getLineIndexAtPoint(double x, double y)
{
    if (m_lineCount == 0)
        return -1;
    const render::SPOINT p = scriptPointToDevice(*this, x, y);
    if (!render::rectPointIn(m_textRect, p))
        return -1;
    bool below = false;
    return lineFromScroll(*this, p.y, &below);
}

int32_t RichEdit::getCharIndexAtPoint(double x, double y)
{
    if (m_lineCount == 0)
        return -1;
    const render::SPOINT p = scriptPointToDevice(*this, x, y);
    if (!render::rectPointIn(m_textRect, p))
        return -1;
    bool below = false;
    const int32_t found = lineFromScroll(*this, p.y, &below);
    int32_t right = 0;
    const double start = getCharX(found, 0, &right, false);
    const int32_t px = p.x + m_scrollH;
    if (px < start || px > right)
        return -1;
    return charsBeforeLine(found) + std::max(findCharAtX(found, px, false) - 1, 0);
}

int32_t RichEdit::getCharIndexNearestPoint(double x, double y)
{
    if (m_lineCount == 0)
        return 0;
    const render::SPOINT p = scriptPointToDevice(*this, x, y);
    bool below = false;
    const int32_t found = lineFromScroll(*this, p.y, &below);
    if (below)
        return charsBeforeLine(found) + m_lines[found]->length();
    return charsBeforeLine(found) + std::max(findCharAtX(found, p.x + m_scrollH, false) - 1, 0);
}

bool RichEdit::getCharBoundaries(int32_t index, render::SRECT* out, bool allowEnd)
{
    if (index < 0 || index > m_textLength || (index == m_textLength && !allowEnd))
        return false;
    int64_t y = m_textRect.ymin;
    int32_t before = 0;
    int32_t found = -1;
    for (int32_t i = 0; i < m_lineCount; ++i) {
        measureLine(i);
        const int32_t length = m_lines[i]->length();
        if (index < before + length || (allowEnd && index == before + length)) {
            found = i;
            break;
        }
        before += length;
        y += m_lines[i]->m_height;
    }
    if (found < 0)
        return false;
    if (found < m_scrollV || found >= m_scrollV + bottomScrollCount())
        return false;
    const int32_t column = index - before;
    const double left = getCharX(found, column, nullptr, false);
    double right = left;
    if (!(allowEnd && column >= m_lines[found]->length())) {
        right = getCharX(found, column + 1, nullptr, false);
        if (right == left && !allowEnd)
            return false;
    }
    const ELine& l = *m_lines[found];
    render::SRECT rect{int32_t(left), int32_t(right), int32_t(y), int32_t(y + l.m_ascent + l.m_descent)};
    if (!(m_editFlags & kUseOutlines)) {
        render::SRECT twips;
        render::matrixTransformRect(m_toTwips, rect, &twips);
        rect = twips;
    }
    if (hasRecordData(*this) && getSwfVersion() >= kFirstShiftedPointVersion) {
        rect.xmin += kRecordFieldOffset;
        rect.xmax += kRecordFieldOffset;
        rect.ymin += kRecordFieldOffset;
        rect.ymax += kRecordFieldOffset;
    }
    *out = rect;
    return true;
}

bool RichEdit::caretRect(render::SRECT* out)
{
    const int32_t from = std::min(m_selectionStart, m_selectionEnd);
    const int32_t to = std::max(m_selectionStart, m_selectionEnd);
    render::SRECT first;
    if (from == to) {
        // The caret stands at the left edge of the character after it, as high as its line.
        if (!getCharBoundaries(from, &first, true))
            return false;
        first.xmax = first.xmin;
        *out = first;
        return true;
    }
    render::SRECT last;
    if (!getCharBoundaries(from, &first, false) || !getCharBoundaries(to - 1, &last, false))
        return false;
    render::rectUnion(first, last, out);
    return true;
}

double RichEdit::deviceToPixels(int32_t v)
{
    const double magnitude = std::fabs(double(v));
    if (m_editFlags & kUseOutlines)
        return magnitude / kTwipsPerPixel;
    render::MATRIX inverse;
    if (!render::matrixInvert(m_toPixels, &inverse, render::MatrixForm::kFloat))
        return magnitude / kTwipsPerPixel;
    render::matrixToFloat(&inverse);
    const double a = inverse._fp.a;
    const double b = inverse._fp.b;
    return magnitude * std::sqrt(a * a + b * b) / kTwipsPerPixel;
}

void RichEdit::getLineMetrics(int32_t lineIndex, double* x, double* width, double* ascent, double* descent,
                              double* height, double* leading)
{
    if (lineIndex < 0 || lineIndex >= m_lineCount)
        return;
    measureLine(lineIndex);
    const ELine& l = *m_lines[lineIndex];
    *ascent = deviceToPixels(l.m_ascent);
    *descent = deviceToPixels(l.m_descent);
    *height = deviceToPixels(l.m_height);
    *leading = deviceToPixels(l.m_leading);
    if (l.m_leading < 0 && getSwfVersion() >= kFirstNegatedLeadingVersion)
        *leading = -*leading;
    int32_t right = 0;
    const double start = getCharX(lineIndex, 0, &right, false);
    *x = deviceToPixels(int32_t(start));
    *width = deviceToPixels(int32_t(right - start));
}

bool RichEdit::stageToDevice(render::SPOINT* point)
{
    if (!(m_editFlags & kUseOutlines))
        return true;
    SObject* const node = m_displayNode.value();
    render::RRaster* const raster = node ? node->getRaster() : nullptr;
    const int32_t factor = raster ? std::max(raster->m_antiAlias, 1) : 1;
    render::MATRIX inverse;
    if (!render::matrixInvert(m_toPixels, &inverse, render::matrixFormFor(render::matrixIsFloat(m_toPixels))))
        return false;
    const render::SPOINT scaled{point->x * factor, point->y * factor};
    render::matrixTransformPoint(inverse, scaled, point);
    return true;
}

const char* RichEdit::getLinkAtPoint(int32_t x, int32_t y, const char** target, bool stageSpace)
{
    if (target)
        *target = nullptr;
    if (!(m_editFlags & kHtml))
        return nullptr;
    render::SPOINT p{x, y};
    if (stageSpace && !stageToDevice(&p))
        return nullptr;
    if (!render::rectPointIn(m_textRect, p))
        return nullptr;
    // An image carries the link it was read in.
    if (const ImageTag* image = getImageAtPoint(p, false)) {
        if (!image->url || image->url->length() == 0)
            return nullptr;
        if (target && image->target && image->target->length() > 0)
            *target = image->target->c_str();
        return image->url->c_str();
    }
    int32_t lineIndex = 0;
    int32_t column = 0;
    findLineAndChar(p.x, p.y, &lineIndex, &column, false, true);
    if (lineIndex < 0)
        return nullptr;
    const ELine* const l = line(lineIndex);
    if (!l || column < 0 || column >= l->length())
        return nullptr;
    const CTECharFormat* const format = getCharFormatAt(l->at(column).charFormat);
    if (!format || format->m_url.length() == 0)
        return nullptr;
    if (target && format->m_target[0])
        *target = format->m_target;
    return format->m_url.c_str();
}

char* RichEdit::getPlainText(int32_t from, int32_t to, const char* separator)
{
    if (!separator)
        separator = "\r";
    from = std::clamp(from, 0, m_textLength);
    to = std::clamp(to, from, m_textLength);
    const bool utf8 = getSwfVersion() >= kFirstUtf8Version;
    std::string out;
    for (int32_t i = from; i < to; ++i) {
        const uint16_t code = getCharCode(i);
        if (code == kLineFeed) {
            out += separator;
        } else if (code == kCarriageReturn) {
            continue;
        } else if (!utf8) {
            if (code > 0xff)
                out += char(code >> 8);
            out += char(code & 0xff);
        } else {
            char bytes[4];
            const uint16_t next = i + 1 < to ? getCharCode(i + 1) : 0;
            const int32_t n = encodeCodePointUTF8(char16_t(code), char16_t(next), bytes, bytes + sizeof bytes);
            out.append(bytes, size_t(n));
            // A surrogate pair was written as one character.
            if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000)
                ++i;
        }
    }
    return duplicateCString(out.c_str());
}

void RichEdit::ensureCaretVisible()
{
    const uint32_t now = Gelmo::timerMilliseconds();
    if (m_lastCaretCheckTime != 0 && now - m_lastCaretCheckTime < kCaretCheckIntervalMs)
        return;
    m_lastCaretCheckTime = now;
    scrollToCaret();
}

void RichEdit::scrollToCaret()
{
    int32_t lineIndex = 0;
    int32_t column = 0;
    findLine(m_selectionEnd, &lineIndex, &column);
    const int32_t visible = bottomScrollCount();
    if (lineIndex - m_scrollV >= visible)
        setScrollV(lineIndex - visible + 1);
    else if (lineIndex < m_scrollV)
        m_scrollV = lineIndex;
    if (m_editFlags & kWordWrap)
        return;
    const int32_t rectWidth = m_textRect.xmax - m_textRect.xmin;
    if (getTextWidth() < rectWidth) {
        setScrollH(0);
        return;
    }
    const double x = getCharX(lineIndex, column, nullptr, false);
    const int32_t step = hScrollStep();
    const bool right = m_defaultParaFormat.m_align == EParaFormat::kRight;
    int32_t limit = m_textRect.xmax - (right ? 1 : 4);
    if (m_autoSize != 0 && getSwfVersion() >= 9)
        limit = m_textRect.xmax;
    const auto roundUp = [step, right](int64_t d) { return right ? d : (d + step - 1) / step * step; };
    const int64_t d = int64_t(x) - m_scrollH;
    if (d >= limit)
        setScrollH(int32_t(m_scrollH + roundUp(d - limit)));
    else if (d < m_textRect.xmin)
        setScrollH(int32_t(m_scrollH - roundUp(m_textRect.xmin - d)));
    else if (right)
        setScrollH(int32_t(d + m_scrollH - limit));
}

void RichEdit::onScrollChanged(int32_t reason, bool* sent)
{
    SObject* const node = m_displayNode.value();
    if (getSwfVersion() < kFirstScrollNoticeVersion || !node || !node->parent.value())
        return;
    const bool scriptThree = hasDisplayObject(node);
    if (scriptThree && reason == kRoutineScrollCheck && !m_imageTags.value() && !sent && !textFieldHearsScroll(node))
        return;
    const int32_t maxV = calcMaxScrollV();
    const int32_t maxH = calcMaxScrollH();
    if (m_scrollV == m_lastScrollV && maxV == m_lastMaxScrollV && m_scrollH == m_lastScrollH
        && maxH == m_lastMaxScrollH)
        return;
    m_lastScrollV = m_scrollV;
    m_lastMaxScrollV = maxV;
    m_lastScrollH = m_scrollH;
    m_lastMaxScrollH = maxH;
    if (scriptThree) {
        sendTextFieldScroll(node);
    } else if (!m_scrollEventPending && m_player && !getScriptObject()) {
        DisplayTimeline* const parentClip = node->parent.value()->timeline.value();
        if (ActionList* actions = m_player->actions(); actions && parentClip) {
            m_scrollEventPending = true;
            actions->queueAction(*m_player, nullptr, 0, parentClip, kScrollNoticeKind, nullptr, nullptr, 0);
        }
    }
    repositionImages();
    if (sent)
        *sent = true;
}

} // namespace vello
