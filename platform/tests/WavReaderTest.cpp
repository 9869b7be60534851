// The WAV reader: files of our own writer read back as 16-bit mono, chunks it passes over
// or finds cut short, and files it refuses.
#include "platform/WavReader.h"

#include "platform/FileData.h"
#include "platform/WavWriter_p.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<uint8_t> written(uint32_t rate, uint32_t channels, uint32_t bits, const std::vector<uint8_t>& data)
{
    // A file of the test's own: the tests of this file may run side by side.
    const std::string path =
        ::testing::TempDir() + "wav_reader_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    {
        detail::WavWriter writer;
        EXPECT_TRUE(writer.create(path, rate, channels, bits));
        writer.append(data);
    }
    const auto bytes = readWholeFile(path);
    return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>();
}

void putLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(WavReaderTest, OurWritersFilesReadBackAsSixteenBitMono)
{
    struct Case {
        const char* what;
        uint32_t rate, channels, bits;
        std::vector<uint8_t> data;
        std::vector<int16_t> samples;
    };
    const Case cases[] = {
        {"16-bit mono", 8000, 1, 16, {0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F}, {0x1234, -32768, 32767}},
        {"8-bit is unsigned", 11025, 1, 8, {0x80, 0xFF, 0x00}, {0, 127 * 256, -32768}},
        {"stereo is averaged", 44100, 2, 16, {0x10, 0x00, 0x30, 0x00, 0xFF, 0xFF, 0x03, 0x00}, {0x20, 1}},
        {"24-bit keeps its top bits", 48000, 1, 24, {0xAB, 0x00, 0x40, 0xCD, 0xFF, 0xFF}, {0x4000, -1}},
        {"32-bit keeps its top bits", 16000, 1, 32, {0x01, 0x02, 0x00, 0xC0}, {-0x4000}},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto wav = readWav(written(c.rate, c.channels, c.bits, c.data), &why);
        ASSERT_TRUE(wav) << c.what << ": " << why;
        EXPECT_EQ(wav->sampleRate, c.rate) << c.what;
        EXPECT_EQ(wav->samples, c.samples) << c.what;
    }
}

TEST(WavReaderTest, OtherChunksArePassedOverAndACutRecordingGivesWhatIsThere)
{
    std::vector<uint8_t> bytes = written(8000, 1, 16, {1, 0, 2, 0, 3, 0});
    // An odd-length chunk before the data, padded to an even length.
    const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    bytes.insert(bytes.begin() + 36, std::begin(list), std::end(list));
    putLittleEndian(bytes, 4, uint32_t(bytes.size() - 8), 4);
    auto wav = readWav(bytes);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples, (std::vector<int16_t>{1, 2, 3}));

    // A recording whose header was never brought up to date claims more than it holds.
    putLittleEndian(bytes, 4, 0xFFFFFFFF, 4);
    putLittleEndian(bytes, 48 + 4, 0xFFFFFFFF, 4);
    wav = readWav(bytes);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples, (std::vector<int16_t>{1, 2, 3}));

    // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
    std::vector<uint8_t> extensible = written(8000, 1, 16, {7, 0});
    const uint8_t tail[] = {22, 0, 16, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    extensible.insert(extensible.begin() + 36, std::begin(tail), std::end(tail));
    putLittleEndian(extensible, 16, 40, 4);
    putLittleEndian(extensible, 20, 0xFFFE, 2);
    putLittleEndian(extensible, 4, uint32_t(extensible.size() - 8), 4);
    wav = readWav(extensible);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples, (std::vector<int16_t>{7}));
}

TEST(WavReaderTest, FilesThatCannotBePlayedAreRefusedWithAReason)
{
    const std::vector<uint8_t> good = written(8000, 1, 16, {1, 0, 2, 0});
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
        const char* why;
    };
    const Case cases[] = {
        {"not RIFF", 0, 0x46464952 + 1, 4, "not a RIFF WAVE file"},
        {"float samples", 20, 3, 2, "not integer PCM"},
        {"no channels", 22, 0, 2, "format is not"},
        {"rate 0", 24, 0, 4, "format is not"},
        {"12-bit", 34, 12, 2, "format is not"},
        {"block alignment disagrees", 32, 4, 2, "format is not"},
        {"short format chunk", 16, 12, 4, "format chunk is too short"},
        {"data renamed", 36, 0x61746164 + 1, 4, "no data chunk"},
        {"format renamed", 12, 0x20746D66 + 1, 4, "no format chunk"},
        {"empty data", 40, 0, 4, "holds no samples"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        putLittleEndian(bytes, c.at, c.value, c.width);
        std::string why;
        EXPECT_FALSE(readWav(bytes, &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
    for (size_t length : {0, 11, 12, 20, 44}) {
        EXPECT_FALSE(readWav(std::span(good).first(length))) << "cut to " << length << " bytes";
    }
}

} // namespace
} // namespace platform
