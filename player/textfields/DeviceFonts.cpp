// Device fonts: a character format becomes a system font (generic names, name lists,
// style, size, fallbacks by the field's language), device text is measured and drawn
// glyph by glyph with advances (characters the font lacks from the fallback fonts of the
// user's language), and the platform canvas is clipped and filled. The device works in
// device pixels, top-left origin; the platform context is y-up, so y becomes H - y.
#include "player/textfields/EDevice.h"

#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextImages.h"

#include "platform/SystemInfo.h"
#include "platform/Utf8.h"

#include "render/software/Canvas.h"
#include "render/software/RRaster.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/CharacterProperties.h"
#include "text/layout/CoreServices.h"
#include "text/layout/DeviceFontSource.h"
#include "text/layout/FallbackTable.h"
#include "text/layout/FamilyNames.h"
#include "text/layout/Font.h"
#include "text/layout/GlyphMetrics.h"
#include "text/layout/Locale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vello {

namespace {

// The families this system has for the names the movies use.
constexpr const char* kSansFamily = "DejaVu Sans";
constexpr const char* kSerifFamily = "DejaVu Serif";
constexpr const char* kMonoFamily = "DejaVu Sans Mono";
constexpr const char* kGothicFamily = "Noto Sans CJK JP";
constexpr const char* kMinchoFamily = "Noto Sans CJK JP";
constexpr const char* kKoreanFamily = "Noto Sans CJK KR";
constexpr const char* kSimplifiedFamily = "Noto Sans CJK SC";
constexpr const char* kTraditionalFamily = "Noto Sans CJK TC";

struct GenericName {
    const char* key;
    const char* family;
};

// In the order they are compared; the Japanese keys in Shift-JIS, then in UTF-8.
constexpr GenericName kGenericNames[] = {
    {"_sans", kSansFamily},
    {"_serif", kSerifFamily},
    {"_typewriter", kMonoFamily},
    {"\x5F\x83\x53\x83\x56\x83\x62\x83\x4E", kGothicFamily},
    {"\x5F\x93\x99\x95\x9D", kGothicFamily},
    {"\x5F\x96\xBE\x92\xA9", kMinchoFamily},
    {"_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", kGothicFamily},
    {"_\xE7\xAD\x89\xE5\xB9\x85", kGothicFamily},
    {"_\xE6\x98\x8E\xE6\x9C\x9D", kMinchoFamily},
};

// Shift-JIS fallback names of Japanese fields: not UTF-8, so they give no font.
constexpr const char* kMinchoFallback = "\x83\x71\x83\x89\x83\x4D\x83\x6D\x96\xBE\x92\xA9\x20\x50\x72\x6F\x20\x57\x33";
constexpr const char* kMonospaceFallback = "\x4F\x73\x61\x6B\x61\x81\x7C\x93\x99\x95\x9D";
constexpr const char* kMinchoShiftJis = "\x96\xBE\x92\xA9";

constexpr int32_t kFirstUnicodeNamesVersion = 6;
constexpr int32_t kFirstLetterSpacingVersion = 8;
constexpr uint32_t kDoubleByteFlag = 0x40;
// A piece of a name list is cut to this many bytes.
constexpr size_t kMaxNamePiece = 255;
// Glyph runs up to this length keep their glyphs and advances on the stack.
constexpr int32_t kStackGlyphs = 128;
// A family name longer than this is not listed.
constexpr size_t kMaxListedName = 256;

bool equalAsciiNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(*a) != lower(*b))
            return false;
    }
    return *a == *b;
}

int32_t traitsOf(uint32_t styleFlags)
{
    return (styleFlags & ECharFormat::kBold ? kTraitBold : 0) | (styleFlags & ECharFormat::kItalic ? kTraitItalic : 0);
}

// The fallback family of a field whose names gave no font, and its second choice.
std::pair<const char*, const char*> fallbackFamilies(const CTECharFormat& format, RichEdit* field,
                                                      int32_t swfVersion, const char* lastTried)
{
    if (swfVersion < kFirstUnicodeNamesVersion)
        return {format.m_styleFlags & kDoubleByteFlag ? kGothicFamily : kSerifFamily, nullptr};
    switch (field ? field->unicodeBreaking() : 0) {
    case 2: {
        const bool mincho = lastTried && (std::strstr(lastTried, kMinchoShiftJis) || std::strstr(lastTried, "Mincho"));
        return {mincho ? kMinchoFallback : kMonospaceFallback, kGothicFamily};
    }
    case 3:
        return {kKoreanFamily, nullptr};
    case 4:
        return {kSimplifiedFamily, nullptr};
    case 5:
        return {kTraditionalFamily, nullptr};
    default:
        return {kSerifFamily, nullptr};
    }
}

