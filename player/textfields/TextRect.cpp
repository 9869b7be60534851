// The field's text rectangle and the horizontal scroll it allows.
#include "player/textfields/RichEdit.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/TextGlyphs.h"
#include "player/glyphs/CSMSettings.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextStorage.h"

#include "render/software/RRaster.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

constexpr int32_t kUnsetRect = 0x7FFFFFF;
constexpr int32_t kTypingRoomMin = 16;
// The 2-pixel gutter between the field's bounds and its text.
constexpr int32_t kGutterTwips = 40;
// Fields of older movies never draw through the glyph renderer.
constexpr int32_t kFirstAdvancedTextVersion = 8;
constexpr int32_t kTwipsPerPixel = 20;
// Players of older content place the native text editor themselves.
constexpr int32_t kNativeEditorFrameApiVersion = 667;
constexpr float kTwipsToPixels = 0.05f;

bool sameScale(const render::MATRIX& m1, const render::MATRIX& m2)
{
    if (render::matrixIsFloat(m1))
        return m1._fp.a == m2._fp.a && m1._fp.b == m2._fp.b && m1._fp.c == m2._fp.c && m1._fp.d == m2._fp.d;
    return m1._fixed.a == m2._fixed.a && m1._fixed.b == m2._fixed.b && m1._fixed.c == m2._fixed.c
           && m1._fixed.d == m2._fixed.d;
}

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
        resetImageFlow();
        relayoutFrom(0, 0);
    }
    setScrollV(m_scrollV);
    setScrollH(m_scrollH);
    placeImagesAgain(true);
    return relayout;
}

void RichEdit::updateDeviceMatrix()
{
    SObject* const node = m_displayNode.value();
    if (!node)
        return;
    const bool swf8 = m_player && m_player->useSwf8Features();
    const bool outlines = (m_editFlags & kUseOutlines) != 0;
    render::MATRIX walked;
    render::matrixIdentity(&walked, render::matrixFormFor(swf8));
    // No node draws through a cache surface or a 3-D transform yet: every node up to the
    // list's root contributes its own matrix.
    for (SObject* n = node; n; n = n->parent.value()) {
        render::MATRIX before = walked;
        render::MATRIX own = n->matrix;
        render::matrixConcat(&before, &own, &walked);
    }
    render::MATRIX factor;
    if (DisplayList* const list = node->getDisplayList()) {
        if (outlines)
            factor = list->baseTransform.matrix;
        else
            list->stageTransform(&factor);
    } else if (swf8) {
        render::matrixSetScaleFloat(kTwipsToPixels, kTwipsToPixels, &factor);
    } else {
        render::matrixSetScaleFixed(0x10000 / 20, 0x10000 / 20, &factor);
    }
    const int32_t swf = getSwfVersion();
    render::MATRIX next;
    if (swf >= 10 && render::matrixIsFloat(walked) && render::matrixIsFloat(factor))
        render::matrixConcatFloat(walked, factor, &next, false);
    else
        render::matrixConcat(&walked, &factor, &next);

    const bool moved = next.tx != m_toPixels.tx || next.ty != m_toPixels.ty;
    if (swf > 7 && swf8) {
        render::matrixToFloat(&next);
        render::matrixToFloat(&m_toPixels);
    } else {
        render::matrixToFixed(&next);
        render::matrixToFixed(&m_toPixels);
    }
    const bool scaled = !sameScale(next, m_toPixels) || m_boundsChanged;
    if (!moved && !scaled)
        return;
    m_boundsChanged = false;
    if (scaled)
        invalidateMetrics();
    m_toPixels = next;
    m_deviceScaled = render::matrixInvert(m_toPixels, &m_toTwips,
                                          render::matrixIsFloat(m_toPixels) ? render::MatrixForm::kFloat
                                                                            : render::MatrixForm::kFixed);
    render::SRECT rect = m_bounds;
    render::rectDeflate(kGutterTwips, &rect);
    if (!outlines) {
        render::SRECT mapped;
        render::matrixTransformRect(m_toPixels, rect, &mapped);
        rect = mapped;
    }
    updateAdvancedRenderer();
    // Without a renderer in pixel grid fit, a scale change that kept the rectangle's
    // size needs no second relayout.
    setTextRect(rect);
}

void RichEdit::updateAdvancedRenderer()
{
    m_saffronActive = false;
    SObject* const node = m_displayNode.value();
    render::RRaster* const raster = node ? node->getRaster() : nullptr;
    if (!m_player || !raster || !(m_editFlags & kUseOutlines) || getSwfVersion() < kFirstAdvancedTextVersion)
        return;
    if (!saffron::CSMSettings::usesAdvancedRendering(node))
        return;
    if (m_maxLineHeightCache < 0) {
        int32_t tallest = 0;
        for (int32_t i = std::max(m_scrollV, 0); i < m_lineCount; ++i)
            tallest = std::max(tallest, m_lines[i]->m_height);
        m_maxLineHeightCache = tallest;
    }
    MATRIX toPixels = m_toPixels;
    render::matrixToFloat(&toPixels);
    const double column = std::hypot(double(toPixels._fp.c), double(toPixels._fp.d));
    const double onGrid = double(m_maxLineHeightCache) * column * double(kTwipsPerPixel >> raster->m_shift);
    if (onGrid > double(StaticTextRenderer::kMaxRenderedHeight))
        return;
    m_saffronActive = true;
}

void RichEdit::updateNativeEditorRect()
{
    if (!m_player || m_player->version().apiVersion() <= kNativeEditorFrameApiVersion)
        return;
    constexpr render::SRECT kNone{kNoEditorRect, kNoEditorRect, kNoEditorRect, kNoEditorRect};
    SObject* const node = m_displayNode.value();
    const DisplayList* const list = node ? node->getDisplayList() : nullptr;
    const bool focused = list && list->textFocusNode() == node;
    if (!focused) {
        m_nativeEditorRect = kNone;
        return;
    }
    if (isLockedForEdit())
        return;
    if (!m_player->hasNativeTextEditor()) {
        m_nativeEditorRect = kNone;
        return;
    }
    const render::SRECT bounds = m_player->stageBoundsOf(node);
    if (bounds.xmin == m_nativeEditorRect.xmin && bounds.xmax == m_nativeEditorRect.xmax
        && bounds.ymin == m_nativeEditorRect.ymin && bounds.ymax == m_nativeEditorRect.ymax)
        return;
    m_nativeEditorRect = bounds;
    m_player->setNativeTextEditorFrame(*this, bounds);
}

} // namespace vello
