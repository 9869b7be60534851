// Sound (id 500 of the native table): objects of type 9 over a native sound record that
// name a clip by its target path (anew on every call; empty: the whole player). They
// read and set the stream transform of that clip or the player's global one, stop, attach
// and start library sounds, report durations and positions, load MP3 sounds from URLs,
// and give the ID3 tags of their sounds as an "id3" object.
//
// The ID3 notification (`notifySoundId3`) is fed the chunks of a loading sound file:
// it collects an ID3v2 tag at the start (announced once, after the chunk that completes
// it) and an ID3v1 trailer in the last 128 bytes, and calls the object's "onID3".
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptObject;
struct NativeCallInfo;

// The modes of `notifySoundId3`: a chunk of the file, its last chunk, its last 128
// bytes, and a notice without new data.
inline constexpr int32_t kSoundId3Chunk = 2;
inline constexpr int32_t kSoundId3LastChunk = 3;
inline constexpr int32_t kSoundId3Trailer = 4;
inline constexpr int32_t kSoundId3NoData = 0;

// Id 500: 0-2 read pan, transform and volume; 3-5 set them; 6 stop; 7 attachSound;
// 8 start; 9-12 "duration" and "position"; 13 loadSound; 14 and 15 the bytes loaded and
// total; 16 whether sounds are inaccessible; 17 the constructor; 18 and 19
// "checkPolicyFile"; 32 "id3".
void soundNative(NativeCallInfo* call);

// Feeds `sound` (a Sound object; anything else is ignored) `length` bytes in `mode`.
void notifySoundId3(Script2Host& player, ScriptObject* sound, const uint8_t* data, int32_t length, int32_t mode);

// Puts id 500 into the native table, and the ID3 notification under the player's media
// wrappers.
void installSoundNatives();

} // namespace vello
