// Uncompressed sounds: the stored bytes, delivered unchanged (8-bit samples stay
// unsigned, as stored).
#pragma once

#include "media/audio/SoundDecomp.h"

namespace media {

class CPCMDecomp final : public CSoundDecomp {
public:
    int32_t decompress(void* destination, int32_t frames) override;
    ~CPCMDecomp() override = default;

protected:
    void onSetSound(SSound* sound, bool restart) override;

private:
    // Frames already delivered or skipped.
    int64_t m_position = 0;
    // The sound's sample count; 0 means no limit.
    int32_t m_frameLimit = 0;
    int32_t m_bytesPerFrame = 0;
};

} // namespace media
