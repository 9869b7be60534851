// Setting a field's whole text: plain text as it stands, or the field's small HTML
// dialect read over the player's markup tokenizer. Tags change the formats of new text
// through a stack of the formats in force before each open tag; text goes in at the
// caret in those formats; img tags become inline images; a style sheet gives tag and
// class names formats of their own.
#include "player/textfields/RichEdit.h"

#include "player/core/CString.h"
#include "player/core/XmlTokenizer.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayMovie.h"
#include "player/display/SObject.h"
#include "player/movie/IntakeStandIns.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "player/textfields/StyleSheets.h"
#include "player/textfields/TextFieldHost.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace vello {

namespace {

constexpr int32_t kFirstLineBreakRuleVersion = 7;
constexpr int32_t kFirstLaidOutOnceVersion = 8;
constexpr int32_t kFirstImageVersion = 7;
constexpr int32_t kFirstUtf8UrlVersion = 8;
// Font sizes stay between 1 and 127 points.
constexpr int32_t kMinFontTwips = 20;
constexpr int32_t kMaxFontTwips = 2540;
// An image's placeholder space is 2 points high.
constexpr int32_t kImagePlaceholderSize = -40;

// Plain texts compare equal when CR and LF stand for each other.
bool samePlainText(const char* a, const char* b)
{
    const size_t n = std::strlen(a);
    if (n != std::strlen(b))
        return false;
    for (size_t i = 0; i < n; ++i) {
        const bool breaks = (a[i] == '\r' || a[i] == '\n') && (b[i] == '\r' || b[i] == '\n');
        if (a[i] != b[i] && !breaks)
            return false;
    }
    return true;
}

bool isBlank(uint16_t c)
{
    return c == '\t' || c == ' ' || c == '\r' || c == '\n';
}

// A decimal integer with nothing after it but blanks; false for anything else.
bool parseInt(const char* text, int32_t* out)
{
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end)
        return false;
    *out = int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    return true;
}

const char* const kTagNames[] = {"p",  "/p", "br", "sbr", "a",  "font",        "b",            "i",
                                 "u",  "/b", "/i", "/a",  "/u", "/font",       "li",           "/li",
                                 "textformat", "/textformat", "tab", "img", "span", "/span"};
enum Tag : int32_t {
    kP,
    kEndP,
    kBr,
    kSbr,
    kA,
    kFont,
    kB,
    kI,
    kU,
    kEndB,
    kEndI,
    kEndA,
    kEndU,
    kEndFont,
    kLi,
    kEndLi,
    kTextFormat,
    kEndTextFormat,
    kTab,
    kImg,
    kSpan,
    kEndSpan,
    kUnknownTag,
};

Tag findTag(const char* name)
{
    for (int32_t i = 0; i < kUnknownTag; ++i) {
        if (stringEqualNoCase(name, kTagNames[i]))
            return Tag(i);
    }
    return kUnknownTag;
}

const char* const kAlignWords[] = {"left", "right", "center", "justify"};

// The sources whose name says they are files rather than library symbols.
bool namesFile(const char* src)
{
    static const char* const kExtensions[] = {".jpg", ".swf", ".JPG", ".SWF", ".png", ".PNG", ".gif", ".GIF"};
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [src](const char* extension) { return std::strstr(src, extension) != nullptr; });
}

// The field's images and the nodes placed for them go.
void removeImages(RichEdit& field)
{
    for (ImageTag* image = field.m_imageTags.value(); image; image = image->next.value())
        field.removeImageNodes(image);
    field.m_imageTags = nullptr;
}

} // namespace

// One call's reading of HTML text into the field.
class HtmlReader {
public:
    explicit HtmlReader(RichEdit& field)
        : m_field(field)
        , m_swf(field.getSwfVersion())
    {
    }

    void read(const char* text);

private:
    FormatStackEntry& top() { return m_stack.back(); }
    bool displayNone() { return top().display == FormatStackEntry::kNone; }
    void push(const char* name) { m_field.pushFormat(m_stack, name, m_field.m_defaultFormat, m_field.m_defaultParaFormat); }
    void restoreTop();
    void popIfOpen(const char* name);
    bool applyStyle(const char* name, bool isTag) { return m_field.applyStyleSelector(name, isTag, &top()); }
    bool applyClass(const XmlTag& tag);
    void insert(const char* text) { m_field.insertText(text, int32_t(std::strlen(text)), false); }
    void insertUnit(uint16_t unit) { m_field.insertUnits(&unit, 1, false, true); }
    uint16_t lastChar() const { return m_field.m_textLength > 0 ? m_field.getCharCode(m_field.m_textLength - 1) : 0; }
    void newline();
    void endParagraph(bool withRule);

