// The Speex decompressor over packets of the library's own encoder, against a plain
// decoding loop of the library: a stream's payloads attached one by one, an event sound
// attached once and asked for again and again.
#include "media/audio/SpeexDecomp.h"
#include "testsupport/SoundTestSupport.h"
#include "testsupport/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <speex/speex.h>

#include <vector>

namespace {

using namespace media;
using namespace media::soundtest;

// The library alone: a wideband decoder with the enhancement on, frame after frame.
struct PlainDecoder {
    PlainDecoder()
        : state(speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB)))
    {
        int on = 1;
        speex_decoder_ctl(state, SPEEX_SET_ENH, &on);
        speex_bits_init(&bits);
    }
    ~PlainDecoder()
    {
        speex_bits_destroy(&bits);
        speex_decoder_destroy(state);
    }
    std::vector<int16_t> decode(const std::vector<uint8_t>& packet)
    {
        speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()), int(packet.size()));
        std::vector<int16_t> out;
        std::vector<int16_t> frame(320);
        while (speex_bits_remaining(&bits) >= 20 && speex_decode_int(state, &bits, frame.data()) == 0)
            out.insert(out.end(), frame.begin(), frame.end());
        return out;
    }
    void* state;
    SpeexBits bits;
};

SSound speexRecord(const std::vector<uint8_t>& packet)
{
    return record(formatWord(kSoundSpeex, 5512, false), packet);
}

TEST(SpeexDecomp, APayloadOfTwoFramesGivesTheirSamplesAsTheLibraryDecodesThem)
{
    const auto packets = speexEncode(speexTone(6), 2);
    ASSERT_EQ(packets.size(), 3u);
    auto decomp = CSoundDecomp::create(kSoundSpeex);
    ASSERT_NE(dynamic_cast<CSpeexDecomp*>(decomp.get()), nullptr);
    PlainDecoder plain;
    for (const auto& packet : packets) {
        SSound sound = speexRecord(packet);
        decomp->setSound(&sound, true, false);
        std::vector<int16_t> out(1000);
        ASSERT_EQ(decomp->decompress(out.data(), 1000), 640);
        out.resize(640);
        EXPECT_EQ(out, plain.decode(packet)) << "the decoder's history carries over";
    }
}

TEST(SpeexDecomp, SamplesACallLeavesComeFirstThenAPayloadAttachedAgainIsDecodedFromItsStart)
{
    const auto packets = speexEncode(speexTone(2), 1);
    SSound sound = speexRecord(packets[0]);
    CSpeexDecomp decomp;
    decomp.setSound(&sound, true, false);
    std::vector<int16_t> first(100);
    ASSERT_EQ(decomp.decompress(first.data(), 100), 100);
    // A stream attaches each message's payload, here the same one again.
    decomp.setSound(&sound, false, false);
    std::vector<int16_t> second(1000);
    ASSERT_EQ(decomp.decompress(second.data(), 1000), 220 + 320);
    PlainDecoder plain;
    const std::vector<int16_t> once = plain.decode(packets[0]);
    EXPECT_EQ(std::vector<int16_t>(first.begin(), first.end()), std::vector<int16_t>(once.begin(), once.begin() + 100));
    EXPECT_EQ(std::vector<int16_t>(second.begin(), second.begin() + 220),
              std::vector<int16_t>(once.begin() + 100, once.end()));
    const std::vector<int16_t> twice = plain.decode(packets[0]);
    EXPECT_EQ(std::vector<int16_t>(second.begin() + 220, second.begin() + 540), twice);

    // Skipping counts the same way; a sound of no data gives only what is left.
    sound.m_dataLength = 0;
    decomp.setSound(&sound, false, false);
    EXPECT_EQ(decomp.decompress(nullptr, 1000), 0);
}

TEST(SpeexDecomp, AnEventSoundGoesOnWhereTheLastCallEndedAndAgainFromItsStartWhenAttachedAgain)
{
    // One sound of five frames, asked for in runs that end inside frames, as the mixer
    // asks; then attached again, as a loop does.
    const auto packets = speexEncode(speexTone(5), 5);
    ASSERT_EQ(packets.size(), 1u);
    SSound sound = speexRecord(packets[0]);
    CSpeexDecomp decomp;
    PlainDecoder plain;
    for (const char* pass : {"first pass", "loop"}) {
        decomp.setSound(&sound, true, false);
        std::vector<int16_t> played;
        std::vector<int16_t> run(100);
        // Twice the calls the sound needs: one that repeats itself stops there.
        for (int32_t calls = 0, got; calls < 32 && (got = decomp.decompress(run.data(), 100)) > 0; ++calls)
            played.insert(played.end(), run.begin(), run.begin() + got);
        EXPECT_EQ(played, plain.decode(packets[0])) << pass << ": the frames once each, in order";
    }
}

TEST(SpeexDecomp, DamagedDataEndsTheCallEarly)
{
    auto packets = speexEncode(speexTone(4), 4);
    std::vector<uint8_t> truncated(packets[0].begin(), packets[0].begin() + long(packets[0].size() / 2));
    SSound sound = speexRecord(truncated);
    CSpeexDecomp decomp;
    decomp.setSound(&sound, true, false);
    std::vector<int16_t> out(2000);
    const int32_t got = decomp.decompress(out.data(), 2000);
    EXPECT_LT(got, 1280);
    EXPECT_EQ(got % 320, 0);
}

TEST(SpeexDecomp, ConcealmentWritesOneFrameAndActivityIsTheLibrarys)
{
    CSpeexDecomp decomp;
    PlainDecoder plain;
    int activity = -1;
    speex_decoder_ctl(plain.state, SPEEX_GET_ACTIVITY, &activity);
    EXPECT_EQ(decomp.getActivityLevel(), activity);

    const auto packets = speexEncode(speexTone(3), 1);
    for (const auto& packet : packets) {
        SSound sound = speexRecord(packet);
        decomp.setSound(&sound, true, false);
        std::vector<int16_t> out(320);
        decomp.decompress(out.data(), 320);
        plain.decode(packet);
    }
    std::vector<int16_t> concealed(512, 0x7777);
    EXPECT_EQ(decomp.concealLoss(concealed.data(), 512), 320);
    EXPECT_EQ(concealed[320], 0x7777);
    std::vector<int16_t> expected(320);
    speex_decode_int(plain.state, nullptr, expected.data());
    EXPECT_EQ(std::vector<int16_t>(concealed.begin(), concealed.begin() + 320), expected);
    speex_decoder_ctl(plain.state, SPEEX_GET_ACTIVITY, &activity);
    EXPECT_EQ(decomp.getActivityLevel(), activity);
    EXPECT_EQ(decomp.concealLoss(concealed.data(), 100), 100);
}

} // namespace
