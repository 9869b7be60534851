// A field's stored text written back as its HTML dialect: a P or LI element per
// paragraph (in a TEXTFORMAT element when the paragraph format is not the default one),
// FONT elements for the attributes that change between runs, links, inline images and
// bold, italic and underline. The reader reads the result back into the same runs.
#include "player/textfields/RichEdit.h"

#include "player/core/CString.h"
#include "player/core/XmlTokenizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vello {

namespace {

constexpr int32_t kFirstParagraphFormatVersion = 6;
constexpr int32_t kFirstImageInLinkVersion = 8;
// The open FONT elements of one paragraph.
constexpr size_t kMaxFontDepth = 256;

// FONT attributes, as bits of the change mask.
constexpr uint32_t kFace = 1;
constexpr uint32_t kSize = 2;
constexpr uint32_t kColor = 4;
constexpr uint32_t kKerning = 8;
constexpr uint32_t kLetterSpacing = 16;
constexpr uint32_t kAllFontAttributes = kFace | kSize | kColor | kKerning | kLetterSpacing;

const char* const kAlignNames[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};

// The entity name that stands for `code`, or null.
const char* entityOf(uint16_t code)
{
    for (const char* entry = kPlayerEntityTable; *entry; entry += 2 + std::strlen(entry + 1)) {
        if (uint8_t(*entry) == code)
            return entry + 1;
    }
    return nullptr;
}

void appendUtf8(VelloString& out, uint32_t code)
{
    char bytes[4];
    int n = 0;
    if (code < 0x80) {
        bytes[n++] = char(code);
    } else if (code < 0x800) {
        bytes[n++] = char(0xC0 | (code >> 6));
        bytes[n++] = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes[n++] = char(0xE0 | (code >> 12));
        bytes[n++] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (code & 0x3F));
    } else {
        bytes[n++] = char(0xF0 | (code >> 18));
        bytes[n++] = char(0x80 | ((code >> 12) & 0x3F));
        bytes[n++] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (code & 0x3F));
    }
    out.appendChars(bytes, n);
}

