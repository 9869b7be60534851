// The box blur filter: a separable blur that runs a fractional-width box along every row
// `m_quality` times, then along every column. Its row kernel is also the shadow family's
// blur stage. It runs on the calling thread only.
#pragma once

#include "player/bitmaps/SurfaceFilter.h"

namespace vello {

struct FilterArguments;
class SParser;

class BlurFilter : public SurfaceFilter {
public:
    // The defaults: blur 4 by 4, one pass.
    BlurFilter();
    // From a SWF record (FilterID 1).
    explicit BlurFilter(SParser& parser);
    // From an argument list: blurX, blurY, quality.
    explicit BlurFilter(const FilterArguments& arguments);
    ~BlurFilter() override;

    int32_t getType() const override { return int32_t(FilterType::Blur); }
    void computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input, render::SRECT* output,
                       int32_t unit, const FilterScale& scale) const override;
    bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect, render::Canvas* dest,
               const render::SRECT& destRect, const render::SRECT& clip, const FilterScale& scale) override;
    bool applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                   render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                   const FilterScale& scale, int32_t reserved, const render::SRECT* extra) override;
    SurfaceFilter* clone() const override;
    bool isEqual(const SurfaceFilter& other) const override;

    // The other's blurs and quality.
    void assign(const BlurFilter& other);

    // Blurs `rect` of `source` into `dest` at `point`.
    void blurRect(BitmapHost* player, render::Canvas* source, const render::SRECT& rect, render::Canvas* dest,
                  render::SPOINT point, const FilterScale& scale);
    // Blurs `rect` of the canvas into itself; false when the canvas cannot be locked.
    bool blurInPlace(BitmapHost* player, render::Canvas* canvas, const render::SRECT& rect,
                     const FilterScale& scale);
    // The row kernel over 32-bit premultiplied pixels (render/software/BoxBlur.h): `rows` rows of n
    // pixels, `sourceStep` bytes apart, blurred by `blur` `passes` times into columns of
    // `dest` whose pixels lie `destStep` bytes apart. False when its scratch rows cannot
    // be had.
    static bool blurPasses(const uint8_t* source, intptr_t sourceStep, uint8_t* dest, intptr_t destStep,
                           int32_t n, int32_t rows, double blur, int32_t passes);

    // The blur in canvas pixels, 1 + (blur - 1) x scale, and how far the passes spread it
    // to each side, lrint(1 + passSpreadFactor(quality) x max(blur, 1)) >> 1.
    double scaledBlurX(const FilterScale& scale) const { return 1.0 + (m_blurX - 1.0) * scale.x; }
    double scaledBlurY(const FilterScale& scale) const { return 1.0 + (m_blurY - 1.0) * scale.y; }
    int32_t spreadX(const FilterScale& scale) const;
    int32_t spreadY(const FilterScale& scale) const;

    double m_blurX = 4.0;
    double m_blurY = 4.0;
    // Box passes per axis; 0 is no blur.
    int32_t m_quality = 1;
};

// The blur of one axis as it is applied: the scaled blur when above 1, else 1.
inline double effectiveBlur(double scaled)
{
    return scaled > 1.0 ? scaled : 1.0;
}

} // namespace vello
