// Rebuilding a field's lines after an edit: soft lines merge with their successors and
// break again where they no longer fit, every paragraph end ends a line, and a pass
// ends at a paragraph end.
#include "player/textfields/RichEdit.h"

#include "player/textfields/BreakRules.h"
#include "player/textfields/TextStorage.h"

#include "render/software/Geometry.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

constexpr uint16_t kTab = 9;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kNoBreakSpace = 0xA0;
constexpr int32_t kUnsetRect = 0x7FFFFFF;
constexpr int32_t kHintSample = 100;

bool staysAfterBreak(uint16_t code)
{
    return code == kSpace || code == kNoBreakSpace;
}

} // namespace

double RichEdit::measureRange(int32_t lineIndex, int32_t to, bool relative)
{
    ELine* const l = line(lineIndex);
    if (!l)
        return 0;
    LineGeometry geometry;
    layoutLineSegments(lineIndex, &geometry);
    const int32_t swf = getSwfVersion();
    const EParaFormat& para = *geometry.paraFormat;
    const int64_t xmin = m_textRect.xmin;
    const int64_t xmax = m_textRect.xmax;
    const int64_t offset = int64_t(geometry.leftMargin) + geometry.indentSum;
    const double start = static_cast<double>(swf >= 8 ? std::min(xmin + std::max<int64_t>(0, offset), xmax)
                                                      : std::min(xmax, xmin + offset));
    to = std::clamp(to, 0, l->length());
    const EChar* const chars = l->chars();
    double x = start;
    m_device.beginDraw(nullptr);
    int32_t i = 0;
    while (i < to) {
        if (chars[i].code == kTab && isNotPassword()) {
            double width = 0;
            if (!para.m_tabStops.empty()) {
                for (int32_t stop : para.m_tabStops) {
                    const double at = double(tabStopToDevice(stop)) + geometry.leftMargin + double(xmin);
                    if (at > x) {
                        width = at - x;
                        break;
                    }
                }
            } else {
                CTECharFormat* const format = getCharFormatAt(chars[i].charFormat);
                CTECharFormat& resolved = format ? *format : m_defaultFormat;
                resolved.resolve(m_device, swf);
                const int64_t unit = 4 * int64_t(resolved.m_tabUnit);
                const int64_t whole = static_cast<int64_t>(x);
                if (unit > 0)
                    width = double((whole + unit) / unit * unit - whole);
            }
            x += width;
            ++i;
            continue;
        }
        int32_t end = i + 1;
        while (end < to && chars[end].charFormat == chars[i].charFormat
               && !(chars[end].code == kTab && isNotPassword()))
            ++end;
        if (isLineEnd(chars[end - 1].code) && end - 1 > i)
            --end;
        if (!isLineEnd(chars[i].code)) {
            CTECharFormat* const format = getCharFormatAt(chars[i].charFormat);
            m_device.setFormat(format ? *format : m_defaultFormat, swf);
            const uint16_t next = end < l->length() && end < to ? chars[end].code : 0;
            if (isNotPassword()) {
                x += m_device.measureRun(chars + i, end - i, nullptr, next, double(x));
            } else {
                std::unique_ptr<EChar[]> masked(new EChar[end - i]);
                for (int32_t k = i; k < end; ++k)
                    masked[k - i] = {uint16_t('*'), chars[k].charFormat, chars[k].paraFormat};
                x += m_device.measureRun(masked.get(), end - i, nullptr, next ? '*' : 0, double(x));
            }
        }
        i = end;
    }
    m_device.endDraw();
    return relative ? x - start : x;
}

void RichEdit::deleteLines(int32_t first, int32_t last)
{
    first = std::max(first, 0);
    last = std::min(last, m_lineCount - 1);
    if (last < first)
        return;
    for (int32_t i = first; i <= last; ++i)
        m_lines[i].reset();
    std::move(m_lines.get() + last + 1, m_lines.get() + m_lineCount, m_lines.get() + first);
    m_lineCount -= last - first + 1;
    for (int32_t i = m_lineCount; i < m_lineCount + (last - first + 1); ++i)
        m_lines[i].reset();
}

int32_t RichEdit::wrapHint(int32_t first)
{
    const ELine* const start = line(first);
    int32_t hint = 0;
    if (start->length() > 0 && (m_editFlags & kWordWrap)) {
        const int32_t sample = getSwfVersion() >= 8 ? std::min(start->length(), kHintSample) : start->length();
        hint = render::sat_cast<int32_t>(measureRange(first, sample, true)) / sample;
        if (hint == 0)
            hint = 1;
    }
    return hint;
}

