// The player object. So far a stand-in holding only what the sound decoders need of it:
// the decompressor entry and the platform's hook in front of it. The full record, its
// construction and its other virtual operations replace this.
#pragma once

#include <cstdint>
#include <memory>

class CSoundDecomp;

class CorePlayer {
public:
    CorePlayer() = default;
    virtual ~CorePlayer() = default;
    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    // A new decompressor for a format code (the sound's format word masked with 0xfff0):
    // the platform's own when it offers one, else the portable one; null when the code has
    // none. Every user that decodes sound asks here.
    std::unique_ptr<CSoundDecomp> createSoundDecomp(uint32_t formatCode);

protected:
    // The platform's decompressor for a code; this platform offers none.
    virtual std::unique_ptr<CSoundDecomp> platformSoundDecomp(uint32_t formatCode);
};
