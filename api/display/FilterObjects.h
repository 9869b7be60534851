// The native halves of the vello.filters classes. Each filter object carries one software
// filter of its kind inside itself (player/bitmaps) and every property reads or writes a
// field of it, converting between the script value and the filter's storage form (alpha
// in the colour word's top byte, 8.8 fixed-point strength, radians). There is no other
// state: the filter is what the display list and bitmap data are given when it is used.
//
// GlowFilterObject, BevelFilterObject and GradientGlowAndBevelFilterObject inherit the
// drop shadow's filter and add their own after it; the inherited one is made and
// destroyed with the object but never used. The natives shared by the shadow family reach
// the filter through `surfaceFilter`, so one implementation serves every class.
//
// A display object's `filters` and BitmapData's `applyFilter` take the filter through
// `surfaceFilter` (the display object keeps a clone); a filter of a display object's list
// becomes an object again through `makeFilterObject`.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/GC.h"
#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterRecordKinds.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class BitmapDataObject;
class PointObject;
class RectangleObject;
class ShaderObject;
class String;

class BitmapFilterObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    // The filter inside the object.
    virtual vello::SurfaceFilter* surfaceFilter() = 0;
    // Its kind (vello::FilterType).
    virtual int32_t filterType() { return surfaceFilter()->getType(); }
    // Readies the filter before it is used; raises what makes it unusable.
    virtual void prepareForUse() {}
    // Takes every setting of `filter`, which is of this object's kind.
    virtual void assignFilter(const vello::SurfaceFilter& filter) = 0;
};

// A new object of the filter's class, built by its script constructor without arguments,
// holding a copy of the filter's settings.
ScriptObject* makeFilterObject(const vello::SurfaceFilter& filter, Toplevel* toplevel);

// `new BitmapFilter()` and the construction of a script subclass of it raise
// ArgumentError CantInstantiate.
class BitmapFilterClass : public ClassClosure {
public:
    explicit BitmapFilterClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        newPlainObject();
    }
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

// The class object of a filter class: its prototype a plain Object, its instances
// `Instance`, made with `argument` when the kind takes one (the gradient bevel flag).
template <class Instance, int Argument = -1>
class FilterClassOf : public ClassClosure {
public:
    explicit FilterClassOf(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        newPlainObject();
    }
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override
    {
        if constexpr (Argument < 0)
            return new (gc(), ivtable) Instance(ivtable, prototype);
        else
            return new (gc(), ivtable) Instance(ivtable, prototype, Argument != 0);
    }
    using ClassClosure::createInstance;
};

class BlurFilterObject : public BitmapFilterObject {
public:
    using BitmapFilterObject::BitmapFilterObject;
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }
    void assignFilter(const vello::SurfaceFilter& filter) override
    {
        m_filter.assign(static_cast<const vello::BlurFilter&>(filter));
    }

    double get_blurX() const { return m_filter.m_blurX; }
    // Clamped to 0..255 (NaN gives 0).
    void set_blurX(double value);
    double get_blurY() const { return m_filter.m_blurY; }
    void set_blurY(double value);
    int32_t get_quality() const { return m_filter.m_quality; }
    // Clamped to 0..15.
    void set_quality(int32_t value);

private:
    vello::BlurFilter m_filter;
};

// The drop shadow, and the natives of the whole shadow family.
class DropShadowFilterObject : public BitmapFilterObject {
public:
    using BitmapFilterObject::BitmapFilterObject;
    vello::SurfaceFilter* surfaceFilter() override { return &m_dropShadow; }
    // Serves the glow and the bevel too: they add no settings.
    void assignFilter(const vello::SurfaceFilter& filter) override
    {
        shadow().assign(static_cast<const vello::DropShadowFilter&>(filter));
    }

    double get_distance() { return shadow().m_distance; }
    void set_distance(double value) { shadow().m_distance = value; }
    // Degrees; the setter reduces them modulo 360, keeping their sign.
    double get_angle();
    void set_angle(double value);
    // The colour's low 24 bits; the setter keeps the alpha.
    uint32_t get_color() { return shadow().m_color & 0xffffffu; }
    void set_color(uint32_t value);
    // The alpha byte / 255; the setter clamps to 0..1 and truncates value x 255.
    double get_alpha() { return double(shadow().m_color >> 24) / 255.0; }
    void set_alpha(double value);
    double get_blurX() { return shadow().m_blurX; }
    void set_blurX(double value);
    double get_blurY() { return shadow().m_blurY; }
    void set_blurY(double value);
    int32_t get_quality() { return shadow().m_quality; }
    void set_quality(int32_t value);
    // The 8.8 strength / 256; the setter truncates value x 256 and clamps it to 0..65,280.
    double get_strength() { return shadow().m_strength * (1.0 / 256.0); }
    void set_strength(double value);
    bool get_inner() { return shadow().m_inner; }
    void set_inner(bool value) { shadow().m_inner = value; }
    bool get_knockout() { return shadow().m_knockout; }
    void set_knockout(bool value) { shadow().m_knockout = value; }
    // The negation of the composite-source flag.
    bool get_hideObject() { return !shadow().m_compositeSource; }
    void set_hideObject(bool value) { shadow().m_compositeSource = !value; }
    // A bevel's type: "inner" when only inner is set, "full" when full is, else "outer".
    String* get_type();
    // "inner" and "outer" set inner and clear full; any other text sets full alone; null
    // raises TypeError NullArgument naming "type".
    void set_type(String* value);

protected:
    vello::DropShadowFilter& shadow() { return static_cast<vello::DropShadowFilter&>(*surfaceFilter()); }

private:
    vello::DropShadowFilter m_dropShadow;
};

