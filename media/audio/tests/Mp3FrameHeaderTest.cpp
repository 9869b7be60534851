// Frame headers: lengths, samples, rates and channels, and the headers refused.
#include "media/audio/Mp3FrameHeader.h"

#include <gtest/gtest.h>

namespace {

using namespace media;

TEST(Mp3FrameHeader, ReadsEachVersionAndLayer)
{
    const struct {
        const char* name;
        uint8_t header[4];
        int32_t bytes, samples, version, rate, channels;
    } cases[] = {
        {"MPEG-1 layer III 128 kbit/s", {0xFF, 0xFB, 0x90, 0x64}, 417, 1152, 0, 44100, 2},
        {"the same, padded", {0xFF, 0xFB, 0x92, 0x64}, 418, 1152, 0, 44100, 2},
        {"MPEG-2 layer III 64 kbit/s mono", {0xFF, 0xF3, 0x80, 0xC4}, 72 * 64000 / 22050, 576, 1, 22050, 1},
        {"MPEG-2.5 layer III, rate quartered", {0xFF, 0xE3, 0x82, 0x44}, 72 * 64000 / 11025 + 1, 576, 2, 11025, 2},
        {"MPEG-1 layer I 288 kbit/s, padded", {0xFF, 0xFF, 0x92, 0x00}, (12 * 288000 / 44100 + 1) * 4, 384, 0, 44100, 2},
        {"MPEG-1 layer II 160 kbit/s at 48 kHz", {0xFF, 0xFD, 0x94, 0xC0}, 144 * 160000 / 48000, 1152, 0, 48000, 1},
        {"MPEG-2 layer II", {0xFF, 0xF5, 0x84, 0x00}, 144 * 64000 / 24000, 1152, 1, 24000, 2},
    };
    for (const auto& c : cases) {
        Mp3FrameInfo info;
        ASSERT_TRUE(parseMp3FrameHeader(c.header, info)) << c.name;
        EXPECT_EQ(info.m_frameBits, c.bytes * 8) << c.name;
        EXPECT_EQ(info.m_samplesPerFrame, c.samples) << c.name;
        EXPECT_EQ(info.m_version, c.version) << c.name;
        EXPECT_EQ(info.m_sampleRate, c.rate) << c.name;
        EXPECT_EQ(info.m_channels, c.channels) << c.name;
        EXPECT_NEAR(info.m_durationMs, 1000.0 * c.samples / c.rate, 1e-3) << c.name;
    }
    Mp3FrameInfo info;
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
    parseMp3FrameHeader(header, info);
    EXPECT_EQ(info.m_frameBits, 3336);
    EXPECT_NEAR(info.m_durationMs, 26.12, 0.01);
}

TEST(Mp3FrameHeader, RefusesWhatCannotBeMeasuredAndKeepsTheRate)
{
    const struct {
        const char* name;
        uint8_t header[4];
    } cases[] = {
        {"no sync word", {0xFE, 0xFB, 0x90, 0x64}},
        {"sync bits of the second byte", {0xFF, 0xDB, 0x90, 0x64}},
        {"layer field 0", {0xFF, 0xF9, 0x90, 0x64}},
        {"bit 4 clear with bit 3 set", {0xFF, 0xEB, 0x90, 0x64}},
        {"bitrate index 0 (free format)", {0xFF, 0xFB, 0x00, 0x64}},
        {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x64}},
        {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x64}},
    };
    for (const auto& c : cases) {
        Mp3FrameInfo info;
        info.m_sampleRate = 7;
        info.m_channels = 9;
        EXPECT_FALSE(parseMp3FrameHeader(c.header, info)) << c.name;
        EXPECT_EQ(info.m_sampleRate, 7) << c.name;
        EXPECT_EQ(info.m_channels, 0) << c.name;
        EXPECT_EQ(info.m_frameBits, 0) << c.name;
    }
}

} // namespace
