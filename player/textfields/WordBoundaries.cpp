// Where a field's text may break and where its words begin and end, over the whole text
// (indexes across lines), as selection and editing ask.
#include "player/textfields/RichEdit.h"

#include "player/textfields/BreakRules.h"
#include "player/textfields/TextStorage.h"

namespace vello {

namespace {

constexpr uint16_t kSpace = 32;
constexpr uint16_t kHyphen = 45;
// From SWF 10 the character after a break is taken to be a letter.
constexpr uint16_t kAnyLetter = 'a';

bool isSpaceOrHyphen(uint16_t code)
{
    return code == kSpace || code == kHyphen;
}

} // namespace

bool RichEdit::isBreakAfter(int32_t i)
{
    if (i < 0 || i >= m_textLength)
        return false;
    const int32_t swf = getSwfVersion();
    EChar here;
    EChar next;
    const bool hasHere = getCharRecord(i, &here);
    const bool hasNext = getCharRecord(i + 1, &next);
    if (swf < 6) {
        if (!hasHere)
            return false;
        auto doubleByte = [this](const EChar& record) {
            const CTECharFormat* const format = getCharFormatAt(record.charFormat);
            return format && (format->m_styleFlags & ECharFormat::kDoubleByteBreaks);
        };
        const bool flag = doubleByte(here) || (hasNext && doubleByte(next));
        return isBreakLegacy(here.code, hasNext ? next.code : 0, false, flag);
    }
    if (!hasHere || !hasNext)
        return false;
    const bool unicode = unicodeBreaking() != 0;
    const uint16_t following = swf >= 10 ? kAnyLetter : next.code;
    return swf >= 8 ? isBreakSwf8(here.code, following, unicode, false)
                    : isBreakLegacy(here.code, following, unicode, false);
}

bool RichEdit::isWordSeparator(int32_t i)
{
    const uint16_t code = getCharCode(i);
    if (isLineEnd(code))
        return true;
    if (isBreakAfter(i))
        return true;
    return code <= 255 && isSpaceOrHyphen(code);
}

int32_t RichEdit::previousWordStart(int32_t i)
{
    const int32_t start = i;
    for (int32_t steps = 0; steps < start && i > 0 && isWordSeparator(i - 1); ++steps) {
        const uint16_t code = getCharCode(--i);
        if (!isSpaceOrHyphen(code))
            break;
    }
    while (i > 0 && !isWordSeparator(i - 1))
        --i;
    return i;
}

int32_t RichEdit::nextWordEnd(int32_t i)
{
    const int32_t length = m_textLength;
    while (i < length && isWordSeparator(i) && isSpaceOrHyphen(getCharCode(i)))
        ++i;
    // The end of the text is a word's end, never past it.
    if (i >= length)
        return length;
    while (i < length && !isWordSeparator(i))
        ++i;
    if (i >= length)
        return length;
    return isSpaceOrHyphen(getCharCode(i)) ? i : i + 1;
}

int32_t RichEdit::wordStartAt(int32_t i)
{
    while (i > 0 && !isWordSeparator(i - 1))
        --i;
    return i;
}

int32_t RichEdit::wordEndAt(int32_t i)
{
    const int32_t length = m_textLength;
    while (i < length && !isWordSeparator(i))
        ++i;
    if (i >= length)
        return length;
    return isSpaceOrHyphen(getCharCode(i)) ? i : i + 1;
}

} // namespace vello