// A family name (valid UTF-8, as the system gives it) as UTF-16.
std::u16string utf16Of(std::string_view name)
{
    std::u16string units;
    for (size_t at = 0; at < name.size();) {
        const auto lead = static_cast<uint8_t>(name[at]);
        const int length = std::min<int>(platform::utf8SequenceLength(lead), int(name.size() - at));
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            code = code << 6 | (static_cast<uint8_t>(name[at + size_t(i)]) & 0x3F);
        at += size_t(length);
        if (code >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(code));
        }
    }
    return units;
}

// The scale from the font's units to device pixels, and the letter spacing in font units.
struct FontScale {
    float scale = 0;
    float letterSpacing = 0;
};

} // namespace

// ---- Names and fonts ----

const char* mapGenericFontName(const char* name)
{
    if (!name)
        return name;
    for (const GenericName& generic : kGenericNames) {
        if (equalAsciiNoCase(name, generic.key))
            return generic.family;
    }
    return name;
}

const char* mapGenericFontNameTextEngine(const char* name)
{
    // The text engine's "_sans" is this system's sans family too.
    if (name && equalAsciiNoCase(name, "_sans"))
        return kSansFamily;
    return mapGenericFontName(name);
}

platform::Ref<platform::Font> makeUIFont(const char* name, int32_t traits, float size)
{
    const bool bold = traits & kTraitBold;
    const bool italic = traits & kTraitItalic;
    const char* family = name ? cts::postScriptNameOrFamily(name, bold, italic) : nullptr;
    if (!family || !platform::isValidUtf8(family))
        return nullptr;
    if (platform::Ref<platform::Font> font = platform::Font::named(family, size, bold, italic))
        return font;
    return platform::Font::systemFont(size);
}

bool deviceFont(TextFieldHost* player, const char* name, platform::Ref<platform::Font>* fontOut, float size,
                int32_t traits)
{
    *fontOut = nullptr;
    if (player && name) {
        if (platform::Ref<platform::Font> cached = player->findDeviceFont(name, size, traits)) {
            *fontOut = std::move(cached);
            return true;
        }
    }
    *fontOut = makeUIFont(name, traits, size);
    if (*fontOut && player)
        player->storeDeviceFont(*fontOut, name, size, traits);
    return bool(*fontOut);
}

bool isDeviceFontAvailable(const char* name)
{
    platform::Ref<platform::Font> font;
    return deviceFont(nullptr, name, &font, 12, 0);
}

const platform::Ref<platform::Font>& CTECharFormat::platformFont(TextFieldHost* player, RichEdit* field,
                                                                 int32_t swfVersion)
{
    if (m_platformFont && m_platformFontFlags == m_styleFlags)
        return m_platformFont;
    const float size = std::trunc(computeDeviceFontSize(*this, field));
    const int32_t traits = traitsOf(m_styleFlags);
    const VelloString& stored = swfVersion < kFirstUnicodeNamesVersion ? m_fontNameNative : m_fontName;
    const std::string names = mapGenericFontName(stored.c_str());

    platform::Ref<platform::Font> font;
    std::string piece;
    for (size_t start = 0; start <= names.size() && !font;) {
        const size_t comma = std::min(names.find(',', start), names.size());
        piece = names.substr(start, std::min(comma - start, kMaxNamePiece));
        if (!piece.empty())
            deviceFont(player, piece.c_str(), &font, size, traits);
        start = comma + 1;
    }
    if (!font) {
        const auto [first, second] = fallbackFamilies(*this, field, swfVersion, piece.c_str());
        if (!deviceFont(player, first, &font, size, traits) && second)
            deviceFont(player, second, &font, size, traits);
    }
    setPlatformFont(std::move(font), m_styleFlags);
    return m_platformFont;
}

std::string fallbackLanguage(std::string_view preferred)
{
    const auto is = [&](const char* tag) {
        return preferred.size() == std::strlen(tag) && equalAsciiNoCase(std::string(preferred).c_str(), tag);
    };
    if (is("zh-Hans"))
        return "zh-CN";
    if (is("zh-Hant"))
        return "zh-TW";
    return std::string(preferred);
}

