// Tests that tell what a stream holds from its first bytes.
//
// The SWF and script-text tests ignore case and need three bytes; the image tests compare
// their whole signature exactly.
#pragma once

#include <cstdint>

namespace vello {

bool isSwfSignature(const uint8_t* data, int32_t length);
bool isScriptText(const uint8_t* data, int32_t length);
bool isGifSignature(const uint8_t* data, int32_t length);
bool isPngSignature(const uint8_t* data, int32_t length);
// 0xFF 0xD8 at the start.
bool isJpegStart(const uint8_t* data, int32_t length);
// Held bytes that look like MP3 audio: not a "RIFF" file, and somewhere an MPEG audio
// frame header whose frame either ends exactly at the end of the data or is followed by a
// second frame header. One stray 0xFF byte in other data rarely passes both tests.
bool isMp3Stream(const uint8_t* data, int32_t length);

} // namespace vello
