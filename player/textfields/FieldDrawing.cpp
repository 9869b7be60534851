// Drawing a whole field through its device: background and border, the clip that keeps
// overflowing text inside the text area, then the lines that show, run by run, with
// underlines and bullets. What a drawing leaves (the field's two edge lists and the
// node's) stays until the node changes.
#include "player/textfields/RichEdit.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/TextGlyphs.h"
#include "player/glyphs/CSMSettings.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextStorage.h"

#include "render/software/RColor.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace vello {

namespace {

constexpr uint16_t kTab = 9;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kPasswordMask = '*';
constexpr uint16_t kBullet = 0x2022;
// The bullet of the code-page text of older movies.
constexpr uint16_t kCodePageBullet = 149;
constexpr int32_t kBulletOffsetTwips = 360;
constexpr int32_t kFirstUnicodeVersion = 6;
constexpr int32_t kFirstColouredBulletVersion = 8;
constexpr int32_t kFirstJustifiedSpacesVersion = 8;

// Switches a node's pixel grid fitting to subpixel until it goes out of scope.
class SubpixelScope {
public:
    SubpixelScope() = default;
    SubpixelScope(const SubpixelScope&) = delete;
    SubpixelScope& operator=(const SubpixelScope&) = delete;
    ~SubpixelScope()
    {
        if (m_node)
            saffron::CSMSettings::setGridFitType(m_node, m_saved);
    }
    void switchFromPixel(SObject* node)
    {
        if (m_node || !node || saffron::CSMSettings::drawGridFitType(node) != saffron::CSMSettings::kGridPixel)
            return;
        m_node = node;
        m_saved = node->getCSMSettings()->m_gridFitType;
        saffron::CSMSettings::setGridFitType(node, saffron::CSMSettings::kGridSubpixel);
    }

private:
    SObject* m_node = nullptr;
    int32_t m_saved = 0;
};

void releaseList(EEdgeList& list)
{
    DisplayList::releaseEdges(nullptr, list.edges);
    list.edges = nullptr;
    DisplayList::releaseColours(nullptr, list.colors);
}

} // namespace

void RichEdit::releaseCachedSurfaces()
{
    releaseTempCanvas();
    delete std::exchange(m_cachedColor, nullptr);
    delete std::exchange(m_cachedBitmap, nullptr);
    DisplayList::releaseEdges(nullptr, std::exchange(m_cachedEdge, nullptr));
    releaseList(m_backgroundEdges);
    releaseList(m_overlayEdges);
}

void RichEdit::nodeModified(uint32_t bits, uint8_t* changed)
{
    (void)bits;
    // The next frame builds nothing for the node while these lists hold the old text.
    releaseCachedSurfaces();
    if (changed)
        *changed = 0;
}

void RichEdit::draw(const TextDrawPass* target, const uint8_t* mode, const render::SRECT* clip,
                    const render::SRECT* backgroundRect)
{
    (void)mode;
    m_nativeEditing = nativeEditorShowsField();
    m_device.beginDraw(target);
    // The pass ends with the GPU clip masks it pushed taken off again.
    struct EndDraw {
        CTEDevice& device;
        ~EndDraw()
        {
            device.setGlyphRenderer(nullptr);
            device.endDraw();
            device.popClipMasks();
        }
    } endDraw{m_device};
    // On the GPU every embedded-font field draws through the glyph renderer: the node is
    // made to ask for advanced anti-aliasing for this drawing, also when it is left by an
    // exception.
    SObject* const node = m_displayNode.value();
    struct ForceScope {
        SObject* node = nullptr;
        ~ForceScope()
        {
            if (node)
                node->setForcesAdvancedText(false);
        }
    } force;
    if (node && node->renderInterface() && !saffron::CSMSettings::usesAdvancedRendering(node)) {
        node->setForcesAdvancedText(true);
        force.node = node;
    }
    updateDeviceMatrix();
    // The node's settings may have changed since the matrix did.
    updateAdvancedRenderer();
    // A pixel-fitted field that centres or right-aligns as it auto-sizes draws with
    // subpixel fitting: its origin moves by fractions of a pixel with its text's width.
    SubpixelScope gridFit;
    if (m_saffronActive && (m_autoSize == kAutoSizeCenter || m_autoSize == kAutoSizeRight))
        gridFit.switchFromPixel(node);
    // With advanced anti-aliasing the pass's embedded glyphs go to a glyph renderer over
    // the field, which on the GPU draws them as the pass ends, inside its clip masks.
    std::unique_ptr<StaticTextRenderer> glyphRenderer;
    if (m_saffronActive && m_player && (m_editFlags & kUseOutlines))
        glyphRenderer = m_player->advancedTextRenderer(node, m_toPixels, m_toPixels, false);
    m_device.setGlyphRenderer(glyphRenderer.get());

    const bool deviceFonts = !(m_editFlags & kUseOutlines);
    render::SRECT bounds = m_bounds;
    // Lines outside the band that shows are not painted (device fonts, unturned).
    int64_t bandTop = INT64_MIN;
    int64_t bandBottom = INT64_MAX;
    if (deviceFonts) {
        // Device text is never drawn rotated or skewed: such a field draws nothing.
        if (!render::matrixIsPositiveScale(m_toPixels))
            return;
        // Where the field lies in the target: a temporary bitmap gives it, else its
        // bounds in device pixels.
        if (backgroundRect)
            bounds = *backgroundRect;
        else
            render::matrixTransformRect(m_toPixels, m_bounds, &bounds);
        m_device.setClipRect(&bounds);
        // The border's right and bottom lines lie on the bounds' last edges: the clip
        // keeps the pixel row and column they fill.
        m_device.clipText(bounds.xmin, bounds.ymin, bounds.xmax + 1, bounds.ymax + 1);
        if (clip) {
            m_device.clipText(clip->xmin, clip->ymin, clip->xmax, clip->ymax);
            bandTop = clip->ymin;
            bandBottom = clip->ymax;
        }
    } else if (clip) {
        m_device.setClipRect(clip);
    }

    if (m_editFlags & kBorderOrBackground) {
        const render::SRECT r = backgroundRect ? *backgroundRect : bounds;
        m_device.drawBackgroundAndBorder(r.xmin, r.ymin, r.xmax, r.ymax, m_borderColor, m_backgroundColor,
                                         (m_editFlags & kBorder) != 0, (m_editFlags & kBackground) != 0);
    }
    if (m_editFlags & kNativeEditing)
        return;
    if (m_displayNode.value() && (deviceFonts || calcMaxScrollH() > 0))
        m_device.clipText(m_textRect.xmin, m_textRect.ymin, m_textRect.xmax, m_textRect.ymax);

    m_scrollV = std::min(m_scrollV, calcMaxScrollV());
    drawVisibleLines(bandTop, bandBottom);
}

