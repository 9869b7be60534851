// The display node of one line of text-engine text, `TextSObject`: the display list
// draws, bounds and hit-tests it like any other node. The line's glyphs come as runs of
// one font, size, colour, anti-aliasing setting and rotation each. Runs in embedded fonts
// are drawn as glyph outlines through the rasteriser or as anti-aliased glyphs through
// the glyph renderer; runs in device fonts go through the node's own text device, straight
// into the canvas of the pass when the clip allows it, else into a temporary bitmap that
// the rasteriser then paints like an image.
//
// The line itself belongs to the text block and the layout engine that fill it; the node
// reads it through `TextLine`, the reads the drawing needs.
#pragma once

#include "player/bitmaps/BitmapCache.h"
#include "player/display/SObject.h"
#include "player/textfields/EDevice.h"

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {
class Canvas;
class IGPURenderInterface;
class RColor;
struct REdge;
struct RRaster;
} // namespace render

namespace vello {

class SBitmapCore;
class TextFieldHost;
class TextSObject;
struct TransformBlock;
struct TextTarget;

// The font of a run: a device font (the engine's record of a system font), or an embedded
// one, whose glyph-shape character holds the outlines (at the resolution of DefineFont3:
// 20,480 units to the em).
struct TextLineFont {
    cts::Font* device = nullptr;
    SCharacter* glyphShapes = nullptr;
    // The font is drawn with a slant of its own making.
    bool syntheticItalic = false;

    bool isDevice() const { return device != nullptr; }
};

class TextLineRuns;

// One step of the run iterator: a glyph run, or a nested element (an inline graphic or a
// group) whose runs are walked in their turn from its offset.
struct TextLineRun {
    // Glyph runs: the font (compared by identity), its size in 1/2048 pixel, its colour
    // (0xAARRGGBB), its anti-aliasing setting (below 256: anti-aliased, of the low byte's
    // type) and its rotation in quarter turns.
    const TextLineFont* font = nullptr;
    int32_t size = 0;
    uint32_t argb = 0xff000000;
    int32_t antiAliasing = 256;
    int32_t rotation = 0;
    // Each glyph's offset from the run's origin (1/2048 pixel, y up) and number.
    const DeviceGlyph* glyphs = nullptr;
    int32_t glyphCount = 0;
    // A nested element instead: its runs, its offset (1/2048 pixel, y up) and rotation.
    const TextLineRuns* element = nullptr;
    int32_t x = 0;
    int32_t y = 0;
};

// The runs of a line or of an element, in order.
class TextLineRuns {
public:
    virtual ~TextLineRuns() = default;
    // Run `index` into `out`; false past the last one. A run that cannot be read sets
    // `*error` (not 0), which ends the walk.
    virtual bool runAt(int32_t index, TextLineRun* out, int32_t* error) const = 0;
};

// What the node reads of its line: its bounds and ink bounds (twips, in the node's space),
// its glyph counts, whether its glyphs go through the line renderer and whether its
// device-font glyphs are drawn as outlines.
class TextLine : public TextLineRuns {
public:
    render::SRECT bounds{};
    render::SRECT inkBounds{};
    int32_t deviceGlyphCount = 0;
    int32_t embeddedGlyphCount = 0;
    bool lineRenderer = false;
    bool deviceOutlines = false;

    // The font engine's error handler, told of a walk that ended on an error.
    virtual void reportRunError(int32_t) {}
};

// The temporary canvas of a node's device text in the player's bitmap cache: purged while
// no drawing into bitmap data is under way.
class TextSObjectTempBitmapCacheItem final : public BitmapCacheItem {
public:
    TextSObjectTempBitmapCacheItem(TextFieldHost* player, TextSObject* node, render::Canvas* canvas);
    ~TextSObjectTempBitmapCacheItem() override { removeFromCache(); }

    int32_t kind() const override { return kTextBitmap; }
    uint32_t byteSize() const override;
    bool canFree() const override;
    // Releases the node's canvas, and with it this item.
    void freeMemory() override;

private:
    TextFieldHost* m_player;
    TextSObject* m_node;
    render::Canvas* m_canvas;
};

// The working record of one drawing pass over the line's runs: glyphs of consecutive runs
// with one key gather here and are drawn together.
struct TextGlyphBatch {
    enum Mode : int32_t { kDeviceRuns = 0, kEmbeddedRuns = 1, kAllAsOutlines = 2 };
    static constexpr int32_t kInlineGlyphs = 50;

    // The run key: glyphs of one batch share all of it. `rotation` is the walk's turn
    // plus the run's.
    struct Key {
        const TextLineFont* font = nullptr;
        int32_t size = 0;
        uint32_t argb = 0;
        int32_t antiAliasing = 0;
        int32_t rotation = 0;
        bool operator==(const Key&) const = default;
    };

    // Room for `expected` glyphs: the inline array up to 50, else one on the heap.
    TextGlyphBatch(Mode passMode, int32_t expected);
    bool onHeap() const { return m_heap != nullptr; }
    int32_t capacity() const { return m_capacity; }

