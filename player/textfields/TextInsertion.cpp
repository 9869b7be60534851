// The one routine through which text enters a field, its 8-bit and 16-bit front ends,
// the restrict setter and the deletion of the selection an insertion replaces.
#include "player/textfields/RichEdit.h"

#include "player/core/CString.h"
#include "player/core/UtfConverters.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextStorage.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vello {

namespace {

// From this version an insertion of nothing still replaces the selection.
constexpr int32_t kFirstEmptyInsertVersion = 8;
// From this version an active, empty restrict text refuses every typed character.
constexpr int32_t kFirstStrictRestrictVersion = 9;
// From this version a script's character without a glyph is kept.
constexpr int32_t kFirstGlyphlessScriptVersion = 6;
constexpr int32_t kFirstUtf8Version = 6;
constexpr int32_t kFirstWholeRelayoutVersion = 7;

bool isAsciiLetter(uint16_t code)
{
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

uint16_t otherCase(uint16_t code)
{
    return static_cast<uint16_t>(code >= 'a' ? code - 32 : code + 32);
}

// A heap block of units, freed with the system allocator.
struct SystemFree {
    void operator()(void* block) const { Gelmo::systemFree(block); }
};

} // namespace

// The typed-input filter of one insertion: the restrict set as the field holds it.
class InsertionFilter {
public:
    InsertionFilter(RichEdit& field, bool userInput)
        : m_field(field)
        , m_userInput(userInput)
        , m_swf(field.getSwfVersion())
    {
        const bool active = field.m_restrictActive;
        if (active && field.m_restrict.length() > 0) {
            std::unique_ptr<char16_t, SystemFree> units(duplicateUTF8AsUTF16(field.m_restrict.c_str()));
            m_set.parse(reinterpret_cast<const uint16_t*>(units.get()), true, m_swf);
        } else {
            m_set.parse(nullptr, active, m_swf);
        }
        m_emptyText = field.m_restrict.length() == 0 || !active;
    }

    // Whether the set lets `code` through.
    bool allows(uint16_t code) const
    {
        if (!m_set.active())
            return true;
        if (m_emptyText)
            return m_swf < kFirstStrictRestrictVersion;
        return m_set.allows(code);
    }

    // No unit needs a test: neither outlines nor a restriction.
    bool passesAll() const
    {
        if (m_field.m_editFlags & RichEdit::kUseOutlines)
            return false;
        return m_swf < kFirstStrictRestrictVersion ? m_emptyText : !m_field.m_restrictActive;
    }

