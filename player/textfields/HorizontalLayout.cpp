// Where a field's lines start, how wide their runs and tabs are, and how alignment and
// justification move their characters. Device units throughout.
#include "player/textfields/RichEdit.h"

#include "player/textfields/TextStorage.h"

#include "render/software/Geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vello {

namespace {

constexpr uint16_t kTab = 9;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kNoBreakSpace = 0xA0;
constexpr uint16_t kPasswordMask = '*';
constexpr int32_t kBulletTwips = 720;
constexpr int32_t kUnsetRect = 0x7FFFFFF;

// Segments collect here before the line gets an exact-size copy; most lines never need
// the heap.
class SegmentBuffer {
public:
    void push(int32_t count, int32_t width)
    {
        if (m_size < m_local.size()) {
            m_local[m_size++] = {count, width};
            return;
        }
        if (m_heap.empty())
            m_heap.assign(m_local.begin(), m_local.end());
        m_heap.push_back({count, width});
        ++m_size;
    }
    std::unique_ptr<LineSegment[]> take() const
    {
        auto out = std::make_unique<LineSegment[]>(m_size);
        const LineSegment* from = m_heap.empty() ? m_local.data() : m_heap.data();
        std::copy(from, from + m_size, out.get());
        return out;
    }
    size_t size() const { return m_size; }

private:
    std::array<LineSegment, 16> m_local{};
    std::vector<LineSegment> m_heap;
    size_t m_size = 0;
};

} // namespace

namespace {

// The device's measure of a run, masked when the field hides its text.
double measureChars(RichEdit& field, const EChar* chars, int32_t count, uint16_t nextCode, double startX = 0)
{
    CTEDevice& device = field.device();
    if (field.isNotPassword())
        return device.measureRun(chars, count, nullptr, nextCode, startX);
    std::vector<EChar> masked(chars, chars + count);
    for (EChar& c : masked)
        c.code = kPasswordMask;
    return device.measureRun(masked.data(), count, nullptr, nextCode ? kPasswordMask : 0, startX);
}

void selectFormat(RichEdit& field, int32_t index, int32_t swf)
{
    CTECharFormat* const format = field.getCharFormatAt(index);
    field.device().setFormat(format ? *format : field.m_defaultFormat, swf);
}

} // namespace