    void text(const char* text);
    void tag(Tag which, const XmlTag& tag);
    void unknownTag(const XmlTag& tag);
    void font(const XmlTag& tag);
    void textFormat(const XmlTag& tag);
    void image(const XmlTag& tag);

    RichEdit& m_field;
    const int32_t m_swf;
    FormatStack m_stack;
    CTECharFormat m_closingFormat;
    bool m_styled = false;
    bool m_inParagraph = false;
    bool m_atStart = true;
};

void RichEdit::pushFormat(FormatStack& stack, const char* tagName, const CTECharFormat& charFormat,
                          const EParaFormat& paraFormat)
{
    FormatStackEntry& entry = stack.emplace_back();
    entry.named = tagName != nullptr;
    if (tagName)
        entry.tagName = tagName;
    entry.charFormat = charFormat;
    entry.paraFormat = paraFormat;
}

void HtmlReader::restoreTop()
{
    FormatStackEntry& entry = top();
    m_field.m_defaultFormat = entry.charFormat;
    m_field.m_defaultParaFormat = entry.paraFormat;
    m_stack.pop_back();
}

void HtmlReader::popIfOpen(const char* name)
{
    if (!m_stack.empty() && top().named && stringEqualNoCase(top().tagName.c_str(), name))
        restoreTop();
}

bool HtmlReader::applyClass(const XmlTag& tag)
{
    const char* const name = tag.getAttribute("class");
    return name && applyStyle(name, false);
}

void HtmlReader::newline()
{
    if (displayNone())
        return;
    if (m_swf < kFirstLineBreakRuleVersion || (m_field.m_editFlags & RichEdit::kMultiline))
        insertUnit('\n');
}

// The LF that ends an open paragraph, in the format the closing tag kept. With the
// rule, below SWF 7 always and later only in multiline fields; without, always.
void HtmlReader::endParagraph(bool withRule)
{
    if (m_styled)
        m_closingFormat = m_field.m_defaultFormat;
    if (m_inParagraph) {
        m_field.m_defaultFormat = m_closingFormat;
        if (!withRule || m_swf < kFirstLineBreakRuleVersion || (m_field.m_editFlags & RichEdit::kMultiline)) {
            push(nullptr);
            insertUnit('\n');
            restoreTop();
        }
    }
}

void HtmlReader::read(const char* source)
{
    TextFieldHost* const player = m_field.player();
    if (m_swf >= kFirstLaidOutOnceVersion)
        m_field.m_suppressLayout = true;
    DisplayMovie* const movie = m_field.fieldMovie();
    std::optional<StrictModeManager> strictMode;
    if (player)
        strictMode.emplace(*player, movie ? movie->securityContext : nullptr);

    XmlTokenizer tokenizer;
    const bool useCodepage = player && player->intakeHost() && player->intakeHost()->useCodePage;
    tokenizer.init(source, m_swf, useCodepage, true, m_swf == 6 || m_swf == 7);
    tokenizer.m_condenseWhite = m_field.m_condenseWhite;

    if (m_field.m_displayNode.value() && !(m_field.lacksRecordData() && m_swf >= 8)) {
        m_field.readRecordFormat(m_field.m_defaultFormat, &m_field.m_defaultParaFormat);
        if (m_swf < 8)
            m_field.m_defaultParaFormat.m_align = EParaFormat::kLeft;
    }

    push(nullptr);
    m_closingFormat = m_field.m_defaultFormat;
    XmlTag token;
    while (tokenizer.next(token, kPlayerEntityTable) == XmlResult::kToken) {
        const char* const name = token.m_text ? token.m_text : "";
        if (token.m_type == XmlTokenType::Text) {
            text(name);
            continue;
        }
        const Tag which = token.m_type == XmlTokenType::Tag ? findTag(name) : kUnknownTag;
        if (which == kUnknownTag)
            unknownTag(token);
        else
            tag(which, token);
    }

    if (m_swf >= kFirstLaidOutOnceVersion) {
        m_field.m_suppressLayout = false;
        m_field.setTextRect(m_field.m_textRect);
        m_field.relayoutFrom(0, 0);
    }
    if (m_field.m_imageTags.value())
        m_field.placeTrailingImages();
}

