// The five levels of a SoundTransform as the display objects exchange them with the
// player's integer records (percent): read through the transform's accessors, written
// into a new transform the same way. Private to api/display.
#pragma once

#include <cstdint>

namespace media {
struct SoundXform;
}

namespace ovrik {

class PlayerToplevel;
class ScriptObject;

namespace detail {

// Volume, left-to-left, left-to-right, right-to-left, right-to-right: the order of a
// timeline's stream-sound record.
struct SoundLevels {
    int32_t volume = 100, leftToLeft = 100, leftToRight = 0, rightToLeft = 0, rightToRight = 100;
};

// Each level of `transform` × 100, truncated toward zero (NaN 0).
SoundLevels readSoundLevels(PlayerToplevel* toplevel, ScriptObject* transform);
// A new SoundTransform holding each level ÷ 100.
ScriptObject* makeSoundTransform(PlayerToplevel* toplevel, const SoundLevels& levels);

SoundLevels levelsOfXform(const media::SoundXform& xform);
media::SoundXform xformOfLevels(const SoundLevels& levels);

} // namespace detail
} // namespace ovrik
