// A WAV file of integer PCM written as it plays: an empty header first, the data
// appended, the header brought up to date on request. Private to the platform folder: the
// WAV sinks of the mixer and of the live speakers write through it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace platform::detail {

class WavWriter {
public:
    static constexpr uint32_t kHeaderBytes = 44;

    WavWriter() = default;
    ~WavWriter() { close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Makes the file afresh for that format; false when it cannot be written.
    bool create(const std::string& path, uint32_t rate, uint32_t channels, uint32_t bitsPerSample);
    // Whole frames of `bytes`, as far as the 32-bit sizes of the file allow.
    void append(std::span<const uint8_t> bytes);
    // `frames` frames of the format's silence.
    void appendSilence(uint64_t frames);
    // Drops the data past its first `bytes` bytes (whole frames), file and header alike.
    void cutTo(uint32_t bytes);
    void writeHeader();
    // The header brought up to date, the file closed.
    void close();

    bool isOpen() const { return m_file != nullptr; }
    uint32_t dataBytes() const { return m_dataBytes; }

private:
    std::array<uint8_t, kHeaderBytes> header() const;

    std::FILE* m_file = nullptr;
    uint32_t m_dataBytes = 0;
    uint32_t m_rate = 0;
    uint32_t m_channels = 0;
    uint32_t m_bits = 0;
};

} // namespace platform::detail
