#include "platform/WavWriter_p.h"

#include <algorithm>
#include <limits>

#include <sys/types.h>
#include <unistd.h>

namespace platform::detail {

namespace {

// A RIFF file counts its size in 32 bits: what does not fit is dropped.
constexpr uint32_t kMaxData = std::numeric_limits<uint32_t>::max() - WavWriter::kHeaderBytes;

void putLittleEndian(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

} // namespace

std::array<uint8_t, WavWriter::kHeaderBytes> WavWriter::header() const
{
    const uint32_t frameBytes = m_channels * m_bits / 8;
    std::array<uint8_t, kHeaderBytes> out{};
    const auto tag = [&](size_t at, const char* text) { std::copy(text, text + 4, out.begin() + at); };
    tag(0, "RIFF");
    putLittleEndian(&out[4], kHeaderBytes - 8 + m_dataBytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    putLittleEndian(&out[16], 16, 4);
    putLittleEndian(&out[20], 1, 2); // integer PCM
    putLittleEndian(&out[22], m_channels, 2);
    putLittleEndian(&out[24], m_rate, 4);
    putLittleEndian(&out[28], m_rate * frameBytes, 4);
    putLittleEndian(&out[32], frameBytes, 2);
    putLittleEndian(&out[34], m_bits, 2);
    tag(36, "data");
    putLittleEndian(&out[40], m_dataBytes, 4);
    return out;
}

bool WavWriter::create(const std::string& path, uint32_t rate, uint32_t channels, uint32_t bitsPerSample)
{
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_dataBytes = 0;
    m_rate = rate;
    m_channels = channels;
    m_bits = bitsPerSample;
    const auto empty = header();
    if (std::fwrite(empty.data(), 1, empty.size(), m_file) == empty.size())
        return true;
    std::fclose(m_file);
    m_file = nullptr;
    return false;
}

void WavWriter::append(std::span<const uint8_t> bytes)
{
    const size_t frameBytes = std::max<size_t>(m_channels * m_bits / 8, 1);
    const size_t length = std::min<size_t>(bytes.size(), kMaxData - m_dataBytes) / frameBytes * frameBytes;
    if (m_file && length)
        m_dataBytes += uint32_t(std::fwrite(bytes.data(), 1, length, m_file));
}

void WavWriter::appendSilence(uint64_t frames)
{
    if (!m_file)
        return;
    std::array<uint8_t, 8'192> silence;
    // 8-bit WAV samples are unsigned: their silence is the middle value.
    silence.fill(m_bits == 8 ? 0x80 : 0);
    uint64_t bytes = std::min<uint64_t>(frames * (m_channels * m_bits / 8), kMaxData - m_dataBytes);
    while (bytes > 0) {
        const size_t length = size_t(std::min<uint64_t>(bytes, silence.size()));
        const size_t written = std::fwrite(silence.data(), 1, length, m_file);
        m_dataBytes += uint32_t(written);
        if (written != length)
            return;
        bytes -= length;
    }
}

void WavWriter::cutTo(uint32_t bytes)
{
    const uint32_t frameBytes = std::max<uint32_t>(m_channels * m_bits / 8, 1);
    bytes = bytes / frameBytes * frameBytes;
    if (!m_file || bytes >= m_dataBytes)
        return;
    std::fflush(m_file);
    if (::ftruncate(::fileno(m_file), off_t(kHeaderBytes) + bytes) != 0)
        return;
    m_dataBytes = bytes;
    writeHeader();
}

void WavWriter::writeHeader()
{
    if (!m_file)
        return;
    const auto current = header();
    if (std::fseek(m_file, 0, SEEK_SET) == 0)
        std::fwrite(current.data(), 1, current.size(), m_file);
    std::fseek(m_file, 0, SEEK_END);
    std::fflush(m_file);
}

void WavWriter::close()
{
    if (!m_file)
        return;
    writeHeader();
    std::fclose(m_file);
    m_file = nullptr;
}

} // namespace platform::detail
