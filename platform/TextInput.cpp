#include "platform/TextInput.h"

#include "platform/Utf8.h"

namespace platform {

namespace {

// The byte offset of a UTF-16 position in UTF-8 text; past the end, the text's size.
// A position inside a surrogate pair moves past its character.
size_t byteOffset(std::string_view text, size_t units)
{
    size_t at = 0;
    while (at < text.size() && units > 0) {
        const int bytes = utf8SequenceLength(uint8_t(text[at]));
        units -= std::min<size_t>(units, bytes == 4 ? 2 : 1);
        at = std::min(text.size(), at + size_t(bytes));
    }
    return at;
}

} // namespace

size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    for (size_t at = 0; at < text.size();) {
        const int bytes = utf8SequenceLength(uint8_t(text[at]));
        units += bytes == 4 ? 2 : 1;
        at += size_t(bytes);
    }
    return units;
}

void TextInput::setText(std::string text)
{
    m_text = std::move(text);
    setSelectedRange(m_selection);
}

size_t TextInput::length() const { return utf16Length(m_text); }

void TextInput::setSelectedRange(TextRange range)
{
    const size_t total = length();
    range.location = std::min(range.location, total);
    range.length = std::min(range.length, total - range.location);
    m_selection = range;
}

void TextInput::select(TextRange range)
{
    const TextRange before = m_selection;
    setSelectedRange(range);
    if (m_selection != before && m_delegate)
        m_delegate->textInputDidChangeSelection(*this);
}

void TextInput::replace(TextRange range, std::string_view replacement)
{
    const std::string text(replacement);
    if (m_delegate && !m_delegate->textInputShouldChange(*this, range, text))
        return;
    const size_t from = byteOffset(m_text, range.location);
    const size_t to = byteOffset(m_text, range.end());
    m_text.replace(from, to - from, text);
    setSelectedRange({range.location + utf16Length(text), 0});
    if (m_delegate)
        m_delegate->textInputDidChange(*this);
}

void TextInput::typeText(std::string_view text)
{
    if (!text.empty())
        replace(m_selection, text);
}

void TextInput::deleteBackward()
{
    TextRange range = m_selection;
    if (range.length == 0) {
        if (range.location == 0)
            return;
        // The whole character before the caret, two units for a surrogate pair.
        const size_t caret = byteOffset(m_text, range.location);
        size_t start = caret;
        do
            --start;
        while (start > 0 && (uint8_t(m_text[start]) & 0xC0) == 0x80);
        const size_t units = utf16Length(std::string_view(m_text).substr(start, caret - start));
        range = {range.location - units, units};
    }
    replace(range, {});
}

void TextInput::pressReturn()
{
    if (m_multiline)
        typeText("\n");
    else if (m_delegate)
        m_delegate->textInputShouldReturn(*this);
}

void TextInput::setContentInset(EdgeInsets inset)
{
    if (m_multiline)
        inset.bottom = 0;
    m_contentInset = inset;
}

void TextInput::setBounds(const Rect& bounds)
{
    const Point before = this->bounds().origin;
    View::setBounds(bounds);
    if (m_delegate && (before.x != bounds.origin.x || before.y != bounds.origin.y))
        m_delegate->textInputDidScroll(*this);
}

void TextInput::firstResponderChanged(bool isFirst)
{
    if (!m_delegate)
        return;
    if (isFirst)
        m_delegate->textInputDidBeginEditing(*this);
    else
        m_delegate->textInputDidEndEditing(*this);
}

} // namespace platform