class GlowFilterObject : public DropShadowFilterObject {
public:
    using DropShadowFilterObject::DropShadowFilterObject;
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }

private:
    vello::GlowFilter m_filter;
};

class BevelFilterObject : public DropShadowFilterObject {
public:
    using DropShadowFilterObject::DropShadowFilterObject;
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }

    // The highlight is the colour word of the shadow family, the shadow its second.
    uint32_t get_highlightColor() { return get_color(); }
    void set_highlightColor(uint32_t value) { set_color(value); }
    double get_highlightAlpha() { return get_alpha(); }
    void set_highlightAlpha(double value) { set_alpha(value); }
    uint32_t get_shadowColor() const { return m_filter.m_shadowColor & 0xffffffu; }
    void set_shadowColor(uint32_t value);
    double get_shadowAlpha() const { return double(m_filter.m_shadowColor >> 24) / 255.0; }
    void set_shadowAlpha(double value);

private:
    vello::BevelFilter m_filter;
};

// Both gradient kinds; the class object says which.
class GradientGlowAndBevelFilterObject : public DropShadowFilterObject {
public:
    GradientGlowAndBevelFilterObject(VTable* ivtable, ScriptObject* prototype, bool bevel)
        : DropShadowFilterObject(ivtable, prototype)
        , m_filter(bevel)
    {
    }
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }
    void assignFilter(const vello::SurfaceFilter& filter) override
    {
        m_filter.assign(static_cast<const vello::GradientGlowAndBevelFilter&>(filter));
    }

    // New Arrays of the entries in use: colours as 0xRRGGBB, alphas as byte / 255,
    // ratios as numbers.
    ArrayObject* get_colors();
    ArrayObject* get_alphas();
    ArrayObject* get_ratios();
    // Sets the entry count to the length (at most 16) and the entries' colours, their
    // alphas kept.
    void set_colors(ArrayObject* value);
    // The alphas of the entries in use, 255 past the Array's end; the count stays.
    void set_alphas(ArrayObject* value);
    // The ratios of the entries in use, clamped to 0..255; a shorter Array lowers the
    // count. Each setter rebuilds the ramp; a null Array raises TypeError NullArgument.
    void set_ratios(ArrayObject* value);

private:
    vello::GradientGlowAndBevelFilter m_filter;
};

// A matrix of four rows of five over red, green, blue and alpha; the identity at first.
class ColorMatrixFilterObject : public BitmapFilterObject {
public:
    ColorMatrixFilterObject(VTable* ivtable, ScriptObject* prototype);
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }
    void assignFilter(const vello::SurfaceFilter& filter) override
    {
        m_filter.assign(static_cast<const vello::ColorMatrixFilter&>(filter));
    }

    // A new Array of the 20 values.
    ArrayObject* get_matrix();
    // The Array's numbers as floats, 0 past its end, the filter's path chosen for them;
    // null raises TypeError NullArgument.
    void set_matrix(ArrayObject* value);

private:
    vello::ColorMatrixFilter m_filter;
};

class ConvolutionFilterObject : public BitmapFilterObject {
public:
    using BitmapFilterObject::BitmapFilterObject;
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }
    void assignFilter(const vello::SurfaceFilter& filter) override
    {
        m_filter.assign(static_cast<const vello::ConvolutionFilter&>(filter));
    }

    double get_matrixX() const { return m_filter.m_matrixX; }
    // Truncated to an integer and clamped to 0..15; the stored values only ever grow and
    // keep their flat index.
    void set_matrixX(double value);
    double get_matrixY() const { return m_filter.m_matrixY; }
    void set_matrixY(double value);
    // A new Array of every stored value: the largest matrixX x matrixY so far.
    ArrayObject* get_matrix();
    // Fills every stored value from the Array, 0 past its end; null raises TypeError
    // NullArgument.
    void set_matrix(ArrayObject* value);
    double get_divisor() const { return m_filter.m_divisor; }
    void set_divisor(double value) { m_filter.m_divisor = float(value); }
    double get_bias() const { return m_filter.m_bias; }
    void set_bias(double value) { m_filter.m_bias = float(value); }
    bool get_preserveAlpha() const { return m_filter.m_preserveAlpha; }
    void set_preserveAlpha(bool value) { m_filter.m_preserveAlpha = value; }
    bool get_clamp() const { return m_filter.m_clamp; }
    void set_clamp(bool value) { m_filter.m_clamp = value; }
    uint32_t get_color() const { return m_filter.m_color & 0xffffffu; }
    void set_color(uint32_t value);
    double get_alpha() const { return double(m_filter.m_color >> 24) / 255.0; }
    void set_alpha(double value);

