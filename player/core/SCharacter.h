// The record of one defined character: what a definition tag declared and where its
// bytes lie in the movie's data. Definitions never copy their data; whoever draws or
// instantiates a character parses it again from `data`.
#pragma once

#include "player/core/OwnedSlot.h"
#include "render/software/Geometry.h"

#include <cstdint>

namespace cts {
struct Font;
}

namespace render {
struct CURVE;
class GPUCacheItem;
class GPUMorphShapeList;
class GPUShapeList;
}

namespace vello {

using render::MATRIX;
using render::SRECT;

class DisplayMovie;
class SBitmapCore;
struct BitmapUse;
class HashTable;
class FontEngineFace;
struct FontRuntime;
struct GlyphAlignmentTable;
struct SoundPlayback;

enum class CharacterType : int32_t {
    Shape = 0,
    Bitmap = 1,
    Button = 2,
    Font = 3,
    Text = 4,
    Sound = 5,
    Sprite = 6,
    MorphShape = 7,
    EditText = 9,
    Video = 10,
    // The record of a Bitmap made by script (id 0xffff), which holds its BitmapUse.
    ScriptBitmap = 12,
    BinaryData = 13,
    TextLine = 14,
    Forwarding = 96,
    Reserved97 = 97,
    Reserved98 = 98,
};

// The fields each kind of definition keeps beside the common ones.
// A shape's and a morph shape's GPU lists, one for normal drawing and one for drawing
// into a mask: items of the render interface's GPU cache, whose eviction empties the
// slot that held them (`releaseGpuShapeLists` deletes what is left).
struct ShapeFields {
    // DefineShape4's flags byte as stored (0 for the older shape tags).
    uint8_t flags;
    render::GPUShapeList* gpuLists[2];
};

struct MorphShapeFields {
    SRECT endBounds;
    SRECT endEdgeBounds;
    // DefineMorphShape2's flags byte as stored.
    uint8_t flags;
    render::GPUMorphShapeList* gpuLists[2];
};

struct BitmapFields {
    SBitmapCore* core;
};

struct ScriptBitmapFields {
    // How the Bitmap holds its bitmap (owned by the record, which its node owns).
    BitmapUse* use;
};

struct FontFields {
    // The body of the first DefineFontInfo tag for the font (after its id), to its tag end.
    const uint8_t* fontInfo;
    int32_t fontInfoLength;
    // The glyph renderer's hash of the font's outline data, 0 until computed.
    uint32_t outlineHash;
    // DefineFont2/3: bytes from the name's length byte to the offset table.
    int32_t nameToOffsets;
    // DefineFont: the offset table; DefineFont2/3: the flags byte; to the tag end.
    const uint8_t* fontBody;
    int32_t fontBodyLength;
    // With a layout: one rectangle a glyph (owned).
    SRECT* glyphBounds;
    // With a layout: (first code << 16) | second code -> signed adjustment (owned).
    OwnedSlot<HashTable> kerning;
    // Glyph code -> zone record (owned, records included).
    OwnedSlot<HashTable> zones;
    int32_t csmTableHint;
    int32_t reserved1;
    // DefineFont4: the name, inside the tag data.
    const char* fontName;
    // The serial of the cutoff table the glyph renderer resolved for the font, 0 until
    // resolved. The table belongs to a movie's set or the renderer's, either of which can
    // go before the font, so the font names it by serial, never by address.
    uint64_t csmTableSerial;
    // DefineFont4: the text engine's services (none: nothing sets them).
    void* textServices;
    // The glyph renderer's alignment values of the glyphs (owned), once it has analysed
    // the font.
    OwnedSlot<GlyphAlignmentTable> glyphAlignment;
    // On the GPU path: glyph key -> `GlyphShapeCacheItem`, the items the GPU cache owns;
    // made on the first glyph cached.
    OwnedSlot<HashTable> glyphShapes;
    uint8_t isFont4;
    uint16_t infoTagCode;
    uint16_t glyphCount;
    uint8_t fontFlags;
    uint8_t languageCode;
};

// One glyph's alignment zones as stored: coordinate in the low half, range in the high.
struct FontZoneRecord {
    uint32_t zone0;
    uint32_t zone1;
    uint8_t mask;
};

struct TextFields {
    // The body of the CSMTextSettings tag for the text (after its id), to its tag end.
    const uint8_t* csmSettings;
    int32_t csmSettingsLength;
};

struct ButtonFields {
    const uint8_t* sounds;
    int32_t soundsLength;
    const uint8_t* cxform;
    int32_t cxformLength;
    // DefineButton2's flags byte as stored (TrackAsMenu in bit 0); 0 for DefineButton.
    uint8_t trackFlags;
};

struct SoundFields {
    uint8_t format;
    // Unsigned, so that the recount comparison holds for counts above 2^31.
    uint32_t sampleCount;
    const uint8_t* samples;
    int32_t samplesLength;
    // MP3 only, read unsigned.
    int32_t seekSamples;
    int32_t reserved0;
    int32_t reserved1;
    uint8_t internal;
    // The sample count found in the data.
    double counted;
    // What the mixer's channels play of the sound, made by its first start (owned).
    OwnedSlot<SoundPlayback> playback;
};

struct SpriteFields {
    int32_t frameCount;
    int32_t bodyLength;
    // Bits 1-4 ask the sprite's nodes for a cache surface.
    uint32_t flags;
};

struct VideoFields {
    // NumFrames words each, zero-filled (owned); filled by the frame tags.
    uintptr_t* frameData;
    uintptr_t* frameSizes;
    uint16_t numFrames;
    int16_t lastFrame;
    uint8_t codec;
    uint8_t videoFlags;
};

union CharacterTypeArea {
    ShapeFields shape;
    MorphShapeFields morph;
    BitmapFields bitmap;
    ScriptBitmapFields scriptBitmap;
    FontFields font;
    TextFields text;
    ButtonFields button;
    SoundFields sound;
    SpriteFields sprite;
    VideoFields video;
    // Room for the kinds whose fields other definitions bring.
    void* words[24];
};

struct SCharacter {
    // The id a record gets when it is kept only because something still shows it.
    static constexpr uint16_t kRetiredId = 0xfff3;
    // `length` before a handler sets it: an unbounded range, never attached.
    static constexpr int32_t kLengthUnset = 0x7fffffff;

