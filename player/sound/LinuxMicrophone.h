// The machine's microphone driver: a capture source of `platform/CaptureInput.h` records
// 16-bit mono at the device's capture rate, and its callback cuts the samples into
// chunks of the size given to `open`, one codec frame each, which the device's capture
// thread takes with `read`. The callback and the capture thread meet only in the chunk
// lists, under the driver's own lock. A device makes one driver for every open.
#pragma once

#include "player/sound/PlatformLiveAudio.h"

#include "memory/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform {
class CaptureInput;
class CaptureInputFactory;
}

namespace vello {

class LinuxMicrophone final : public PlatformMicrophoneBase {
public:
    // Over the sources `inputs` makes (null: none, and every open fails).
    LinuxMicrophone(MicrophoneDevice* owner, platform::CaptureInputFactory* inputs);
    ~LinuxMicrophone() override;

    bool read(int16_t* destination, bool& hasData, bool& spare) override;
    bool open(uint32_t chunkBytes) override;
    void close() override;

    // The capture source's callback: appends the bytes to the chunks.
    void inputCallback(std::span<const uint8_t> bytes);

    // What the lists hold, for tests.
    uint32_t filledChunks();
    uint32_t freeChunks();
    // Bytes of the chunk being filled; -1 when there is none.
    int32_t currentFill();

private:
    struct CaptureChunk {
        std::unique_ptr<uint8_t[]> data;
        uint32_t capacity = 0;
        uint32_t fill = 0;
        std::unique_ptr<CaptureChunk> next;
    };

    std::unique_ptr<CaptureChunk> takeChunk();

    platform::CaptureInputFactory* m_inputs;
    std::unique_ptr<platform::CaptureInput> m_input;
    bool m_running = false;
    Gelmo::CriticalSection m_lock;
    std::unique_ptr<CaptureChunk> m_filledHead;
    CaptureChunk* m_filledTail = nullptr;
    std::unique_ptr<CaptureChunk> m_freeChunks;
    std::unique_ptr<CaptureChunk> m_current;
    uint32_t m_chunkBytes = 0;
};

} // namespace vello