private:
    vello::ConvolutionFilter m_filter;
};

class DisplacementMapFilterObject : public BitmapFilterObject {
public:
    using BitmapFilterObject::BitmapFilterObject;
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }
    // The map is held anew.
    void assignFilter(const vello::SurfaceFilter& filter) override
    {
        m_filter.assign(static_cast<const vello::DisplacementMapFilter&>(filter));
    }

    // A new BitmapData over the map's pixel store each read; null without a map.
    BitmapDataObject* get_mapBitmap();
    // The filter keeps the BitmapData's pixel store, not the object; null raises
    // TypeError NullArgument.
    void set_mapBitmap(BitmapDataObject* value);
    // A new Point of the two integers.
    PointObject* get_mapPoint();
    // x and y truncated toward zero; null raises TypeError NullArgument.
    void set_mapPoint(PointObject* value);
    uint32_t get_componentX() const { return m_filter.m_componentX; }
    void set_componentX(uint32_t value) { m_filter.m_componentX = value; }
    uint32_t get_componentY() const { return m_filter.m_componentY; }
    void set_componentY(uint32_t value) { m_filter.m_componentY = value; }
    double get_scaleX() const { return m_filter.m_scaleX; }
    // Clamped to -65,535..65,535.
    void set_scaleX(double value);
    double get_scaleY() const { return m_filter.m_scaleY; }
    void set_scaleY(double value);
    // "wrap", "clamp", "ignore" or "color".
    String* get_mode();
    // One of the four names exactly, else ArgumentError InvalidEnumValue naming "mode"
    // (the mode kept); null raises TypeError NullArgument.
    void set_mode(String* value);
    uint32_t get_color() const { return m_filter.m_color & 0xffffffu; }
    void set_color(uint32_t value);
    double get_alpha() const { return double(m_filter.m_color >> 24) / 255.0; }
    void set_alpha(double value);

private:
    vello::DisplacementMapFilter m_filter;
};

// A filter of a Shader. The shader is held counted in the object; the filter's own shader
// and program are filled when the filter is readied for use.
class ShaderFilterObject : public BitmapFilterObject {
public:
    using BitmapFilterObject::BitmapFilterObject;
    ~ShaderFilterObject() override;
    vello::SurfaceFilter* surfaceFilter() override { return &m_filter; }
    // The shader's program for filter use into the filter: ArgumentError
    // ShaderWithoutByteCode without a shader or byte code, InvalidParameter when the
    // program service answers none (the filter keeps what it had).
    void prepareForUse() override;
    // The shader and the extensions, then the shader through the `shader` setter.
    void assignFilter(const vello::SurfaceFilter& filter) override;

    ShaderObject* get_shader() const { return m_shader; }
    // Null raises TypeError NullArgument; a shader without byte code ArgumentError
    // ShaderWithoutByteCode.
    void set_shader(ShaderObject* value);
    // A new Rectangle of the extensions: (left, top, right - left, bottom - top).
    RectangleObject* get__extendBy();
    // The Rectangle's sides rounded to whole pixels (halves to even); a negative one
    // raises RangeError IndexOutOfBounds and keeps the extensions; null sets them to 0.
    void set__extendBy(RectangleObject* value);

private:
    // Counted.
    ShaderObject* m_shader = nullptr;
    vello::ShaderFilter m_filter;
};

using BlurFilterClass = FilterClassOf<BlurFilterObject>;
using DropShadowFilterClass = FilterClassOf<DropShadowFilterObject>;
using GlowFilterClass = FilterClassOf<GlowFilterObject>;
using BevelFilterClass = FilterClassOf<BevelFilterObject>;
using GradientGlowFilterClass = FilterClassOf<GradientGlowAndBevelFilterObject, 0>;
using GradientBevelFilterClass = FilterClassOf<GradientGlowAndBevelFilterObject, 1>;
using ColorMatrixFilterClass = FilterClassOf<ColorMatrixFilterObject>;
using ConvolutionFilterClass = FilterClassOf<ConvolutionFilterObject>;
using DisplacementMapFilterClass = FilterClassOf<DisplacementMapFilterObject>;
using ShaderFilterClass = FilterClassOf<ShaderFilterObject>;

} // namespace ovrik
