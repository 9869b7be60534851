#include "player/textfields/TextStorage.h"

#include "player/textfields/RichEdit.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vello {

namespace {

// Slack a growing line keeps, so typing one character at a time rarely reallocates.
constexpr int32_t kLineSlack = 64;

std::unique_ptr<EChar[]> newRecords(int32_t count)
{
    return std::unique_ptr<EChar[]>(new (std::nothrow) EChar[static_cast<size_t>(count)]);
}

} // namespace

// ---- ELine ----

ELine::~ELine()
{
    if (m_owner)
        m_owner->m_textLength -= m_length;
}

void ELine::insertChars(int32_t pos, const EChar* records, int32_t n, bool overwrite)
{
    if (n <= 0 || !records)
        return;
    if (pos < 0)
        pos = 0;
    if (pos >= m_length) {
        pos = m_length;
        overwrite = false;
    }
    if (overwrite && isLineEnd(m_chars[pos].code))
        overwrite = false;
    const int32_t newLength = overwrite ? std::max(m_length, pos + n) : m_length + n;
    if (newLength > m_capacity) {
        std::unique_ptr<EChar[]> grown = newRecords(newLength + kLineSlack);
        if (!grown)
            return;
        std::copy(m_chars.get(), m_chars.get() + m_length, grown.get());
        m_chars = std::move(grown);
        m_capacity = newLength + kLineSlack;
    }
    if (!overwrite)
        std::copy_backward(m_chars.get() + pos, m_chars.get() + m_length, m_chars.get() + m_length + n);
    std::copy(records, records + n, m_chars.get() + pos);
    if (m_owner)
        m_owner->m_textLength += newLength - m_length;
    m_length = newLength;
    invalidate();
}

void ELine::deleteChars(int32_t pos, int32_t n)
{
    if (pos < 0 || pos >= m_length || n <= 0)
        return;
    n = std::min(n, m_length - pos);
    const int32_t shrunk = m_length - n + kLineSlack;
    std::unique_ptr<EChar[]> smaller = shrunk < m_length / 2 ? newRecords(shrunk) : nullptr;
    if (smaller) {
        std::copy(m_chars.get(), m_chars.get() + pos, smaller.get());
        std::copy(m_chars.get() + pos + n, m_chars.get() + m_length, smaller.get() + pos);
        m_chars = std::move(smaller);
        m_capacity = shrunk;
    } else {
        std::copy(m_chars.get() + pos + n, m_chars.get() + m_length, m_chars.get() + pos);
    }
    m_length -= n;
    if (m_owner)
        m_owner->m_textLength -= n;
    invalidate();
}

// ---- RestrictSet ----

void RestrictSet::parse(const uint16_t* text, bool active, int32_t word)
{
    m_active = active;
    m_word = word;
    m_bits.reset();
    if (!text || !text[0])
        return;
    m_bits.reset(new uint8_t[kBytes]());
    if (text[0] == '^')
        setAll(true);
    bool on = true;
    bool escaped = false;
    bool range = false;
    int32_t previous = -1;
    for (const uint16_t* c = text; *c; ++c) {
        const uint16_t code = *c;
        if (!escaped && code == '\\') {
            escaped = true;
            continue;
        }
        if (!escaped && code == '^') {
            on = !on;
            continue;
        }
        if (!escaped && code == '-') {
            range = true;
            continue;
        }
        escaped = false;
        if (range && previous >= 0) {
            for (int32_t v = previous; v <= code; ++v)
                setBit(static_cast<uint16_t>(v), on);
            range = false;
        } else {
            range = false;
            setBit(code, on);
        }
        previous = code;
    }
}

void RestrictSet::setBit(uint16_t code, bool on)
{
    if (!m_bits)
        return;
    const uint8_t mask = static_cast<uint8_t>(1u << (code % 8));
    if (on)
        m_bits[code / 8] |= mask;
    else
        m_bits[code / 8] &= static_cast<uint8_t>(~mask);
}

void RestrictSet::setAll(bool on)
{
    if (m_bits)
        std::memset(m_bits.get(), on ? 0xff : 0, kBytes);
}

bool RestrictSet::allows(uint16_t code) const
{
    if (!m_active)
        return true;
    return m_bits && (m_bits[code / 8] & (1u << (code % 8)));
}

// ---- Code-page text ----

std::unique_ptr<uint16_t[]> codePageToUnits(const uint8_t* bytes, int32_t length, bool (*isLeadByte)(uint8_t))
{
    const int32_t size = std::max(length, 0);
    std::unique_ptr<uint16_t[]> units(new uint16_t[static_cast<size_t>(size) + 1]);
    int32_t out = 0;
    for (int32_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        if (isLeadByte && isLeadByte(byte)) {
            if (i + 1 >= size)
                break;
            units[out++] = static_cast<uint16_t>(byte * 256 + bytes[++i]);
        } else {
            units[out++] = byte;
        }
    }
    units[out] = 0;
    return units;
}

