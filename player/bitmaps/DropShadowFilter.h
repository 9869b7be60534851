// The shadow family: drop shadow, glow, bevel, and gradient glow and bevel share one set
// of settings, one bounds rule, one run and one band kernel. The effect is built from the
// source's alpha: copied into an 8-bit mask (inverted for inner shadows and glows),
// blurred with the byte form of the box blur, sampled at the offset with bilinear weights
// (bevels: the sample ahead of the offset minus the one behind it), turned into colour
// (one colour, a highlight and a shadow colour, or a gradient ramp) and composed with the
// source as the inner, knockout, hide-object and full flags say. Glows are drop shadows
// at distance 0.
#pragma once

#include "player/bitmaps/SurfaceFilter.h"

#include "render/software/RColor.h"

namespace vello {

struct FilterArguments;
class SParser;

class DropShadowFilter : public SurfaceFilter {
public:
    // The defaults: black at distance 4 and 45 degrees, blur 4 by 4, strength 1, one
    // pass, drawn with the source.
    DropShadowFilter();
    // From a SWF record (FilterID 0).
    explicit DropShadowFilter(SParser& parser);
    // distance, angle, colour, alpha, blurX, blurY, strength, quality, inner, knockout,
    // hideObject.
    explicit DropShadowFilter(const FilterArguments& arguments);
    ~DropShadowFilter() override;

    int32_t getType() const override { return int32_t(FilterType::DropShadow); }
    void computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input, render::SRECT* output,
                       int32_t unit, const FilterScale& scale) const override;
    bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect, render::Canvas* dest,
               const render::SRECT& destRect, const render::SRECT& clip, const FilterScale& scale) override;
    bool applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                   render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                   const FilterScale& scale, int32_t reserved, const render::SRECT* extra) override;
    SurfaceFilter* clone() const override;
    bool isEqual(const SurfaceFilter& other) const override;

    // What the settings come to at a scale.
    struct Geometry {
        // The scaled blurs, 1 + (blur - 1) x scale.
        double bx = 1.0;
        double by = 1.0;
        // How far the blur spreads, lrint((1 + passSpreadFactor(quality) x max(b, 1)) x 0.5).
        int32_t spreadX = 0;
        int32_t spreadY = 0;
        // The offset in whole pixels (floored) and its fraction in 1/256 pixel.
        int32_t dx = 0;
        int32_t dy = 0;
        int32_t fx = 0;
        int32_t fy = 0;
        // The bilinear weights of the mask at (x, y), (x - 1, y), (x, y - 1) and
        // (x - 1, y - 1) of the position moved back by the whole offset; they sum to 256.
        int32_t w00 = 256;
        int32_t w01 = 0;
        int32_t w10 = 0;
        int32_t w11 = 0;
    };
    Geometry geometry(const FilterScale& scale) const;

    // The settings of the shadow family, from the colours to the full flag.
    void assign(const DropShadowFilter& other) { other.copySettingsTo(*this); }

    // Straight ARGB: the effect colour, a bevel's highlight.
    uint32_t m_color = 0xff000000u;
    // A bevel's shadow colour.
    uint32_t m_shadowColor = 0xff000000u;
    double m_blurX = 4.0;
    double m_blurY = 4.0;
    int32_t m_quality = 1;
    // 8.8 fixed point: 256 is 1.0.
    int32_t m_strength = 256;
    // Radians.
    double m_angle = 0.785398163;
    double m_distance = 4.0;
    bool m_inner = false;
    bool m_knockout = false;
    // Draw the source with the effect (the script's hideObject is its negation).
    bool m_compositeSource = true;
    // Two-sided: bevels and gradient bevels.
    bool m_bevel = false;
    // Bevel type "full": inside and outside.
    bool m_full = false;

protected:
    // The colour of mask value v (a bevel's -255..255, else 0..255), premultiplied.
    virtual uint32_t effectColour(int32_t v, uint32_t colour, uint32_t shadowColour) const;
    // The argument groups the constructors share, each from argument `first` on: distance
    // and angle; a colour and its alpha; blurX, blurY, strength and quality; a bevel's
    // type and knockout.
    void takeOffset(const FilterArguments& arguments, int32_t first);
    void takeColour(const FilterArguments& arguments, int32_t first, uint32_t& colour);
    void takeBlur(const FilterArguments& arguments, int32_t first);
    void takeTypeAndKnockout(const FilterArguments& arguments, int32_t first);
    // Copies the settings of the shadow family.
    void copySettingsTo(DropShadowFilter& other) const;
    bool settingsEqual(const DropShadowFilter& other) const;
    // The SWF record after the colours, from the blur on: blurs, angle and distance (when
    // `withOffset`), strength, and the flag byte whose low `passBits` bits are the passes
    // (the bevel forms have the "on top" bit above them).
    void readRecordTail(SParser& parser, bool withOffset, int passBits);
};

class GlowFilter : public DropShadowFilter {
public:
    // The defaults: red, blur 6 by 6, strength 2, one pass, no offset.
    GlowFilter();
    explicit GlowFilter(SParser& parser);
    // colour, alpha, blurX, blurY, strength, quality, inner, knockout.
    explicit GlowFilter(const FilterArguments& arguments);

    int32_t getType() const override { return int32_t(FilterType::Glow); }
    SurfaceFilter* clone() const override;
};

class BevelFilter : public DropShadowFilter {
public:
    // The defaults: white highlight, black shadow, distance 4 at 45 degrees, blur 4 by 4,
    // strength 1, one pass, inner.
    BevelFilter();
    explicit BevelFilter(SParser& parser);
    // distance, angle, highlightColor, highlightAlpha, shadowColor, shadowAlpha, blurX,
    // blurY, strength, quality, type, knockout.
    explicit BevelFilter(const FilterArguments& arguments);

    int32_t getType() const override { return int32_t(FilterType::Bevel); }
    SurfaceFilter* clone() const override;
};

class GradientGlowAndBevelFilter : public DropShadowFilter {
public:
    static constexpr int kMaxStops = render::kMaxGradientStops;

    // The defaults of both kinds: distance 4 at 45 degrees, blur 4 by 4, strength 1, one
    // pass, inner, no stops.
    explicit GradientGlowAndBevelFilter(bool bevel);
    // From a SWF record (FilterID 4, or 7 with `bevel`).
    GradientGlowAndBevelFilter(SParser& parser, bool bevel);
    // distance, angle, colors, alphas, ratios, blurX, blurY, strength, quality, type,
    // knockout.
    GradientGlowAndBevelFilter(const FilterArguments& arguments, bool bevel);
    ~GradientGlowAndBevelFilter() override;

    int32_t getType() const override
    {
        return int32_t(m_bevel ? FilterType::GradientBevel : FilterType::GradientGlow);
    }
    SurfaceFilter* clone() const override;
    bool isEqual(const SurfaceFilter& other) const override;

    // Fills `m_ramp` from the stops with the renderer's gradient-ramp builder.
    void buildRamp();
    // The shadow family's settings, the stops and the ramp of the other.
    void assign(const GradientGlowAndBevelFilter& other);

    uint8_t m_colorCount = 0;
    uint8_t m_ratios[kMaxStops] = {};
    // Straight ARGB.
    uint32_t m_gradientColors[kMaxStops] = {};
    // The premultiplied colour of each mask level.
    uint32_t m_ramp[render::kGradientRampSize] = {};

protected:
    uint32_t effectColour(int32_t v, uint32_t colour, uint32_t shadowColour) const override;
};

} // namespace vello
