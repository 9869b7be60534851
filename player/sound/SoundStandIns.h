// Stand-ins for what the channels and the mixer need of records that later layers
// build: a net stream's audio side.
// Each carries only the fields and notifications the mixer uses; the real records
// replace them. The timeline they read through `SoundTimeline`, the sound character is
// the movie's record (`SCharacter`).
#pragma once

#include <cstdint>

namespace vello {

// Stand-in for the audio side of a net stream, whose channel asks it how fast to play.
class NetStreamAudioStandIn {
public:
    virtual ~NetStreamAudioStandIn() = default;
    // Whether the stream controls its playback speed at all.
    virtual bool speedControl() const { return false; }
    // 0 (the recorded speed), or 16, 32 or 64 to catch up by about one part in that many.
    virtual int32_t audioSpeedHint() const { return 0; }
};

} // namespace vello
