// The MP3 decompressor against an independent decoder (libmpg123) on the same bytes: the
// same frames, and the same signal to well within what 16-bit rounding allows.
#include "media/audio/Mp3Decomp.h"
#include "testsupport/SoundTestSupport.h"

#include <mpg123.h>

#include <gtest/gtest.h>

namespace {

using namespace media;
using namespace media::soundtest;

struct Reference {
    size_t frames = 0;
    std::vector<int16_t> pcm;
};

Reference decodeWithMpg123(const std::vector<uint8_t>& bytes)
{
    Reference reference;
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    EXPECT_NE(handle, nullptr);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(handle);
    mpg123_feed(handle, bytes.data(), bytes.size());
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t size = 0;
        const int result = mpg123_decode_frame(handle, &number, &audio, &size);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result != MPG123_OK)
            break;
        ++reference.frames;
        const auto* samples = reinterpret_cast<const int16_t*>(audio);
        reference.pcm.insert(reference.pcm.end(), samples, samples + size / 2);
    }
    mpg123_delete(handle);
    return reference;
}

TEST(Mp3Reference, MatchesAnIndependentDecoderOnTheSameBytes)
{
    const struct {
        int rate;
        bool stereo;
        int kbps;
        int samplesPerFrame;
    } cases[] = {{44100, true, 128, 1152}, {22050, false, 64, 576}};
    for (const auto& c : cases) {
        const auto mp3 = swfgen::encodeMp3(tone(c.rate, c.stereo, 10.0, "chirp", 300), c.kbps);
        SSound sound = record(formatWord(kSoundMp3, c.rate, c.stereo), mp3.frames);
        CMp3Decomp decomp;
        decomp.setSound(&sound, true, false);
        const auto ours = drain(decomp, c.stereo ? 2 : 1, 4096);
        const auto reference = decodeWithMpg123(mp3.frames);
        const size_t channels = c.stereo ? 2 : 1;
        EXPECT_EQ(ours.size() / channels / size_t(c.samplesPerFrame), reference.frames) << c.rate << " Hz";
        EXPECT_EQ(ours.size(), reference.pcm.size()) << c.rate << " Hz";
        EXPECT_GT(snrDb(reference.pcm, ours), 70.0) << c.rate << " Hz";
    }
}

} // namespace
