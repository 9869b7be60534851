// SoundMixer's statics: the snapshot as samples and as a spectrum through the mixer, the
// buffer time and the global transform with their checks, and what code of another domain
// may stop or learn.

#include "MediaApiTest.h"

#include "api/media/SoundMixerClass.h"

#include <cmath>

namespace ovrik::test {
namespace {

constexpr double kPi = 3.141592653589793;

class SoundMixerTest : public MediaApiTest {
protected:
    SoundMixerClass* mixer()
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::SoundMixer); }), nullptr);
        return dynamic_cast<SoundMixerClass*>(cls);
    }
    // Runs `body` as code of another domain, which may not reach the root movie.
    template <class Body>
    ExceptionRecord* asOtherDomain(Body&& body)
    {
        return core.callInFrame(otherCode, std::forward<Body>(body));
    }
    // The 512 floats of computeSpectrum.
    std::vector<float> spectrum(bool fft, int32_t stretch, ExceptionRecord** thrown = nullptr)
    {
        ByteArrayObject* bytes = nullptr;
        ExceptionRecord* error = asMovie([&] {
            bytes = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
            callMethod(pg::mid::SoundMixer_static_computeSpectrum, mixer(),
                       {bytes->atom(), fft ? trueAtom : falseAtom, makeIntAtom(stretch)});
        });
        if (thrown)
            *thrown = error;
        std::vector<float> values;
        if (error)
            return values;
        EXPECT_EQ(bytes->byteArray().length(), 2048u);
        EXPECT_EQ(bytes->byteArray().position(), 0u);
        for (int i = 0; i < 512; ++i)
            values.push_back(float(bytes->byteArray().readFloat()));
        return values;
    }

    ~SoundMixerTest() override
    {
        otherMovie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(otherMovie);
    }

    vello::ScriptPlayer* otherMovie =
        new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    vello::SecurityContext& other =
        *vello::test::newTestContext(player, "http://elsewhere.example/other.swf", 10, otherMovie->getHandle());
    PlayerCodeContext* otherCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, &other);
    Gelmo::GCRoot m_otherRoot{gc(), this, sizeof(*this)};
};

// A full-scale cosine of `periods` periods in 512 frames on the left and the same a quarter
// period on on the right, repeated for `frames` frames.
std::vector<int16_t> cosines(int32_t periods, int32_t frames)
{
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < frames; ++i) {
        const double phase = 2 * kPi * periods * (i % 512) / 512;
        samples.push_back(int16_t(std::lrint(32767 * std::cos(phase))));
        samples.push_back(int16_t(std::lrint(32767 * std::cos(phase + kPi / 2))));
    }
    return samples;
}

TEST_F(SoundMixerTest, WithNothingPlayedTheSnapshotIsSilenceBothWays)
{
    for (bool fft : {false, true})
        EXPECT_EQ(spectrum(fft, 0), std::vector<float>(512, 0.0f)) << "fft " << fft;
    bool inaccessible = true;
    EXPECT_EQ(asMovie([&] { inaccessible = mixer()->areSoundsInaccessible(); }), nullptr);
    EXPECT_FALSE(inaccessible);
}

TEST_F(SoundMixerTest, TheSnapshotOfAPassAsSamplesAndAsTheRealPartsOfItsSpectrum)
{
    const std::vector<int16_t> samples = cosines(5, 8192);
    ASSERT_NE(play(pcmSound(samples)), nullptr);
    pass();

    const std::vector<float> one = spectrum(false, 1);
    ASSERT_EQ(one.size(), 512u);
    EXPECT_EQ(one[0], 32767.0f / 32768);
    EXPECT_EQ(one, spectrum(false, 2)) << "stretch 1 and 2 read the same samples";
    const std::vector<float> three = spectrum(false, 3);
    const std::vector<float> zero = spectrum(false, 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(three[size_t(i)], one[size_t(i / 2)]) << "each of the first 128 twice, " << i;
        EXPECT_EQ(zero[size_t(i)], float(samples[size_t(2 * 2 * i)]) / 32768) << "every second of 512, " << i;
    }

    const std::vector<float> fft = spectrum(true, 1);
    EXPECT_NEAR(fft[20], 0.25 * std::log(256.0), 0.01) << "a cosine of 5 periods at bin 20";
    EXPECT_NEAR(fft[256 + 20], 0, 0.05) << "a quarter period on, only real parts count";
}

