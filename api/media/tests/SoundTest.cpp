// The Sound natives on sounds made in place: the errors of _load, play and close, extract
// at each rate with its continuation, restarts and end, length of embedded and loading
// sounds under both SWF versions, and the compiled classes around them (SoundTransform,
// SoundLoaderContext, SoundCodec, Sound's constructor).
#include "api/media/tests/MediaApiTest.h"

#include "api/net/URLRequestObject.h"
#include "player/movie/ClassBindingTables.h"

#include "testsupport/SoundTestSupport.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include "vm/abc/RecordText.h"
#include "vm/core/PlayerErrorMessages.h"

#include <bit>
#include <cmath>
#include <limits>

namespace ovrik::test {
namespace {

using media::soundtest::formatWord;
using media::soundtest::tone;

class SoundTest : public MediaApiTest {
protected:
    URLRequestObject* request(const char* url)
    {
        return dynamic_cast<URLRequestObject*>(constructWith(pg::cid::URLRequest, "S", str(url)));
    }
    int32_t thrownBy(const std::function<void()>& body) { return errorIdOf(asMovie(body)); }
    ByteArrayObject* newBytes()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->byteArrayClass(), ""); }), nullptr);
        return dynamic_cast<ByteArrayObject*>(made);
    }
    double extract(SoundObject* sound, ByteArrayObject* target, double length, double start = -1)
    {
        double got = -1;
        EXPECT_EQ(asMovie([&] { got = sound->extract(target, length, start); }), nullptr);
        return got;
    }
    // The floats a target holds, in its (big-endian) order.
    static std::vector<float> floatsOf(ByteArrayObject* target)
    {
        std::vector<float> out;
        const uint8_t* data = target->byteArray().buffer();
        for (uint32_t at = 0; at + 4 <= target->byteArray().length(); at += 4)
            out.push_back(std::bit_cast<float>(uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16
                                               | uint32_t(data[at + 2]) << 8 | data[at + 3]));
        return out;
    }
    // A record of `format` over `data`, which the test keeps.
    SoundObject* recordSound(uint32_t format, const std::vector<uint8_t>& data, int32_t sampleCount)
    {
        SoundObject* made = sound();
        made->m_sound.m_format = format;
        made->m_sound.setData(data.data());
        made->m_sound.m_dataLength = int32_t(data.size());
        made->m_sound.m_sampleCount = sampleCount;
        return made;
    }
};

