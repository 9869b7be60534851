// The record kinds: their SWF records, argument lists, copies, equality and bounds.
#include "player/bitmaps/FilterRecordKinds.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/FilterArguments.h"
#include "player/bitmaps/FilterFields_p.h"
#include "player/bitmaps/SBitmapCore.h"

#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vello {

namespace {

Gelmo::SystemBlock<float> newMatrix(int32_t count)
{
    return Gelmo::SystemBlock<float>(
        count > 0 ? static_cast<float*>(Gelmo::systemAlloc(sizeof(float) * size_t(count), Gelmo::AllocFlags::Zero))
                  : nullptr);
}

// A colour argument whose alpha is opaque until an alpha argument replaces it.
uint32_t opaqueColour(const FilterArguments& arguments, int32_t index)
{
    return uint32_t(arguments.integer(index)) | 0xff000000u;
}

// A member of a point argument, as a number truncated to an integer; 0 without it.
int32_t pointMember(const FilterArguments& arguments, ScriptObject* point, const char* name)
{
    ScriptProperty* member = point->findMemberByName(name);
    if (!member)
        return 0;
    const double value = arguments.player->toNumber(member->m_value);
    return std::isfinite(value) ? int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX))) : 0;
}

} // namespace

// ---- Colour matrix -----------------------------------------------------------------------

ColorMatrixFilter::ColorMatrixFilter(SParser& parser)
{
    for (float& entry : m_matrix)
        entry = detail::readFilterFloat(parser);
    prepare();
}

ColorMatrixFilter::ColorMatrixFilter(const FilterArguments& arguments)
{
    // 1 on the diagonal of the four factor columns.
    for (int32_t row = 0; row < 4; ++row)
        m_matrix[row * 6] = 1.0f;
    if (arguments.has(0))
        setScriptMatrix(arguments.player, arguments.object(0));
    prepare();
}

void ColorMatrixFilter::setScriptMatrix(BitmapHost* player, ScriptObject* entries)
{
    if (entries) {
        const uint32_t length = entries->getLength();
        for (int32_t i = 0; i < kEntries; ++i) {
            ScriptAtom element;
            if (uint32_t(i) < length)
                entries->getElementAt(i, element);
            const FilterArguments one{player, 1, &element};
            m_matrix[i] = uint32_t(i) < length ? float(one.number(0)) : 0.0f;
        }
    }
    prepare();
}

ColorMatrixFilter::~ColorMatrixFilter()
{
    std::fill(std::begin(m_matrix), std::end(m_matrix), 0.0f);
}

void ColorMatrixFilter::assign(const ColorMatrixFilter& other)
{
    std::copy(std::begin(other.m_matrix), std::end(other.m_matrix), m_matrix);
    prepare();
}

SurfaceFilter* ColorMatrixFilter::clone() const
{
    auto* copy = new ColorMatrixFilter();
    copy->assign(*this);
    return copy;
}

bool ColorMatrixFilter::isEqual(const SurfaceFilter& other) const
{
    return other.getType() == getType()
        && std::equal(std::begin(m_matrix), std::end(m_matrix), static_cast<const ColorMatrixFilter&>(other).m_matrix);
}

// ---- Convolution -------------------------------------------------------------------------

ConvolutionFilter::ConvolutionFilter(SParser& parser)
{
    m_matrixX = detail::readFilterByte(parser);
    m_matrixY = detail::readFilterByte(parser);
    m_divisor = detail::readFilterFloat(parser);
    m_bias = detail::readFilterFloat(parser);
    m_matrixCount = m_matrixX * m_matrixY;
    m_matrix = newMatrix(m_matrixCount);
    for (int32_t i = 0; i < m_matrixCount; ++i)
        m_matrix.get()[i] = detail::readFilterFloat(parser);
    m_color = detail::readRgba(parser);
    const uint8_t flags = detail::readFilterByte(parser);
    m_clamp = flags & 0x02;
    m_preserveAlpha = flags & 0x01;
}

