#include "platform/SpeakerOutput.h"

#include "platform/WavWriter_p.h"

#include <algorithm>

namespace platform {

PumpedSpeakerOutput::~PumpedSpeakerOutput() { stop(); }

bool PumpedSpeakerOutput::start(const SpeakerFormat& format, uint32_t periodBytes, Fill fill)
{
    if (isRunning() || periodBytes == 0 || format.bytesPerFrame() == 0)
        return false;
    // The fill takes its owner's lock, and the owner starts us inside it: the fill is
    // never called with our lock held, so the two locks are never taken in both orders.
    std::array<Period, kPeriods> primed;
    for (Period& period : primed) {
        period.bytes.assign(periodBytes, format.silenceByte());
        period.size = std::min<size_t>(fill(period.bytes), periodBytes);
    }
    {
        MutexLocker guard(m_lock);
        m_format = format;
        m_periodBytes = periodBytes;
        if (!begin())
            return false;
        m_fill = std::move(fill);
        m_head = 0;
        m_periods = std::move(primed);
        ++m_generation;
        m_running.store(true, std::memory_order_release);
    }
    if (m_observer)
        m_observer(*this, true);
    return true;
}

void PumpedSpeakerOutput::stop()
{
    {
        MutexLocker guard(m_lock);
        if (!isRunning())
            return;
        m_running.store(false, std::memory_order_release);
        m_fill = nullptr;
        end();
    }
    if (m_observer)
        m_observer(*this, false);
}

void PumpedSpeakerOutput::pump(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        Fill fill;
        size_t index = 0;
        uint64_t generation = 0;
        {
            MutexLocker guard(m_lock);
            if (!isRunning())
                return;
            Period& period = m_periods[m_head];
            consume(std::span<const uint8_t>(period.bytes.data(), period.size));
            ++m_periodsPlayed;
            m_bytesPlayed += period.size;
            index = m_head;
            m_head = (m_head + 1) % kPeriods;
            m_scratch.resize(period.bytes.size());
            // The fill may stop the output; the callback object stays alive meanwhile.
            fill = m_fill;
            generation = m_generation;
        }
        // Outside our lock (see `start`): the period is refilled through a scratch
        // buffer and kept only if no stop or new start came meanwhile.
        const size_t size = std::min<size_t>(fill(m_scratch), m_scratch.size());
        MutexLocker guard(m_lock);
        if (!isRunning() || generation != m_generation)
            return;
        Period& period = m_periods[index];
        std::copy_n(m_scratch.begin(), size, period.bytes.begin());
        period.size = size;
    }
}

uint64_t PumpedSpeakerOutput::periodNanoseconds() const
{
    const uint64_t frameBytes = m_format.bytesPerFrame();
    if (frameBytes == 0 || m_format.sampleRate == 0)
        return 0;
    return uint64_t(m_periodBytes) / frameBytes * 1'000'000'000ull / m_format.sampleRate;
}

WavSpeakerOutput::WavSpeakerOutput(std::string path)
    : m_path(std::move(path))
    , m_writer(std::make_unique<detail::WavWriter>())
{
}

WavSpeakerOutput::~WavSpeakerOutput()
{
    stop();
    m_writer->close();
}

bool WavSpeakerOutput::begin()
{
    if (m_writer->isOpen() && m_fileFormat == format())
        return true;
    m_fileFormat = format();
    return m_writer->create(m_path, format().sampleRate, format().channels, format().bitsPerSample);
}

void WavSpeakerOutput::consume(std::span<const uint8_t> bytes) { m_writer->append(bytes); }

void WavSpeakerOutput::end() { m_writer->writeHeader(); }

} // namespace platform