    CharacterTypeArea area;
    SRECT edgeBounds;
    SRECT bounds;
    const uint8_t* scalingGrid;
    int32_t scalingGridLength;
    SCharacter* next;
    // The movie that defined the record, as the display list knows it.
    DisplayMovie* movie;
    // Owned by the movie's export table.
    const char* exportName;
    // For a forwarding record, the target record.
    const uint8_t* data;
    int32_t length;
    CharacterType type;
    uint16_t id;
    uint16_t tagCode;
    uint8_t flags;
    int32_t dataOffset;
    // A font's engine side (owned), or null.
    OwnedSlot<FontRuntime> fontRuntime;

    // Every field to its state at creation: empty rectangles, no data, an unset length.
    void init(CharacterType kind, uint16_t characterId, uint16_t code, DisplayMovie* owner);
    // A device font of the text engine: the record zeroed, type 3, tag code 91, the face
    // and the engine in a new engine side. False without memory.
    bool initDeviceFont(FontEngineFace* engine, void* face);
    // Releases every GPU glyph texture of a font and its table.
    void releaseGlyphTextures();
    // A shape's or morph shape's GPU lists leave the GPU cache and go.
    void releaseGpuShapeLists();
    // The GPU cache's eviction callback of a shape's or morph shape's list: the slot
    // holding `item` is emptied (the cache deletes the item).
    static void forgetShapeList(void* character, render::GPUCacheItem* item);
    // Forgets the texture of one glyph record: the renderer that forgets it frees it.
    void forgetGlyphTexture(const void* glyph);
    // The target of a forwarding record.
    SCharacter* forwardTarget() const
    {
        return reinterpret_cast<SCharacter*>(const_cast<uint8_t*>(data));
    }
    bool hasData() const { return length != kLengthUnset; }
    // A font's CodeTableOffset (the offset-table entry after its glyphs), or -1 when the
    // data does not hold it or it points outside the data after the offset table.
    int32_t codeTableOffset() const;
    // A font's name as its definition stores it (DefineFont4: the stored name;
    // DefineFont2/3: the length-prefixed name; DefineFont: that of its DefineFontInfo),
    // cut at a terminator inside it; empty when none is stored. False when the name runs
    // past its data.
    bool storedFontName(const char** text, int32_t* length) const;
    // A DefineFont2/3 font's layout of one glyph: its advance and the font's ascent and
    // descent. False without a layout or for a glyph it does not hold.
    bool glyphLayout(uint32_t glyph, int32_t* advance, int32_t* ascent, int32_t* descent) const;

    // ---- A font's embedded font file through the font engine (`FontEngine.h`) ----
    // A DefineFont4 character's font file: its face opened on first use (a device font
    // has its face from the start), or null.
    void* fontFace();
    // The face's scaler, made on first use with the glyph count it reads; null without
    // a face or when the scaler refuses its default setting.
    void* fontScaler();
    // The glyph of a character code through the face's character map; kNoGlyph without a
    // face, on an error or for glyph 0.
    uint16_t glyphForChar(uint32_t code);
    // The lowest character code whose glyph `glyph` is (a table built on first use), or
    // kNoGlyph.
    uint16_t charForGlyph(uint32_t glyph);
    // Renders a glyph into the engine side's glyph image under `matrix`, which a float
    // matrix is turned into 16.16 in place for; true on success.
    bool prepareGlyph(uint16_t glyph, MATRIX* matrix, bool subpixel, bool hinted);
    // Loads a glyph's outline under `matrix` (turned into 16.16 in place) for
    // `nextPathSegment`; no outline without a scaler.
    void loadGlyphOutline(uint16_t glyph, MATRIX* matrix);
    // The outline's next segment in twips, its points through `matrix` when given:
    // kPathMove for a move (its point in `anchor2`), kPathSegment for a line (control at
    // its midpoint) or a curve, kPathEnd at the end or at a command it does not know.
    int32_t nextPathSegment(const MATRIX* matrix, render::CURVE* out);
    // Frees the engine side: the glyph table, scaler, face (when owned) and font file.
    void releaseFontRuntime();
    // The text engine's font of a DefineFont4 character (its face, opened on first use)
    // while the installed engine is the text engine's (`TextEngineFontFace.h`); else null.
    cts::Font* fontEngineInstance();
    // Rasterises glyph `code` (a DefineFont4 text's codes are the engine's glyphs, as
    // its layout made them) through the text engine under the 16.16 `matrix` (hinted
    // when `snapped`) and leaves its grey bitmap in the engine side's glyph image; false
    // without the text engine's font or on the engine's error.
    bool fontEngineRasterise(uint16_t code, MATRIX* matrix, bool snapped, bool subpixel);

    static constexpr uint16_t kNoGlyph = 0xFFFF;
    static constexpr uint16_t kDefineFont4Tag = 91;
    static constexpr int32_t kPathSegment = 0;
    static constexpr int32_t kPathMove = 1;
    static constexpr int32_t kPathEnd = 128;

private:
    // A font's engine side, made (with the installed engine) on first use; null for any
    // other character or without memory.
    FontRuntime* fontEngineSide();
};


} // namespace vello