int32_t RichEdit::wrapParagraph(int32_t first, int32_t hint)
{
    if (getSwfVersion() >= 8)
        return wrapLinesSwf8(first, hint);
    // The older breaker takes every line of the paragraph in turn, each a pass of its own
    // over the rest of the paragraph.
    int32_t end = first;
    for (int32_t i = first; i <= end && i < m_lineCount; ++i)
        end = wrapLinesLegacy(i, hint);
    return end;
}

void RichEdit::relayoutFrom(int32_t first, int32_t keepFromEnd)
{
    first = std::max(first, 0);
    if (!line(first))
        return;
    const int32_t swf = getSwfVersion();
    // Images flow again from the top, over the lines as they are now.
    m_flowLine = -1;
    const int32_t hint = wrapHint(first);
    for (int32_t i = first; i <= m_lineCount - keepFromEnd && i < m_lineCount;) {
        if (swf >= 8) {
            i = wrapLinesSwf8(i, hint) + 1;
        } else {
            wrapLinesLegacy(i, hint);
            ++i;
        }
    }
}

void RichEdit::relayoutEdited(int32_t first, int32_t lastEdited)
{
    first = std::max(first, 0);
    if (!line(first))
        return;
    // Images flow by line position: lines moved down or up may wrap around them anew
    // anywhere below, so the whole rest is laid out again.
    if (m_imageTags.value()) {
        relayoutFrom(first, 0);
        return;
    }
    const int32_t hint = wrapHint(first);
    const int32_t countBefore = m_lineCount;
    for (int32_t i = first; i < m_lineCount;) {
        const int32_t end = wrapParagraph(i, hint);
        // The lines after `end` are the ones after line end - (m_lineCount - countBefore)
        // before the edit's relayout. Once every edited line is behind a pass that ended at
        // a paragraph end, the paragraphs after it were laid out before and nothing of
        // theirs changed: each paragraph breaks on its own.
        const ELine* const last = line(end);
        if (end - (m_lineCount - countBefore) >= lastEdited && last && last->endsParagraph())
            return;
        i = end + 1;
    }
}

int32_t RichEdit::wrapLinesSwf8(int32_t lineIndex, int32_t hint)
{
    return wrapLines(lineIndex, hint, false);
}

int32_t RichEdit::wrapLinesLegacy(int32_t lineIndex, int32_t hint)
{
    return wrapLines(lineIndex, hint, true);
}