void HtmlReader::text(const char* text)
{
    if (displayNone()) {
        m_atStart = false;
        return;
    }
    if (m_swf >= 8 && m_field.m_condenseWhite && (m_field.m_textLength == 0 || isBlank(lastChar()))) {
        while (isBlank(uint8_t(*text)))
            ++text;
    }
    insert(text);
    m_atStart = false;
}

void HtmlReader::tag(Tag which, const XmlTag& tag)
{
    CTECharFormat& format = m_field.m_defaultFormat;
    switch (which) {
    case kP: {
        push("p");
        m_styled = applyStyle("p", true) || applyStyle("body", true);
        if (applyClass(tag))
            m_styled = true;
        if (const char* align = tag.getAttribute("align")) {
            int32_t index = 0;
            for (int32_t i = 0; i < 4; ++i) {
                if (stringEqualNoCase(align, kAlignWords[i]))
                    index = i;
            }
            m_field.m_defaultParaFormat.m_align = index;
        }
        m_inParagraph = true;
        break;
    }
    case kEndP:
        endParagraph(true);
        popIfOpen("p");
        m_styled = m_inParagraph = false;
        break;
    case kBr:
        newline();
        break;
    case kSbr:
        if (!displayNone())
            insertUnit('\r');
        break;
    case kA:
        push("a");
        applyStyle("a", true);
        if (!applyClass(tag))
            applyStyle("A:link", true);
        if (const char* href = tag.getAttribute("href"))
            format.setUrl(href, m_swf >= kFirstUtf8UrlVersion);
        if (const char* target = tag.getAttribute("target"))
            format.setTarget(target);
        break;
    case kFont:
        font(tag);
        break;
    case kB:
    case kI:
    case kU: {
        push(tag.m_text);
        const uint32_t bit = which == kB ? ECharFormat::kBold : which == kI ? ECharFormat::kItalic : ECharFormat::kUnderline;
        format.m_styleFlags |= bit;
        format.invalidate();
        break;
    }
    case kEndB:
    case kEndI:
    case kEndA:
    case kEndU:
        popIfOpen(tag.m_text + 1);
        break;
    case kEndFont:
    case kEndSpan:
        m_closingFormat = format;
        popIfOpen(tag.m_text + 1);
        break;
    case kLi: {
        const uint16_t last = lastChar();
        if (m_field.m_textLength > 0 && last != '\n' && last != '\r')
            newline();
        push("li");
        m_styled = applyStyle("li", true);
        if (applyClass(tag))
            m_styled = true;
        m_field.m_defaultParaFormat.m_bullet = true;
        break;
    }
    case kEndLi:
        if (m_styled)
            m_closingFormat = format;
        if (top().named && stringEqualNoCase(top().tagName.c_str(), "li")) {
            newline();
            restoreTop();
        }
        m_styled = false;
        break;
    case kTextFormat:
        textFormat(tag);
        break;
    case kEndTextFormat:
        popIfOpen("textformat");
        break;
    case kTab:
        if (!displayNone())
            insertUnit('\t');
        break;
    case kImg:
        image(tag);
        break;
    case kSpan:
        push("span");
        applyClass(tag);
        break;
    case kUnknownTag:
        break;
    }
}

