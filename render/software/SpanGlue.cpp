#include "render/software/SpanGlue.h"

#include "render/software/Blend.h"
#include "render/software/RColor.h"

#include <algorithm>

namespace render {

void joinSpan(RColor* colour, RPixel* source, RPixel* out, int32_t count)
{
    if (count <= 0)
        return;
    if (colour->m_blend == 0) {
        std::copy(source, source + count, out);
        return;
    }
    if (colour->m_blend == 1) {
        for (int32_t i = 0; i < count; ++i)
            overSaturated(source[i], &out[i]);
        return;
    }
    ShaderJob* shader = nullptr;
    if (const GroupRecord* group = colour->m_groupRecord) {
        int32_t levels = std::min<int32_t>(group->levelCount, kMaxGroupLevels);
        int32_t current = std::min<int32_t>(group->currentLevel, levels - 1);
        for (int32_t level = current; level >= 0; --level) {
            if (const ColourTransformTable* table = group->levels[level].transformTable)
                applyColourTransform(*table, source, count);
        }
        if (current >= 0)
            shader = group->levels[current].shader;
    }
    blendSpan(source, out, count, colour->m_blend, false, shader);
}

void buildSolidSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const int32_t count = x1 - x0;
    if (count <= 0)
        return;
    if (colour->m_blend == 0) {
        std::fill(out, out + count, colour->m_colour);
    } else if (colour->m_blend == 1) {
        for (int32_t i = 0; i < count; ++i)
            overSaturated(colour->m_colour, &out[i]);
    } else {
        SpanBuffer sourceStore;
        RPixel* const source = sourceStore.data();
        for (int32_t done = 0; done < count; done += kMaxSpanPixels) {
            int32_t n = std::min(count - done, kMaxSpanPixels);
            std::fill(source, source + n, colour->m_colour);
            joinSpan(colour, source, out + done, n);
        }
    }
}

void buildShaderSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    SpanBuffer sourceStore;
    RPixel* const source = sourceStore.data();
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        int32_t end = std::min(x1, chunk + kMaxSpanPixels);
        std::fill(source, source + (end - chunk), RPixel{});
        colour->shaderSpan(chunk, end, source);
        joinSpan(colour, source, out + (chunk - x0), end - chunk);
    }
}

} // namespace render
