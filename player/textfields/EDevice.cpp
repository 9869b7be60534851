#include "player/textfields/EDevice.h"

#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldHost.h"

#include <climits>
#include <cmath>

namespace vello {

namespace {

constexpr render::SRECT kUnbounded{EDevice::kUnboundedMin, EDevice::kUnboundedMax, EDevice::kUnboundedMin,
                                   EDevice::kUnboundedMax};

} // namespace

EDevice::EDevice(RichEdit* owner)
    : m_richEdit(owner)
    , m_clip(kUnbounded)
{
}

void EDevice::drawLine(int32_t, int32_t, int32_t, int32_t, render::SRGB, bool) {}
void EDevice::reservedOperation(int32_t) {}

int32_t EDevice::divide(int32_t a, int32_t b)
{
    // A zero divisor or the one quotient beyond the range would trap: they answer 0 and
    // the largest value.
    if (b == 0)
        return 0;
    if (a == INT32_MIN && b == -1)
        return INT32_MAX;
    return a / b;
}

void EDevice::beginDeviceText(const TextDrawPass*) {}
void EDevice::endDraw() {}

int32_t EDevice::measureDeviceText(const EChar*, int32_t, int32_t, int32_t*)
{
    return 0;
}

void EDevice::drawDeviceText(int32_t, int32_t, const EChar*, int32_t, render::SRGB, int32_t) {}
void EDevice::fillDeviceRect(int32_t, int32_t, int32_t, int32_t, render::SRGB) {}
void EDevice::getDeviceFontMetrics(int32_t*, int32_t*, int32_t*) {}
void EDevice::resolveCurrentFormat(int32_t) {}

SCharacter* EDevice::currentEmbeddedFont(int32_t*)
{
    return nullptr;
}

uint16_t* EDevice::currentGlyphIndexes(const EChar*, int32_t)
{
    return nullptr;
}

HashTable* EDevice::currentKerningTable()
{
    return nullptr;
}

bool EDevice::currentKerning()
{
    return false;
}

int32_t EDevice::currentLetterSpacing()
{
    return 0;
}

int32_t EDevice::currentFontHeight()
{
    return 0;
}

void EDevice::beginDraw(const TextDrawPass* pass)
{
    if (pass) {
        m_canvas = pass->canvas;
        m_clip = pass->clip ? *pass->clip : kUnbounded;
    }
    if (++m_depth > 1)
        return;
    if (m_richEdit && (m_richEdit->m_editFlags & RichEdit::kUseOutlines)) {
        m_mode = kEmbeddedFonts;
        return;
    }
    m_mode = kDeviceFonts;
    beginDeviceText(pass);
}

bool EDevice::leaveDraw()
{
    if (m_depth == 0)
        return false;
    return --m_depth == 0;
}

void EDevice::resetDraw()
{
    m_canvas = nullptr;
    m_formatSelected = false;
    m_mode = kIdle;
}

void EDevice::setClipRect(const render::SRECT* rect)
{
    m_clip = rect ? *rect : kUnbounded;
}

// ---- CTEDevice ----

CTEDevice::CTEDevice(RichEdit* owner, TextFieldHost* player)
    : EDevice(owner)
    , m_player(player)
{
}

void CTEDevice::endDraw()
{
    // With embedded fonts the mode and canvas stay until the next outermost begin.
    if (leaveDraw() && m_mode == kDeviceFonts)
        resetDraw();
}

int32_t CTEDevice::measureDeviceText(const EChar*, int32_t, int32_t, int32_t* heightOut)
{
    if (heightOut)
        *heightOut = 0;
    return 0;
}

bool CTEDevice::currentKerning()
{
    return m_currentFormat.m_styleFlags & ECharFormat::kKerning;
}

int32_t CTEDevice::currentLetterSpacing()
{
    return m_currentFormat.m_letterSpacing;
}

int32_t CTEDevice::currentFontHeight()
{
    return m_currentFormat.m_size;
}

void CTEDevice::setFormat(const CTECharFormat& format, int32_t)
{
    if (m_formatSelected && format.equals(m_currentFormat))
        return;
    m_formatSelected = true;
    m_currentFormat = format;
    m_pointSize = computeDeviceFontSize(m_currentFormat, m_richEdit);
}

float computeDeviceFontSize(const ECharFormat& format, RichEdit* field)
{
    const int32_t size = format.m_size;
    const int32_t pixels = size < 0 ? -size : size / 10;
    if (!field)
        return static_cast<float>(pixels);
    const int32_t version = field->getSwfVersion();
    const render::MATRIX& toPixels = field->m_toPixels;
    const bool floatForm = version >= 8 && field->player() && field->player()->useSwf8Features();
    int32_t scaled;
    if (floatForm) {
        const float d = toPixels.flags == render::MATRIX::kFloatForm ? toPixels._fp.d
                                                                     : static_cast<float>(toPixels._fixed.d) / 65536.0f;
        scaled = static_cast<int32_t>(std::lrintf(static_cast<float>(pixels) * d));
    } else {
        const int64_t d = toPixels.flags == render::MATRIX::kFloatForm
                              ? static_cast<int64_t>(std::lrint(static_cast<double>(toPixels._fp.d) * 65536.0))
                              : toPixels._fixed.d;
        const int64_t rounded = (int64_t(pixels) * 65536 * d + 32768) >> 16;
        scaled = static_cast<int32_t>(rounded / 65536);
    }
    if (version >= 8 && scaled == 0)
        return 1.0f;
    return static_cast<float>(scaled);
}

} // namespace vello