cts::Font* deviceFallbackFont(cts::CoreServices& services, uint32_t code, std::string_view language)
{
    if (!services.fallbackTable)
        return nullptr;
    cts::ErrorCell err = 0;
    cts::FallbackIterator* walk = cts::FallbackIterator::open(
        services.fallbackTable, cts::scriptCode(code), code, cts::findLocale(language.data(), language.size()), &err);
    if (!walk)
        return nullptr;
    cts::Font* found = nullptr;
    while (!found && walk->hasMore()) {
        // A name the system has no font for is passed over; any other failure ends the walk.
        cts::ErrorCell candidateErr = 0;
        cts::Font* candidate = walk->next(&candidateErr);
        if (candidateErr != 0 && cts::errorKind(candidateErr) != cts::kErrorNoSuchFont)
            break;
        if (candidate && cts::fontCharToGlyph(&candidateErr, candidate, code) != 0 && candidateErr == 0)
            found = candidate;
    }
    cts::FallbackIterator::close(walk);
    return found;
}

namespace {

void releaseDrawnFont(void* data)
{
    static_cast<platform::Font*>(data)->release();
}

} // namespace

platform::Ref<platform::Font> drawnDeviceFont(cts::Font* font)
{
    if (!font || cts::fontSourceKind(font) != cts::kFontSourceSystem)
        return nullptr;
    if (void* kept = cts::fontClientData(font))
        return platform::Ref<platform::Font>(static_cast<platform::Font*>(kept));
    cts::ErrorCell err = 0;
    const platform::Ref<platform::SfntFont> face =
        cts::DeviceFontSource::platformFont(&err, static_cast<const cts::DeviceFontSource*>(font->source));
    if (!face)
        return nullptr;
    // The context draws at its own font size; the font's is not read.
    platform::Ref<platform::Font> drawn = platform::Font::ofSfntFace(*face, 12, cts::fontSyntheticBold(font) != 0,
                                                                     cts::fontSyntheticItalic(font) != 0);
    if (drawn) {
        drawn->retain();
        cts::fontSetClientData(font, drawn.get(), &releaseDrawnFont);
    }
    return drawn;
}

void registerPlatformFallbackFonts(cts::CoreServices& fontManager, uint32_t* err)
{
    if (fontManager.fallbackTable)
        cts::installFallbacks(fontManager.fallbackTable, err);
}

bool containsSubstring(const char* needle, const char* haystack)
{
    return needle && *needle && haystack && std::strstr(haystack, needle);
}