    Mode mode;
    // The glyphs, their positions from the line's origin (1/2048 pixel, y up).
    DeviceGlyph* glyphs;
    int32_t count = 0;
    Key key;
    bool hasKey = false;
    // The current key's runs are this pass's.
    bool taking = false;
    // The drawing of the pass.
    const TransformBlock* state = nullptr;
    render::RRaster* raster = nullptr;
    render::RColor* clip = nullptr;

private:
    DeviceGlyph m_inline[kInlineGlyphs];
    std::unique_ptr<DeviceGlyph[]> m_heap;
    int32_t m_capacity;
};

class TextSObject : public SObject {
public:
    // The placeholder character the line factory gives every node of its movie, of this
    // character type.
    static constexpr uint16_t kPlaceholderCharacterId = 65521;
    static constexpr int32_t kTextLineType = 14;
    // Memory size: the canvas's bytes per pixel.
    static constexpr size_t kCanvasPixelBytes = 4;

    // A node in `player`'s collector for `line`, which outlives it.
    static TextSObject* construct(TextFieldHost* player, TextLine* line);
    TextSObject(TextFieldHost* player, TextLine* line);
    ~TextSObject() override;

    // The line's bounds; its ink bounds; its bounds through `matrix`.
    void updateBounds(int32_t edgeSelector, render::SRECT* out) override;
    void getTextLineBounds(render::SRECT* out) override;
    void calcCharacterBounds(const MATRIX& matrix, render::SRECT* out) override;
    // The embedded glyphs' outlines into the node's edge and colour lists.
    void buildEdges(const TransformBlock& state, const Scale9Map* scale9, bool measureOnly, bool forClip) override;
    // The line, then its children.
    void render(render::RRaster* raster, TransformBlock& state, render::RColor* clip, const TextTarget* deviceText,
                const Scale9Map* scale9, bool surfacePass) override;
    // The node with what it holds for drawing.
    size_t memorySize() const;

    // The device-font runs: straight into the pass's canvas, or through the temporary
    // bitmap; false when they were left (none, drawn as outlines, or no canvas yet: the
    // device-text pass draws them).
    bool drawDeviceRuns(render::RRaster* raster, TransformBlock& state, render::RColor* clip,
                        const TextTarget* deviceText);
    // The embedded-font runs (with the device-font ones when those are outlines) handed to
    // the rasteriser; false when there were none.
    bool drawEmbeddedRuns(render::RRaster* raster, TransformBlock& state, render::RColor* clip);
    void buildGlyphEdges(const TransformBlock& state, render::RRaster* raster);
    // The device-font runs into the temporary canvas over the line's pixel area (grown by
    // a pixel, clipped), painted by the rasteriser as a bitmap, or on the GPU drawn at once
    // through the render interface.
    void drawThroughTempBitmap(render::RRaster* raster, TransformBlock& state, render::RColor* clip);
    // Unlocks (when held) and releases the temporary canvas with its cache item.
    void releaseTempCanvas();
    // Releases what the device runs' bitmap drawing holds: the temporary canvas, the
    // bitmap fill, the temporary bitmap and its rectangle's edges (made again on the next
    // drawing). Their allocators belong to the player: a node that outlives its player's
    // drawing gives them back first.
    void releaseDrawing();

    // The run walk of one pass, and the drawing of the batch it gathered.
    void forEachRun(TextGlyphBatch& batch);
    void flushBatch(TextGlyphBatch& batch);
    void drawGlyphBatch(TextGlyphBatch& batch);

    TextLine* line() const { return m_line; }
    CTEDevice& textDevice() { return m_device; }
    render::Canvas* tempCanvas() const { return m_tempCanvas.get(); }
    TextSObjectTempBitmapCacheItem* tempCacheItem() const { return m_tempItem.get(); }
    SBitmapCore* tempBitmap() const { return m_tempBitmap.get(); }
    // The area the temporary canvas last covered, in pixels.
    const render::SRECT& tempArea() const { return m_tempArea; }

private:
    // The walk over `runs` from `originX`, `originY` (1/2048 pixel, y up), turned by
    // `rotation`; false when a run could not be read (its error in `*error`).
    bool walkRuns(TextGlyphBatch& batch, const TextLineRuns& runs, int32_t originX, int32_t originY, int32_t rotation,
                  int32_t* error);
    // A canvas of `width` by `height` for the temporary bitmap (the same one while its
    // size stays), locked and with its cache item; null when none can be made.
    render::Canvas* tempCanvasOf(int32_t width, int32_t height);
    void releaseBitmapFill();
    void releaseRectEdges();
    bool antiAliasedGlyphs(const TextGlyphBatch& batch) const;
    // A DefineFont4 batch as the text engine's own images in `argb` (premultiplied);
    // false when the glyphs are too large for them.
    bool drawEngineImages(TextGlyphBatch& batch, uint32_t argb);
    // The temporary bitmap over `area` (pixels of `s` grid units) through the render
    // interface, a canvas pixel to a pixel.
    void drawTempBitmapGpu(render::IGPURenderInterface& gpu, const render::SRECT& area, int32_t s);

    CTEDevice m_device;
    TextLine* m_line;
    bool m_canvasLocked = false;
    std::unique_ptr<SBitmapCore> m_tempBitmap;
    std::unique_ptr<render::RColor> m_bitmapFill;
    render::REdge* m_rectEdges = nullptr;
    // The item goes before its canvas.
    std::unique_ptr<render::Canvas> m_tempCanvas;
    std::unique_ptr<TextSObjectTempBitmapCacheItem> m_tempItem;
    render::SRECT m_tempArea{};
};

} // namespace vello
