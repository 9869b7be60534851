// The records of a classic button's definition (DefineButton or DefineButton2), read as
// movie data: each is a flag byte (0 ends the list; bit 0 up, 1 over, 2 down, 3 hit
// test, 4 a filter list, 5 a blend mode follow), a character id, a depth, a matrix and,
// for DefineButton2, a colour transform with alpha. A record that runs past the
// definition ends the list. The hit test reads the hit-test records, the button states
// the records of the state shown.
#pragma once

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/bitmaps/SurfaceFilterList.h"

#include <cstdint>

namespace vello {

struct ButtonRecordFields {
    static constexpr uint8_t kUp = 0x01;
    static constexpr uint8_t kOver = 0x02;
    static constexpr uint8_t kDown = 0x04;
    static constexpr uint8_t kHitTest = 0x08;
    static constexpr uint8_t kFilters = 0x10;
    static constexpr uint8_t kBlendMode = 0x20;
    // The tag whose records carry colour transforms and whose data opens with the
    // offset of its condition actions.
    static constexpr uint16_t kDefineButton2 = 34;
    // The first version whose records carry filters and blend modes.
    static constexpr int32_t kFirstEffectsVersion = 8;

    uint8_t flags = 0;
    uint16_t id = 0;
    uint16_t depth = 0;
    MATRIX matrix;
    // DefineButton2 only (identity for DefineButton).
    ColorTransform cxform;
    bool hasCxform = false;
    // Read only for movies of the effects version or later, when the flags name them.
    SurfaceFilterList filters;
    uint8_t blendMode = 1;
};

// The definition's bytes, bounded by its length; false when it has none.
inline bool attachButtonData(SParser& parser, const SCharacter* definition)
{
    if (!definition || !definition->data || !definition->hasData() || definition->length <= 0)
        return false;
    parser.attach(definition->data, 0, definition->length, size_t(definition->length));
    return true;
}

// Calls `visit(record)` for each record of the definition, in order, until it answers
// false; `swfVersion` is the version of the movie the button belongs to.
template <class Visit>
void forEachButtonRecord(const SCharacter* definition, int32_t swfVersion, Visit visit)
{
    SParser parser;
    if (!attachButtonData(parser, definition))
        return;
    const bool second = definition->tagCode == ButtonRecordFields::kDefineButton2;
    const bool effects = swfVersion >= ButtonRecordFields::kFirstEffectsVersion;
    if (second)
        parser.getWordGuarded();
    for (;;) {
        ButtonRecordFields record;
        record.flags = parser.getByteGuarded();
        if (parser.readPastEnd() || record.flags == 0)
            return;
        record.id = parser.getWordGuarded();
        record.depth = parser.getWordGuarded();
        parser.getMatrix(record.matrix);
        if (second) {
            parser.getColorTransformGuarded(record.cxform, true);
            record.hasCxform = true;
        }
        if ((record.flags & ButtonRecordFields::kFilters) && effects)
            readFilterList(record.filters, parser);
        if ((record.flags & ButtonRecordFields::kBlendMode) && effects)
            record.blendMode = parser.getByteGuarded();
        if (parser.readPastEnd())
            return;
        if (!visit(record))
            return;
    }
}

} // namespace vello
