#include "player/sound/LinuxMicrophone.h"

#include "player/sound/MicrophoneDevice.h"

#include "memory/RuntimeClocks.h"
#include "platform/CaptureInput.h"

#include <algorithm>
#include <cstring>

namespace vello {

LinuxMicrophone::LinuxMicrophone(MicrophoneDevice* owner, platform::CaptureInputFactory* inputs)
    : PlatformMicrophoneBase(owner)
    , m_inputs(inputs)
{
}

LinuxMicrophone::~LinuxMicrophone() { close(); }

bool LinuxMicrophone::open(uint32_t chunkBytes)
{
    m_chunkBytes = chunkBytes;
    if (m_running)
        return true;
    // No source: no microphone, or the run does not allow recording.
    if (m_inputs && chunkBytes >= 2)
        m_input = m_inputs->makeCaptureInput();
    const auto deliver = [this](std::span<const int16_t> samples) {
        inputCallback(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()));
    };
    const bool started = m_input && m_input->start(uint32_t(m_owner->captureRate()), chunkBytes / 2, deliver);
    if (!started) {
        close();
        return false;
    }
    m_running = true;
    return true;
}

std::unique_ptr<LinuxMicrophone::CaptureChunk> LinuxMicrophone::takeChunk()
{
    if (std::unique_ptr<CaptureChunk> chunk = std::move(m_freeChunks)) {
        m_freeChunks = std::move(chunk->next);
        chunk->fill = 0;
        return chunk;
    }
    auto chunk = std::make_unique<CaptureChunk>();
    chunk->data = std::make_unique<uint8_t[]>(m_chunkBytes);
    chunk->capacity = m_chunkBytes;
    return chunk;
}

void LinuxMicrophone::inputCallback(std::span<const uint8_t> bytes)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_chunkBytes == 0)
        return;
    while (!bytes.empty()) {
        if (!m_current)
            m_current = takeChunk();
        CaptureChunk& chunk = *m_current;
        const size_t space = chunk.capacity - chunk.fill;
        if (bytes.size() < space) {
            std::memcpy(chunk.data.get() + chunk.fill, bytes.data(), bytes.size());
            chunk.fill += uint32_t(bytes.size());
            return;
        }
        std::memcpy(chunk.data.get() + chunk.fill, bytes.data(), space);
        bytes = bytes.subspan(space);
        chunk.fill = 0;
        chunk.next = nullptr;
        CaptureChunk* filled = m_current.get();
        if (m_filledTail)
            m_filledTail->next = std::move(m_current);
        else
            m_filledHead = std::move(m_current);
        m_filledTail = filled;
    }
}

bool LinuxMicrophone::read(int16_t* destination, bool& hasData, bool& spare)
{
    hasData = false;
    spare = false;
    const bool carryOn = !m_owner->captureThread().shouldQuit();
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_filledHead) {
            std::unique_ptr<CaptureChunk> chunk = std::move(m_filledHead);
            std::memcpy(destination, chunk->data.get(), chunk->capacity);
            m_filledHead = std::move(chunk->next);
            if (!m_filledHead)
                m_filledTail = nullptr;
            chunk->next = std::move(m_freeChunks);
            m_freeChunks = std::move(chunk);
            hasData = true;
            return carryOn;
        }
    }
    // Polls rather than waits, so a stop request is seen within a millisecond.
    Gelmo::threadSleep(1);
    return carryOn;
}

void LinuxMicrophone::close()
{
    m_running = false;
    if (m_input) {
        // Not under the lock: the stop waits for a callback that takes it.
        m_input->stop();
        m_input.reset();
    }
    Gelmo::CriticalSectionGuard guard(m_lock);
    // Freed one by one: a long list must not unwind recursively.
    for (std::unique_ptr<CaptureChunk>* list : {&m_filledHead, &m_freeChunks, &m_current}) {
        while (std::unique_ptr<CaptureChunk> chunk = std::move(*list))
            *list = std::move(chunk->next);
    }
    m_filledTail = nullptr;
}

uint32_t LinuxMicrophone::filledChunks()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    uint32_t count = 0;
    for (CaptureChunk* chunk = m_filledHead.get(); chunk; chunk = chunk->next.get())
        ++count;
    return count;
}

uint32_t LinuxMicrophone::freeChunks()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    uint32_t count = 0;
    for (CaptureChunk* chunk = m_freeChunks.get(); chunk; chunk = chunk->next.get())
        ++count;
    return count;
}

int32_t LinuxMicrophone::currentFill()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_current ? int32_t(m_current->fill) : -1;
}

} // namespace vello
