// The drawing device of classic text fields. Every field (`RichEdit`) holds one: it
// keeps the state of one drawing pass (canvas, clip, mode, nesting depth) and answers
// the engine's questions about the current character format. `EDevice` is the
// platform-neutral frame, whose operations mostly do nothing; `CTEDevice` is this
// platform's device: device-font text is measured through the system's fonts and drawn
// into the platform canvas of the pass (DeviceFonts.cpp).
#pragma once

#include "player/textfields/TextFormats.h"

#include "platform/BitmapContext.h"

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cts {
struct CoreServices;
struct Font;
} // namespace cts

namespace render {
class Canvas;
class IGPURenderInterface;
struct GPUDrawParameters;
class RColor;
struct RRaster;
struct ColorTransform;
struct REdge;
struct SStroker;
} // namespace render

namespace vello {

class HashTable;
class RichEdit;
class StaticTextRenderer;
class TextImageCache;
class ScriptObject;
class TextFieldHost;
struct SCharacter;

// STAND-IN for the display list's drawing-pass record as the device reads it: the
// canvas of the pass and its clip, null when it has none.
struct TextDrawPass {
    render::Canvas* canvas = nullptr;
    const render::SRECT* clip = nullptr;
};

class EDevice {
public:
    enum Mode : int32_t { kIdle = 0, kDeviceFonts = 1, kEmbeddedFonts = 2 };
    // The clip of a pass without one.
    static constexpr int32_t kUnboundedMin = -4194304;
    static constexpr int32_t kUnboundedMax = 4194303;

    explicit EDevice(RichEdit* owner);
    virtual ~EDevice();
    EDevice(const EDevice&) = delete;
    EDevice& operator=(const EDevice&) = delete;

