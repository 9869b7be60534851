#include "platform/AudioOutput.h"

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

namespace {

constexpr uint32_t kWavHeaderBytes = 44;

void putLittleEndian(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

std::array<uint8_t, kWavHeaderBytes> wavHeader(uint32_t dataBytes)
{
    std::array<uint8_t, kWavHeaderBytes> header{};
    const auto tag = [&](size_t at, const char* text) { std::copy(text, text + 4, header.begin() + at); };
    tag(0, "RIFF");
    putLittleEndian(&header[4], kWavHeaderBytes - 8 + dataBytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    putLittleEndian(&header[16], 16, 4);
    putLittleEndian(&header[20], 1, 2); // integer PCM
    putLittleEndian(&header[22], AudioFormat::kChannels, 2);
    putLittleEndian(&header[24], AudioFormat::kSampleRate, 4);
    putLittleEndian(&header[28], AudioFormat::kSampleRate * AudioFormat::kBytesPerFrame, 4);
    putLittleEndian(&header[32], AudioFormat::kBytesPerFrame, 2);
    putLittleEndian(&header[34], AudioFormat::kBitsPerSample, 2);
    tag(36, "data");
    putLittleEndian(&header[40], dataBytes, 4);
    return header;
}

} // namespace

// A RIFF file counts its size in 32 bits: what does not fit is dropped.
constexpr uint32_t kMaxWavData = std::numeric_limits<uint32_t>::max() - kWavHeaderBytes;

WavAudioOutput::~WavAudioOutput()
{
    close();
    if (!makeFile())
        return;
    writeHeader();
    std::fclose(m_file);
    m_file = nullptr;
}

bool WavAudioOutput::makeFile()
{
    if (m_file)
        return true;
    m_file = std::fopen(m_path.c_str(), "wb");
    if (!m_file)
        return false;
    m_dataBytes = 0;
    const auto header = wavHeader(0);
    if (std::fwrite(header.data(), 1, header.size(), m_file) == header.size())
        return true;
    std::fclose(m_file);
    m_file = nullptr;
    return false;
}

void WavAudioOutput::writeHeader()
{
    const auto header = wavHeader(m_dataBytes);
    if (std::fseek(m_file, 0, SEEK_SET) == 0)
        std::fwrite(header.data(), 1, header.size(), m_file);
    std::fseek(m_file, 0, SEEK_END);
    std::fflush(m_file);
}

bool WavAudioOutput::start() { return makeFile(); }

void WavAudioOutput::consume(std::span<const uint8_t> bytes)
{
    const uint32_t room = kMaxWavData - m_dataBytes;
    const size_t length = std::min<size_t>(bytes.size(), room) & ~size_t(AudioFormat::kBytesPerFrame - 1);
    if (m_file && length)
        m_dataBytes += uint32_t(std::fwrite(bytes.data(), 1, length, m_file));
}

void WavAudioOutput::keepSilence(uint64_t frames)
{
    if (!makeFile())
        return;
    static constexpr std::array<uint8_t, AudioFormat::kBufferBytes> kSilence{};
    uint64_t bytes = std::min<uint64_t>(frames * AudioFormat::kBytesPerFrame, kMaxWavData - m_dataBytes);
    while (bytes > 0) {
        const size_t length = size_t(std::min<uint64_t>(bytes, kSilence.size()));
        const size_t written = std::fwrite(kSilence.data(), 1, length, m_file);
        m_dataBytes += uint32_t(written);
        if (written != length)
            return;
        bytes -= length;
    }
}

void WavAudioOutput::finish()
{
    if (m_file)
        writeHeader();
}

} // namespace platform