TEST_F(SoundMixerTest, TheSpectrumsChecksComeFirst)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t error;
    };
    const Case cases[] = {
        {"null array", [&] { mixer()->computeSpectrum(nullptr, false, 0); }, 2007},
        {"negative stretch",
         [&] {
             mixer()->computeSpectrum(
                 static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray(), false, -1);
         },
         2027},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorIdOf(asMovie(c.call)), c.error) << c.what;

    // A sound of a domain the movie may not reach in the latest pass.
    const std::vector<int16_t> samples = cosines(1, 8192);
    ASSERT_NE(play(pcmSound(samples, &other)), nullptr);
    pass();
    ExceptionRecord* thrown = nullptr;
    spectrum(false, 0, &thrown);
    EXPECT_EQ(errorIdOf(thrown) / 1000, 2) << "a security error of the access answer";
}

TEST_F(SoundMixerTest, BufferTimeIsStoredForCodeThatMayReachTheRoot)
{
    EXPECT_EQ(AvmCore::toInt32(callMethod(pg::mid::SoundMixer_static_get_bufferTime, mixer())), 5);
    EXPECT_EQ(asMovie([&] { callMethod(pg::mid::SoundMixer_static_set_bufferTime, mixer(), {makeIntAtom(25'000)}); }),
              nullptr);
    EXPECT_EQ(player.sound().m_soundBufferTime, 25'000) << "no upper limit";
    EXPECT_EQ(errorIdOf(asMovie([&] { mixer()->set_bufferTime(-1); })), 2027);
    EXPECT_EQ(errorIdOf(asOtherDomain([&] { mixer()->set_bufferTime(10); })), 2070);
    SoundTransformObject* quiet = transform(0, 0);
    EXPECT_EQ(errorIdOf(asOtherDomain([&] { mixer()->set_soundTransform(quiet); })), 2070);
    EXPECT_EQ(errorIdOf(asMovie([&] { mixer()->set_soundTransform(nullptr); })), 2007);
    EXPECT_EQ(player.sound().m_soundBufferTime, 25'000);
    EXPECT_EQ(player.sound().m_globalSoundXform.volume, 100) << "nothing changed";
}

TEST_F(SoundMixerTest, TheGlobalTransformSilencesEveryChannelOfThePlayer)
{
    std::vector<int16_t> samples(2 * 8192, 1000);
    ASSERT_NE(play(pcmSound(samples)), nullptr);
    ASSERT_NE(play(pcmSound(samples)), nullptr);
    pass();
    EXPECT_EQ(mixed().back(), 2000);
    SoundTransformObject* silent = transform(0, 0);
    EXPECT_EQ(asMovie([&] { callMethod(pg::mid::SoundMixer_static_set_soundTransform, mixer(), {silent->atom()}); }),
              nullptr);
    EXPECT_EQ(player.sound().m_globalSoundXform.volume, 0);
    const size_t before = mixed().size();
    pass();
    const std::vector<int16_t> out = mixed();
    for (size_t i = before; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "sample " << i;

    SoundTransformObject* read = nullptr;
    ASSERT_EQ(asMovie([&] { read = mixer()->get_soundTransform(); }), nullptr);
    EXPECT_EQ(read->m_volume, 0);
    EXPECT_EQ(read->m_leftToLeft, 1);
}

TEST_F(SoundMixerTest, StopAllSparesTheSoundsOfADomainTheCallerMayNotReach)
{
    const std::vector<int16_t> samples(2 * 8192, 1);
    SoundChannelObject* own = play(pcmSound(samples));
    SoundChannelObject* foreign = play(pcmSound(samples, &other));
    ASSERT_TRUE(own && foreign);
    bool inaccessible = false;
    EXPECT_EQ(asMovie([&] { inaccessible = mixer()->areSoundsInaccessible(); }), nullptr);
    EXPECT_TRUE(inaccessible);
    EXPECT_EQ(asMovie([&] { callMethod(pg::mid::SoundMixer_static_stopAll, mixer(), {}); }), nullptr);
    EXPECT_EQ(mix->firstChannel(), foreign->channel());
    EXPECT_EQ(mix->firstChannel()->next(), nullptr);
    EXPECT_EQ(asOtherDomain([&] { inaccessible = mixer()->areSoundsInaccessible(); }), nullptr);
    EXPECT_FALSE(inaccessible) << "its own sound is all that plays";
}

} // namespace
} // namespace ovrik::test
