// The FLV tag payload fields the stream code tests, over a message whose header is the
// tag header: the key-frame rule, the codec, the AVC packet type and the video command
// frames; and the big-endian integers of 1 to 4 bytes the tags and their payloads use.
// Every test answers false for a null message.
#pragma once

#include "media/audio/AudioMessage.h"

#include <cstdint>

namespace media {

namespace flv {
inline constexpr uint8_t kAudioTag = 8;
inline constexpr uint8_t kVideoTag = 9;
inline constexpr uint8_t kScriptTag = 18;
// A video tag with the filter bit (bit 5) set.
inline constexpr uint8_t kFilteredVideoTag = 0x29;
inline constexpr uint8_t kAvcCodec = 7;
inline constexpr int kAvcSequenceHeader = 0;
inline constexpr int kAvcNalUnits = 1;
inline constexpr int kAvcEndOfSequence = 2;
// The AVC packet-type test's form that takes a sequence header or an end of sequence.
inline constexpr int kAvcHeaderOrEnd = -1;
} // namespace flv

// Folds `count` bytes, most significant first; 0 when count is 0 or less.
uint32_t readBigEndian(const uint8_t* bytes, int count);
// The low `count` bytes of value, most significant first; nothing when count is below 1.
void writeBigEndian(uint8_t* bytes, uint32_t value, int count);

// Frame type 1 in the first payload byte of a video message (types 9 and 0x29).
bool isKeyFrame(const QKMessage* message);
// Codec id 7 (H.264) in a non-empty payload.
bool isAvcMessage(const QKMessage* message);
// An AVC message whose packet type (payload[1]) is `packetType`; for -1, a sequence
// header or an end of sequence.
bool isAvcPacketType(const QKMessage* message, int packetType);
// Frame type 5 in a video tag of type exactly 9 with a command byte after it.
bool isVideoCommandFrame(const QKMessage* message);
// The command tests read payload[1] unchecked: apply them only to command frames.
bool isSeekStartCommand(const QKMessage* message);
bool isSeekEndCommand(const QKMessage* message);
bool isCommand4(const QKMessage* message);
// A frame-type-5 video message stamped exactly 1 ms.
bool isOneMillisecondCommandFrame(const QKMessage* message);

} // namespace media
