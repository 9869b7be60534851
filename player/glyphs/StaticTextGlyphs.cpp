// Static text through the glyph renderer: the node's glyph colour made once over the
// text's bounds, then each glyph queued on it by the text glyph renderer.
#include "player/display/DisplayHost.h"
#include "player/display/SObject.h"
#include "player/display/TextGlyphs.h"
#include "player/glyphs/CSMSettings.h"
#include "player/glyphs/GlyphListGpu.h"
#include "player/glyphs/SSaffronRenderer.h"
#include "player/glyphs/Vavuviz.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace saffron {

namespace {

// Static text draws glyphs this way from SWF 6 on.
constexpr int kFirstRenderedVersion = 6;

class StaticTextGlyphs final : public vello::StaticTextRenderer {
public:
    StaticTextGlyphs(Vavuviz* front, vello::SObject* node, const render::MATRIX& device, const render::MATRIX& state,
                     bool measureOnly)
        : m_device(device)
        , m_state(state)
        , m_renderer(front, node, &m_device, &m_state)
        , m_node(node)
        , m_measureOnly(measureOnly)
    {
        // On the GPU the glyphs go through the glyph atlas when the text is done.
        if (render::IGPURenderInterface* const gpu = measureOnly ? nullptr : node->renderInterface()) {
            m_gpuGlyphs.emplace(gpu, std::max(node->getRaster()->m_antiAlias, 1));
            m_renderer.prepareList(m_gpuGlyphs->list());
        } else {
            m_renderer.prepare(measureOnly, false, nullptr, false);
        }
    }

    float scale() const override { return m_renderer.scaleY(); }

    bool drawGlyph(vello::SCharacter* font, uint32_t index, uint32_t argb, int32_t height, float x, float y) override
    {
        drawGlyphByIndex(m_renderer, font, m_node->colors, index, render::SRGB{argb}, height, x, y, m_measureOnly);
        return true;
    }

    int32_t gridFitType() const override { return CSMSettings::drawGridFitType(m_node); }

    bool placeGlyph(vello::SCharacter* font, uint32_t index, int32_t height, float x, float y,
                    float transform[6]) override
    {
        if (!drawGlyphByIndex(m_renderer, font, m_node->colors, index, render::SRGB{0}, height, x, y, true))
            return false;
        const GlyphScaleInfo& placed = m_renderer.lastGlyphTransform();
        if (placed.factors[0] == 0)
            return false;
        std::copy(std::begin(placed.factors), std::end(placed.factors), transform);
        transform[4] = placed.xShift;
        transform[5] = placed.yShift;
        return true;
    }

    void reserveGlyphs(int32_t count) override
    {
        render::RDensityInfo* const list = glyphList();
        if (!list || count <= 0)
            return;
        // Doubling at least: a field reserves once a run, and growing by each run's count
        // would copy the whole list again for every run.
        const int32_t needed = list->m_glyphCount + count;
        if (needed > list->m_glyphCapacity)
            list->reserve(std::max(needed, list->m_glyphCapacity * 2));
    }

    void flushGlyphs() override
    {
        if (m_gpuGlyphs)
            m_gpuGlyphs->draw();
    }

private:
    render::RDensityInfo* glyphList()
    {
        if (m_gpuGlyphs)
            return m_gpuGlyphs->list();
        for (render::RColor* colour = m_node->colors; colour; colour = colour->m_link) {
            if (colour->m_kind == render::RColor::kGlyphCoverage || colour->m_kind == render::RColor::kGlyphText)
                return colour->densityInfo();
        }
        return nullptr;
    }

    render::MATRIX m_device;
    render::MATRIX m_state;
    std::optional<GpuGlyphList> m_gpuGlyphs;
    SSaffronRenderer m_renderer;
    vello::SObject* m_node;
    bool m_measureOnly;
};

// Clip layers and scripted masks cut with outlines, on the node and on its way up.
bool insideClipOrMask(vello::SObject* node)
{
    for (vello::SObject* at = node; at; at = at->parent.value()) {
        if (at->attr().clipDepth != 0)
            return true;
        if ((at->flags & vello::kNodeIsMask) && at->attr().mask.value())
            return true;
    }
    return false;
}

bool hasPlainAxes(const render::MATRIX& device)
{
    render::SPOINT scales;
    int32_t angle = 0;
    bool skewed = false;
    render::matrixDecompose(device, &scales, &angle, &skewed);
    return scales.x != 0 && scales.y != 0 && !skewed;
}

} // namespace

} // namespace saffron

std::unique_ptr<vello::StaticTextRenderer> vello::DisplayHost::advancedTextRenderer(SObject* node, const MATRIX& device,
                                                                                    const MATRIX& state, bool measureOnly)
{
    if (!node || node->swfVersion() < saffron::kFirstRenderedVersion || !node->getRaster())
        return nullptr;
    if (!saffron::CSMSettings::usesAdvancedRendering(node))
        return nullptr;
    if (saffron::insideClipOrMask(node) || !saffron::hasPlainAxes(device))
        return nullptr;
    return std::make_unique<saffron::StaticTextGlyphs>(saffron::Vavuviz::forPlayer(this), node, device, state,
                                                       measureOnly);
}
