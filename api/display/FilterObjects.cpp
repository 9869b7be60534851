#include "api/display/FilterObjects.h"

#include "player/bitmaps/FilterArguments.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include <algorithm>

namespace ovrik {

namespace {

constexpr double kPi = 3.141592653589793;

PlayerToplevel* playerToplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

ArrayObject* newArray(const ScriptObject* owner)
{
    return static_cast<ArrayClass*>(owner->vtable()->toplevel()->arrayClass())->newArray();
}

double clampedBlur(double value) { return vello::clampNumber(value, 0.0, 255.0); }

} // namespace

ScriptObject* BitmapFilterClass::createInstance(VTable* ivtable, ScriptObject*)
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable->traits()));
}

// --- BlurFilter ----------------------------------------------------------------------

void BlurFilterObject::set_blurX(double value) { m_filter.m_blurX = clampedBlur(value); }
void BlurFilterObject::set_blurY(double value) { m_filter.m_blurY = clampedBlur(value); }
void BlurFilterObject::set_quality(int32_t value) { m_filter.m_quality = vello::filterQuality(value); }

// --- The shadow family -----------------------------------------------------------------

double DropShadowFilterObject::get_angle() { return shadow().m_angle * 180.0 / kPi; }
void DropShadowFilterObject::set_angle(double value) { shadow().m_angle = vello::filterAngleToRadians(value); }
void DropShadowFilterObject::set_color(uint32_t value) { shadow().m_color = vello::filterColour(value, shadow().m_color); }
void DropShadowFilterObject::set_alpha(double value) { shadow().m_color = vello::filterAlpha(value, shadow().m_color); }
void DropShadowFilterObject::set_blurX(double value) { shadow().m_blurX = clampedBlur(value); }
void DropShadowFilterObject::set_blurY(double value) { shadow().m_blurY = clampedBlur(value); }
void DropShadowFilterObject::set_quality(int32_t value) { shadow().m_quality = vello::filterQuality(value); }
void DropShadowFilterObject::set_strength(double value) { shadow().m_strength = vello::filterStrength(value); }

String* DropShadowFilterObject::get_type()
{
    const vello::DropShadowFilter& filter = shadow();
    const char* name = filter.m_full ? "full" : (filter.m_inner ? "inner" : "outer");
    return core()->internConstantString(name);
}

void DropShadowFilterObject::set_type(String* value)
{
    playerToplevelOf(this)->checkNull(value, "type");
    // Compared as interned strings: the texts exactly, in this case.
    String* interned = core()->internString(value);
    vello::DropShadowFilter& filter = shadow();
    if (interned == core()->internConstantString("inner") || interned == core()->internConstantString("outer")) {
        filter.m_inner = interned == core()->internConstantString("inner");
        filter.m_full = false;
    } else {
        filter.m_inner = false;
        filter.m_full = true;
    }
}

void BevelFilterObject::set_shadowColor(uint32_t value)
{
    m_filter.m_shadowColor = vello::filterColour(value, m_filter.m_shadowColor);
}

void BevelFilterObject::set_shadowAlpha(double value)
{
    m_filter.m_shadowColor = vello::filterAlpha(value, m_filter.m_shadowColor);
}

// --- The gradient kinds ----------------------------------------------------------------

ArrayObject* GradientGlowAndBevelFilterObject::get_colors()
{
    ArrayObject* result = newArray(this);
    for (uint32_t i = 0; i < m_filter.m_colorCount; ++i)
        result->setUintProperty(i, uintToAtom(gc(), m_filter.m_gradientColors[i] & 0xffffffu));
    return result;
}

ArrayObject* GradientGlowAndBevelFilterObject::get_alphas()
{
    ArrayObject* result = newArray(this);
    for (uint32_t i = 0; i < m_filter.m_colorCount; ++i)
        result->setUintProperty(i, core()->doubleToAtom(double(m_filter.m_gradientColors[i] >> 24) / 255.0));
    return result;
}

ArrayObject* GradientGlowAndBevelFilterObject::get_ratios()
{
    ArrayObject* result = newArray(this);
    for (uint32_t i = 0; i < m_filter.m_colorCount; ++i)
        result->setUintProperty(i, intToAtom(gc(), m_filter.m_ratios[i]));
    return result;
}

void GradientGlowAndBevelFilterObject::set_colors(ArrayObject* value)
{
    playerToplevelOf(this)->checkNull(value, "colors Array");
    const uint32_t count = std::min<uint32_t>(value->getLength(), vello::GradientGlowAndBevelFilter::kMaxStops);
    m_filter.m_colorCount = uint8_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t colour = uint32_t(AvmCore::toInt32(value->getUintProperty(i)));
        m_filter.m_gradientColors[i] = vello::filterColour(colour, m_filter.m_gradientColors[i]);
    }
    m_filter.buildRamp();
}

void GradientGlowAndBevelFilterObject::set_alphas(ArrayObject* value)
{
    playerToplevelOf(this)->checkNull(value, "alphas Array");
    const uint32_t length = value->getLength();
    for (uint32_t i = 0; i < m_filter.m_colorCount; ++i) {
        const double alpha = i < length ? AvmCore::toNumber(value->getUintProperty(i)) : 1.0;
        m_filter.m_gradientColors[i] = vello::filterAlpha(alpha, m_filter.m_gradientColors[i]);
    }
    m_filter.buildRamp();
}

void GradientGlowAndBevelFilterObject::set_ratios(ArrayObject* value)
{
    playerToplevelOf(this)->checkNull(value, "ratios");
    const uint32_t count = std::min<uint32_t>(value->getLength(), m_filter.m_colorCount);
    m_filter.m_colorCount = uint8_t(count);
    for (uint32_t i = 0; i < count; ++i)
        m_filter.m_ratios[i] = uint8_t(std::clamp(AvmCore::toInt32(value->getUintProperty(i)), 0, 255));
    m_filter.buildRamp();
}

} // namespace ovrik