int32_t RichEdit::wrapLines(int32_t lineIndex, int32_t hint, bool legacy)
{
    const int32_t swf = getSwfVersion();
    const bool unicode = unicodeBreaking() != 0;
    // A soft line merged into the one before is kept, emptied, right after the current
    // line for the next break to fill: re-breaking a paragraph where it was broken moves
    // no line of the array. The ones no break took go as the pass ends.
    int32_t spares = 0;
    auto dropSpares = [&] {
        if (spares > 0)
            deleteLines(lineIndex + 1, lineIndex + spares);
        spares = 0;
    };
    for (;;) {
        ELine* const l = line(lineIndex);
        if (!l) {
            dropSpares();
            return lineIndex;
        }
        if (m_imageTags.value())
            flowImagesThrough(lineIndex);
        const int32_t n = l->length();
        const EChar* chars = l->chars();
        int32_t split = n;
        const bool wrapping = n > 0 && (m_editFlags & kWordWrap) && m_textRect.xmin != kUnsetRect;
        if (wrapping) {
            // Below SWF 6 the format may ask for the double-byte rule; the system's
            // code page is never double-byte here.
            const bool doubleByte = false;
            auto opportunity = [&](int32_t k) {
                const uint16_t next = k + 1 < n ? chars[k + 1].code : 0;
                return legacy ? isBreakLegacy(chars[k].code, next, unicode, doubleByte)
                              : isBreakSwf8(chars[k].code, next, unicode, doubleByte);
            };
            auto advance = [&](int32_t count) {
                const double x = measureRange(lineIndex, count, false);
                return legacy ? std::floor(x) : x;
            };
            const EParaFormat& para = paraFormatOfLine(lineIndex);
            const int64_t left = toDevice(para.leftMarginOfLine(uint32_t(lineIndex)), false);
            const int64_t right = toDevice(para.rightMarginOfLine(uint32_t(lineIndex)), false);
            const int64_t xmin = m_textRect.xmin;
            const int64_t xmax = m_textRect.xmax;
            const double lineStart = double(std::min(xmin + left, xmax));
            const double limit = std::max(lineStart, double(std::max(xmax - right, xmin)));
            int32_t paraEnd = n - 1;
            for (int32_t k = 0; k < n; ++k) {
                if (isLineEnd(chars[k].code)) {
                    paraEnd = k;
                    break;
                }
            }
            int32_t guess = paraEnd;
            if (hint >= 1) {
                int32_t g = render::sat_cast<int32_t>((limit - lineStart) / hint);
                if (g > 1)
                    --g;
                guess = g == 0 || g >= n ? paraEnd : g;
            }
            guess = std::min(guess, paraEnd);
            int32_t brk = guess;
            bool fromOpportunity = false;
            // The older breaker takes a guess at or past the paragraph's end as it is.
            if (!(legacy && isLineEnd(chars[paraEnd].code) && paraEnd <= guess)) {
                for (int32_t k = guess; k >= 0; --k) {
                    if (opportunity(k)) {
                        brk = k;
                        fromOpportunity = true;
                        break;
                    }
                }
            }
            bool anyOpportunity = fromOpportunity;
            double x = advance(brk + 1);
            if (x > limit) {
                if (fromOpportunity) {
                    for (int32_t k = brk - 1; k >= 0 && x > limit; --k) {
                        if (opportunity(k)) {
                            brk = k;
                            x = advance(brk + 1);
                        }
                    }
                }
                while (x > limit && brk > 0) {
                    --brk;
                    x = advance(brk + 1);
                }
            } else if (x < limit) {
                const double room = limit - x;
                int32_t scanned = 0;
                for (int32_t k = brk + 1; k < paraEnd; ++k) {
                    if (++scanned > room)
                        break;
                    if (!opportunity(k))
                        continue;
                    anyOpportunity = true;
                    const double candidate = advance(k + 1);
                    if (candidate > limit)
                        break;
                    brk = k;
                    if (candidate == limit)
                        break;
                }
                if (paraEnd - brk < room && advance(paraEnd + 1) < limit)
                    brk = paraEnd;
            }
            if (!legacy && swf >= 9 && !anyOpportunity) {
                while (brk + 1 < paraEnd && !opportunity(brk + 1) && advance(brk + 2) <= limit)
                    ++brk;
            }
            if (legacy && brk < paraEnd && !opportunity(brk)) {
                for (int32_t k = brk - 1; k >= 0; --k) {
                    if (opportunity(k)) {
                        brk = k;
                        break;
                    }
                }
            }
            split = brk + 1;
            if (legacy) {
                if (split < n && (chars[split].code == kSpace || isLineEnd(chars[split].code)))
                    ++split;
                split = std::min(split, paraEnd + 1);
            } else {
                while (split < n && staysAfterBreak(chars[split].code))
                    ++split;
                if (split < n && isLineEnd(chars[split].code))
                    ++split;
            }
        } else {
            // A paragraph end before the last character ends the line there.
            for (int32_t k = 0; k + 1 < n; ++k) {
                if (isLineEnd(chars[k].code)) {
                    split = k + 1;
                    break;
                }
            }
        }
        if (split < n) {
            if (spares > 0) {
                --spares;
            } else if (!insertLine(lineIndex + 1)) {
                return lineIndex;
            }
            ELine& rest = *m_lines[lineIndex + 1];
            rest.insertChars(0, l->chars() + split, n - split, false);
            if (rest.length() == n - split)
                l->deleteChars(split, n - split);
            ++lineIndex;
            continue;
        }
        if (l->endsParagraph()) {
            dropSpares();
            if (lineIndex == m_lineCount - 1)
                insertLine(lineIndex + 1);
            return lineIndex;
        }
        ELine* const next = line(lineIndex + 1 + spares);
        if (!next) {
            dropSpares();
            return lineIndex;
        }
        const int32_t moved = next->length();
        if (moved > 0) {
            l->insertChars(n, next->chars(), moved, false);
            if (l->length() != n + moved) {
                dropSpares();
                return lineIndex;
            }
            next->deleteChars(0, moved);
        }
        // Emptied, it follows the spares before it.
        ++spares;
    }
}