void RichEdit::layoutLineSegments(int32_t lineIndex, LineGeometry* geometry)
{
    ELine* const l = line(lineIndex);
    if (!l)
        return;
    const int32_t swf = getSwfVersion();
    const EParaFormat& para = paraFormatOfLine(lineIndex);
    const ELine* const previous = line(lineIndex - 1);
    const bool firstOfParagraph = lineIndex == 0 || (previous && previous->endsParagraph());
    int32_t indent = firstOfParagraph ? toDevice(para.m_indent, false) : 0;
    indent += toDevice(para.m_blockIndent, false);
    if (para.m_bullet)
        indent += toDevice(kBulletTwips, false);
    // Inline images beside the line widen its margins.
    const int32_t left = toDevice(para.leftMarginOfLine(uint32_t(lineIndex)), false);
    const int32_t right = toDevice(para.rightMarginOfLine(uint32_t(lineIndex)), false);
    if (geometry) {
        geometry->paraFormat = &para;
        geometry->indentSum = indent;
        geometry->leftMargin = left;
        geometry->rightMargin = right;
    }
    if (l->m_segments)
        return;

    const int32_t xmin = m_textRect.xmin;
    const int32_t xmax = m_textRect.xmax;
    int64_t x = swf >= 8 ? std::min<int64_t>(int64_t(xmin) + std::max<int64_t>(0, int64_t(left) + indent), xmax)
                         : std::min<int64_t>(xmax, int64_t(xmin) + left + indent);
    int32_t count = l->length();
    if (l->endsParagraph())
        --count;
    const EChar* const chars = l->chars();
    SegmentBuffer segments;
    m_device.beginDraw(nullptr);
    int32_t i = 0;
    while (i < count) {
        if (chars[i].code == kTab && isNotPassword()) {
            int64_t width = 0;
            if (!para.m_tabStops.empty()) {
                for (int32_t stop : para.m_tabStops) {
                    const int64_t at = int64_t(tabStopToDevice(stop)) + left + xmin;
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
                if (unit > 0)
                    width = (x + unit) / unit * unit - x;
            }
            segments.push(1, static_cast<int32_t>(width));
            x += width;
            ++i;
            continue;
        }
        int32_t end = i + 1;
        while (end < count && chars[end].charFormat == chars[i].charFormat
               && !(chars[end].code == kTab && isNotPassword()))
            ++end;
        selectFormat(*this, chars[i].charFormat, swf);
        const uint16_t next = end < count ? chars[end].code : 0;
        // A run wider than the segment's range (huge sizes or spacing) saturates.
        const int32_t width = render::sat_cast<int32_t>(measureChars(*this, chars + i, end - i, next, double(x)));
        segments.push(end - i, width);
        x += width;
        i = end;
    }
    m_device.endDraw();
    l->m_segments = segments.take();
    l->m_segmentCount = static_cast<int32_t>(segments.size());
}

double RichEdit::getCharX(int32_t lineIndex, int32_t c, int32_t* lineRight, bool raw)
{
    ELine* const l = line(lineIndex);
    if (!l) {
        if (lineRight)
            *lineRight = 0;
        return 0;
    }
    LineGeometry geometry;
    layoutLineSegments(lineIndex, &geometry);
    const int32_t swf = getSwfVersion();
    const EParaFormat& para = *geometry.paraFormat;
    int64_t xmin = m_textRect.xmin;
    int64_t xmax = m_textRect.xmax;
    if (swf >= 9 && xmin == kUnsetRect)
        xmin = xmax = 0;
    const int64_t offset = int64_t(geometry.leftMargin) + geometry.indentSum;
    const int64_t base = std::min(swf >= 8 && offset < 0 ? xmin : xmin + offset, xmax);
    const EChar* const chars = l->chars();
    m_device.beginDraw(nullptr);

    // The trailing white space alignment leaves out.
    bool paragraphEnd = lineIndex == m_lineCount - 1;
    double trailingWidth = 0;
    int32_t trailingCount = 0;
    if (swf >= 7 && !raw && para.m_align != EParaFormat::kLeft) {
        for (int32_t i = l->length() - 1; i >= 0; --i) {
            const uint16_t code = chars[i].code;
            if (isLineEnd(code)) {
                paragraphEnd = true;
                continue;
            }
            if (code != kSpace && code != kNoBreakSpace)
                break;
            selectFormat(*this, chars[i].charFormat, swf);
            trailingWidth += measureChars(*this, chars + i, 1, 0);
            ++trailingCount;
        }
    } else if (l->endsParagraph()) {
        paragraphEnd = true;
    }

    const bool justifying = swf >= 8 && !raw && para.m_align == EParaFormat::kJustify && !paragraphEnd;
    auto spacesIn = [&](int32_t end) {
        int32_t n = 0;
        for (int32_t i = 0; i < end; ++i)
            n += chars[i].code == kSpace;
        return n;
    };
    int32_t spacesBefore = 0;
    int32_t spacesTotal = 0;
    double x = static_cast<double>(base);
    double result = x;
    bool found = c <= 0;
    int32_t start = 0;
    for (int32_t s = 0; s < l->m_segmentCount; ++s) {
        const LineSegment& segment = l->m_segments[s];
        if (!found && c > start && c < start + segment.count) {
            selectFormat(*this, chars[start].charFormat, swf);
            result = x + measureChars(*this, chars + start, c - start, chars[c].code, x);
            found = true;
        }
        x += segment.width;
        start += segment.count;
        if (!found && c <= start) {
            result = x;
            found = true;
        }
        if (justifying) {
            if (chars[start - segment.count].code == kTab) {
                spacesBefore = spacesTotal = 0;
            } else {
                spacesBefore = spacesIn(std::min(c, l->length()));
                spacesTotal = spacesIn(l->length());
            }
        }
        if (found && raw && !lineRight)
            break;
    }
    if (!found)
        result = x;
    double lineEnd = x;

    if (!raw) {
        const int64_t available = std::max<int64_t>(0, xmax - (base + geometry.rightMargin));
        double shift = 0;
        switch (para.m_align) {
        case EParaFormat::kCenter:
            if (swf >= 8)
                lineEnd -= trailingWidth;
            shift = std::floor((double(available + base) - lineEnd) / 2);
            break;
        case EParaFormat::kRight:
            if (swf >= 8)
                lineEnd -= trailingWidth;
            shift = double(available + base) - lineEnd - 1;
            break;
        case EParaFormat::kJustify:
            if (justifying) {
                lineEnd -= trailingWidth;
                if (l->length() > 0) {
                    const CTECharFormat* const last = getCharFormatAt(chars[l->length() - 1].charFormat);
                    lineEnd -= toDevice((last ? *last : m_defaultFormat).m_letterSpacing, false);
                }
                const int32_t inner = spacesTotal - trailingCount;
                const double slack = double(available + base) - lineEnd;
                if (inner < 1)
                    shift = 0;
                else if (inner < spacesBefore)
                    shift = slack;
                else
                    shift = std::floor(spacesBefore * slack / inner);
            }
            break;
        default:
            break;
        }
        if (shift > 0) {
            result += shift;
            lineEnd += shift;
        }
    }
    m_device.endDraw();
    if (lineRight)
        *lineRight = render::sat_cast<int32_t>(lineEnd);
    return result;
}

int32_t RichEdit::findCharAtX(int32_t lineIndex, int32_t x, bool raw)
{
    const ELine* const l = line(lineIndex);
    if (!l || l->length() < 0)
        return 0;
    int32_t lo = 0;
    int32_t hi = l->length();
    while (lo <= hi) {
        const int32_t mid = (lo + hi) >> 1;
        const int32_t at = render::sat_cast<int32_t>(getCharX(lineIndex, mid, nullptr, raw));
        if (at == x)
            return mid;
        if (x < at)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return lo;
}

int32_t RichEdit::uniformLineHeight()
{
    if (m_charFormats.count() != 1 || m_paraFormats.count() != 1 || m_lineCount < 1)
        return 0;
    measureLine(0);
    return m_lines[0]->m_height;
}

int32_t RichEdit::heightAboveScroll()
{
    int32_t height = 0;
    for (int32_t i = 0; i < std::min(m_scrollV, m_lineCount); ++i) {
        measureLine(i);
        height += m_lines[i]->m_height;
    }
    return height;
}

void RichEdit::sumLinesBefore(int32_t first)
{
    m_charsBefore = 0;
    m_heightBefore = 0;
    for (int32_t i = 0; i < std::min(first, m_lineCount); ++i) {
        measureLine(i);
        m_charsBefore += m_lines[i]->length();
        m_heightBefore += m_lines[i]->m_height;
    }
}

} // namespace vello
