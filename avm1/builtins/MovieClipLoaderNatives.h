// MovieClipLoader (id 112 of the native table): objects of type 22 whose listeners (the
// object itself at first, in `_listeners`) hear the events of the loads they start into
// a clip or a level; the progress of a clip's load, and its unload. The load goes out as
// a request carrying the player's loader record (`player/movie/MovieClipLoader.h`); the
// URL layer sends the events and places the loaded movie.
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

inline constexpr uint8_t kMovieClipLoaderType = 22;

// Id 112: 0 the constructor, 100 loadClip(url, target), 101 getProgress(target),
// 102 unloadClip(target). A target is a clip, a path text or a level number.
void movieClipLoaderNative(NativeCallInfo* call);

// Puts id 112 into the native table.
void installMovieClipLoaderNatives();

} // namespace vello
