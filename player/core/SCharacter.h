// The record of one defined character: what a definition tag declared and where its
// bytes lie in the movie's data. Definitions never copy their data; whoever draws or
// instantiates a character parses it again from `data`.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {

using render::SRECT;

class CorePlayer;
class ScriptPlayer;
class SBitmapCore;
struct FontRuntime;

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
    Reserved12 = 12,
    BinaryData = 13,
    TextLine = 14,
    Forwarding = 96,
    Reserved97 = 97,
    Reserved98 = 98,
};

// The fields each kind of definition keeps beside the common ones.
struct ShapeFields {
    // DefineShape4's flags byte as stored (0 for the older shape tags).
    uint8_t flags;
};

struct MorphShapeFields {
    SRECT endBounds;
    SRECT endEdgeBounds;
    // DefineMorphShape2's flags byte as stored.
    uint8_t flags;
};

struct BitmapFields {
    SBitmapCore* core;
};

union CharacterTypeArea {
    ShapeFields shape;
    MorphShapeFields morph;
    BitmapFields bitmap;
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
    ScriptPlayer* movie;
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
    FontRuntime* fontRuntime;

    // Every field to its state at creation: empty rectangles, no data, an unset length.
    void init(CharacterType kind, uint16_t characterId, uint16_t code, ScriptPlayer* owner);
    // A device font of the text engine: the record zeroed, type 3, tag code 91, the face
    // and the engine in a new engine side. False without memory.
    bool initDeviceFont(void* engine, void* face);
    // The player that owns the record's movie.
    CorePlayer* player() const;
    // Releases every GPU glyph texture of a font and its table.
    void releaseGlyphTextures();
    // Forgets the texture of one glyph record.
    void forgetGlyphTexture(const void* glyph);
    // The target of a forwarding record.
    SCharacter* forwardTarget() const
    {
        return reinterpret_cast<SCharacter*>(const_cast<uint8_t*>(data));
    }
    bool hasData() const { return length != kLengthUnset; }
};

// A zero-filled record from the plain allocator, initialised; null without memory.
SCharacter* allocCharacter(uint16_t id, ScriptPlayer* movie);
// Releases what the record holds by its type (its association with script objects
// first), then the record itself.
void destroyCharacter(SCharacter* character);

} // namespace vello