    // ---- The device's operations, in their order. The frame's answers: nothing done,
    // 0 or null returned.
    // A one-pixel line (device pixels with device fonts, field twips with embedded ones),
    // on the field's own edges with `onFieldEdges`, else on the node's.
    virtual void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color, bool onFieldEdges);
    virtual void reservedOperation(int32_t value);
    // a / b truncated toward zero.
    virtual int32_t divide(int32_t a, int32_t b);
    // The outermost begin of a pass in device fonts prepares the platform's drawing.
    virtual void beginDeviceText(const TextDrawPass* pass);
    // Leaves one nesting level.
    virtual void endDraw();
    // Width of a run in the current device font; its ascent plus descent into `heightOut`.
    virtual int32_t measureDeviceText(const EChar* chars, int32_t count, int32_t swfVersion, int32_t* heightOut);
    virtual void drawDeviceText(int32_t x, int32_t y, const EChar* chars, int32_t count, render::SRGB color,
                                int32_t swfVersion);
    virtual void fillDeviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color);
    virtual void getDeviceFontMetrics(int32_t* ascent, int32_t* descent, int32_t* unit);
    virtual void resolveCurrentFormat(int32_t swfVersion);
    virtual SCharacter* currentEmbeddedFont(int32_t* codeTableOffset);
    // The glyph indexes of the run's code units (0xffff: missing), or null.
    virtual std::unique_ptr<uint16_t[]> currentGlyphIndexes(const EChar* chars, int32_t count);
    // A glyph's advance in font units from the font's advance table, which follows its
    // code table (at `codeTableOffset`) and its ascent, descent and leading; 0 when the
    // table lies past the font's data.
    static int32_t glyphAdvance(const SCharacter& font, int32_t codeTableOffset, uint16_t glyph);
    virtual HashTable* currentKerningTable();
    virtual bool currentKerning();
    // Twips.
    virtual int32_t currentLetterSpacing();
    // Twips, signed as the format stores it.
    virtual int32_t currentFontHeight();
    // The current device format, or null before one is selected.
    virtual const ECharFormat* currentDeviceFormat() const { return nullptr; }
    // The run as `drawDeviceText` draws it, into `canvas` (a scratch canvas) instead of
    // the pass's.
    virtual void drawDeviceTextOn(render::Canvas* canvas, int32_t x, int32_t y, const EChar* chars, int32_t count,
                                  render::SRGB color, int32_t swfVersion);

    // ---- The pass.
    // Takes the pass's canvas and clip when given; the outermost begin fixes the mode:
    // embedded fonts when the field uses outlines, else device fonts.
    void beginDraw(const TextDrawPass* pass);
    // Leaves one level; true only when that ended the pass (false when none was open).
    bool leaveDraw();
    void resetDraw();
    // Null: unbounded.
    void setClipRect(const render::SRECT* rect);

    // ---- The embedded font of a format, searched for the field's movies by name, then
    // by name and style, then through the player's other movies; only a DefineFont2/3
    // font with a layout and a code table inside its data counts. Null without one.
    SCharacter* findEmbeddedFont(const ECharFormat& format, int32_t* codeTableOffset);
    HashTable* kerningTable(const ECharFormat& format);
    std::unique_ptr<uint16_t[]> glyphIndexes(const ECharFormat& format, const EChar* chars, int32_t count);

    // The width of a run in the current format, in device units. `nextCode` is the code
    // after the run in its line (0: none); when kerning is in use and the last character
    // has a glyph, `lastKern` receives its kerning with that code, negated and scaled.
    // Glyphs the field's glyph renderer draws (advanced anti-aliasing: the pass's renderer,
    // else one made for measuring) measure in floats, and under pixel grid fitting take
    // the width their placement at `startX` (the run's x) gives them.
    double measureRun(const EChar* chars, int32_t count, int32_t* lastKern, uint16_t nextCode, double startX = 0);

    // ---- Drawing (DeviceDrawing.cpp). With embedded fonts, positions are field twips
    // mapped through the field's device matrix; with device fonts, device pixels.
    // Draws the run with its baseline origin at (x, y). With device fonts: through the
    // device's text, or on the GPU as a text image of the device's cache, rasterised on
    // the pass's canvas and cut to the pass's clip. With embedded fonts: the glyph
    // outlines of the current format's font into the display node's edge list, each cut
    // at the text area (the field less its gutter); `nextCode` as for `measureRun`. On the GPU each glyph's
    // cached outline draws at once: one wholly outside the text area is left out, and the
    // first that reaches across its edge masks the rest of the pass to it. A glyph whose
    // outline lies outside the font's data ends the run and marks the player's fonts
    // changed.
    // With a glyph renderer for the pass, embedded glyphs no taller than its limit go to it
    // as distance-field images instead (advanced anti-aliasing), advancing as outlines do.
    void drawRun(double x, int32_t y, const EChar* chars, int32_t count, render::SRGB color, uint16_t nextCode);
    // The glyph renderer of the pass under way (null: outlines); the field drawing owns it.
    void setGlyphRenderer(StaticTextRenderer* renderer) { m_glyphRenderer = renderer; }
    void fillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color);
    void drawBackgroundAndBorder(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB borderColor,
                                 render::SRGB backgroundColor, bool hasBorder, bool hasBackground);
    // The rasteriser's colour for `color` after the field's colour transform, from
    // `colorList` (the field's or the node's) when it holds one of the same channels,
    // else made on the node's raster at the head of the list, ordered above the others;
    // null for a node that masks (a clip depth), which then draws nothing.
    render::RColor* solidColor(render::SRGB color, render::RColor** colorList);
    // The line strokers over the field's own edges and over the node's, made on first
    // use and kept with the device.
    render::SStroker* fieldStroker();
    render::SStroker* nodeStroker();
    // The run's code units as a C string: below SWF 6 one byte a unit (two, high first,
    // above 255), else UTF-8. Freed with `freeCString`.
    char* runToCString(const EChar* chars, int32_t count);

    // ---- GPU clip masks. Clips what the pass draws from here on to the rectangle (device
    // pixels with device fonts, else field twips) with a new mask level of the render
    // interface; nothing while the interface is writing a mask already (a field inside a
    // mask fills it whole); whether a level was pushed. `popClipMasks` takes every level
    // the pass pushed off again.
    bool pushClipMask(render::IGPURenderInterface* renderInterface, int32_t xmin, int32_t ymin, int32_t xmax,
                      int32_t ymax);
    void popClipMasks();
    int32_t clipMaskCount() const { return m_clipMaskCount; }
    // A line of `width` between two points (device pixels with device fonts, else field
    // twips) through the render interface, in `color` after the field's colour transform.
    void drawLineGPU(render::IGPURenderInterface* renderInterface, float width, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, render::SRGB color);
    // The render interface the field's node draws through on the GPU path; null in
    // software. Fills, lines and clips then go to it instead of the edge lists.
    render::IGPURenderInterface* nodeRenderInterface() const;
    // Where the pass's target lies in the frame (device units): device-font fills,
    // lines, clips, text and text images are moved by minus it, so that a field inside a
    // cached surface lands in the cache where the frame would show it.
    void setPassOrigin(const render::SPOINT& origin) { m_passOrigin = origin; }
    const render::SPOINT& passOrigin() const { return m_passOrigin; }

    // ---- Text images (the GPU path). The device's cache, made over `renderInterface` on
    // first use (a cache of another render interface is replaced); the device destroys
    // it with itself, and a cache the render interface destroys forgets the device.
    TextImageCache* textImageCache(render::IGPURenderInterface* renderInterface);
    void forgetTextImageCache(TextImageCache* cache);
    // The cache as it is (null before the first GPU run and after its render interface
    // let it go).
    TextImageCache* currentTextImageCache() const { return m_textImageCache; }

    RichEdit* owner() const { return m_richEdit; }
    Mode mode() const { return m_mode; }
    int32_t depth() const { return m_depth; }
    const render::SRECT& clip() const { return m_clip; }
    render::Canvas* canvas() const { return m_canvas; }