std::unique_ptr<char[]> unitsToCodePage(const uint16_t* units, int32_t start, int32_t count)
{
    const int32_t size = std::max(count, 0);
    std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(size) * 2 + 1]);
    int32_t out = 0;
    for (int32_t i = 0; i < size; ++i) {
        const uint16_t unit = units[start + i];
        if (unit > 0xff)
            bytes[out++] = static_cast<char>(unit >> 8);
        bytes[out++] = static_cast<char>(unit & 0xff);
    }
    bytes[out] = 0;
    return bytes;
}

int32_t unitsLength(const uint16_t* units)
{
    int32_t n = 0;
    while (units && units[n])
        ++n;
    return n;
}

} // namespace vello

// ---- The line array of a field ----

namespace vello {

namespace {

// The line array doubles from 8 while it is small and then grows by 256 lines.
constexpr int32_t kFirstLineCapacity = 8;
constexpr int32_t kLineGrowthStep = 256;

} // namespace

bool RichEdit::insertLine(int32_t index)
{
    index = std::clamp(index, 0, m_lineCount);
    if (m_lineCount == m_lineCapacity) {
        const int32_t capacity = m_lineCapacity > kLineGrowthStep - 1
                                     ? m_lineCapacity + kLineGrowthStep
                                     : m_lineCapacity + std::max(m_lineCapacity, kFirstLineCapacity);
        std::unique_ptr<std::unique_ptr<ELine>[]> grown(new (std::nothrow) std::unique_ptr<ELine>[capacity]);
        if (!grown)
            return false;
        std::move(m_lines.get(), m_lines.get() + m_lineCount, grown.get());
        m_lines = std::move(grown);
        m_lineCapacity = capacity;
    }
    std::unique_ptr<ELine> line(new (std::nothrow) ELine(this));
    if (!line)
        return false;
    std::move_backward(m_lines.get() + index, m_lines.get() + m_lineCount, m_lines.get() + m_lineCount + 1);
    m_lines[index] = std::move(line);
    ++m_lineCount;
    return true;
}

void RichEdit::findLine(int32_t index, int32_t* lineOut, int32_t* offsetOut) const
{
    *lineOut = 0;
    *offsetOut = 0;
    if (m_lineCount == 0)
        return;
    int32_t start = 0;
    for (int32_t i = 0; i < m_lineCount; ++i) {
        const int32_t end = start + m_lines[i]->length();
        if (end > index) {
            *lineOut = i;
            *offsetOut = std::max(index - start, 0);
            return;
        }
        start = end;
    }
    const ELine& last = *m_lines[m_lineCount - 1];
    if (last.endsParagraph()) {
        *lineOut = m_lineCount;
        return;
    }
    *lineOut = m_lineCount - 1;
    *offsetOut = last.length();
}

int32_t RichEdit::charsBeforeLine(int32_t lineIndex) const
{
    if (lineIndex < 0 || lineIndex >= m_lineCount)
        return -1;
    int32_t count = 0;
    for (int32_t i = 0; i < lineIndex; ++i)
        count += m_lines[i]->length();
    return count;
}

int32_t RichEdit::lineOffsetToIndex(int32_t lineIndex, int32_t offset) const
{
    if (lineIndex < 0)
        return 0;
    if (lineIndex >= m_lineCount)
        return m_textLength + std::max(offset, 0);
    const ELine& l = *m_lines[lineIndex];
    const int32_t usable = l.endsParagraph() ? l.length() - 1 : l.length();
    return std::clamp(offset, 0, usable) + charsBeforeLine(lineIndex);
}

int32_t RichEdit::getLineLength(int32_t lineIndex) const
{
    const ELine* const l = line(lineIndex);
    return l ? l->length() : 0;
}

int32_t RichEdit::getLineIndexOfChar(int32_t index) const
{
    if (index < 0 || index >= m_textLength)
        return -1;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(index, &lineIndex, &offset);
    return lineIndex;
}

int32_t RichEdit::getParagraphStart(int32_t index) const
{
    if (index < 0 || index > m_textLength)
        return -1;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(index, &lineIndex, &offset);
    if (lineIndex >= m_lineCount)
        return m_textLength;
    while (lineIndex > 0) {
        const ELine& before = *m_lines[lineIndex - 1];
        if (before.length() == 0 || before.endsParagraph())
            break;
        --lineIndex;
    }
    return charsBeforeLine(lineIndex);
}

int32_t RichEdit::getParagraphEnd(int32_t index) const
{
    if (index < 0 || index > m_textLength)
        return -1;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(index, &lineIndex, &offset);
    int32_t start = lineIndex < m_lineCount ? charsBeforeLine(lineIndex) : m_textLength;
    for (int32_t i = lineIndex; i < m_lineCount; ++i) {
        const ELine& l = *m_lines[i];
        if (l.length() == 0)
            return start;
        if (l.endsParagraph())
            return start + l.length() - 1;
        start += l.length();
    }
    return m_textLength;
}

int32_t RichEdit::getParagraphLength(int32_t index) const
{
    const int32_t start = getParagraphStart(index);
    if (start < 0)
        return -1;
    while (index < m_textLength && getParagraphStart(index) == start)
        ++index;
    return index - start;
}

bool RichEdit::getCharRecord(int32_t index, EChar* out) const
{
    if (index < 0 || index >= m_textLength)
        return false;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(index, &lineIndex, &offset);
    const ELine* const l = line(lineIndex);
    if (!l || offset >= l->length())
        return false;
    *out = l->at(offset);
    return true;
}

uint16_t RichEdit::getCharCode(int32_t index) const
{
    EChar record;
    return getCharRecord(index, &record) ? record.code : 0;
}

void RichEdit::overwriteRecords(int32_t index, const EChar* records)
{
    if (!records || index < 0)
        return;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(index, &lineIndex, &offset);
    for (; records->code && lineIndex < m_lineCount; ++lineIndex, offset = 0) {
        ELine& l = *m_lines[lineIndex];
        for (; records->code && offset < l.length(); ++offset, ++records)
            l.chars()[offset] = *records;
        l.invalidate();
    }
}

std::unique_ptr<EChar[]> RichEdit::extractRecords(int32_t start, int32_t end) const
{
    start = std::max(start, 0);
    end = std::min(end, m_textLength);
    if (end <= start)
        return nullptr;
    std::unique_ptr<EChar[]> records(new (std::nothrow) EChar[static_cast<size_t>(end - start) + 1]());
    if (!records)
        return nullptr;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(start, &lineIndex, &offset);
    int32_t out = 0;
    for (; out < end - start && lineIndex < m_lineCount; ++lineIndex, offset = 0) {
        const ELine& l = *m_lines[lineIndex];
        for (; out < end - start && offset < l.length(); ++offset)
            records[out++] = l.at(offset);
    }
    return records;
}

std::unique_ptr<uint16_t[]> RichEdit::getText(int32_t start, int32_t end, const uint16_t* lfReplacement) const
{
    start = std::max(start, 0);
    end = std::min(end, m_textLength);
    const int32_t count = std::max(end - start, 0);
    std::unique_ptr<uint16_t[]> text(new uint16_t[static_cast<size_t>(count) + 1]);
    int32_t out = 0;
    if (count > 0) {
        const std::unique_ptr<EChar[]> records = extractRecords(start, end);
        for (int32_t i = 0; records && i < count; ++i) {
            const uint16_t code = records[i].code;
            if (code == kCarriageReturn)
                continue;
            text[out++] = code == kLineFeed && lfReplacement ? lfReplacement[0] : code;
        }
    }
    text[out] = 0;
    return text;
}

std::unique_ptr<uint16_t[]> RichEdit::getLineText(int32_t lineIndex) const
{
    const ELine* const l = line(lineIndex);
    if (!l)
        return nullptr;
    int32_t keep = l->length();
    bool endsWithBreak = false;
    if (l->length() > 1 && l->endsParagraph()) {
        while (keep > 1 && isLineEnd(l->at(keep - 1).code))
            --keep;
        endsWithBreak = true;
    }
    std::unique_ptr<uint16_t[]> text(new uint16_t[static_cast<size_t>(keep) + 2]);
    for (int32_t i = 0; i < keep; ++i)
        text[i] = l->at(i).code;
    if (endsWithBreak)
        text[keep++] = kCarriageReturn;
    text[keep] = 0;
    return text;
}

std::vector<std::pair<int32_t, int32_t>> RichEdit::getFormatRuns(int32_t start, int32_t end) const
{
    std::vector<std::pair<int32_t, int32_t>> runs;
    const std::unique_ptr<EChar[]> records = extractRecords(start, end);
    if (!records)
        return runs;
    start = std::max(start, 0);
    const int32_t count = std::min(end, m_textLength) - start;
    for (int32_t i = 0; i < count; ++i) {
        const EChar& c = records[i];
        if (i > 0 && records[i - 1].charFormat == c.charFormat && records[i - 1].paraFormat == c.paraFormat)
            runs.back().second = start + i + 1;
        else
            runs.emplace_back(start + i, start + i + 1);
    }
    return runs;
}

} // namespace vello