ConvolutionFilter::ConvolutionFilter(const FilterArguments& arguments)
{
    if (arguments.count <= 0 || !arguments.player)
        return;
    if (arguments.has(0))
        m_matrixX = std::clamp(arguments.integer(0), 0, kMaxScriptSize);
    if (arguments.has(1))
        m_matrixY = std::clamp(arguments.integer(1), 0, kMaxScriptSize);
    m_matrixCount = m_matrixX * m_matrixY;
    m_matrix = newMatrix(m_matrixCount);
    if (arguments.has(2)) {
        if (ScriptObject* entries = arguments.object(2)) {
            const uint32_t length = entries->getLength();
            for (int32_t i = 0; i < m_matrixCount && uint32_t(i) < length; ++i) {
                ScriptAtom element;
                entries->getElementAt(i, element);
                const FilterArguments one{arguments.player, 1, &element};
                m_matrix.get()[i] = float(one.number(0));
            }
        }
    }
    if (arguments.has(3)) {
        m_divisor = float(arguments.number(3));
    } else {
        m_divisor = 0.0f;
        for (int32_t i = 0; i < m_matrixCount; ++i)
            m_divisor += m_matrix.get()[i];
    }
    if (arguments.has(4))
        m_bias = float(arguments.number(4));
    if (arguments.has(5))
        m_preserveAlpha = arguments.boolean(5);
    if (arguments.has(6))
        m_clamp = arguments.boolean(6);
    if (arguments.has(7))
        m_color = opaqueColour(arguments, 7);
    if (arguments.has(8))
        m_color = arguments.alpha(8, m_color);
}

ConvolutionFilter::~ConvolutionFilter()
{
    m_matrix.reset();
    m_matrixX = m_matrixY = m_matrixCount = 0;
}

void ConvolutionFilter::computeBounds(const render::SRECT&, const render::SRECT& input, render::SRECT* output,
                                      int32_t unit, const FilterScale&) const
{
    *output = input;
    if (render::rectIsEmpty(input))
        return;
    const int32_t gx = unit * (m_matrixX >> 1);
    const int32_t gy = unit * (m_matrixY >> 1);
    *output = render::SRECT{input.xmin - gx, input.xmax + gx, input.ymin - gy, input.ymax + gy};
}

void ConvolutionFilter::setMatrixSize(int32_t columns, int32_t rows)
{
    m_matrixX = columns;
    m_matrixY = rows;
    const int32_t wanted = columns * rows;
    if (m_matrixCount >= wanted)
        return;
    Gelmo::SystemBlock<float> grown = newMatrix(wanted);
    if (m_matrixCount > 0)
        std::copy_n(m_matrix.get(), m_matrixCount, grown.get());
    m_matrix = std::move(grown);
    m_matrixCount = wanted;
}

void ConvolutionFilter::assign(const ConvolutionFilter& other)
{
    m_matrixX = other.m_matrixX;
    m_matrixY = other.m_matrixY;
    m_matrixCount = other.m_matrixCount;
    m_divisor = other.m_divisor;
    m_bias = other.m_bias;
    m_preserveAlpha = other.m_preserveAlpha;
    m_clamp = other.m_clamp;
    m_color = other.m_color;
    m_matrix = newMatrix(m_matrixCount);
    if (m_matrixCount > 0)
        std::copy_n(other.m_matrix.get(), m_matrixCount, m_matrix.get());
}

SurfaceFilter* ConvolutionFilter::clone() const
{
    auto* copy = new ConvolutionFilter();
    copy->assign(*this);
    return copy;
}

bool ConvolutionFilter::isEqual(const SurfaceFilter& other) const
{
    if (other.getType() != getType())
        return false;
    const auto& o = static_cast<const ConvolutionFilter&>(other);
    return m_matrixX == o.m_matrixX && m_matrixY == o.m_matrixY && m_matrixCount == o.m_matrixCount
        && m_divisor == o.m_divisor && m_bias == o.m_bias && m_preserveAlpha == o.m_preserveAlpha
        && m_clamp == o.m_clamp && m_color == o.m_color
        && std::equal(m_matrix.get(), m_matrix.get() + m_matrixCount, o.m_matrix.get());
}

// ---- Displacement map --------------------------------------------------------------------

