// The field's text rectangle and the horizontal scroll it allows.
#include "player/textfields/RichEdit.h"

#include "player/textfields/TextStorage.h"

#include <algorithm>

namespace vello {

namespace {

constexpr int32_t kUnsetRect = 0x7FFFFFF;
constexpr int32_t kTypingRoomMin = 16;

} // namespace

int32_t RichEdit::calcMaxScrollH()
{
    if (m_editFlags & kWordWrap)
        return 0;
    int64_t xmin = m_textRect.xmin;
    if (getSwfVersion() >= 9 && xmin == kUnsetRect)
        xmin = 0;
    int64_t width = 0;
    for (int32_t i = 0; i < m_lineCount; ++i) {
        int32_t right = 0;
        getCharX(i, 0, &right, false);
        width = std::max(width, int64_t(right) - xmin);
    }
    const int64_t xmax = m_textRect.xmax;
    if (isEditable())
        width += std::max<int64_t>(kTypingRoomMin, (xmax - xmin) / 4);
    return static_cast<int32_t>(std::clamp<int64_t>(xmin + width - xmax, 0, INT32_MAX));
}

void RichEdit::setScrollH(int32_t h)
{
    if (h == 0 || (!(m_editFlags & kScriptScrollH) && ((m_editFlags & kWordWrap) || !isSelectable()))) {
        m_scrollH = 0;
        return;
    }
    m_scrollH = std::clamp(h, 0, calcMaxScrollH());
}

bool RichEdit::setTextRect(const render::SRECT& rect)
{
    const bool wrap = (m_editFlags & kWordWrap) != 0;
    const bool sameSize = int64_t(rect.xmax) - rect.xmin == int64_t(m_textRect.xmax) - m_textRect.xmin
                          && int64_t(rect.ymax) - rect.ymin == int64_t(m_textRect.ymax) - m_textRect.ymin;
    const bool samePlace = rect.xmin == m_textRect.xmin && rect.ymin == m_textRect.ymin;
    if (sameSize && samePlace && wrap == m_wordWrapApplied)
        return false;
    const bool relayout = !sameSize || wrap != m_wordWrapApplied || getSwfVersion() <= 7;
    m_textRect = rect;
    m_wordWrapApplied = wrap;
    if (relayout) {
        invalidateMetrics();
        relayoutFrom(0, 0);
    }
    setScrollV(m_scrollV);
    setScrollH(m_scrollH);
    // STAND-IN: inline images are placed again here once HTML images come.
    return relayout;
}

} // namespace vello