void HtmlReader::font(const XmlTag& tag)
{
    push("font");
    CTECharFormat& format = m_field.m_defaultFormat;
    if (const char* face = tag.getAttribute("face"))
        format.setFontName(face, m_swf);
    if (const char* color = tag.getAttribute("color"); color && color[0] == '#' && color[1]) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(color + 1, &end, 16);
        if (*end == 0 && std::isxdigit(uint8_t(color[1])))
            format.m_color.argb = (uint32_t(value) & 0xFFFFFFu) | 0xFF000000u;
    }
    int32_t size = 0;
    const char* const sizeText = tag.getAttribute("size");
    if (parseInt(sizeText, &size)) {
        int64_t twips = int64_t(size) * 20;
        if (sizeText[0] == '-' || sizeText[0] == '+')
            twips += std::abs(int64_t(format.m_size));
        format.m_size = -int32_t(std::clamp<int64_t>(twips, kMinFontTwips, kMaxFontTwips));
    }
    if (m_swf >= 8) {
        double spacing = 0;
        if (tag.getAttributeDouble("letterspacing", spacing) && std::isfinite(spacing))
            format.m_letterSpacing = int32_t(std::lrint(std::clamp(spacing * 20, -1e9, 1e9)));
        if (const char* kerning = tag.getAttribute("kerning")) {
            int32_t value = 0;
            if (stringEqualNoCase(kerning, "true") || (parseInt(kerning, &value) && value != 0))
                format.m_styleFlags |= ECharFormat::kKerning;
            else if (parseInt(kerning, &value))
                format.m_styleFlags &= ~ECharFormat::kKerning;
        }
    }
    format.invalidate();
}

void HtmlReader::textFormat(const XmlTag& tag)
{
    push("textformat");
    EParaFormat& para = m_field.m_defaultParaFormat;
    struct Margin {
        const char* name;
        int32_t EParaFormat::* field;
    };
    static constexpr Margin kMargins[] = {{"leftmargin", &EParaFormat::m_leftMargin},
                                          {"rightmargin", &EParaFormat::m_rightMargin},
                                          {"indent", &EParaFormat::m_indent},
                                          {"blockindent", &EParaFormat::m_blockIndent},
                                          {"leading", &EParaFormat::m_leading}};
    for (const Margin& margin : kMargins) {
        int32_t value = 0;
        if (parseInt(tag.getAttribute(margin.name), &value))
            para.*margin.field = int32_t(std::clamp<int64_t>(int64_t(value) * 20, INT32_MIN / 2, INT32_MAX / 2));
    }
    if (const char* stops = tag.getAttribute("tabstops"))
        para.parseTabStops(stops);
}

void HtmlReader::image(const XmlTag& tag)
{
    DisplayMovie* const movie = m_field.fieldMovie();
    const int32_t sandbox = movie && movie->securityContext ? movie->securityContext->getSandboxType() : 0;
    const char* const src = tag.getAttribute("src");
    if (m_swf < kFirstImageVersion || sandbox == kSandboxRuntime || sandbox == kSandboxApplication || !src)
        return;
    TextFieldHost* const player = m_field.player();
    if (!player)
        return;

    VelloString rebuilt("<IMG SRC=\"");
    rebuilt.appendCString(src);
    auto* const image = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ImageTag();
    image->position = m_field.m_selectionEnd;
    image->src = std::make_unique<VelloString>(src);
    image->atStart = m_atStart;
    image->isFile = namesFile(src);
    auto number = [&](const char* name, const char* written, int32_t* out) {
        if (parseInt(tag.getAttribute(name), out)) {
            rebuilt.appendCString(written);
            rebuilt.appendInt(*out, 10);
        }
    };
    number("width", "\" WIDTH=\"", &image->width);
    number("height", "\" HEIGHT=\"", &image->height);
    if (const char* alt = tag.getAttribute("alt")) {
        image->alt = std::make_unique<VelloString>(alt);
        rebuilt.appendCString("\" ALT=\"");
        rebuilt.appendCString(alt);
    }
    if (const char* id = tag.getAttribute("id")) {
        image->id.setCString(*player, id, m_swf);
        rebuilt.appendCString("\" ID=\"");
        rebuilt.appendCString(id);
    }
    if (const char* align = tag.getAttribute("align")) {
        image->alignRight = std::strcmp(align, "right") == 0 ? 1 : 0;
        rebuilt.appendCString(image->alignRight ? "\" ALIGN=\"right" : "\" ALIGN=\"left");
    }
    number("vspace", "\" VSPACE=\"", &image->vspace);
    number("hspace", "\" HSPACE=\"", &image->hspace);
    if (const char* check = tag.getAttribute("checkPolicyFile"); check && stringEqualNoCase(check, "true")) {
        image->checkPolicyFile = true;
        rebuilt.appendCString("\" CHECKPOLICYFILE=\"true");
    }
    const CTECharFormat& format = m_field.m_defaultFormat;
    if (format.m_url.length() > 0)
        image->url = std::make_unique<VelloString>(format.m_url);
    if (format.m_target[0])
        image->target = std::make_unique<VelloString>(format.m_target);
    rebuilt.appendCString("\">");

    push(tag.m_text);
    m_field.m_defaultFormat.m_auxName = rebuilt;
    m_field.m_defaultFormat.m_size = kImagePlaceholderSize;
    m_field.m_defaultFormat.invalidate();
    if (!displayNone())
        insertUnit(' ');
    restoreTop();

    m_field.appendImageTag(image);
    m_atStart = false;
}

