#include "player/textfields/EDevice.h"

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/display/SObject.h"
#include "player/display/TextGlyphs.h"
#include "player/movie/LoadingState.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldHost.h"

#include "render/software/Stroker.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>

namespace vello {

namespace {

constexpr uint8_t kWideCodes = 0x04;
constexpr uint8_t kFontHasLayout = 0x80;
constexpr uint16_t kDefineFont3 = 75;
constexpr uint16_t kDefineFont4 = 91;
constexpr uint16_t kMissingGlyph = 0xffff;
// Font units in the em square of DefineFont3 and of the older fonts.
constexpr int32_t kFont3Em = 20480;
constexpr int32_t kFont2Em = 1024;
// A forwarding chain longer than this is taken for a loop.
constexpr int kMaxForwarding = 64;
// Beyond every 16-bit code: what a code-table entry outside the font's data reads as.
constexpr int32_t kBeyondCodes = 0x10000;

// The code of entry `i` of the code table at `table`, read inside the font's data only.
int32_t codeAt(const SCharacter& font, int32_t table, int32_t i, bool wide)
{
    const int64_t at = int64_t(table) + int64_t(i) * (wide ? 2 : 1);
    if (at < 0 || at + (wide ? 2 : 1) > font.length)
        return kBeyondCodes;
    const uint8_t* p = font.data + at;
    return wide ? (p[0] | p[1] << 8) : p[0];
}

uint16_t searchCodeTable(const SCharacter& font, int32_t table, uint16_t code)
{
    const bool wide = font.area.font.fontFlags & kWideCodes;
    int32_t low = 0;
    int32_t high = int32_t(font.area.font.glyphCount) - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const int32_t at = codeAt(font, table, mid, wide);
        if (at == code)
            return static_cast<uint16_t>(mid);
        if (at < code)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return kMissingGlyph;
}

SCharacter* followForwarding(SCharacter* record)
{
    for (int i = 0; record && record->type == CharacterType::Forwarding; ++i) {
        if (i == kMaxForwarding)
            return nullptr;
        record = record->forwardTarget();
    }
    return record;
}

// By name (the exact regular key), then by name and style with substitution, in the two
// movies of the field's timeline.
SCharacter* fontOfMovies(ScriptPlayer* const (&movies)[2], const char* name, int32_t style)
{
    for (ScriptPlayer* movie : movies) {
        if (movie)
            if (SCharacter* font = followForwarding(movie->findFontByStyle(name, 0, false, false)))
                return font;
    }
    for (ScriptPlayer* movie : movies) {
        if (movie)
            if (SCharacter* font = movie->findFontByStyle(name, style, false, true))
                return font;
    }
    return nullptr;
}

} // namespace

void ECharFormat::resolve(EDevice& device, int32_t swfVersion)
{
    if (m_styleFlags & kMetricsResolved)
        return;
    selectOnDevice(device, swfVersion);
    if (device.mode() == EDevice::kDeviceFonts) {
        device.getDeviceFontMetrics(&m_ascent, &m_descent, &m_tabUnit);
    } else if (device.mode() == EDevice::kEmbeddedFonts) {
        int32_t table = 0;
        const SCharacter* const font = device.currentEmbeddedFont(&table);
        m_ascent = m_descent = m_tabUnit = 0;
        if (font) {
            const bool wide = font->area.font.fontFlags & kWideCodes;
            SParser reader;
            reader.attach(font->data, table, font->length, static_cast<size_t>(font->length));
            reader.setPos(table + int32_t(font->area.font.glyphCount) * (wide ? 2 : 1));
            const int64_t fontAscent = reader.getWord();
            const int64_t fontDescent = reader.getWord();
            const int64_t height = std::abs(int64_t(device.currentFontHeight()));
            const int64_t em = font->tagCode == kDefineFont3 ? kFont3Em : kFont2Em;
            m_ascent = static_cast<int32_t>(height * fontAscent / em);
            m_descent = static_cast<int32_t>(height * fontDescent / em);
            m_tabUnit = (m_ascent + m_descent) / 2;
        }
    }
    m_styleFlags |= kMetricsResolved;
}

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

std::unique_ptr<uint16_t[]> EDevice::currentGlyphIndexes(const EChar*, int32_t)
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

void EDevice::drawDeviceTextOn(render::Canvas* canvas, int32_t x, int32_t y, const EChar* chars, int32_t count,
                               render::SRGB color, int32_t swfVersion)
{
    render::Canvas* const saved = m_canvas;
    m_canvas = canvas;
    drawDeviceText(x, y, chars, count, color, swfVersion);
    m_canvas = saved;
}

SCharacter* EDevice::findEmbeddedFont(const ECharFormat& format, int32_t* codeTableOffset)
{
    if (codeTableOffset)
        *codeTableOffset = 0;
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    DisplayTimeline* const timeline = node ? node->timeline.value() : nullptr;
    if (!timeline)
        return nullptr;
    auto* const thread = static_cast<ScriptThread*>(timeline);
    ScriptPlayer* const movies[2] = {thread->player, thread->altPlayer};
    const int32_t version = m_richEdit->getSwfVersion();
    const char* const name = format.fontName(version).c_str();
    const int32_t style = static_cast<int32_t>(format.m_styleFlags & (ECharFormat::kBold | ECharFormat::kItalic));
    SCharacter* font = fontOfMovies(movies, name, style);
    if (!font && m_richEdit->player()) {
        for (ScriptPlayer* movie = m_richEdit->player()->loading().m_movieList; movie && !font; movie = movie->nextMovie) {
            if (movie != movies[0])
                font = movie->findFontByStyle(name, style, false, true);
        }
    }
    if (!font || font->type != CharacterType::Font || font->tagCode == kDefineFont4
        || !(font->area.font.fontFlags & kFontHasLayout))
        return nullptr;
    const int32_t table = font->codeTableOffset();
    if (table < 0) {
        // A font whose code table lies outside its data is taken for missing.
        if (m_richEdit->player())
            m_richEdit->player()->render().markFontsChanged();
        return nullptr;
    }
    if (codeTableOffset)
        *codeTableOffset = table;
    return font;
}

HashTable* EDevice::kerningTable(const ECharFormat& format)
{
    SCharacter* const font = findEmbeddedFont(format, nullptr);
    return font ? font->area.font.kerning.get() : nullptr;
}

std::unique_ptr<uint16_t[]> EDevice::glyphIndexes(const ECharFormat& format, const EChar* chars, int32_t count)
{
    if (count <= 0 || !chars)
        return nullptr;
    int32_t table = 0;
    const SCharacter* const font = findEmbeddedFont(format, &table);
    if (!font)
        return nullptr;
    std::unique_ptr<uint16_t[]> indexes(new uint16_t[static_cast<size_t>(count)]);
    for (int32_t i = 0; i < count; ++i)
        indexes[i] = searchCodeTable(*font, table, chars[i].code);
    return indexes;
}

uint16_t glyphIndexForChar(const SCharacter* font, int32_t codeTableOffset, uint16_t code)
{
    if (!font || font->tagCode == kDefineFont4 || font->type != CharacterType::Font)
        return kMissingGlyph;
    return searchCodeTable(*font, codeTableOffset, code);
}

std::unique_ptr<uint16_t[]> copyRunChars(const EChar* chars, int32_t count)
{
    const int32_t n = chars ? std::max(count, 0) : 0;
    std::unique_ptr<uint16_t[]> units(new uint16_t[static_cast<size_t>(n) + 1]);
    for (int32_t i = 0; i < n; ++i)
        units[i] = chars[i].code;
    units[n] = 0;
    return units;
}

bool isAsciiRun(const EChar* chars, int32_t count)
{
    for (int32_t i = 0; chars && i < count; ++i) {
        if (chars[i].code > 127)
            return false;
    }
    return true;
}

bool isGridFitSpace(uint16_t code)
{
    return code == 0x20 || code == 0xa0 || (code >= 0x2000 && code <= 0x200b) || code == 0x202f || code == 0x205f
           || code == 0x3000 || code == 0xfeff;
}

int32_t EDevice::glyphAdvance(const SCharacter& font, int32_t codeTableOffset, uint16_t glyph)
{
    const FontFields& fields = font.area.font;
    const int64_t advances =
        int64_t(codeTableOffset) + int64_t(fields.glyphCount) * ((fields.fontFlags & kWideCodes) ? 2 : 1) + 6;
    const int64_t at = advances + int64_t(glyph) * 2;
    if (at < 0 || at + 2 > font.length)
        return 0;
    return static_cast<int16_t>(font.data[at] | font.data[at + 1] << 8);
}

double EDevice::measureRun(const EChar* chars, int32_t count, int32_t* lastKern, uint16_t nextCode, double startX)
{
    const int32_t swf = m_richEdit ? m_richEdit->getSwfVersion() : 10;
    if (m_mode == kDeviceFonts)
        return measureDeviceText(chars, count, swf, nullptr);
    if (m_mode != kEmbeddedFonts || count <= 0 || !chars)
        return 0;
    int32_t table = 0;
    const SCharacter* const font = currentEmbeddedFont(&table);
    if (!font)
        return 0;
    const std::unique_ptr<uint16_t[]> indexes = currentGlyphIndexes(chars, count);
    if (!indexes)
        return 0;
    const FontFields& fields = font->area.font;
    auto advanceOf = [&](uint16_t glyph) { return glyphAdvance(*font, table, glyph); };
    const HashTable* const kerning = swf >= 8 && currentKerning() ? currentKerningTable() : nullptr;
    const int32_t spacing = swf >= 8 && currentLetterSpacing() != 0 && m_richEdit
                                ? m_richEdit->toDevice(currentLetterSpacing(), false)
                                : 0;
    constexpr uint8_t kSmallText = 0x20;
    const bool pixelAligned = swf >= 7 && (fields.fontFlags & kSmallText);
    const int64_t height = std::abs(int64_t(currentFontHeight()));
    const int64_t em = font->tagCode == kDefineFont3 ? kFont3Em : kFont2Em;
    auto kerningAt = [&](int32_t i) -> int64_t {
        const uint16_t next = i + 1 < count ? chars[i + 1].code : nextCode;
        HashTable::Word value = 0;
        const int64_t pair = next && kerning->lookup((HashTable::Word(chars[i].code) << 16) | next, &value)
                                 ? static_cast<int64_t>(static_cast<intptr_t>(value))
                                 : 0;
        if (i == count - 1 && lastKern)
            *lastKern = static_cast<int32_t>(-pair * height / em);
        return pair;
    };

    // Glyphs the renderer draws measure as it places them: in floats, and under pixel
    // grid fitting with the width their fitted placement gives them.
    std::unique_ptr<StaticTextRenderer> measuring;
    StaticTextRenderer* renderer = m_glyphRenderer;
    SObject* const node = m_richEdit ? m_richEdit->m_displayNode.value() : nullptr;
    if (!renderer && node && m_richEdit->m_saffronActive && m_richEdit->player()) {
        measuring = m_richEdit->player()->advancedTextRenderer(node, m_richEdit->m_toPixels, m_richEdit->m_toPixels,
                                                               true);
        renderer = measuring.get();
    }
    if (renderer && float(height) * renderer->scale() <= StaticTextRenderer::kMaxRenderedHeight) {
        const int32_t gridFit = renderer->gridFitType();
        auto* const glyphFont = const_cast<SCharacter*>(font);
        double width = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint16_t glyph = indexes[i];
            if (glyph == kMissingGlyph)
                continue;
            float advance = float(advanceOf(glyph));
            if (kerning)
                advance += float(kerningAt(i));
            float w = float(height) * advance / float(em);
            float transform[6] = {};
            if (gridFit == 1 && glyph != 0 && !isGridFitSpace(chars[i].code)
                && renderer->placeGlyph(glyphFont, glyph, int32_t(height), float(startX + width), 0, transform))
                w = w * transform[2] / transform[0] + transform[4] * 20;
            if (pixelAligned)
                width += double(int64_t((double(w) + spacing + 19) / 20) * 20);
            else
                width += double(w) + spacing;
        }
        return width;
    }

    int64_t width = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (indexes[i] == kMissingGlyph)
            continue;
        int64_t advance = advanceOf(indexes[i]);
        if (kerning)
            advance += kerningAt(i);
        const int64_t w = height * advance / em;
        width += pixelAligned ? ((w + spacing + 19) / 20) * 20 : w + spacing;
    }
    return static_cast<double>(width);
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

void CTEDevice::resolveCurrentFormat(int32_t swfVersion)
{
    m_currentFormat.resolve(*this, swfVersion);
}

SCharacter* CTEDevice::currentEmbeddedFont(int32_t* codeTableOffset)
{
    return findEmbeddedFont(m_currentFormat, codeTableOffset);
}

std::unique_ptr<uint16_t[]> CTEDevice::currentGlyphIndexes(const EChar* chars, int32_t count)
{
    return glyphIndexes(m_currentFormat, chars, count);
}

HashTable* CTEDevice::currentKerningTable()
{
    return kerningTable(m_currentFormat);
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
