#include "player/bitmaps/GpuFilterRecord.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterRecordKinds.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/SurfaceFilterList.h"

#include "render/software/Canvas.h"

#include <algorithm>

namespace vello {

bool makeGpuFilterRecord(const SurfaceFilter& filter, render::GPUFilterRecord* out)
{
    render::GPUFilterRecord& r = *out;
    r.type = filter.getType();
    switch (FilterType(r.type)) {
    case FilterType::Blur: {
        const auto& blur = static_cast<const BlurFilter&>(filter);
        r.blurX = blur.m_blurX;
        r.blurY = blur.m_blurY;
        r.quality = blur.m_quality;
        return true;
    }
    case FilterType::DropShadow:
    case FilterType::Glow:
    case FilterType::Bevel:
    case FilterType::GradientGlow:
    case FilterType::GradientBevel: {
        const auto& shadow = static_cast<const DropShadowFilter&>(filter);
        r.blurX = shadow.m_blurX;
        r.blurY = shadow.m_blurY;
        r.quality = shadow.m_quality;
        r.color = shadow.m_color;
        r.secondColor = shadow.m_shadowColor;
        r.strength = shadow.m_strength;
        r.angle = shadow.m_angle;
        r.distance = shadow.m_distance;
        r.inner = shadow.m_inner;
        r.knockout = shadow.m_knockout;
        r.compositeSource = shadow.m_compositeSource;
        r.bevel = shadow.m_bevel;
        r.full = shadow.m_full;
        if (r.type == int32_t(FilterType::GradientGlow) || r.type == int32_t(FilterType::GradientBevel)) {
            const auto& gradient = static_cast<const GradientGlowAndBevelFilter&>(filter);
            r.colorCount = uint8_t(std::min<int32_t>(gradient.m_colorCount, render::GPUFilterRecord::kMaxStops));
            std::copy_n(gradient.m_ratios, r.colorCount, r.ratios);
            std::copy_n(gradient.m_gradientColors, r.colorCount, r.colors);
        }
        return true;
    }
    case FilterType::ColorMatrix: {
        const auto& matrix = static_cast<const ColorMatrixFilter&>(filter);
        std::copy_n(matrix.m_matrix, ColorMatrixFilter::kEntries, r.matrix);
        return true;
    }
    case FilterType::Convolution: {
        const auto& kernel = static_cast<const ConvolutionFilter&>(filter);
        r.matrixX = kernel.m_matrixX;
        r.matrixY = kernel.m_matrixY;
        const int32_t count = std::min(kernel.m_matrixCount, std::max(kernel.m_matrixX, 0) * std::max(kernel.m_matrixY, 0));
        r.values.assign(kernel.m_matrix.get(), kernel.m_matrix.get() + std::max(count, 0));
        r.divisor = kernel.m_divisor;
        r.bias = kernel.m_bias;
        r.preserveAlpha = kernel.m_preserveAlpha;
        r.clamp = kernel.m_clamp;
        r.color = kernel.m_color;
        return true;
    }
    case FilterType::DisplacementMap: {
        const auto& displacement = static_cast<const DisplacementMapFilter&>(filter);
        SBitmapCore* const map = displacement.m_mapBitmap;
        if (map)
            map->flushPending();
        if (!displacement.m_prepared)
            displacement.prepare();
        r.map = map;
        r.mapOnGpuCanvas = map && map->m_canvas && map->m_canvas->format() == render::kFormat32Alpha;
        r.mapPointX = displacement.m_mapPointX;
        r.mapPointY = displacement.m_mapPointY;
        r.componentX = int32_t(displacement.m_componentX);
        r.componentY = int32_t(displacement.m_componentY);
        r.scaleX = displacement.m_scaleX;
        r.scaleY = displacement.m_scaleY;
        r.mode = displacement.m_mode;
        r.color = displacement.m_color;
        r.largestDisplacementX = displacement.m_maxOffsetX;
        r.largestDisplacementY = displacement.m_maxOffsetY;
        return true;
    }
    default:
        return false;
    }
}

GpuFilterChain::GpuFilterChain(const SurfaceFilterList& filters)
{
    size_t count = 0;
    for (const SurfaceFilter* filter = filters.head; filter; filter = filter->m_next)
        ++count;
    records.resize(count);
    size_t i = 0;
    for (const SurfaceFilter* filter = filters.head; filter; filter = filter->m_next, ++i) {
        if (!makeGpuFilterRecord(*filter, &records[i])) {
            records.clear();
            return;
        }
    }
    for (i = 0; i + 1 < records.size(); ++i)
        records[i].next = &records[i + 1];
    list.first = records.empty() ? nullptr : &records[0];
}

} // namespace vello