bool isHighSurrogate(uint16_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}
bool isLowSurrogate(uint16_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

// One call's writing of a range.
class HtmlWriter {
public:
    HtmlWriter(RichEdit& field, VelloString& out)
        : m_field(field)
        , m_out(out)
        , m_swf(field.getSwfVersion())
    {
    }

    void write(int32_t start, int32_t end);

private:
    const CTECharFormat* format(int32_t index) const { return m_field.getCharFormatAt(index); }
    void openParagraph(const EParaFormat& para);
    void changeFormat(int32_t index);
    void closeStyles();
    void closeFonts();
    void closeParagraph();
    void openFont(const CTECharFormat& f, uint32_t mask);
    uint32_t differences(const CTECharFormat& a, const CTECharFormat& b) const;
    void writeChar(const ELine& line, int32_t* offset, int32_t* pos, int32_t end);

    RichEdit& m_field;
    VelloString& m_out;
    const int32_t m_swf;
    bool m_inTextFormat = false;
    bool m_paragraphOpen = false;
    bool m_isListItem = false;
    int32_t m_currentFormat = -1;
    std::vector<int32_t> m_fonts;
};

void HtmlWriter::write(int32_t start, int32_t end)
{
    int32_t lineIndex = 0;
    int32_t offset = 0;
    m_field.findLine(start, &lineIndex, &offset);
    for (int32_t pos = start; lineIndex < m_field.lineCount() && pos < end;) {
        const ELine& l = *m_field.line(lineIndex);
        if (offset >= l.length()) {
            ++lineIndex;
            offset = 0;
            continue;
        }
        const EChar& c = l.at(offset);
        if (!m_paragraphOpen) {
            const EParaFormat* const para = m_field.getParaFormatAt(c.paraFormat);
            openParagraph(para ? *para : m_field.m_defaultParaFormat);
        }
        if (c.charFormat != m_currentFormat)
            changeFormat(c.charFormat);
        writeChar(l, &offset, &pos, end);
    }
    closeStyles();
    closeFonts();
    closeParagraph();
    if (m_inTextFormat)
        m_out.appendCString("</TEXTFORMAT>");
}

void HtmlWriter::openParagraph(const EParaFormat& para)
{
    if (m_swf >= kFirstParagraphFormatVersion) {
        if (m_inTextFormat)
            m_out.appendCString("</TEXTFORMAT>");
        m_inTextFormat = !para.isDefault();
        if (m_inTextFormat) {
            m_out.appendCString("<TEXTFORMAT");
            const std::pair<const char*, int32_t> values[] = {{" LEFTMARGIN=\"", para.m_leftMargin},
                                                              {" RIGHTMARGIN=\"", para.m_rightMargin},
                                                              {" INDENT=\"", para.m_indent},
                                                              {" LEADING=\"", para.m_leading},
                                                              {" BLOCKINDENT=\"", para.m_blockIndent}};
            for (const auto& [name, value] : values) {
                if (value == 0)
                    continue;
                m_out.appendCString(name);
                m_out.appendInt(value / 20, 10);
                m_out.appendChar('"');
            }
            if (!para.m_tabStops.empty()) {
                VelloString stops;
                para.writeTabStops(stops);
                m_out.appendCString(" TABSTOPS=\"");
                m_out.appendCString(stops.c_str());
                m_out.appendChar('"');
            }
            m_out.appendChar('>');
        }
    }
    m_isListItem = m_swf >= kFirstParagraphFormatVersion && para.m_bullet;
    if (m_isListItem) {
        m_out.appendCString("<LI>");
    } else {
        m_out.appendCString("<P ALIGN=\"");
        m_out.appendCString(para.m_align >= 0 && para.m_align < 4 ? kAlignNames[para.m_align] : "");
        m_out.appendCString("\">");
    }
    m_paragraphOpen = true;
}

uint32_t HtmlWriter::differences(const CTECharFormat& a, const CTECharFormat& b) const
{
    uint32_t mask = 0;
    if (!stringEqualNoCase(a.fontName(m_swf).c_str(), b.fontName(m_swf).c_str()))
        mask |= kFace;
    if (a.m_size != b.m_size)
        mask |= kSize;
    if (a.m_color.argb != b.m_color.argb)
        mask |= kColor;
    if ((a.m_styleFlags ^ b.m_styleFlags) & ECharFormat::kKerning)
        mask |= kKerning;
    if (a.m_letterSpacing != b.m_letterSpacing)
        mask |= kLetterSpacing;
    return mask;
}

void HtmlWriter::closeStyles()
{
    const CTECharFormat* const f = m_currentFormat >= 0 ? format(m_currentFormat) : nullptr;
    if (!f)
        return;
    if (f->m_styleFlags & ECharFormat::kUnderline)
        m_out.appendCString("</U>");
    if (f->m_styleFlags & ECharFormat::kItalic)
        m_out.appendCString("</I>");
    if (f->m_styleFlags & ECharFormat::kBold)
        m_out.appendCString("</B>");
    if (f->m_url.length() > 0)
        m_out.appendCString("</A>");
}

void HtmlWriter::closeFonts()
{
    for (size_t i = 0; i < m_fonts.size(); ++i)
        m_out.appendCString("</FONT>");
    m_fonts.clear();
    m_currentFormat = -1;
}

void HtmlWriter::closeParagraph()
{
    if (m_paragraphOpen)
        m_out.appendCString(m_isListItem ? "</LI>" : "</P>");
    m_paragraphOpen = false;
}

void HtmlWriter::openFont(const CTECharFormat& f, uint32_t mask)
{
    m_out.appendCString("<FONT");
    if (mask & kFace) {
        m_out.appendCString(" FACE=\"");
        m_out.appendCString(f.fontName(m_swf).c_str());
        m_out.appendChar('"');
    }
    if (mask & kSize) {
        m_out.appendCString(" SIZE=\"");
        m_out.appendInt(f.m_size < 0 ? -(f.m_size / 20) : f.m_size / 10, 10);
        m_out.appendChar('"');
    }
    if (mask & kColor) {
        m_out.appendCString(" COLOR=\"#");
        static const char kHex[] = "0123456789ABCDEF";
        for (int shift = 20; shift >= 0; shift -= 4)
            m_out.appendChar(kHex[(f.m_color.argb >> shift) & 0xF]);
        m_out.appendChar('"');
    }
    if (mask & kLetterSpacing) {
        m_out.appendCString(" LETTERSPACING=\"");
        m_out.appendNumber(f.m_letterSpacing / 20.0);
        m_out.appendChar('"');
    }
    if (mask & kKerning)
        m_out.appendCString(f.m_styleFlags & ECharFormat::kKerning ? " KERNING=\"1\"" : " KERNING=\"0\"");
    m_out.appendChar('>');
}

void HtmlWriter::changeFormat(int32_t index)
{
    const CTECharFormat* const previous = m_currentFormat >= 0 ? format(m_currentFormat) : nullptr;
    closeStyles();
    m_currentFormat = index;
    const CTECharFormat* const f = format(index);
    if (!f)
        return;
    const uint32_t mask = previous ? differences(*previous, *f) : kAllFontAttributes;
    if (mask != 0) {
        auto open = std::find(m_fonts.rbegin(), m_fonts.rend(), index);
        if (open != m_fonts.rend()) {
            for (auto above = m_fonts.rbegin(); above != open; ++above)
                m_out.appendCString("</FONT>");
            m_fonts.erase(open.base(), m_fonts.end());
        } else {
            if (m_fonts.size() < kMaxFontDepth)
                m_fonts.push_back(index);
            openFont(*f, mask);
        }
    }
    const bool imageInLink = m_swf >= kFirstImageInLinkVersion;
    if (!imageInLink && f->m_auxName.length() > 0)
        m_out.appendCString(f->m_auxName.c_str());
    if (f->m_url.length() > 0) {
        m_out.appendCString("<A HREF=\"");
        m_out.appendCString(f->m_url.c_str());
        m_out.appendCString("\" TARGET=\"");
        m_out.appendCString(f->m_target);
        m_out.appendCString("\">");
    }
    if (imageInLink && f->m_auxName.length() > 0)
        m_out.appendCString(f->m_auxName.c_str());
    if (f->m_styleFlags & ECharFormat::kBold)
        m_out.appendCString("<B>");
    if (f->m_styleFlags & ECharFormat::kItalic)
        m_out.appendCString("<I>");
    if (f->m_styleFlags & ECharFormat::kUnderline)
        m_out.appendCString("<U>");
}

void HtmlWriter::writeChar(const ELine& line, int32_t* offset, int32_t* pos, int32_t end)
{
    const uint16_t code = line.at(*offset).code;
    ++*offset;
    ++*pos;
    if (code == '\n' || code == '\r') {
        closeStyles();
        closeFonts();
        closeParagraph();
        return;
    }
    if (const char* entity = entityOf(code)) {
        m_out.appendChar('&');
        m_out.appendCString(entity);
        m_out.appendChar(';');
        return;
    }
    if (m_swf < kFirstParagraphFormatVersion) {
        if (code >= 256)
            m_out.appendChar(char(code >> 8));
        m_out.appendChar(char(code & 0xFF));
        return;
    }
    if (isHighSurrogate(code) && *offset < line.length() && *pos < end && isLowSurrogate(line.at(*offset).code)) {
        const uint16_t low = line.at(*offset).code;
        ++*offset;
        ++*pos;
        appendUtf8(m_out, 0x10000 + ((uint32_t(code) - 0xD800) << 10) + (low - 0xDC00));
        return;
    }
    appendUtf8(m_out, code);
}

} // namespace

char* RichEdit::writeHtml(int32_t start, int32_t end)
{
    start = std::max(start, 0);
    VelloString out(start < end ? end - start + 2 : 0);
    int32_t lineIndex = 0;
    int32_t offset = 0;
    findLine(start, &lineIndex, &offset);
    if (start < end && lineIndex < m_lineCount)
        HtmlWriter(*this, out).write(start, end);
    return duplicateCString(out.c_str());
}

char* RichEdit::getHtmlText()
{
    if (hasStyleSheet() && m_htmlSource)
        return duplicateCString(m_htmlSource.get());
    if (m_editFlags & kHtml)
        return writeHtml(0, m_textLength);
    return getPlainText(0, m_textLength, "\r");
}

} // namespace vello