    // The code to store for `unit`, or false when it is dropped.
    bool judge(uint16_t unit, SCharacter* font, int32_t codeTable, uint16_t* stored) const
    {
        uint16_t k = unit;
        bool pass = true;
        if (m_field.m_editFlags & RichEdit::kUseOutlines) {
            pass = font && glyphIndexForChar(font, codeTable, k) != 0xffff;
            if (!pass) {
                if (m_userInput) {
                    if (isAsciiLetter(k) && font && glyphIndexForChar(font, codeTable, otherCase(k)) != 0xffff) {
                        k = otherCase(k);
                        pass = true;
                    }
                } else {
                    pass = m_swf >= kFirstGlyphlessScriptVersion;
                }
            }
        }
        if (m_userInput && !allows(k)) {
            pass = isAsciiLetter(k) && allows(otherCase(k));
            if (pass)
                k = otherCase(k);
        }
        if (pass || isLineEnd(unit)) {
            *stored = pass ? k : unit;
            return true;
        }
        return false;
    }

private:
    RichEdit& m_field;
    bool m_userInput;
    int32_t m_swf;
    RestrictSet m_set;
    bool m_emptyText = true;
};

void RichEdit::insertUnits(const uint16_t* units, int32_t count, bool userInput, bool noScroll)
{
    const InsertionFilter filter(*this, userInput);
    const MeasuringScope measuring(m_device);

    const int32_t swf = getSwfVersion();
    if (count < 0 || (count == 0 && swf < kFirstEmptyInsertVersion))
        return;
    deleteSelection(false);

    int32_t caret = m_selectionEnd;
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(caret, &lineIndex, &offset);
    if (lineIndex >= m_lineCount && !insertLine(lineIndex))
        return;

    const int32_t c = internCharFormat(m_defaultFormat);
    const int32_t p = internParaFormat(m_defaultParaFormat);
    if (c < 0 || p < 0)
        return;
    std::vector<EChar> records;
    records.reserve(size_t(count) + 1);
    if (filter.passesAll()) {
        for (int32_t i = 0; i < count; ++i)
            records.push_back({units[i], uint16_t(c), uint16_t(p)});
    } else {
        int32_t codeTable = 0;
        SCharacter* const font = m_device.findEmbeddedFont(m_defaultFormat, &codeTable);
        for (int32_t i = 0; i < count; ++i) {
            uint16_t stored = 0;
            if (filter.judge(units[i], font, codeTable, &stored))
                records.push_back({stored, uint16_t(c), uint16_t(p)});
        }
    }
    records.push_back({0, 0, 0});

    const bool overwrite = userInput && m_player && m_player->textOverwrite();
    m_autoSizeDone = false;
    m_textWidthCache = -1;
    m_maxLineHeightCache = -1;
    const int32_t startLine = lineIndex;

    const EChar* segment = records.data();
    for (;;) {
        int32_t length = 0;
        while (segment[length].code != 0 && !isLineEnd(segment[length].code))
            ++length;
        const bool endsWithBreak = segment[length].code != 0;
        if (endsWithBreak)
            ++length;
        ELine* current = line(lineIndex);
        int32_t n = length;
        if (userInput && m_maxChars != 0) {
            if (!overwrite) {
                n = std::min(n, m_maxChars - m_textLength);
            } else {
                const int32_t growth = std::max(0, offset + n - current->length());
                if (m_textLength + growth > m_maxChars)
                    n -= m_textLength + growth - m_maxChars;
            }
            if (n < 1)
                break;
        }
        current->insertChars(offset, segment, n, overwrite);
        caret += n;
        if (n < length)
            break;
        bool moved = false;
        if (endsWithBreak && offset + n < current->length()) {
            if (!insertLine(lineIndex + 1))
                break;
            current = line(lineIndex);
            ELine* const next = line(lineIndex + 1);
            const int32_t rest = current->length() - (offset + n);
            next->insertChars(0, current->chars() + offset + n, rest, false);
            current->deleteChars(offset + n, rest);
            ++lineIndex;
            moved = true;
        }
        if (!endsWithBreak)
            break;
        if (!moved) {
            if (!insertLine(lineIndex + 1))
                break;
            ++lineIndex;
        }
        offset = 0;
        segment += length;
    }

    if (m_suppressLayout) {
        m_selectionStart = m_selectionEnd = caret;
        m_savedSelectionStart = m_savedSelectionEnd = caret;
        return;
    }
    if (m_editFlags & kWordWrap) {
        // Inline images come with the HTML reader; without them one relayout serves.
        if (swf < kFirstWholeRelayoutVersion) {
            relayoutFrom(startLine, std::max(0, m_lineCount - lineIndex - 1));
            if (startLine > 0)
                reflowFromLine(startLine - 1);
        } else {
            relayoutEdited(std::max(0, startLine - 1), lineIndex);
        }
    }
    if (caret != m_selectionEnd && !m_settingText)
        setSelection(caret, caret, noScroll, false, true, false);
}

void RichEdit::insertText(const char* text, int32_t length, bool userInput)
{
    if (!text || length < 0)
        return;
    if (getSwfVersion() < kFirstUtf8Version) {
        // The player's double-byte code page is not known here: each byte is one unit.
        std::unique_ptr<uint16_t[]> units = codePageToUnits(reinterpret_cast<const uint8_t*>(text), length, nullptr);
        insertUnits(units.get(), unitsLength(units.get()), userInput, true);
        return;
    }
    std::string copy(text, std::strlen(text) < size_t(length) ? std::strlen(text) : size_t(length));
    std::unique_ptr<char16_t, SystemFree> units(duplicateUTF8AsUTF16(copy.c_str()));
    if (!units)
        return;
    const auto* data = reinterpret_cast<const uint16_t*>(units.get());
    insertUnits(data, unitsLength(data), userInput, true);
}

void RichEdit::replaceAllText(const char* text)
{
    deleteText(0, m_textLength);
    if (text)
        insertText(text, int32_t(std::strlen(text)), false);
}

void RichEdit::insertString(const std::u16string& text, bool userInput)
{
    insertUnits(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), userInput, true);
}

void RichEdit::insertBuffer(const uint16_t* units, int32_t count, bool userInput, bool noScroll)
{
    static const uint16_t kNone[1] = {0};
    insertUnits(units ? units : kNone, units ? count : 0, userInput, noScroll);
}

void RichEdit::setRestrict(const char* text)
{
    if (text && *text) {
        m_restrict.assignCString(text);
        m_restrictActive = true;
        return;
    }
    if (getSwfVersion() >= kFirstStrictRestrictVersion) {
        m_restrict.assignCString("");
        m_restrictActive = true;
        return;
    }
    if (m_restrictActive)
        m_restrict.assignCString("");
}

void RichEdit::deleteSelection(bool takeFormat)
{
    if (!hasSelection())
        return;
    const int32_t a = std::min(m_selectionStart, m_selectionEnd);
    const int32_t b = std::max(m_selectionStart, m_selectionEnd);
    deleteText(a, b);
    setSelection(a, a, false, false, takeFormat, false);
    scrollToCaret();
}

} // namespace vello