TEST_F(SoundTest, MisusedNativesThrowTheirErrors)
{
    SoundObject* empty = sound();
    EXPECT_EQ(thrownBy([&] { empty->play(0, 0, nullptr); }), errors::kInvalidSound);
    EXPECT_EQ(thrownBy([&] { empty->close(); }), errors::kUrlStreamNotOpen);

    std::vector<int16_t> samples(64, 0);
    SoundObject* bound = pcmSound(samples);
    EXPECT_EQ(thrownBy([&] { bound->_load(nullptr, false, 1000); }), errors::kCallOutOfSequence);

    URLRequestObject* signedRequest = request("http://127.0.0.1:1/lib.swz");
    EXPECT_EQ(asMovie([&] { signedRequest->set_digest(str(std::string(64, 'A').c_str())); }), nullptr);
    EXPECT_EQ(thrownBy([&] { sound()->_load(signedRequest, false, 1000); }), errors::kDigestNotSupported);

    // A refused scheme is the SecurityError of the filter's reason, naming the call.
    URLRequestObject* scripted = request("javascript:alert(1)");
    ExceptionRecord* thrown = asMovie([&] { sound()->_load(scripted, false, 1000); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(errorIdOf(thrown), errors::kBrowserScriptingDenied);
    const std::string text = utf8Of(core.atomToString(thrown->atom()));
    EXPECT_NE(text.find("Sound.load"), std::string::npos) << text;
}

TEST_F(SoundTest, PlayWithASampleDataListenerGeneratesTheSound)
{
    SoundObject* generated = sound();
    add(generated, "sampleData", function("supply"));
    SoundChannelObject* channel = nullptr;
    EXPECT_EQ(asMovie([&] { channel = generated->play(0, 3, nullptr); }), nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(generated->m_sound.m_format, SoundObject::kScriptSoundFormat);
    EXPECT_NE(generated->sampleData(), nullptr);
    EXPECT_TRUE(generated->get_isBuffering());
    // Now generated, it throws 2037 on _load.
    EXPECT_EQ(thrownBy([&] { generated->_load(nullptr, false, 1000); }), errors::kCallOutOfSequence);
    EXPECT_EQ(asMovie([&] { channel->stop(); }), nullptr);
}

TEST_F(SoundTest, ExtractWritesFloatPairsAt44kAndContinues)
{
    const swfgen::Mp3 mp3 = swfgen::encodeMp3(tone(44100, true, 1.0, "chirp"), 128);
    SoundObject* played = recordSound(formatWord(media::kSoundMp3, 44100, true), mp3.frames, int32_t(mp3.sampleCount));
    ByteArrayObject* first = newBytes();
    EXPECT_EQ(extract(played, first, 4096), 4096);
    EXPECT_EQ(first->byteArray().length(), 32768u);
    ByteArrayObject* second = newBytes();
    EXPECT_EQ(extract(played, second, 4096), 4096);

    // The same 8,192 frames from the start, in one call, after a restart at 0.
    ByteArrayObject* whole = newBytes();
    EXPECT_EQ(extract(played, whole, 8192, 0), 8192);
    std::vector<float> joined = floatsOf(first);
    const std::vector<float> rest = floatsOf(second);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(floatsOf(whole), joined);
    // A start equal to the position goes on from it.
    ByteArrayObject* onward = newBytes();
    EXPECT_EQ(extract(played, onward, 10, 8192), 10);
}

TEST_F(SoundTest, ExtractRepeatsLowRateFramesAndStopsAtTheEnd)
{
    // 22,050 Hz 16-bit stereo: frame k is (k, -k).
    std::vector<int16_t> frames;
    for (int16_t k = 0; k < 1000; ++k) {
        frames.push_back(k);
        frames.push_back(int16_t(-k));
    }
    const std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(frames.data()),
                                    reinterpret_cast<const uint8_t*>(frames.data() + frames.size()));
    SoundObject* low = recordSound(formatWord(media::kSoundPcmLittle, 22050, true), data, 1000);
    ByteArrayObject* target = newBytes();
    EXPECT_EQ(extract(low, target, 1000), 1000);
    const std::vector<float> values = floatsOf(target);
    ASSERT_EQ(values.size(), 2000u);
    for (size_t pair = 0; pair < 1000; ++pair) {
        const float k = float(pair / 2) / 32768;
        ASSERT_EQ(values[pair * 2], k) << pair;
        ASSERT_EQ(values[pair * 2 + 1], -k) << pair;
    }
    ByteArrayObject* one = newBytes();
    EXPECT_EQ(extract(low, one, 1), 0);
    EXPECT_EQ(one->byteArray().length(), 0u);
    // 500 of 1,000 frames are used: the rest comes short, then nothing.
    EXPECT_EQ(extract(low, newBytes(), 4096), 1000);
    EXPECT_EQ(extract(low, newBytes(), 4096), 0);

    struct Row {
        const char* name;
        bool target;
        double length;
    };
    const Row rows[] = {
        {"null target", false, 100},
        {"zero length", true, 0},
        {"negative length", true, -5},
        {"NaN length", true, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(extract(low, row.target ? newBytes() : nullptr, row.length, 0), 0) << row.name;
}

TEST_F(SoundTest, LengthOfEmbeddedAndLoadingSounds)
{
    const std::vector<uint8_t> silence(11025 * 2, 0);
    SoundObject* embedded = recordSound(formatWord(media::kSoundPcmLittle, 11025, false), silence, 11025);
    EXPECT_EQ(embedded->get_length(), 1000);

    // A loading 22,050 Hz MP3, all its frames scanned: 1,152 frames at 44,100 Hz each.
    const swfgen::Mp3 mp3 = swfgen::encodeMp3(tone(22050, false, 1.5), 64);
    const size_t frameCount = swfgen::scanMp3Frames(mp3.frames).size();
    SoundObject* loading = sound();
    loading->m_sound.m_complete = false;
    loading->appendData(mp3.frames.data(), int32_t(mp3.frames.size()));
    EXPECT_EQ(loading->m_sound.m_format, SoundObject::kLoadedMp3Format);
    EXPECT_EQ(loading->m_streamSampleRate, 22050);
    EXPECT_EQ(loading->countLoadedSamples(), int32_t(frameCount * 1152));
    player.version().setRootSwfVersion(10);
    EXPECT_DOUBLE_EQ(loading->get_length(), frameCount * 1152 / 44.1);
    player.version().setRootSwfVersion(9);
    EXPECT_DOUBLE_EQ(loading->get_length(), frameCount * 1152 * 1000.0 / 22050);
}

TEST_F(SoundTest, ANullRequestBindsTheLibrarySoundOfTheClass)
{
    // 11,025 frames of 16-bit mono at 11,025 Hz, bound to the Sound class itself.
    const std::vector<uint8_t> data = swfgen::encodePcm16(tone(11025, false, 1.0));
    swfgen::tags::SoundFormat format;
    format.rate = 1;
    swfgen::Movie made;
    made.version = 10;
    made.timeline.add(swfgen::tags::defineSound(1, format, 11025, data));
    made.timeline.showFrame();
    vello::ScriptPlayer* library = loadScript3Movie(made.build());
    vello::SCharacter* character = library->findCharacter(1);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(asMovie([&] {
                  movieClassBindings(library)->bindClass(character, toplevel->getPlayerClass(pg::cid::Sound));
                  toplevel->addScriptPlayer(library);
              }),
              nullptr);

    auto* bound = dynamic_cast<SoundObject*>(construct(pg::cid::Sound));
    ASSERT_NE(bound, nullptr);
    EXPECT_TRUE(bound->hasData());
    EXPECT_TRUE(bound->m_sound.m_complete);
    EXPECT_EQ(bound->get_length(), 1000);
    EXPECT_EQ(bound->get_bytesLoaded(), data.size());
    EXPECT_EQ(bound->m_sound.m_securityContext, library->securityContext);
    EXPECT_EQ(extract(bound, newBytes(), 400), 400);
    EXPECT_NE(play(bound), nullptr);
}

TEST_F(SoundTest, CompiledClassesKeepTheirDefaults)
{
    SoundTransformObject* plain = transform(1, 0);
    EXPECT_EQ(plain->m_volume, 1);
    EXPECT_EQ(plain->m_leftToLeft, 1);
    EXPECT_EQ(plain->m_rightToRight, 1);
    EXPECT_EQ(plain->m_leftToRight, 0);
    EXPECT_EQ(plain->m_rightToLeft, 0);
    SoundTransformObject* left = transform(1, -1);
    EXPECT_DOUBLE_EQ(left->m_leftToLeft, std::sqrt(2.0));
    EXPECT_EQ(left->m_rightToRight, 0);
    EXPECT_DOUBLE_EQ(AvmCore::toNumber(callMethod(pg::mid::SoundTransform_get_pan, left)), -1);
    left->m_leftToRight = 0.5;
    EXPECT_EQ(AvmCore::toNumber(callMethod(pg::mid::SoundTransform_get_pan, left)), 0);

    ScriptObject* context = construct(pg::cid::SoundLoaderContext);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(AvmCore::toNumber(toplevel->getPublicProperty(context->atom(), str("bufferTime"))), 1000);
    EXPECT_EQ(toplevel->getPublicProperty(context->atom(), str("checkPolicyFile")), falseAtom);
    ScriptObject* given = constructWith(pg::cid::SoundLoaderContext, "nb", 250.0, 1);
    EXPECT_EQ(AvmCore::toNumber(toplevel->getPublicProperty(given->atom(), str("bufferTime"))), 250);
    EXPECT_EQ(toplevel->getPublicProperty(given->atom(), str("checkPolicyFile")), trueAtom);

    ClassClosure* codec = nullptr;
    EXPECT_EQ(asMovie([&] { codec = toplevel->getPlayerClass(pg::cid::SoundCodec); }), nullptr);
    EXPECT_EQ(utf8Of(core.atomToString(toplevel->getPublicProperty(codec->atom(), str("NELLYMOSER")))), "NellyMoser");
    EXPECT_EQ(utf8Of(core.atomToString(toplevel->getPublicProperty(codec->atom(), str("SPEEX")))), "Speex");

    // `new Sound()` loads with no request: a class with no library sound stays empty,
    // complete, of the default buffer time, and may load once more.
    auto* made = dynamic_cast<SoundObject*>(construct(pg::cid::Sound));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->hasData());
    EXPECT_TRUE(made->m_sound.m_complete);
    EXPECT_EQ(made->get_length(), 0);
}

} // namespace
} // namespace ovrik::test
