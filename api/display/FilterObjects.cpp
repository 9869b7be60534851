#include "api/display/FilterObjects.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/GeometryObject.h"
#include "api/display/ShaderDataObject.h"
#include "api/display/ShaderObject.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "player/bitmaps/FilterArguments.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include "memory/WriteBarrier.h"

#include <algorithm>

namespace ovrik {

namespace {

constexpr double kPi = 3.141592653589793;

ArrayObject* newArray(const ScriptObject* owner)
{
    return static_cast<ArrayClass*>(owner->vtable()->toplevel()->arrayClass())->newArray();
}

double clampedBlur(double value) { return vello::clampNumber(value, 0.0, 255.0); }

// Toward zero, saturating at the ends of the range; NaN gives 0.
int32_t truncatedInt(double value)
{
    if (!(value == value))
        return 0;
    return int32_t(vello::clampNumber(value, -2147483648.0, 2147483647.0));
}

ArrayObject* numbersArray(const ScriptObject* owner, const float* values, int32_t count)
{
    ArrayObject* result = newArray(owner);
    for (int32_t i = 0; i < count; ++i)
        result->setUintProperty(uint32_t(i), owner->core()->doubleToAtom(values[i]));
    return result;
}

// The class of each filter kind.
constexpr struct {
    vello::FilterType type;
    uint32_t cid;
} kFilterClasses[] = {
    {vello::FilterType::DropShadow, playerglobal::cid::DropShadowFilter},
    {vello::FilterType::Blur, playerglobal::cid::BlurFilter},
    {vello::FilterType::Glow, playerglobal::cid::GlowFilter},
    {vello::FilterType::Bevel, playerglobal::cid::BevelFilter},
    {vello::FilterType::GradientGlow, playerglobal::cid::GradientGlowFilter},
    {vello::FilterType::Convolution, playerglobal::cid::ConvolutionFilter},
    {vello::FilterType::ColorMatrix, playerglobal::cid::ColorMatrixFilter},
    {vello::FilterType::GradientBevel, playerglobal::cid::GradientBevelFilter},
    {vello::FilterType::DisplacementMap, playerglobal::cid::DisplacementMapFilter},
    {vello::FilterType::Shader, playerglobal::cid::ShaderFilter},
};

// Every filter of a display object's list finds its script object here.
[[maybe_unused]] const bool g_factoryInstalled = (vello::setFilterObjectFactory(&makeFilterObject), true);

} // namespace

ScriptObject* makeFilterObject(const vello::SurfaceFilter& filter, Toplevel* toplevel)
{
    PlayerToplevel* player = PlayerToplevel::of(toplevel);
    if (!player)
        return nullptr;
    for (const auto& kind : kFilterClasses) {
        if (int32_t(kind.type) != filter.getType())
            continue;
        auto* made = static_cast<BitmapFilterObject*>(player->constructObject(player->getPlayerClass(kind.cid), ""));
        made->assignFilter(filter);
        return made;
    }
    return nullptr;
}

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
    PlayerToplevel::of(this)->checkNull(value, "type");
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
    PlayerToplevel::of(this)->checkNull(value, "colors Array");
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
    PlayerToplevel::of(this)->checkNull(value, "alphas Array");
    const uint32_t length = value->getLength();
    for (uint32_t i = 0; i < m_filter.m_colorCount; ++i) {
        const double alpha = i < length ? AvmCore::toNumber(value->getUintProperty(i)) : 1.0;
        m_filter.m_gradientColors[i] = vello::filterAlpha(alpha, m_filter.m_gradientColors[i]);
    }
    m_filter.buildRamp();
}

void GradientGlowAndBevelFilterObject::set_ratios(ArrayObject* value)
{
    PlayerToplevel::of(this)->checkNull(value, "ratios");
    const uint32_t count = std::min<uint32_t>(value->getLength(), m_filter.m_colorCount);
    m_filter.m_colorCount = uint8_t(count);
    for (uint32_t i = 0; i < count; ++i)
        m_filter.m_ratios[i] = uint8_t(std::clamp(AvmCore::toInt32(value->getUintProperty(i)), 0, 255));
    m_filter.buildRamp();
}

// --- ColorMatrixFilter -------------------------------------------------------------------

ColorMatrixFilterObject::ColorMatrixFilterObject(VTable* ivtable, ScriptObject* prototype)
    : BitmapFilterObject(ivtable, prototype)
{
    for (int i = 0; i < vello::ColorMatrixFilter::kEntries; i += 6)
        m_filter.m_matrix[i] = 1.0f;
    m_filter.prepare();
}

ArrayObject* ColorMatrixFilterObject::get_matrix()
{
    return numbersArray(this, m_filter.m_matrix, vello::ColorMatrixFilter::kEntries);
}

void ColorMatrixFilterObject::set_matrix(ArrayObject* value)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(value, "matrix");
    toplevel->readNumberArray(value->atom(), m_filter.m_matrix, vello::ColorMatrixFilter::kEntries);
    m_filter.prepare();
}

// --- ConvolutionFilter -------------------------------------------------------------------

void ConvolutionFilterObject::set_matrixX(double value)
{
    m_filter.setMatrixSize(std::clamp(truncatedInt(value), 0, vello::ConvolutionFilter::kMaxScriptSize),
                           m_filter.m_matrixY);
}

void ConvolutionFilterObject::set_matrixY(double value)
{
    m_filter.setMatrixSize(m_filter.m_matrixX,
                           std::clamp(truncatedInt(value), 0, vello::ConvolutionFilter::kMaxScriptSize));
}

ArrayObject* ConvolutionFilterObject::get_matrix()
{
    return numbersArray(this, m_filter.m_matrix.get(), m_filter.m_matrixCount);
}

