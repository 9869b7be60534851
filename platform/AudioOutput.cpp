#include "platform/AudioOutput.h"

#include "platform/WavWriter_p.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace platform {

NullAudioOutput::~NullAudioOutput() { close(); }

bool NullAudioOutput::open(Callback callback)
{
    if (m_open || !start())
        return false;
    m_callback = std::move(callback);
    m_open = true;
    if (m_stateObserver)
        m_stateObserver(true);
    return true;
}

uint32_t NullAudioOutput::enqueue(std::span<const uint8_t> bytes)
{
    if (!m_open)
        return 0;
    const auto played = bytes.first(std::min<size_t>(bytes.size(), AudioFormat::kBufferBytes));
    m_bytesEnqueued += played.size();
    consume(played);
    return 0;
}

void NullAudioOutput::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_callback = nullptr;
    finish();
    if (m_stateObserver)
        m_stateObserver(false);
}

void NullAudioOutput::pump(uint32_t count)
{
    for (uint32_t i = 0; i < count && m_open; ++i) {
        ++m_callbacksRun;
        Callback callback = m_callback; // the callback may close the output
        if (callback)
            callback();
    }
}

WavAudioOutput::WavAudioOutput(std::string path)
    : m_path(std::move(path))
    , m_writer(std::make_unique<detail::WavWriter>())
{
}

WavAudioOutput::~WavAudioOutput()
{
    close();
    if (makeFile())
        m_writer->close();
}

bool WavAudioOutput::makeFile()
{
    return m_writer->isOpen()
           || m_writer->create(m_path, AudioFormat::kSampleRate, AudioFormat::kChannels, AudioFormat::kBitsPerSample);
}

bool WavAudioOutput::start() { return makeFile(); }

void WavAudioOutput::consume(std::span<const uint8_t> bytes) { m_writer->append(bytes); }

void WavAudioOutput::keepSilence(uint64_t frames)
{
    if (makeFile())
        m_writer->appendSilence(frames);
}

void WavAudioOutput::keepLength(uint64_t frames)
{
    if (!makeFile())
        return;
    const uint64_t held = m_writer->dataBytes() / AudioFormat::kBytesPerFrame;
    if (held < frames)
        m_writer->appendSilence(frames - held);
    else
        m_writer->cutTo(uint32_t(std::min<uint64_t>(frames * AudioFormat::kBytesPerFrame, m_writer->dataBytes())));
    m_writer->writeHeader();
}

void WavAudioOutput::finish() { m_writer->writeHeader(); }

} // namespace platform