protected:
    RichEdit* m_richEdit;
    render::Canvas* m_canvas = nullptr;
    render::SRECT m_clip;
    // The field's rectangle in device space, written by the field drawing before runs.
    render::SRECT m_objectBounds{};
    Mode m_mode = kIdle;
    bool m_formatSelected = false;
    int32_t m_depth = 0;
    // GPU clip masks pushed during the pass; one of them is the text area's.
    int32_t m_clipMaskCount = 0;
    bool m_textAreaMasked = false;
    TextImageCache* m_textImageCache = nullptr;
    StaticTextRenderer* m_glyphRenderer = nullptr;
    render::SPOINT m_passOrigin{0, 0};
    std::unique_ptr<render::SStroker> m_nodeStroker;
    std::unique_ptr<render::SStroker> m_fieldStroker;

    // A one-pixel segment between two field points in `colour`, through `stroker` into
    // its edge list.
    void strokeSegment(render::SStroker* stroker, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       render::RColor* colour);

    // The GPU draw of the pass's units: a scale by the raster's pixel factor with device
    // fonts, else the field's device matrix; the field's colour transform.
    void gpuParameters(render::GPUDrawParameters* out) const;
    // Device units a pixel on the GPU: the pixel factor of the node's raster.
    int32_t gpuPixelFactor() const;

private:
    render::SStroker* makeStroker(std::unique_ptr<render::SStroker>& slot, render::REdge** edges);
};

// A glyph run of the text engine's lines in a device font, as `drawGlyphRun` reads it:
// the font, its size in 1/2048 pixel, colour and orientation (quarter turns), and each
// glyph's position in 1/2048 pixel (y up) with its number.
struct DeviceGlyphRun {
    cts::Font* font = nullptr;
    int32_t size = 0;
    render::SRGB color{0xff000000};
    int32_t orientation = 0;
};
struct DeviceGlyph {
    int32_t x = 0;
    int32_t y = 0;
    int32_t glyph = 0;
};
// The render record of a glyph run: its matrix (twips to canvas sub-pixels) and colour
// transform.
struct GlyphRenderRecord {
    render::MATRIX matrix;
    render::ColorTransform colorTransform;
};

// A clip of the platform canvas for a stretch of drawing (display-list drawing, cached
// surfaces, text nodes), opened by `CTEDevice::clipToRect` and closed by
// `CTEDevice::restoreGraphicsState`.
struct DeviceClipScope {
    render::Canvas* canvas = nullptr;
    render::SRECT rect{};
    // Open: the canvas's context state was saved.
    platform::BitmapContext* context = nullptr;
    bool open = false;
};

// The device of this platform: the current format is a copy of the one last selected,
// with the system font made for it.
class CTEDevice final : public EDevice {
public:
    CTEDevice(RichEdit* owner, TextFieldHost* player);
    ~CTEDevice() override;