void RichEdit::deleteText(int32_t from, int32_t to)
{
    if (m_lineCount == 0 || from >= to)
        return;
    m_wordWrapApplied = false;
    m_textWidthCache = -1;
    m_maxLineHeightCache = -1;
    from = std::max(from, 0);
    int32_t firstLine = 0;
    int32_t firstOffset = 0;
    int32_t lastLine = 0;
    int32_t lastOffset = 0;
    findLine(from, &firstLine, &firstOffset);
    findLine(to, &lastLine, &lastOffset);
    if (firstLine == lastLine) {
        m_lines[firstLine]->deleteChars(firstOffset, lastOffset - firstOffset);
    } else {
        m_lines[lastLine]->deleteChars(0, lastOffset);
        m_lines[firstLine]->deleteChars(firstOffset, m_lines[firstLine]->length() - firstOffset);
        deleteLines(firstLine + 1, lastLine - 1);
    }
    if (getSwfVersion() < 7) {
        // The line before first: the deletion may let its paragraph take more of it.
        if (firstLine > 0)
            reflowFromLine(firstLine - 1);
        reflowFromLine(std::min(firstLine, m_lineCount - 1));
        return;
    }
    // The lines the deletion left: the first, and the rest of the last after it.
    relayoutEdited(std::max(0, firstLine - 1), firstLine == lastLine ? firstLine : firstLine + 1);
}

namespace {

// The index of the first paragraph end before the line's last character, or -1.
int32_t innerParagraphEnd(const ELine& l, int32_t upTo)
{
    for (int32_t k = 0; k <= upTo && k + 1 < l.length(); ++k) {
        if (isLineEnd(l.at(k).code))
            return k;
    }
    return -1;
}

} // namespace

void RichEdit::reflowFromLine(int32_t first)
{
    MeasuringScope measuring(m_device);
    const int32_t swf = getSwfVersion();
    const bool unicode = swf >= 6 && unicodeBreaking() != 0;
    // Moves the characters after `k` into a new line after line i; false when none can
    // be made.
    auto splitAfter = [this](int32_t i, int32_t k) {
        if (!insertLine(i + 1))
            return false;
        ELine& l = *m_lines[i];
        const int32_t n = l.length();
        ELine& rest = *m_lines[i + 1];
        rest.insertChars(0, l.chars() + k + 1, n - k - 1, false);
        if (rest.length() == n - k - 1)
            l.deleteChars(k + 1, n - k - 1);
        return true;
    };
    for (int32_t i = std::max(first, 0); i < m_lineCount;) {
        ELine& l = *m_lines[i];
        const int32_t count = l.length();
        bool fits = true;
        int32_t p = -1;
        if ((m_editFlags & kWordWrap) && count > 0) {
            const EParaFormat& para = paraFormatOfLine(i);
            const int32_t limit = std::max(m_textRect.xmax - toDevice(para.m_rightMargin, false), m_textRect.xmin);
            if (getCharX(i, count, nullptr, true) >= limit) {
                fits = false;
                p = std::min(findCharAtX(i, limit, true), count - 1);
                while (p > 0 && getCharX(i, p, nullptr, true) >= limit)
                    --p;
            }
        }
        if (!fits) {
            int32_t split = p >= 0 ? innerParagraphEnd(l, p) : -1;
            if (split < 0) {
                for (int32_t k = p - 1; k >= 1 && split < 0; --k) {
                    const uint16_t next = k + 1 < count ? l.at(k + 1).code : 0;
                    bool doubleByte = false;
                    if (swf < 6) {
                        const CTECharFormat* const format = getCharFormatAt(l.at(k).charFormat);
                        doubleByte = format && (format->m_styleFlags & ECharFormat::kDoubleByteBreaks);
                    }
                    if (isBreakLegacy(l.at(k).code, next, unicode, doubleByte))
                        split = k;
                }
                if (split < 0 && p - 1 >= 1)
                    split = p - 1;
            }
            if (split >= 0) {
                if (!splitAfter(i, split))
                    return;
                ++i;
                continue;
            }
        }
        // The paragraph end.
        const int32_t inner = innerParagraphEnd(l, count);
        if (inner >= 0) {
            if (!splitAfter(i, inner))
                return;
            ++i;
            continue;
        }
        if (count > 0 && isLineEnd(l.at(count - 1).code)) {
            if (i == m_lineCount - 1)
                insertLine(i + 1);
            return;
        }
        ELine* const next = line(i + 1);
        if (!next)
            return;
        const int32_t moved = next->length();
        if (moved > 0) {
            l.insertChars(count, next->chars(), moved, false);
            if (l.length() != count + moved)
                return;
        }
        deleteLines(i + 1, i + 1);
    }
}

} // namespace vello
