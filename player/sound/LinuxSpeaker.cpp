#include "player/sound/LinuxSpeaker.h"

#include "player/sound/CoreSpeaker.h"

#include "memory/GCHeap.h"

#include <algorithm>
#include <cstring>

namespace vello {

LinuxSpeaker::LinuxSpeaker(CoreSpeaker* owner, platform::SpeakerOutputFactory* outputs)
    : PlatformSpeakerBase(owner)
    , m_outputs(outputs)
{
}

LinuxSpeaker::~LinuxSpeaker() { close(); }

platform::SpeakerFormat LinuxSpeaker::formatOf(const CoreSpeaker& owner)
{
    const uint32_t word = owner.format().m_format;
    platform::SpeakerFormat format;
    format.sampleRate = uint32_t(owner.outputRate());
    format.channels = (word & 1) ? 2 : 1;
    // 8-bit samples stay unsigned, as the decoders make them.
    format.bitsPerSample = (word & 2) ? 16 : 8;
    return format;
}

uint32_t LinuxSpeaker::periodBytesOf(const platform::SpeakerFormat& format)
{
    return 4 * (kPeriodUnit / format.bytesPerFrame());
}

bool LinuxSpeaker::isRunning()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_running;
}

uint32_t LinuxSpeaker::handedOver()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_handedOver;
}

uint32_t LinuxSpeaker::queueBufferBytes()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_queueBufferBytes;
}

size_t LinuxSpeaker::waitingCount()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    size_t count = 0;
    for (OutputBuffer* b = m_waiting; b; b = b->speakerLink)
        ++count;
    return count;
}

bool LinuxSpeaker::sync()
{
    if (isPaused())
        return true;
    // Returns once no output callback is filling a period.
    Gelmo::CriticalSectionGuard guard(m_lock);
    return true;
}

void LinuxSpeaker::play(OutputBuffer* buffer)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    buffer->speakerLink = nullptr;
    if (m_waitingTail)
        m_waitingTail->speakerLink = buffer;
    else
        m_waiting = buffer;
    m_waitingTail = buffer;
    ++m_handedOver;
    // Also while paused: the output then starts on silence and the buffers wait.
    if (!m_running && m_handedOver >= 2)
        startOutput();
}

void LinuxSpeaker::startOutput()
{
    const platform::SpeakerFormat format = formatOf(*m_owner);
    m_queueBufferBytes = periodBytesOf(format);
    m_silence = format.silenceByte();
    std::unique_ptr<platform::SpeakerOutput> output = m_outputs ? m_outputs->makeSpeakerOutput() : nullptr;
    // A failure leaves the speaker stopped; the next buffer tries again, since the count
    // of buffers handed over goes on.
    if (!output)
        return;
    // The output primes both periods through the callback on this thread, inside this
    // lock (which is recursive).
    if (output->start(format, m_queueBufferBytes, [this](std::span<uint8_t> period) { return outputCallback(period); })) {
        m_output = std::move(output);
        m_running = true;
    }
}

size_t LinuxSpeaker::outputCallback(std::span<uint8_t> period)
{
    size_t written = 0;
    // An aborted heap bars the entry: the period is not refilled and output dries up.
    Gelmo::enterHeap([&] { written = fill(period); });
    return written;
}

OutputBuffer* LinuxSpeaker::takeWaiting()
{
    OutputBuffer* head = m_waiting;
    if (!head)
        return nullptr;
    m_waiting = head->speakerLink;
    if (!m_waiting)
        m_waitingTail = nullptr;
    head->speakerLink = nullptr;
    return head;
}

size_t LinuxSpeaker::fill(std::span<uint8_t> period)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!isPaused()) {
        if (OutputBuffer* buffer = takeWaiting()) {
            const size_t count = std::min<size_t>(buffer->byteCount, period.size());
            std::memcpy(period.data(), buffer->samples(), count);
            m_owner->bufferDone(buffer);
            return count;
        }
    }
    std::memset(period.data(), m_silence, period.size());
    return period.size();
}

void LinuxSpeaker::returnWaiting()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    while (OutputBuffer* buffer = takeWaiting())
        m_owner->bufferDone(buffer);
}

void LinuxSpeaker::stop()
{
    std::unique_ptr<platform::SpeakerOutput> output;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (!m_running)
            return;
        m_running = false;
        m_handedOver = 0;
        output = std::move(m_output);
    }
    // Outside the lock: stopping waits for a running callback, which takes the lock.
    if (output)
        output->stop();
    returnWaiting();
}

void LinuxSpeaker::close()
{
    stop();
    returnWaiting();
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_handedOver = 0;
}

} // namespace vello
