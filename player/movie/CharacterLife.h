// How character records are made and released: allocation, the private image records of
// bitmap placements, and the release by type of what a record holds (its script-object
// association, bitmaps, fonts with their engine side, sound channels, video frame arrays).
#pragma once

#include "player/core/SCharacter.h"

#include <cstdint>

namespace vello {

class MovieHost;
class SBitmapCore;
class ScriptPlayer;

// A zero-filled record from the plain allocator, initialised; null without memory.
SCharacter* allocCharacter(uint16_t id, ScriptPlayer* movie);
// A private record of type 12 (the node owns it) that shows the bitmap definition
// `bitmap` as an image; null when `bitmap` is no bitmap (PlacementTags.cpp).
SCharacter* newImageWrapper(ScriptPlayer* movie, SCharacter* bitmap);
// Releases what the record holds by its type (its association with script objects
// first), then the record itself.
void destroyCharacter(SCharacter* character);
// The player of the movie that defined the record; null without a movie.
MovieHost* characterPlayer(const SCharacter* character);
// A new bitmap over a definition's tag (plain allocator; destroyBitmapCore releases it):
// its bytes are shared with the movie's body buffer when they lie in it. Null gives an
// empty bitmap.
SBitmapCore* createBitmapCore(SCharacter* character);

} // namespace vello