    // Device fonts: the pass's canvas (or the one set before) becomes the platform canvas,
    // and its context's state is saved.
    void beginDeviceText(const TextDrawPass* pass) override;
    void endDraw() override;
    // With device fonts the pixels of a horizontal or vertical line on the platform
    // canvas; otherwise a one-pixel line stroked into the field's own edges or the node's.
    void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color, bool onFieldEdges) override;
    // 0 wide and 0 high without a device font.
    int32_t measureDeviceText(const EChar* chars, int32_t count, int32_t swfVersion, int32_t* heightOut) override;
    // The run in the device font with its baseline origin at (x, y), opaque.
    void drawDeviceText(int32_t x, int32_t y, const EChar* chars, int32_t count, render::SRGB color,
                        int32_t swfVersion) override;
    void fillDeviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, render::SRGB color) override;
    void getDeviceFontMetrics(int32_t* ascent, int32_t* descent, int32_t* unit) override;
    void resolveCurrentFormat(int32_t swfVersion) override;
    SCharacter* currentEmbeddedFont(int32_t* codeTableOffset) override;
    std::unique_ptr<uint16_t[]> currentGlyphIndexes(const EChar* chars, int32_t count) override;
    HashTable* currentKerningTable() override;
    bool currentKerning() override;
    int32_t currentLetterSpacing() override;
    int32_t currentFontHeight() override;
    const ECharFormat* currentDeviceFormat() const override { return m_font ? &m_currentFormat : nullptr; }
    void drawDeviceTextOn(render::Canvas* canvas, int32_t x, int32_t y, const EChar* chars, int32_t count,
                          render::SRGB color, int32_t swfVersion) override;

    // Clips what follows to the rectangle: device pixels on the platform canvas with
    // device fonts; otherwise (field twips) a clip colour and the rectangle through the
    // device matrix on the field's overlay edges.
    void clipText(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);

    // Makes `format` the current one, unless it equals the current one already; with
    // device fonts its system font and the engine's record of it become current.
    void setFormat(const CTECharFormat& format, int32_t swfVersion);

    // Measures the run in the device font, and draws it into `context` when given, the
    // pen starting at the context's origin: characters the font lacks come from the
    // fallback fonts of the user's first language. The width in device pixels.
    int32_t showGlyphs(const EChar* chars, int32_t count, int32_t swfVersion, platform::BitmapContext* context);
    // A device-font glyph run of the text engine's lines into the platform canvas.
    void drawGlyphRun(render::RRaster* raster, const GlyphRenderRecord& record, const render::SRECT* dirtyRect,
                      const DeviceGlyphRun& run, int32_t orientationBase, int32_t count, const DeviceGlyph* glyphs);

    // The clip scope over `canvas` (null `rect`: its whole area), in device pixels.
    static void clipToRect(DeviceClipScope& scope, render::Canvas* canvas, const render::SRECT* rect);
    static void restoreGraphicsState(DeviceClipScope& scope);

    // The canvas device text is drawn into outside a pass (the temporary bitmap's).
    void setPlatformCanvas(render::Canvas* canvas) { m_platformCanvas = canvas; }
    render::Canvas* platformCanvas() const { return m_platformCanvas; }
    const CTECharFormat& currentFormat() const { return m_currentFormat; }
    float pointSize() const { return m_pointSize; }
    const platform::Ref<platform::Font>& font() const { return m_font; }
    // The text engine's device font for `font()` (owned by the engine's services).
    cts::Font* engineFont() const { return m_engineFont; }
    // The text engine's services of the device's player; null without a player.
    cts::CoreServices* engineServices() const;

private:
    platform::BitmapContext* platformContext() const;
    // The pending glyphs shown with `font` at the pen (trunc(penX), 0).
    static void showPending(platform::BitmapContext* context, cts::Font* font, const uint16_t* glyphs,
                            const platform::Size* advances, int32_t count, float penX);

    CTECharFormat m_currentFormat;
    platform::Ref<platform::Font> m_font;
    cts::Font* m_engineFont = nullptr;
    TextFieldHost* m_player;
    render::Canvas* m_platformCanvas = nullptr;
    float m_pointSize = 0;
};

// A clip scope closed on every way out.
class ScopedDeviceClip {
public:
    ScopedDeviceClip(render::Canvas* canvas, const render::SRECT* rect) { CTEDevice::clipToRect(m_scope, canvas, rect); }
    ~ScopedDeviceClip() { CTEDevice::restoreGraphicsState(m_scope); }
    ScopedDeviceClip(const ScopedDeviceClip&) = delete;
    ScopedDeviceClip& operator=(const ScopedDeviceClip&) = delete;
    platform::BitmapContext* context() const { return m_scope.context; }

private:
    DeviceClipScope m_scope;
};