bool isDeviceTextSpace(uint16_t code)
{
    return code == 0x09 || code == 0x20 || code == 0xA0 || code == 0x1680 || code == 0x180E
           || (code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F || code == 0x3000;
}

// ---- The device ----

CTEDevice::CTEDevice(RichEdit* owner, TextFieldHost* player)
    : EDevice(owner)
    , m_player(player)
{
}

CTEDevice::~CTEDevice() = default;

cts::CoreServices* CTEDevice::engineServices() const
{
    return m_player ? m_player->textEngineServices() : nullptr;
}

platform::BitmapContext* CTEDevice::platformContext() const
{
    return m_platformCanvas ? m_platformCanvas->graphicsContext() : nullptr;
}

void CTEDevice::beginDeviceText(const TextDrawPass* pass)
{
    if (m_platformCanvas)
        m_canvas = m_platformCanvas;
    else if (pass)
        m_platformCanvas = pass->canvas;
    platform::BitmapContext* const context = platformContext();
    if (!context)
        return;
    context->saveState();
    // The field lays itself out in the frame's pixels; a target lying elsewhere in the
    // frame (a cache's canvas) takes everything moved by minus its origin. The context's
    // rows run upwards, so the move down the frame is up the context.
    if (!nodeRenderInterface() && (m_passOrigin.x != 0 || m_passOrigin.y != 0)) {
        const int32_t k = gpuPixelFactor();
        context->translate(-double(m_passOrigin.x / k), double(m_passOrigin.y / k));
    }
}

void CTEDevice::endDraw()
{
    // With embedded fonts the mode and canvas stay until the next outermost begin.
    if (!leaveDraw() || m_mode != kDeviceFonts)
        return;
    if (platform::BitmapContext* const context = platformContext()) {
        context->flush();
        context->restoreState();
    }
    m_platformCanvas = nullptr;
    resetDraw();
}

void CTEDevice::setFormat(const CTECharFormat& format, int32_t swfVersion)
{
    if (m_formatSelected && format.equals(m_currentFormat))
        return;
    m_formatSelected = true;
    m_currentFormat = format;
    if (m_textImageCache)
        m_textImageCache->resetFontKey();
    m_pointSize = computeDeviceFontSize(m_currentFormat, m_richEdit);
    if (m_mode != kDeviceFonts)
        return;
    m_font = m_currentFormat.platformFont(m_player, m_richEdit, swfVersion);
    m_engineFont = nullptr;
    if (!m_font)
        return;
    const int32_t traits = traitsOf(m_currentFormat.m_styleFlags);
    if (m_player)
        m_engineFont = m_player->findEngineFont(m_font.get(), m_pointSize, traits);
    if (m_engineFont)
        return;
    // The engine's device font of the font's family in the format's style. The services
    // are fetched before the busy guard is taken: making them may raise an error.
    cts::CoreServices* const services = engineServices();
    if (!services || !services->fontRequest)
        return;
    const std::u16string family = utf16Of(m_font->familyName());
    {
        cts::EngineBusyGuard busy(services->engineLock);
        busy.acquire(false);
        cts::ErrorCell err = 0;
        m_engineFont = services->fontRequest(services->fontRequestContext, &err,
                                             reinterpret_cast<const uint16_t*>(family.data()),
                                             uint32_t(family.size()), m_currentFormat.m_styleFlags & ECharFormat::kBold,
                                             m_currentFormat.m_styleFlags & ECharFormat::kItalic);
    }
    if (m_engineFont)
        m_player->storeEngineFont(m_engineFont, m_font.get(), m_pointSize, traits);
}

int32_t CTEDevice::measureDeviceText(const EChar* chars, int32_t count, int32_t swfVersion, int32_t* heightOut)
{
    if (!m_font) {
        if (heightOut)
            *heightOut = 0;
        return 0;
    }
    if (heightOut)
        *heightOut = int32_t(std::trunc(m_font->ascender())) + int32_t(std::trunc(std::abs(m_font->descender())));
    return showGlyphs(chars, count, swfVersion, nullptr);
}

void CTEDevice::getDeviceFontMetrics(int32_t* ascent, int32_t* descent, int32_t* unit)
{
    // The first call walks the system's family list once, so that later lookups find it
    // read.
    static const bool familiesWalked = [] {
        (void)platform::FontCatalog::familyNames();
        return true;
    }();
    (void)familiesWalked;
    if (!m_font)
        return;
    *ascent = int32_t(std::trunc(m_font->ascender()));
    *descent = int32_t(std::trunc(std::abs(m_font->descender())));
    *unit = int32_t(std::trunc(m_font->size()));
}

void CTEDevice::drawDeviceText(int32_t x, int32_t y, const EChar* chars, int32_t count, render::SRGB color,
                               int32_t swfVersion)
{
    platform::BitmapContext* const context = platformContext();
    if (!context)
        return;
    const double height = context->height();
    context->saveState();
    context->translate(x, height - y);
    context->setFontSize(m_pointSize);
    // Device text is drawn opaque: the colour's alpha is not used.
    context->setFillColor({(color.argb >> 16 & 0xff) / 255.0, (color.argb >> 8 & 0xff) / 255.0,
                           (color.argb & 0xff) / 255.0, 1.0});
    showGlyphs(chars, count, swfVersion, context);
    context->restoreState();
}

void CTEDevice::drawDeviceTextOn(render::Canvas* canvas, int32_t x, int32_t y, const EChar* chars, int32_t count,
                                 render::SRGB color, int32_t swfVersion)
{
    render::Canvas* const saved = m_platformCanvas;
    m_platformCanvas = canvas;
    drawDeviceText(x, y, chars, count, color, swfVersion);
    if (platform::BitmapContext* const context = platformContext())
        context->flush();
    m_platformCanvas = saved;
}

void CTEDevice::fillDeviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color)
{
    platform::BitmapContext* const context = platformContext();
    if (!context)
        return;
    const double height = context->height();
    context->setFillColor({(color.argb >> 16 & 0xff) / 255.0, (color.argb >> 8 & 0xff) / 255.0,
                           (color.argb & 0xff) / 255.0, 1.0});
    context->fillRect(platform::makeRect(x1, height - y1, x2 - x1, y1 - y2));
}