void HtmlReader::unknownTag(const XmlTag& tag)
{
    const char* const name = tag.m_text ? tag.m_text : "";
    if (name[0] == '/' && top().named && stringEqualNoCase(name + 1, top().tagName.c_str())) {
        if (top().display == FormatStackEntry::kInline) {
            m_closingFormat = m_field.m_defaultFormat;
        } else if (top().display == FormatStackEntry::kBlock || top().display == FormatStackEntry::kNone) {
            endParagraph(false);
            m_styled = m_inParagraph = false;
        }
        restoreTop();
        return;
    }
    push(name);
    if (applyStyle(name, true)) {
        m_styled = m_inParagraph = true;
        return;
    }
    top().display = FormatStackEntry::kUnstyled;
    restoreTop();
}

void RichEdit::setHtmlText(const char* text, bool html)
{
    if (!text)
        text = "";
    bool plain = !html || !(m_editFlags & kHtml);
    if (hasStyleSheet())
        plain = false;

    if (html) {
        const OwnedCString current(plain ? getPlainText(0, m_textLength, "\r") : getHtmlText());
        const char* const now = current ? current.get() : "";
        const bool equal = plain ? samePlainText(now, text) : std::strcmp(now, text) == 0;
        if (getSwfVersion() < 9 || !m_defaultFormatFromCaret || (m_variablePath && *m_variablePath)) {
            m_defaultFormat.m_url.clear();
        } else {
            m_defaultFormat = m_savedDefaultFormat;
            m_defaultParaFormat = m_savedDefaultParaFormat;
            m_defaultFormatFromCaret = false;
        }
        if (equal)
            return;
    }
    if (hasStyleSheet()) {
        m_htmlSource.reset(duplicateCString(text));
        m_anchorStyle.clear();
    }
    updateDeviceMatrix();
    const int32_t selectionStart = m_selectionStart;
    const int32_t selectionEnd = m_selectionEnd;
    if (m_textLength > 0) {
        m_selectionStart = 0;
        m_selectionEnd = m_textLength;
        deleteText(0, m_textLength);
        m_selectionStart = m_selectionEnd = 0;
    }
    // No character refers to the formats interned for the old text any more.
    if (m_charFormats.count() > 1)
        m_charFormats.cutTo(1);
    // The old text's images go with it.
    removeImages(*this);

    if (plain) {
        m_settingText = true;
        std::string copy(text);
        std::replace(copy.begin(), copy.end(), '\r', '\n');
        insertText(copy.c_str(), int32_t(copy.size()), false);
    } else {
        HtmlReader(*this).read(text);
    }

    m_scrollV = std::clamp(m_scrollV, 0, calcMaxScrollV());
    m_scrollH = std::clamp(m_scrollH, 0, calcMaxScrollH());
    m_selectionStart = std::clamp(selectionStart, 0, m_textLength);
    m_selectionEnd = std::clamp(selectionEnd, 0, m_textLength);
    if (getScriptObject()) {
        m_savedSelectionStart = std::clamp(m_savedSelectionStart, 0, m_textLength);
        m_savedSelectionEnd = std::clamp(m_savedSelectionEnd, 0, m_textLength);
    }
    m_settingText = false;
}

void RichEdit::reapplyStyleSheet()
{
    if (!hasStyleSheet())
        return;
    if (m_htmlSource) {
        OwnedCString source(m_htmlSource.release());
        replaceAllText(nullptr);
        setHtmlText(source.get(), true);
        return;
    }
    const OwnedCString html(writeHtml(0, m_textLength));
    setHtmlText(html ? html.get() : "", true);
}

void RichEdit::setStyleSheet(StyleSheetImpl* sheet)
{
    m_styleSheet = sheet;
    reapplyStyleSheet();
}

} // namespace vello
