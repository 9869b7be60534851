// Nellymoser sounds (format codes 64, 80 and 96): 64-byte blocks of 256 mono 16-bit
// samples, decoded one block at a time into a buffer of its own. A block that fails to
// decode or that would lie past the data's end plays as silence.
#pragma once

#include "media/audio/Nellymoser.h"
#include "media/audio/SoundDecomp.h"

#include "memory/SystemAlloc.h"

#include <cstdint>

namespace media {

class CNellyDecomp final : public CSoundDecomp {
public:
    CNellyDecomp();
    ~CNellyDecomp() override;

    // Always the frames asked for: what the data does not hold is silence.
    int32_t decompress(void* destination, int32_t frames) override;

protected:
    // Back to the data's first block; the frames still buffered and the overlap stay.
    void onSetSound(SSound* sound, bool restart) override;

private:
    void decodeNextBlock();

    NellyCodec* m_decoder = nullptr;
    Gelmo::SystemBlock<int16_t> m_buffer;
    // Into the buffer; kNellyBlockSamples when it is empty.
    int32_t m_position = kNellyBlockSamples;
    // Bytes of the sound's data consumed, a multiple of the block size; it stops growing
    // once past any data a record can hold.
    static constexpr int64_t kPastAnyData = int64_t(1) << 40;
    int64_t m_dataOffset = 0;
};

} // namespace media
