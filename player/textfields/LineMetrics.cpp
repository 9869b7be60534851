// The vertical metrics of a field's lines and the vertical scroll they allow.
#include "player/textfields/RichEdit.h"

#include "player/textfields/TextStorage.h"

#include <algorithm>

namespace vello {

const EParaFormat& RichEdit::paraFormatOfLine(int32_t lineIndex) const
{
    const ELine* const l = line(lineIndex);
    if (l && l->length() > 0) {
        if (const EParaFormat* format = getParaFormatAt(l->at(0).paraFormat))
            return *format;
    }
    return m_defaultParaFormat;
}

void RichEdit::measureLine(int32_t lineIndex)
{
    ELine* const l = line(lineIndex);
    if (!l || l->m_metricsValid)
        return;
    const int32_t swf = getSwfVersion();
    m_device.beginDraw(nullptr);
    const int32_t leading = toDevice(paraFormatOfLine(lineIndex).m_leading, true);
    int32_t ascent = 0;
    int32_t descent = 0;
    auto take = [&](CTECharFormat& format) {
        format.resolve(m_device, swf);
        ascent = std::max(ascent, format.m_ascent);
        descent = std::max(descent, format.m_descent);
    };
    if (l->length() == 0) {
        take(m_defaultFormat);
    } else {
        int32_t previous = -1;
        for (int32_t i = 0; i < l->length(); ++i) {
            const int32_t index = l->at(i).charFormat;
            if (index == previous)
                continue;
            previous = index;
            CTECharFormat* const format = getCharFormatAt(index);
            take(format ? *format : m_defaultFormat);
        }
    }
    m_device.endDraw();
    l->m_ascent = ascent;
    l->m_descent = descent;
    l->m_leading = leading;
    l->m_height = ascent + descent + leading;
    if (swf >= 8 && l->m_height < 0)
        l->m_height = 0;
    l->m_metricsValid = true;
}

int32_t RichEdit::calcMaxScrollV()
{
    if (m_lineCount < 2)
        return 0;
    int32_t count = m_lineCount;
    if (!isEditable() && m_lines[count - 1]->length() == 0)
        --count;
    const bool withLeading = getSwfVersion() >= 8;
    const int64_t room = int64_t(m_textRect.ymax) - m_textRect.ymin;
    int64_t below = 0;
    int32_t result = 0;
    for (int32_t c = count - 1; c >= 0; --c) {
        measureLine(c);
        const ELine& l = *m_lines[c];
        const int64_t need = int64_t(l.m_ascent) + l.m_descent + (withLeading ? std::max(l.m_leading, 0) : 0) + below;
        if (need > room) {
            result = c + 1;
            break;
        }
        below += l.m_height;
    }
    return std::min(result, m_lineCount - 1);
}

void RichEdit::setScrollV(int32_t lineIndex)
{
    m_scrollV = lineIndex == 0 ? 0 : std::clamp(lineIndex, 0, calcMaxScrollV());
}

} // namespace vello