void CTEDevice::showPending(platform::BitmapContext* context, cts::Font* font, const uint16_t* glyphs,
                            const platform::Size* advances, int32_t count, float penX)
{
    if (!context || count == 0)
        return;
    context->setFont(drawnDeviceFont(font));
    context->setTextPosition(std::trunc(penX), 0);
    context->showGlyphsWithAdvances(glyphs, advances, size_t(count));
}

int32_t CTEDevice::showGlyphs(const EChar* chars, int32_t count, int32_t swfVersion, platform::BitmapContext* context)
{
    cts::CoreServices* const services = m_engineFont ? engineServices() : nullptr;
    if (!chars || count <= 0 || !services)
        return 0;
    // The out-of-memory purge, from any thread, leaves the font tables alone while this
    // reads them.
    cts::EngineBusyGuard busy(services->engineLock);
    busy.acquire(false);
    // A whole field's run on the stack could overflow it: long runs go to the heap.
    std::array<uint16_t, kStackGlyphs> stackGlyphs;
    std::array<platform::Size, kStackGlyphs> stackAdvances;
    std::vector<uint16_t> heapGlyphs;
    std::vector<platform::Size> heapAdvances;
    uint16_t* glyphs = stackGlyphs.data();
    platform::Size* advances = stackAdvances.data();
    if (count > kStackGlyphs) {
        heapGlyphs.resize(size_t(count));
        heapAdvances.resize(size_t(count));
        glyphs = heapGlyphs.data();
        advances = heapAdvances.data();
    }

    cts::Font* font = m_engineFont;
    const auto scaleFor = [&](const cts::Font* f) {
        FontScale s;
        const auto em = int32_t(cts::fontUnitsPerEm(f));
        s.scale = em > 0 ? m_pointSize / float(em) : 0;
        if (swfVersion >= kFirstLetterSpacingVersion && m_richEdit && s.scale != 0)
            s.letterSpacing = float(m_richEdit->toDevice(currentLetterSpacing(), true)) / s.scale;
        return s;
    };
    FontScale scale = scaleFor(font);
    float penX = 0;
    float pending = 0;
    int32_t n = 0;
    std::string language;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t code = chars[i].code;
        // A failed read answers glyph 0 and no advance.
        cts::ErrorCell err = 0;
        uint32_t glyph = cts::fontCharToGlyph(&err, font, code);
        if (glyph == 0) {
            if (language.empty())
                language = fallbackLanguage(platform::preferredLanguages().front());
            if (cts::Font* fallback = deviceFallbackFont(*services, code, language)) {
                showPending(context, font, glyphs, advances, n, penX);
                penX += pending;
                pending = 0;
                n = 0;
                font = fallback;
                scale = scaleFor(font);
                glyph = cts::fontCharToGlyph(&err, font, code);
            }
        }
        float advance = (float(cts::fontAdvanceWidth(&err, font, glyph)) + scale.letterSpacing) * scale.scale;
        if (isDeviceTextSpace(code))
            advance = std::ceil(pending + std::round(advance)) - pending;
        glyphs[n] = static_cast<uint16_t>(glyph);
        advances[n] = platform::Size{advance, 0};
        ++n;
        pending += advance;
    }
    showPending(context, font, glyphs, advances, n, penX);
    return int32_t(std::trunc(penX + pending));
}

// ---- Clips and glyph runs of the platform canvas ----

void CTEDevice::clipToRect(DeviceClipScope& scope, render::Canvas* canvas, const render::SRECT* rect)
{
    scope.canvas = canvas;
    scope.open = true;
    if (rect)
        scope.rect = *rect;
    else if (canvas)
        render::rectSet(0, 0, canvas->width(), canvas->height(), &scope.rect);
    scope.context = canvas ? canvas->graphicsContext() : nullptr;
    if (!scope.context)
        return;
    const double height = scope.context->height();
    scope.context->saveState();
    scope.context->clipToRect(platform::makeRect(scope.rect.xmin, height - scope.rect.ymin,
                                                 scope.rect.xmax - scope.rect.xmin, scope.rect.ymin - scope.rect.ymax));
}

void CTEDevice::restoreGraphicsState(DeviceClipScope& scope)
{
    if (!scope.open)
        return;
    if (scope.context)
        scope.context->restoreState();
    scope = DeviceClipScope{};
}