void ConvolutionFilterObject::set_matrix(ArrayObject* value)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(value, "matrix");
    toplevel->readNumberArray(value->atom(), m_filter.m_matrix.get(), uint32_t(m_filter.m_matrixCount));
}

void ConvolutionFilterObject::set_color(uint32_t value) { m_filter.m_color = vello::filterColour(value, m_filter.m_color); }
void ConvolutionFilterObject::set_alpha(double value) { m_filter.m_color = vello::filterAlpha(value, m_filter.m_color); }

// --- DisplacementMapFilter -----------------------------------------------------------------

namespace {

constexpr const char* kModeNames[] = {"wrap", "clamp", "ignore", "color"};

} // namespace

BitmapDataObject* DisplacementMapFilterObject::get_mapBitmap()
{
    if (!m_filter.m_mapBitmap)
        return nullptr;
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    auto* bitmaps = static_cast<BitmapDataClass*>(toplevel->getPlayerClass(playerglobal::cid::BitmapData));
    return bitmaps->createWithBitmap(m_filter.m_mapBitmap);
}

void DisplacementMapFilterObject::set_mapBitmap(BitmapDataObject* value)
{
    PlayerToplevel::of(this)->checkNull(value, "mapBitmap");
    m_filter.setMapBitmap(value->bitmap());
}

PointObject* DisplacementMapFilterObject::get_mapPoint()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    return static_cast<PointObject*>(toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Point), "ii",
                                                               m_filter.m_mapPointX, m_filter.m_mapPointY));
}

void DisplacementMapFilterObject::set_mapPoint(PointObject* value)
{
    PlayerToplevel::of(this)->checkNull(value, "mapPoint");
    m_filter.m_mapPointX = truncatedInt(value->m_slots.x);
    m_filter.m_mapPointY = truncatedInt(value->m_slots.y);
}

void DisplacementMapFilterObject::set_scaleX(double value) { m_filter.m_scaleX = float(vello::clampNumber(value, -65535.0, 65535.0)); }
void DisplacementMapFilterObject::set_scaleY(double value) { m_filter.m_scaleY = float(vello::clampNumber(value, -65535.0, 65535.0)); }

String* DisplacementMapFilterObject::get_mode()
{
    const int32_t mode = m_filter.m_mode;
    return core()->internConstantString(kModeNames[mode >= 0 && mode < 4 ? mode : 0]);
}

void DisplacementMapFilterObject::set_mode(String* value)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(value, "mode");
    String* interned = core()->internString(value);
    for (int32_t mode = 0; mode < 4; ++mode) {
        if (interned == core()->internConstantString(kModeNames[mode])) {
            m_filter.m_mode = mode;
            return;
        }
    }
    toplevel->throwArgumentErrorWithName(errors::kInvalidEnumValue, "mode");
}

void DisplacementMapFilterObject::set_color(uint32_t value) { m_filter.m_color = vello::filterColour(value, m_filter.m_color); }
void DisplacementMapFilterObject::set_alpha(double value) { m_filter.m_color = vello::filterAlpha(value, m_filter.m_color); }

// --- ShaderFilter ---------------------------------------------------------------------------

ShaderFilterObject::~ShaderFilterObject() { Gelmo::GC::clearRC(&m_shader); }

void ShaderFilterObject::set_shader(ShaderObject* value)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(value, "shader");
    if (!value->get_data())
        toplevel->throwArgumentError(errors::kShaderWithoutByteCode);
    Gelmo::GC::writeBarrierRCInfer(&m_shader, value);
}

void ShaderFilterObject::prepareForUse()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    ShaderDataObject* data = m_shader ? m_shader->get_data() : nullptr;
    if (!data)
        toplevel->throwArgumentError(errors::kShaderWithoutByteCode);
    const std::shared_ptr<const ShaderProgram> program
        = data->getProgram(ShaderProgramKind::FilterOrJob, m_shader->fastPrecision());
    if (!program)
        toplevel->throwArgumentError(errors::kInvalidParameter);
    vello::CountedPtr<vello::ShaderProgramData> compiled(new vello::ShaderProgramData);
    compiled->program = program->code;
    m_filter.setShader(m_shader, compiled.get());
}

void ShaderFilterObject::assignFilter(const vello::SurfaceFilter& filter)
{
    const auto& shaderFilter = static_cast<const vello::ShaderFilter&>(filter);
    m_filter.assign(shaderFilter);
    // The filter names the shader object it was readied with.
    set_shader(static_cast<ShaderObject*>(const_cast<void*>(shaderFilter.m_shader)));
}

RectangleObject* ShaderFilterObject::get__extendBy()
{
    return static_cast<RectangleObject*>(PlayerToplevel::of(this)->createRectangle(
        m_filter.m_leftExtension, m_filter.m_topExtension, m_filter.m_rightExtension - m_filter.m_leftExtension,
        m_filter.m_bottomExtension - m_filter.m_topExtension));
}

void ShaderFilterObject::set__extendBy(RectangleObject* value)
{
    render::SRECT sides{0, 0, 0, 0};
    if (value) {
        rectFromRectangleObject(sides, value);
        if (sides.xmin < 0 || sides.xmax < 0 || sides.ymin < 0 || sides.ymax < 0)
            PlayerToplevel::of(this)->throwRangeError(errors::kIndexOutOfBounds);
    }
    m_filter.m_leftExtension = sides.xmin;
    m_filter.m_rightExtension = sides.xmax;
    m_filter.m_topExtension = sides.ymin;
    m_filter.m_bottomExtension = sides.ymax;
}

} // namespace ovrik