DisplacementMapFilter::DisplacementMapFilter(const FilterArguments& arguments)
{
    if (arguments.has(0))
        setMapBitmap(arguments.player->filterArgumentBitmap(arguments.at(0)));
    if (arguments.has(1)) {
        if (ScriptObject* point = arguments.object(1)) {
            m_mapPointX = pointMember(arguments, point, "x");
            m_mapPointY = pointMember(arguments, point, "y");
        }
    }
    if (arguments.has(2))
        m_componentX = uint32_t(arguments.integer(2));
    if (arguments.has(3))
        m_componentY = uint32_t(arguments.integer(3));
    if (arguments.has(4))
        m_scaleX = float(arguments.number(4));
    if (arguments.has(5))
        m_scaleY = float(arguments.number(5));
    if (arguments.has(6)) {
        char* text = arguments.player->filterArgumentText(arguments.at(6));
        m_mode = modeOfName(text);
        freeCString(text);
    }
    if (arguments.has(7))
        m_color = opaqueColour(arguments, 7);
    if (arguments.has(8))
        m_color = arguments.alpha(8, m_color);
}

DisplacementMapFilter::~DisplacementMapFilter()
{
    setMapBitmap(nullptr);
    m_mapPointX = m_mapPointY = 0;
    m_componentX = m_componentY = 0;
    m_scaleX = m_scaleY = 0.0f;
    m_mode = 0;
    m_color = 0;
}

int32_t DisplacementMapFilter::modeOfName(const char* name)
{
    if (!name)
        return kModeWrap;
    if (stringEqualNoCase(name, "clamp"))
        return kModeClamp;
    if (stringEqualNoCase(name, "ignore"))
        return kModeIgnore;
    if (stringEqualNoCase(name, "color"))
        return kModeColor;
    return kModeWrap;
}

void DisplacementMapFilter::setMapBitmap(SBitmapCore* bitmap)
{
    if (bitmap == m_mapBitmap)
        return;
    if (bitmap)
        bitmap->addUser(nullptr);
    SBitmapCore* const previous = m_mapBitmap;
    m_mapBitmap = bitmap;
    m_prepared = false;
    if (previous)
        previous->releaseUser(nullptr);
}

void DisplacementMapFilter::assign(const DisplacementMapFilter& other)
{
    setMapBitmap(other.m_mapBitmap);
    m_mapPointX = other.m_mapPointX;
    m_mapPointY = other.m_mapPointY;
    m_componentX = other.m_componentX;
    m_componentY = other.m_componentY;
    m_scaleX = other.m_scaleX;
    m_scaleY = other.m_scaleY;
    m_mode = other.m_mode;
    m_color = other.m_color;
}

SurfaceFilter* DisplacementMapFilter::clone() const
{
    auto* copy = new DisplacementMapFilter();
    copy->assign(*this);
    return copy;
}

bool DisplacementMapFilter::isEqual(const SurfaceFilter& other) const
{
    if (other.getType() != getType())
        return false;
    const auto& o = static_cast<const DisplacementMapFilter&>(other);
    return m_mapBitmap == o.m_mapBitmap && m_mapPointX == o.m_mapPointX && m_mapPointY == o.m_mapPointY
        && m_componentX == o.m_componentX && m_componentY == o.m_componentY && m_scaleX == o.m_scaleX
        && m_scaleY == o.m_scaleY && m_mode == o.m_mode && m_color == o.m_color;
}

// ---- Shader ------------------------------------------------------------------------------

ShaderFilter::~ShaderFilter()
{
    m_shaderData = nullptr;
    m_shader = nullptr;
}

void ShaderFilter::computeBounds(const render::SRECT&, const render::SRECT& input, render::SRECT* output,
                                 int32_t unit, const FilterScale&) const
{
    *output = input;
    if (render::rectIsEmpty(input))
        return;
    *output = render::SRECT{input.xmin - unit * m_leftExtension, input.xmax + unit * m_rightExtension,
                            input.ymin - unit * m_topExtension, input.ymax + unit * m_bottomExtension};
}

void ShaderFilter::setShader(const void* shader, ShaderProgramData* data)
{
    m_shader = shader;
    m_shaderData = data;
}

void ShaderFilter::assign(const ShaderFilter& other)
{
    m_shader = other.m_shader;
    m_leftExtension = other.m_leftExtension;
    m_rightExtension = other.m_rightExtension;
    m_topExtension = other.m_topExtension;
    m_bottomExtension = other.m_bottomExtension;
    m_shaderData = nullptr;
}

SurfaceFilter* ShaderFilter::clone() const
{
    auto* copy = new ShaderFilter(m_context);
    copy->assign(*this);
    return copy;
}

bool ShaderFilter::isEqual(const SurfaceFilter& other) const
{
    return other.getType() == getType() && m_shader == static_cast<const ShaderFilter&>(other).m_shader;
}

} // namespace vello