bool RichEdit::nativeEditorShowsField()
{
    SObject* const node = m_displayNode.value();
    const DisplayList* const list = node ? node->getDisplayList() : nullptr;
    return m_player && list && list->textFocusNode() == node && isSelectable() && m_player->hasNativeTextEditor()
        && m_player->isNativeTextEditing() && m_player->isNativeTextEditorVisible();
}

void RichEdit::drawVisibleLines(int64_t bandTop, int64_t bandBottom)
{
    int64_t y = m_textRect.ymin;
    bool firstDrawn = true;
    for (int32_t i = std::max(m_scrollV, 0); i < m_lineCount; ++i) {
        measureLine(i);
        const ELine& l = *m_lines[i];
        if (!firstDrawn && y + l.m_ascent + l.m_descent > m_textRect.ymax)
            break;
        firstDrawn = false;
        // A line wholly above the band is measured but not painted.
        if (y + l.m_height > bandTop)
            drawTextLine(i, int32_t(y + l.m_ascent));
        y += l.m_height;
        if (y > m_textRect.ymax || y >= bandBottom)
            break;
    }
}

void RichEdit::drawTextLine(int32_t lineIndex, int32_t baseline)
{
    const int32_t swf = getSwfVersion();
    const ELine& l = *m_lines[lineIndex];
    int32_t count = l.length();
    if (l.endsParagraph())
        --count;
    const EChar* const chars = l.chars();
    const EParaFormat& para = paraFormatOfLine(lineIndex);
    const bool spacesAlone = swf >= kFirstJustifiedSpacesVersion && para.m_align == EParaFormat::kJustify;
    const ELine* const previous = line(lineIndex - 1);
    const bool startsParagraph = lineIndex == 0 || (previous && (previous->length() == 0 || previous->endsParagraph()));
    const bool masked = !isNotPassword();

    bool firstRun = true;
    int32_t start = 0;
    while (start < count) {
        int32_t end = start + 1;
        const bool tabs = chars[start].code == kTab && !masked;
        if (tabs) {
            while (end < count && chars[end].code == kTab)
                ++end;
        } else {
            while (end < count && chars[end].charFormat == chars[start].charFormat
                   && !(chars[end].code == kTab && !masked) && !(spacesAlone && chars[end - 1].code == kSpace))
                ++end;
        }
        const CTECharFormat* const stored = getCharFormatAt(chars[start].charFormat);
        const CTECharFormat& format = stored ? *stored : m_defaultFormat;
        const double x = getCharX(lineIndex, start, nullptr, false);
        if (firstRun && para.m_bullet && startsParagraph) {
            m_device.setFormat(format, swf);
            const EChar bullet{swf >= kFirstUnicodeVersion ? kBullet : kCodePageBullet, chars[start].charFormat,
                               chars[start].paraFormat};
            const render::SRGB colour = swf >= kFirstColouredBulletVersion ? format.m_color : render::SRGB{0xff000000};
            m_device.drawRun(x - m_scrollH - toDevice(kBulletOffsetTwips, false), baseline, &bullet, 1, colour, 0);
        }
        firstRun = false;
        if (!tabs) {
            // A pixel-fitted run of a paragraph that is not left-aligned sits at fractions
            // of a pixel: it draws with subpixel fitting.
            SubpixelScope subpixel;
            if (m_saffronActive && para.m_align != EParaFormat::kLeft)
                subpixel.switchFromPixel(m_displayNode.value());
            m_device.setFormat(format, swf);
            const uint16_t next = end < count ? chars[end].code : 0;
            if (masked) {
                // No secure-text service fills the copy here: every code is the mask.
                std::vector<EChar> copy(chars + start, chars + end);
                for (EChar& c : copy)
                    c.code = kPasswordMask;
                m_device.drawRun(x - m_scrollH, baseline, copy.data(), int32_t(copy.size()), format.m_color,
                                 next ? kPasswordMask : 0);
            } else {
                m_device.drawRun(x - m_scrollH, baseline, chars + start, end - start, format.m_color, next);
            }
            if (format.m_styleFlags & ECharFormat::kUnderline) {
                const double endX = getCharX(lineIndex, end, nullptr, false);
                const int32_t y = baseline + l.m_descent / 2;
                const int32_t right = int32_t(std::min<double>(m_textRect.xmax, endX - m_scrollH));
                m_device.drawLine(int32_t(x - m_scrollH), y, right, y, format.m_color, false);
            }
        }
        start = end;
    }
}

} // namespace vello
