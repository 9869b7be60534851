// Feeds arbitrary outline sources (any element types, NaN, infinities, huge and
// subnormal floats) and drawing requests through placement, record creation, the
// distance-field cache and the rasteriser; runs both grid fitters on the outline taken
// as sample-space pixels (lists they do not take included), and the font alignment
// analysis over a font whose every glyph is the outline. Every outcome must be a result,
// a null record, a cleared image or a refused list: no crash, no read outside a block,
// no leak.
#include "text/glyphs/core/FontAlignment.h"
#include "text/glyphs/core/GlyphCacheTable.h"
#include "text/glyphs/core/GlyphDistanceField.h"
#include "text/glyphs/core/GlyphPlacement.h"
#include "text/glyphs/core/GlyphRaster.h"
#include "text/glyphs/core/GridFitters.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace saffron;

// The front renders images up to 1023 pixels on a side; the fuzzer keeps them smaller
// so each input stays quick.
constexpr uint16_t kMaxSide = 256;
constexpr size_t kMaxElements = 512;

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T take()
    {
        T value{};
        const size_t n = std::min(sizeof(T), m_size - m_offset);
        std::memcpy(&value, m_data + m_offset, n);
        m_offset += n;
        return value;
    }
    size_t left() const { return m_size - m_offset; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

void renderPlaced(SaffronContext* context, const GlyphDistanceField* field, const GlyphRenderSpec& request,
                  int centre)
{
    RasterParams params{};
    GlyphPlacement placement{};
    GlyphScaleInfo scale{};
    GlyphFitRecord fit{};
    setupGlyphRaster(context, field, &request, &params, &placement, &scale, &fit, centre);
    GlyphPlacement again{};
    placeCachedGlyph(context, &request, &fit, &again, &scale, centre);
    if (placement.width == 0 || placement.height == 0 || placement.width > kMaxSide || placement.height > kMaxSide)
        return;
    GlyphImage* image = createGlyphImage(context, request.subpixelMode == kSubpixelHorizontal, placement.width,
                                         placement.height, 12);
    renderGlyphImage(context, field, &params, image);
    freeGlyphImage(context, image);
}

// The outline's points, read as 16.16 pixels, through both fitters.
void fitOutline(SaffronContext* context, const GlyphOutlineSource& source, const GlyphRenderSpec& request)
{
    std::vector<EdgeElement> elements;
    for (int32_t k = 0; k < source.elementCount; ++k) {
        const OutlineElement& e = source.elements[k];
        elements.push_back({e.type, floatToFixed(e.x1), floatToFixed(e.y1), floatToFixed(e.x2), floatToFixed(e.y2)});
    }
    const auto count = static_cast<int32_t>(elements.size());
    std::vector<EdgeElement> stems = elements;
    fitStems(context, stems.data(), count, floatToFixed(request.size));
    Fixed stroke = floatToFixed(source.strokeWidth);
    fitAxisAligned(context, elements.data(), count, &stroke, floatToFixed(source.xmin), floatToFixed(source.ymin),
                   floatToFixed(source.xmax), floatToFixed(source.ymax));
}

GlyphOutlineSource* everyGlyph(void*, void* source, int32_t)
{
    return static_cast<GlyphOutlineSource*>(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    GlyphRenderSpec request = in.take<GlyphRenderSpec>();
    const int centre = in.take<uint8_t>() & 1;

    GlyphOutlineSource source;
    source.kind = in.take<int32_t>() & 3;
    source.strokeWidth = in.take<float>();
    source.xmin = in.take<float>();
    source.ymin = in.take<float>();
    source.xmax = in.take<float>();
    source.ymax = in.take<float>();
    source.emSize = in.take<float>();
    source.characterCode = in.take<int32_t>();
    for (uint16_t& a : source.alignment)
        a = in.take<uint16_t>();
    source.alignmentFlags = in.take<uint8_t>() & 3;
    std::vector<OutlineElement> elements;
    while (in.left() >= sizeof(OutlineElement) && elements.size() < kMaxElements) {
        OutlineElement e = in.take<OutlineElement>();
        if ((e.type & 0xF0) == 0)
            e.type &= 3; // mostly the real types, sometimes anything
        elements.push_back(e);
    }
    source.elementCount = static_cast<int32_t>(elements.size());
    source.elements = elements.data();

    SaffronContext* context = createSaffronContext(nullptr);
    fitOutline(context, source, request);
    if (FontAlignmentBlock* block = analyzeFontAlignment(context, &source, everyGlyph, nullptr)) {
        GlyphOutlineSource aligned = source;
        alignGlyph(context, block, &aligned);
        freeFontAlignment(context, block);
    }
    {
        RasterParams params{};
        GlyphPlacement placement{};
        GlyphScaleInfo scale{};
        setupGlyphRasterFromSource(context, &source, &request, &params, &placement, &scale, nullptr, centre);
    }
    GlyphDistanceField* field = createGlyphDistanceField(context, &source);
    if (field) {
        renderPlaced(context, field, request, centre);
        float distances[24 * 16];
        sampleDistanceImage(context, field, 4.0f, distances, 24, 16);

        GlyphCacheTable* cache = cacheTableCreate(context, {1 << 20, 64, kFieldCache, 4, 3});
        const uint32_t key[3] = {uint32_t(source.characterCode), 1, 2};
        int found = 0;
        void* link = cacheTableLookup(context, cache, key, 1, &found, 1);
        if (cacheTableInsert(context, cache, link, key, field, 1) != 0)
            freeGlyphDistanceField(context, field);
        cacheTableDestroy(context, cache);
    }
    freeSaffronContext(context);
    return 0;
}
