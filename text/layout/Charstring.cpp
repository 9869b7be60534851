#include "text/layout/Charstring.h"

#include "text/layout/FixedPoint.h"

#include <limits>

namespace cts {

namespace {

constexpr uint32_t kUnitCharstring = 0x2C;
constexpr uint32_t kUnitCharstringReader = 0x32;

int32_t addSaturated(int32_t a, int32_t b)
{
    const int64_t sum = int64_t(a) + b;
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(sum);
}

// Whether flex1's last point moves along x (and keeps the start's y) or along y.
bool flexEndsHorizontally(int64_t dx, int64_t dy)
{
    return (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
}

int32_t negateSaturated(int32_t value)
{
    return value == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -value;
}

class Interpreter {
public:
    Interpreter(CFFFont* font, GlyphRenderer* renderer, OutlineSink* sink, HintData* hints)
        : m_font(font)
        , m_err(&renderer->err)
        , m_sink(sink)
        , m_hints(hints)
    {
        m_stack.err = m_err;
        m_width = font->priv.defaultWidthX;
        m_localBias = subroutineBias(font->priv.hasSubrs ? font->priv.subrs.count : 0);
        m_globalBias = subroutineBias(font->globalSubrs.count);
    }

    ~Interpreter()
    {
        while (m_depth > 0)
            closeReader();
    }

    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    void run(CFFElement glyph)
    {
        if (!openReader(glyph)) {
            setError(m_err, errorCode(0x21A, kUnitCharstring, kErrorOutlineLimit));
            return;
        }
        while (!*m_err && !m_ended)
            step();
    }

    int32_t width() const { return m_width; }

private:
    bool openReader(CFFElement element);
    void closeReader();
    void step();
    void pushNumber(uint8_t b0);
    void runOperator(uint8_t op);
    void runEscaped(uint8_t op);
    void endGlyph();
    void callSubroutine(const CFFIndex* index, uint32_t present, int32_t bias);
    void stems(GrowArray* list);
    void mask(uint32_t counter);
    // Takes the operand at the bottom as the width when this is the first operator
    // to find one more than it needs.
    uint32_t takeWidth(bool extra);
    int32_t arg(uint32_t index) { return m_stack.fixedAt(index); }
    void moveBy(int32_t dx, int32_t dy);
    void lineBy(int32_t dx, int32_t dy);
    void curveBy(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3);
    void alternatingLines(bool horizontal);
    void alternatingCurves(bool horizontal);
    void drawFlex(uint8_t op);

    CharstringReader& current() { return m_readers[m_depth - 1]; }

    CFFFont* m_font;
    ErrorCell* m_err;
    OutlineSink* m_sink;
    HintData* m_hints;
    CFFOperandStack m_stack;
    CharstringReader m_readers[kCharstringLevels];
    uint32_t m_depth = 0;
    uint32_t m_operators = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_width = 0;
    bool m_widthSeen = false;
    bool m_ended = false;
    int32_t m_localBias = 0;
    int32_t m_globalBias = 0;
};

bool Interpreter::openReader(CFFElement element)
{
    CharstringReader& reader = m_readers[m_depth];
    reader = CharstringReader{};
    reader.reader = m_font->cursor.reader;
    reader.err = m_err;
    reader.span.offset = element.start;
    reader.span.length = element.length;
    if (element.length > 0) {
        reader.reader->acquireSpan(m_err, &reader.span);
        if (uint64_t(reader.span.length) != element.length) {
            if (reader.span.base)
                reader.reader->releaseSpan(&reader.span);
            setError(m_err, errorCode(0x48, kUnitCharstringReader, kErrorBadTable));
            return false;
        }
        reader.data = reader.span.data;
        reader.end = reader.data + element.length;
    }
    reader.position = reader.data;
    ++m_depth;
    return true;
}

void Interpreter::closeReader()
{
    CharstringReader& reader = current();
    if (reader.span.base)
        reader.reader->releaseSpan(&reader.span);
    --m_depth;
}

void Interpreter::step()
{
    CharstringReader& reader = current();
    if (reader.position == reader.end) {
        // A program that runs out returns, or ends the glyph at its own level.
        if (m_depth > 1)
            closeReader();
        else
            endGlyph();
        return;
    }
    const uint8_t b0 = *reader.position++;
    if (b0 >= 32 || b0 == 28) {
        pushNumber(b0);
        return;
    }
    if (++m_operators > kCharstringOperatorBudget) {
        setError(m_err, errorCode(0x244, kUnitCharstring, kErrorOutlineLimit));
        return;
    }
    runOperator(b0);
}

void Interpreter::pushNumber(uint8_t b0)
{
    CharstringReader& reader = current();
    const size_t left = size_t(reader.end - reader.position);
    auto truncated = [&] {
        setError(m_err, errorCode(0x4A, kUnitCharstringReader, kErrorDataEnded));
        reader.position = reader.end;
    };
    if (b0 <= 246 && b0 != 28) {
        m_stack.push(int32_t(b0) - 139, kCFFInteger);
    } else if (b0 <= 254 && b0 != 28) {
        if (left < 1)
            return truncated();
        const int32_t b1 = *reader.position++;
        m_stack.push(b0 <= 250 ? (int32_t(b0) - 247) * 256 + b1 + 108 : -(int32_t(b0) - 251) * 256 - b1 - 108,
                     kCFFInteger);
    } else if (b0 == 28) {
        if (left < 2)
            return truncated();
        const int32_t value = int16_t(uint16_t(reader.position[0] << 8 | reader.position[1]));
        reader.position += 2;
        m_stack.push(value, kCFFInteger);
    } else {
        if (left < 4)
            return truncated();
        const uint32_t value = uint32_t(reader.position[0]) << 24 | uint32_t(reader.position[1]) << 16
                               | uint32_t(reader.position[2]) << 8 | reader.position[3];
        reader.position += 4;
        m_stack.push(int32_t(value), kCFFFixed);
    }
}

uint32_t Interpreter::takeWidth(bool extra)
{
    if (!extra)
        return 0;
    if (!m_widthSeen) {
        m_width = addSaturated(m_font->priv.nominalWidthX, arg(0));
        m_widthSeen = true;
    }
    return 1;
}

void Interpreter::moveBy(int32_t dx, int32_t dy)
{
    m_x = addSaturated(m_x, dx);
    m_y = addSaturated(m_y, dy);
    if (m_sink->moveTo)
        m_sink->moveTo(m_sink, m_x, m_y);
}

void Interpreter::lineBy(int32_t dx, int32_t dy)
{
    m_x = addSaturated(m_x, dx);
    m_y = addSaturated(m_y, dy);
    if (m_sink->lineTo)
        m_sink->lineTo(m_sink, m_x, m_y);
}

void Interpreter::curveBy(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3)
{
    const int32_t x1 = addSaturated(m_x, dx1);
    const int32_t y1 = addSaturated(m_y, dy1);
    const int32_t x2 = addSaturated(x1, dx2);
    const int32_t y2 = addSaturated(y1, dy2);
    m_x = addSaturated(x2, dx3);
    m_y = addSaturated(y2, dy3);
    if (m_sink->curveTo)
        m_sink->curveTo(m_sink, x1, y1, x2, y2, m_x, m_y);
}

void Interpreter::stems(GrowArray* list)
{
    const uint32_t count = m_stack.count;
    int32_t edge = 0;
    for (uint32_t i = takeWidth(count % 2 == 1); i + 1 < count && !*m_err; i += 2) {
        auto* stem = static_cast<StemRecord*>(growArrayAppend(list));
        if (!stem)
            return;
        stem->bottom = addSaturated(edge, arg(i));
        stem->top = addSaturated(stem->bottom, arg(i + 1));
        edge = stem->top;
    }
}

void Interpreter::mask(uint32_t counter)
{
    if (m_stack.count > 0)
        stems(&m_hints->verticalStems);
    // A counter mask does not replace the hint mask in force.
    HintMask& hintMask = counter ? m_hints->counterMask : m_hints->mask;
    const uint32_t hints = m_hints->horizontalStems.count + m_hints->verticalStems.count;
    if (hints > kMaxHints) {
        setError(m_err, errorCode(0x63, kUnitCharstring, kErrorOutlineLimit));
        return;
    }
    hintMask.hintCount = hints;
    hintMask.byteCount = (hints + 7) / 8;
    CharstringReader& reader = current();
    if (size_t(reader.end - reader.position) < hintMask.byteCount) {
        setError(m_err, errorCode(0x64, kUnitCharstring, kErrorOutlineLimit));
        return;
    }
    for (uint32_t i = 0; i < hintMask.byteCount; ++i)
        hintMask.bytes[i] = *reader.position++;
    hintMask.isSet = 1;
    hintMask.changed = 1;
    if (m_sink->hintMask)
        m_sink->hintMask(m_sink, m_hints, counter);
}

void Interpreter::callSubroutine(const CFFIndex* index, uint32_t present, int32_t bias)
{
    const int32_t number = m_stack.popInteger();
    if (*m_err)
        return;
    if (m_depth >= kCharstringLevels) {
        setError(m_err, errorCode(0x2FD, kUnitCharstring, kErrorOutlineLimit));
        return;
    }
    const int64_t element = int64_t(number) + bias;
    const CFFIndex none;
    const CFFIndex* subrs = present ? index : &none;
    const CFFElement program = cffIndexElement(m_font, subrs, element < 0 || element > UINT32_MAX ? UINT32_MAX : uint32_t(element));
    if (*m_err || !openReader(program))
        setError(m_err, errorCode(0x316, kUnitCharstring, kErrorOutlineLimit));
}

void Interpreter::endGlyph()
{
    const uint32_t count = m_stack.count;
    const uint32_t used = takeWidth(count == 1 || count == 5);
    if (count - used > 1) {
        setError(m_err, errorCode(0x528, kUnitCharstring, kErrorOutlineLimit));
        return;
    }
    if (m_sink->close)
        m_sink->close(m_sink);
    m_ended = true;
}

void Interpreter::alternatingLines(bool horizontal)
{
    for (uint32_t i = 0; i < m_stack.count && !*m_err; ++i, horizontal = !horizontal) {
        if (horizontal)
            lineBy(arg(i), 0);
        else
            lineBy(0, arg(i));
    }
}

void Interpreter::alternatingCurves(bool horizontal)
{
    const uint32_t count = m_stack.count;
    for (uint32_t i = 0; i + 4 <= count && !*m_err; i += 4, horizontal = !horizontal) {
        const int32_t last = i + 5 == count ? arg(i + 4) : 0;
        if (horizontal)
            curveBy(arg(i), 0, arg(i + 1), arg(i + 2), last, arg(i + 3));
        else
            curveBy(0, arg(i), arg(i + 1), arg(i + 2), arg(i + 3), last);
    }
}

void Interpreter::drawFlex(uint8_t op)
{
    const int32_t startY = m_y;
    const int32_t startX = m_x;
    switch (op) {
    case 34: // hflex
        curveBy(arg(0), 0, arg(1), arg(2), arg(3), 0);
        curveBy(arg(4), 0, arg(5), negateSaturated(arg(2)), arg(6), 0);
        m_y = startY;
        break;
    case 35: // flex
        curveBy(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
        curveBy(arg(6), arg(7), arg(8), arg(9), arg(10), arg(11));
        break;
    case 36: { // hflex1
        const int32_t x1 = addSaturated(m_x, arg(0)), y1 = addSaturated(m_y, arg(1));
        const int32_t x2 = addSaturated(x1, arg(2)), y2 = addSaturated(y1, arg(3));
        const int32_t x3 = addSaturated(x2, arg(4));
        const int32_t x4 = addSaturated(x3, arg(5));
        const int32_t x5 = addSaturated(x4, arg(6)), y5 = addSaturated(y2, arg(7));
        const int32_t x6 = addSaturated(x5, arg(8));
        if (m_sink->curveTo) {
            m_sink->curveTo(m_sink, x1, y1, x2, y2, x3, y2);
            m_sink->curveTo(m_sink, x4, y2, x5, y5, x6, startY);
        }
        m_x = x6;
        m_y = startY;
        break;
    }
    case 37: { // flex1
        int32_t points[12];
        int32_t x = m_x, y = m_y;
        for (uint32_t i = 0; i < 5; ++i) {
            x = addSaturated(x, arg(2 * i));
            y = addSaturated(y, arg(2 * i + 1));
            points[2 * i] = x;
            points[2 * i + 1] = y;
        }
        if (flexEndsHorizontally(int64_t(x) - startX, int64_t(y) - startY)) {
            points[10] = addSaturated(x, arg(10));
            points[11] = startY;
        } else {
            points[10] = startX;
            points[11] = addSaturated(y, arg(10));
        }
        if (m_sink->curveTo) {
            m_sink->curveTo(m_sink, points[0], points[1], points[2], points[3], points[4], points[5]);
            m_sink->curveTo(m_sink, points[6], points[7], points[8], points[9], points[10], points[11]);
        }
        m_x = points[10];
        m_y = points[11];
        break;
    }
    }
}

void Interpreter::runEscaped(uint8_t op)
{
    if (op >= 34 && op <= 37) {
        static const uint32_t kOperands[] = {7, 13, 9, 11};
        if (m_stack.count < kOperands[op - 34]) {
            setError(m_err, errorCode(0xA3, 0x33, kErrorRange));
            return;
        }
        drawFlex(op);
    }
    // Every other escaped operator is dropped with its operands.
}

void Interpreter::runOperator(uint8_t op)
{
    const uint32_t count = m_stack.count;
    switch (op) {
    case 1: case 18: stems(&m_hints->horizontalStems); break;
    case 3: case 23: stems(&m_hints->verticalStems); break;
    case 19: mask(0); break;
    case 20: mask(1); break;
    case 21: {
        const uint32_t first = takeWidth(count > 2);
        moveBy(arg(first), arg(first + 1));
        break;
    }
    case 22: moveBy(arg(takeWidth(count > 1)), 0); break;
    case 4: moveBy(0, arg(takeWidth(count > 1))); break;
    case 5:
        for (uint32_t i = 0; i + 1 < count && !*m_err; i += 2)
            lineBy(arg(i), arg(i + 1));
        break;
    case 6: alternatingLines(true); break;
    case 7: alternatingLines(false); break;
    case 8:
        for (uint32_t i = 0; i + 6 <= count && !*m_err; i += 6)
            curveBy(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
        break;
    case 24: {
        uint32_t i = 0;
        for (; i + 8 <= count && !*m_err; i += 6)
            curveBy(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
        lineBy(arg(i), arg(i + 1));
        break;
    }
    case 25: {
        uint32_t i = 0;
        for (; i + 8 <= count && !*m_err; i += 2)
            lineBy(arg(i), arg(i + 1));
        curveBy(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
        break;
    }
    case 26: {
        uint32_t i = 0;
        int32_t dx1 = 0;
        if (count % 2 == 1)
            dx1 = arg(i++);
        for (; i + 4 <= count && !*m_err; i += 4, dx1 = 0)
            curveBy(dx1, arg(i), arg(i + 1), arg(i + 2), 0, arg(i + 3));
        break;
    }
    case 27: {
        uint32_t i = 0;
        int32_t dy1 = 0;
        if (count % 2 == 1)
            dy1 = arg(i++);
        for (; i + 4 <= count && !*m_err; i += 4, dy1 = 0)
            curveBy(arg(i), dy1, arg(i + 1), arg(i + 2), arg(i + 3), 0);
        break;
    }
    case 30: alternatingCurves(false); break;
    case 31: alternatingCurves(true); break;
    case 10:
        callSubroutine(&m_font->priv.subrs, m_font->priv.hasSubrs, m_localBias);
        return;
    case 29:
        callSubroutine(&m_font->globalSubrs, 1, m_globalBias);
        return;
    case 11:
        if (m_depth <= 1) {
            setError(m_err, errorCode(0x31E, kUnitCharstring, kErrorOutlineLimit));
            return;
        }
        closeReader();
        return;
    case 12: {
        CharstringReader& reader = current();
        if (reader.position == reader.end) {
            setError(m_err, errorCode(0x4B, kUnitCharstringReader, kErrorDataEnded));
            return;
        }
        runEscaped(*reader.position++);
        break;
    }
    case 14: endGlyph(); break;
    default: break; // 0, 2, 9, 13, 15, 16, 17: dropped with their operands
    }
    m_stack.clear();
}

} // namespace

void hintDataInit(HintData* hints, Allocator* allocator, ErrorCell* err)
{
    growArrayInit(&hints->horizontalStems, allocator, err, sizeof(StemRecord));
    growArrayInit(&hints->verticalStems, allocator, err, sizeof(StemRecord));
    hints->mask = HintMask{};
    hints->mask.err = err;
    hints->counterMask = HintMask{};
    hints->counterMask.err = err;
}

void hintDataRelease(HintData* hints)
{
    growArrayRelease(&hints->horizontalStems);
    growArrayRelease(&hints->verticalStems);
}

void runCharstring(CFFFont* font, GlyphRenderer* renderer, OutlineSink* sink, HintData* hints, int32_t* width,
                   CFFElement glyph)
{
    Interpreter interpreter(font, renderer, sink, hints);
    interpreter.run(glyph);
    *width = interpreter.width();
}

void renderGlyphOutline(GlyphRenderer* renderer, uint32_t glyph, OutlineSink* sink, HintData* hints, int32_t advance[2])
{
    advance[0] = advance[1] = 0;
    CFFFont* font = renderer->cff;
    if (glyph >= cffGlyphCount(font))
        glyph = 0;
    cffSelectFontDict(font, glyph);
    const CFFElement element = cffIndexElement(font, &font->charStrings, glyph);
    if (renderer->err)
        return;
    int32_t width = 0;
    runCharstring(font, renderer, sink, hints, &width, element);
    advance[0] = fixMul(fixMul(renderer->m00, renderer->scale), width);
    advance[1] = fixMul(fixMul(renderer->m01, renderer->scale), width);
}

} // namespace cts
