// Three small families of the older engine that reach platform services: video display
// objects (id 667: the source a video node consumes from, clearing its picture, its size,
// smoothing and deblocking), the keyboard (id 800: the character and key code of the last
// key event and the key-state queries) and the redraw-region switch (id 1021).
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

// The script object type of a video display node's object.
inline constexpr uint8_t kVideoObjectType = 17;

// Index 0 with new makes `this` a video object and puts "width", "height", "smoothing"
// and "deblocking" (getters 32, 34, 36, 38, each setter the next index) on its prototype
// once; 1 attachVideo, 2 clear; the setters of width and height do nothing.
void videoNatives(NativeCallInfo* call);

// 0 the character code, 1 the key code of the last key, 2 isDown, 3 isToggled (of a key
// code), 4 isAccessible; a script that may not reach the movie the key went to reads 0 or
// false.
void keyNatives(NativeCallInfo* call);

// Index 1: redraw regions shown or not (the first argument's truth), outlined in opaque
// red or in the opaque colour of the second argument, on every display list.
void redrawRegionNatives(NativeCallInfo* call);

// Puts the three dispatchers into the native table.
void installVideoKeyNatives();

} // namespace vello