void CTEDevice::drawGlyphRun(render::RRaster* raster, const GlyphRenderRecord& record, const render::SRECT*,
                             const DeviceGlyphRun& run, int32_t orientationBase, int32_t count,
                             const DeviceGlyph* glyphs)
{
    platform::BitmapContext* const context = platformContext();
    if (!context || count <= 0 || !glyphs)
        return;
    cts::CoreServices* const services = run.font ? engineServices() : nullptr;
    cts::EngineBusyGuard busy(services ? services->engineLock : cts::EngineLock{});
    if (services)
        busy.acquire(false);
    std::vector<uint16_t> numbers(static_cast<size_t>(count));
    std::vector<platform::Point> positions(static_cast<size_t>(count));
    const double height = context->height();
    context->saveState();
    const int32_t factor = raster ? std::max(raster->m_antiAlias, 1) : 1;
    const auto s = float(20 / factor);
    const render::MATRIX& m = record.matrix;
    const bool floatForm = m.flags & render::MATRIX::kFloatForm;
    const double a = floatForm ? m._fp.a : m._fixed.a / 65536.0;
    const double b = floatForm ? m._fp.b : m._fixed.b / 65536.0;
    const double c = floatForm ? m._fp.c : m._fixed.c / 65536.0;
    const double d = floatForm ? m._fp.d : m._fixed.d / 65536.0;
    context->concatTransform({a * s, -b * s, -c * s, d * s, double(m.tx) / factor, height - double(m.ty) / factor});
    context->setCharacterSpacing(0);
    if (platform::Ref<platform::Font> drawn = drawnDeviceFont(run.font)) {
        context->setFont(std::move(drawn));
        context->setFontSize(run.size / 2048.0);
        const render::SRGB colour = transformColor(run.color, record.colorTransform);
        context->setFillColor({(colour.argb >> 16 & 0xff) / 255.0, (colour.argb >> 8 & 0xff) / 255.0,
                               (colour.argb & 0xff) / 255.0, (colour.argb >> 24) / 255.0});
    }
    const int32_t q = (orientationBase + run.orientation) & 3;
    if (q == 1)
        context->concatTransform({0, 1, -1, 0, 0, 0});
    else if (q == 2)
        context->concatTransform({-1, 0, 0, -1, 0, 0});
    else if (q == 3)
        context->concatTransform({0, -1, 1, 0, 0, 0});
    for (int32_t i = 0; i < count; ++i) {
        const double x = glyphs[i].x / 2048.0;
        const double y = glyphs[i].y / 2048.0;
        numbers[size_t(i)] = static_cast<uint16_t>(glyphs[i].glyph);
        positions[size_t(i)] = q == 0 ? platform::Point{x, y}
                               : q == 1 ? platform::Point{y, -x}
                               : q == 2 ? platform::Point{-x, -y}
                                        : platform::Point{-y, x};
    }
    context->showGlyphsAtPositions(numbers.data(), positions.data(), size_t(count));
    context->restoreState();
}

// ---- The system's families ----

bool enumerateDeviceFonts(ScriptObject* array)
{
    const std::vector<std::string> families = platform::FontCatalog::familyNames();
    TextFieldHost* const player = array ? TextFieldHost::fromGCObject(array) : nullptr;
    if (!player)
        return true;
    const int32_t version = player->version().currentSwfVersion();
    for (const std::string& family : families) {
        if (family.empty() || family.front() == '.' || family.size() > kMaxListedName)
            continue;
        ScriptAtom name;
        internCString(name, *player, family.c_str(), version);
        appendElement(*player, array, name);
    }
    return true;
}

std::vector<std::string> copyFontFamilyNames()
{
    return platform::FontCatalog::familyNames();
}

bool usesOutlineFonts(const RichEdit& field)
{
    return field.m_editFlags & RichEdit::kUseOutlines;
}

// ---- The static-text hooks of the display list ----

bool eitherFlagSet(uint8_t a, uint8_t b, render::Canvas*)
{
    return a != 0 || b != 0;
}

void clearDeviceFontResult(int32_t* out, int32_t)
{
    *out = 0;
}

bool checkDeviceFont(int32_t* out, int32_t, const char* name, int32_t value)
{
    *out = value;
    return isDeviceFontAvailable(name);
}

} // namespace vello
