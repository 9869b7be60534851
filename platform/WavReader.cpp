#include "platform/WavReader.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The tail that every WAVE_FORMAT_EXTENSIBLE sub-format GUID shares after its 16-bit tag.
constexpr std::array<uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t readLittleEndian(std::span<const uint8_t> bytes, size_t at, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

bool hasTag(std::span<const uint8_t> bytes, size_t at, const char* tag)
{
    return std::equal(tag, tag + 4, bytes.begin() + ptrdiff_t(at));
}

struct Format {
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
};

std::optional<Format> readFormat(std::span<const uint8_t> chunk, std::string& why)
{
    if (chunk.size() < 16) {
        why = "its format chunk is too short";
        return std::nullopt;
    }
    uint32_t tag = readLittleEndian(chunk, 0, 2);
    // An extensible format names its sub-format's tag at the head of a GUID.
    if (tag == kFormatExtensible && chunk.size() >= 40 &&
        std::equal(kGuidTail.begin(), kGuidTail.end(), chunk.begin() + 26))
        tag = readLittleEndian(chunk, 24, 2);
    Format format{readLittleEndian(chunk, 2, 2), readLittleEndian(chunk, 4, 4), readLittleEndian(chunk, 14, 2)};
    const uint32_t blockAlign = readLittleEndian(chunk, 12, 2);
    if (tag != kFormatPcm) {
        why = "its samples are not integer PCM";
        return std::nullopt;
    }
    if (format.channels == 0 || format.rate == 0 || blockAlign != format.channels * (format.bits / 8)
        || (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)) {
        why = "its format is not one of 8, 16, 24 or 32 bits on at least one channel at a rate";
        return std::nullopt;
    }
    return format;
}

// The sample at `at` brought to 16 bits: 8-bit samples are unsigned, wider ones keep
// their top 16 bits.
int32_t sampleAt(std::span<const uint8_t> data, size_t at, uint32_t bits)
{
    if (bits == 8)
        return (int32_t(data[at]) - 128) * 256;
    const size_t top = at + bits / 8 - 2;
    return int16_t(uint16_t(data[top] | data[top + 1] << 8));
}

} // namespace

std::optional<WavSamples> readWav(std::span<const uint8_t> bytes, std::string* why)
{
    std::string problem;
    const auto fail = [&](std::string text) -> std::optional<WavSamples> {
        if (why)
            *why = std::move(text);
        return std::nullopt;
    };
    if (bytes.size() < 12 || !hasTag(bytes, 0, "RIFF") || !hasTag(bytes, 8, "WAVE"))
        return fail("it is not a RIFF WAVE file");
    // The RIFF size bounds the chunks, and the file bounds the RIFF size.
    const size_t end = size_t(std::min<uint64_t>(bytes.size(), uint64_t(readLittleEndian(bytes, 4, 4)) + 8));
    std::optional<Format> format;
    std::optional<std::span<const uint8_t>> data;
    for (size_t at = 12; at + 8 <= end && !(format && data);) {
        const size_t length = std::min<size_t>(readLittleEndian(bytes, at + 4, 4), end - at - 8);
        const std::span<const uint8_t> chunk = bytes.subspan(at + 8, length);
        if (hasTag(bytes, at, "fmt ") && !format) {
            format = readFormat(chunk, problem);
            if (!format)
                return fail(problem);
        } else if (hasTag(bytes, at, "data") && !data) {
            data = chunk;
        }
        // Chunks are padded to an even length.
        at += 8 + length + (length & 1);
    }
    if (!format)
        return fail("it has no format chunk");
    if (!data)
        return fail("it has no data chunk");
    const size_t sampleBytes = format->bits / 8;
    const size_t frameBytes = format->channels * sampleBytes;
    const size_t frames = data->size() / frameBytes;
    if (frames == 0)
        return fail("it holds no samples");
    WavSamples out;
    out.sampleRate = format->rate;
    out.samples.resize(frames);
    for (size_t frame = 0; frame < frames; ++frame) {
        int64_t sum = 0;
        for (size_t channel = 0; channel < format->channels; ++channel)
            sum += sampleAt(*data, frame * frameBytes + channel * sampleBytes, format->bits);
        out.samples[frame] = int16_t(sum / int64_t(format->channels));
    }
    return out;
}

} // namespace platform
