// The description of one placement: what a placement tag read (or a script asked for)
// and hands to the display list, which creates or changes the node at `depth`.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/bitmaps/SurfaceFilterList.h"
#include "player/display/TransformBlock.h"

#include <cstdint>

namespace vello {

class ScriptPlayer;
class ScriptThread;
struct SCharacter;

struct PlaceRecord {
    // Place flags: bits 0-7 the PlaceObject2 flag byte, bits 8-15 the PlaceObject3 one.
    static constexpr uint32_t kMove = 0x0001;
    static constexpr uint32_t kHasCharacter = 0x0002;
    static constexpr uint32_t kHasMatrix = 0x0004;
    static constexpr uint32_t kHasColorTransform = 0x0008;
    static constexpr uint32_t kHasRatio = 0x0010;
    static constexpr uint32_t kHasName = 0x0020;
    static constexpr uint32_t kHasClipDepth = 0x0040;
    static constexpr uint32_t kHasClipActions = 0x0080;
    static constexpr uint32_t kHasFilterList = 0x0100;
    static constexpr uint32_t kHasBlendMode = 0x0200;
    static constexpr uint32_t kHasCacheAsBitmap = 0x0400;
    static constexpr uint32_t kHasClassName = 0x0800;
    static constexpr uint32_t kHasImage = 0x1000;
    static constexpr uint32_t kHasVisible = 0x2000;
    static constexpr uint32_t kHasOpaqueBackground = 0x4000;
    // A copied whole-movie character, and a placement for a script-created object.
    static constexpr uint32_t kCopiedMovie = 0x10000;
    static constexpr uint32_t kScriptPlaced = 0x20000;

    // Identity transform in the 16.16 form, default blend mode and visibility.
    PlaceRecord() { TransformBlock::setIdentity(&transform, render::MatrixForm::kFixed); }

    TransformBlock transform;
    uint32_t flags = 0;
    SCharacter* character = nullptr;
    // The placing timeline (PlaceObject2 and 3), or null.
    ScriptThread* timeline = nullptr;
    int32_t depth = 0;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    uint8_t scriptTransformed = 0;
    ScriptAtom name;
    // The ClipActions bytes: start in the buffer and bytes to the tag end.
    const uint8_t* clipActions = nullptr;
    int32_t clipActionsLength = 0;
    // An older-engine object whose properties the new timeline takes, or null.
    void* initObject = nullptr;
    // The SWF version of the movie the clip actions come from.
    int32_t swfVersion = 0;
    // Where the clip actions lie in the movie's whole stream.
    int32_t clipActionsPosition = 0;
    uint8_t nodeFlag = 0;
    uint8_t blendMode = 1;
    SurfaceFilterList* filters = nullptr;
    uint8_t cacheAsBitmap = 0;
    void* scriptObject = nullptr;
    uint8_t visible = 1;
    // RGBA of the opaque background; 0 without one.
    uint32_t background = 0;
    ScriptPlayer* clipActionsMovie = nullptr;
};

} // namespace vello