// Begins the device without a target for a stretch of measuring and ends it on every way
// out; stretches nest.
class MeasuringScope {
public:
    explicit MeasuringScope(EDevice& device)
        : m_device(device)
    {
        m_device.beginDraw(nullptr);
    }
    ~MeasuringScope() { m_device.endDraw(); }
    MeasuringScope(const MeasuringScope&) = delete;
    MeasuringScope& operator=(const MeasuringScope&) = delete;

private:
    EDevice& m_device;
};

// The point size of a device font for `format` in `field`, through the field's device
// matrix: the format's size in pixels scaled vertically, never 0 from SWF 8.
float computeDeviceFontSize(const ECharFormat& format, RichEdit* field);

// The index of `code` in the code table of `font` (at `codeTableOffset` in its data), or
// 0xffff when the font has none (or is no font, or a DefineFont4 one).
uint16_t glyphIndexForChar(const SCharacter* font, int32_t codeTableOffset, uint16_t code);
// The code units of a run, NUL-terminated.
std::unique_ptr<uint16_t[]> copyRunChars(const EChar* chars, int32_t count);
// Every code unit is ASCII (also for no run).
bool isAsciiRun(const EChar* chars, int32_t count);
// The spaces a grid-fitting renderer leaves unfitted.
bool isGridFitSpace(uint16_t code);
// The spaces whose advance puts the device's pen on a whole pixel.
bool isDeviceTextSpace(uint16_t code);
// A colour through a colour transform, channel by channel in 16-bit arithmetic.
render::SRGB transformColor(render::SRGB color, const render::ColorTransform& transform);

// ---- Device fonts (DeviceFonts.cpp).
// The family a generic font name stands for on this system (compared ignoring ASCII
// case; the Japanese names also in Shift-JIS); any other name unchanged. The text
// engine's variant differs only for "_sans".
const char* mapGenericFontName(const char* name);
const char* mapGenericFontNameTextEngine(const char* name);
// Traits: 2 bold, 1 italic.
constexpr int32_t kTraitBold = 2;
constexpr int32_t kTraitItalic = 1;
// The system font for `name` at `size`: from the player's cache when it has it, else
// made (and cached with a player). False when no font came.
bool deviceFont(TextFieldHost* player, const char* name, platform::Ref<platform::Font>* fontOut, float size,
                int32_t traits);
// The family's font in that style, else the system font; none for a name that is not
// valid UTF-8.
platform::Ref<platform::Font> makeUIFont(const char* name, int32_t traits, float size);
bool isDeviceFontAvailable(const char* name);
// The user's first preferred language, rewritten as the fallback fonts know it
// ("zh-Hans" is "zh-CN", "zh-Hant" "zh-TW").
std::string fallbackLanguage(std::string_view preferred);
// The first of the text engine's fallback fonts for `code`'s script and group along the
// locale chain of `language` (a language tag) whose glyph for `code` is not 0; null when
// none has one or the walk fails. Call with the engine's busy guard held.
cts::Font* deviceFallbackFont(cts::CoreServices& services, uint32_t code, std::string_view language);
// The font that draws a device font's glyphs: its source's system font, with the
// engine font's synthetic bold and slant; made on first use and kept with the engine
// font (as its client data). Null for a font that is not a device font.
platform::Ref<platform::Font> drawnDeviceFont(cts::Font* font);
// This platform's fallback lists by script and locale, installed into the services'
// fallback table when the services record is made.
void registerPlatformFallbackFonts(cts::CoreServices& fontManager, uint32_t* err);
// True when the non-empty `needle` occurs in `haystack`.
bool containsSubstring(const char* needle, const char* haystack);
// Appends the system's family names (sorted, none starting with ".", none over 256
// bytes) to the script-2 array as strings of its player's SWF version; true. Without an
// array the list is only read.
bool enumerateDeviceFonts(ScriptObject* array);
std::vector<std::string> copyFontFamilyNames();
bool usesOutlineFonts(const RichEdit& field);
// The display list's static-text hooks.
bool eitherFlagSet(uint8_t a, uint8_t b, render::Canvas* canvas);
void clearDeviceFontResult(int32_t* out, int32_t value);
// `value` into `*out`; whether the system has a font for `name`.
bool checkDeviceFont(int32_t* out, int32_t ignored, const char* name, int32_t value);

} // namespace vello
