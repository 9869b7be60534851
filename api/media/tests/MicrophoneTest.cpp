// Microphone: the objects getMicrophone makes over the older engine's instances, their
// settings through the shared device with the bracketed defaults of an object tied to
// nothing, the codec and transform checks, the error event, loopback and the names.
#include "MediaApiTest.h"

#include "api/media/MicrophoneObject.h"
#include "player/sound/MicrophoneManager.h"

#include "platform/MicrophoneList.h"

namespace ovrik::test {
namespace {

class MicrophoneTest : public MediaApiTest {
protected:
    MicrophoneTest()
    {
        player.sound().m_microphoneManager = &devices;
        player.services().m_microphones.replace(&microphones);
    }
    ~MicrophoneTest() override
    {
        microphones.clear();
        player.services().m_microphones.replace(nullptr);
    }

    ClassClosure* microphoneClass()
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::Microphone); }), nullptr);
        return cls;
    }
    MicrophoneObject* getMicrophone(std::vector<Atom> args = {})
    {
        Atom made = nullObjectAtom;
        EXPECT_EQ(asMovie([&] { made = callMethod(pg::mid::Microphone_static_getMicrophone, microphoneClass(), args); }),
                  nullptr);
        return isObject(made) ? dynamic_cast<MicrophoneObject*>(atomPtr<ScriptObject>(made)) : nullptr;
    }
    // Runs a member of the block on the object as script does; what it threw lands in `thrown`.
    Atom run(uint32_t method, ScriptObject* receiver, std::vector<Atom> args = {}, ExceptionRecord** thrown = nullptr)
    {
        Atom result = undefinedAtom;
        ExceptionRecord* error = asMovie([&] { result = callMethod(method, receiver, args); });
        if (thrown)
            *thrown = error;
        else
            EXPECT_EQ(error, nullptr) << "method " << method;
        return result;
    }
    double number(Atom value) { return AvmCore::toNumber(value); }
    std::string text(Atom value)
    {
        if (!isString(value))
            return "(null)";
        const Utf8StringHolder holder(atomPtr<String>(value));
        return holder.c_str();
    }
    Atom stringArg(const char* value) { return stringAtom(str(value)); }

    platform::NamedMicrophoneList list{{"iOSMicrophone"}};
    vello::CTMicrophoneManager devices{nullptr, &list};
    vello::CoreMicrophoneManager microphones{player};
};

TEST_F(MicrophoneTest, TwoLookupsReadOneDeviceAndTheSecondGetsTheEvents)
{
    MicrophoneObject* first = getMicrophone();
    MicrophoneObject* second = getMicrophone();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->instance(), second->instance());
    run(pg::mid::Microphone_set_gain, first, {makeIntAtom(80)});
    EXPECT_EQ(number(run(pg::mid::Microphone_get_gain, second)), 80);
    EXPECT_EQ(second->instance()->scriptObject(), second) << "the newest object gets the events";
    EXPECT_EQ(text(run(pg::mid::Microphone_get_name, first)), "iOSMicrophone");
    Atom names = run(pg::mid::Microphone_static_get_names, microphoneClass());
    ASSERT_TRUE(isObject(names));
    auto* array = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(names));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getLength(), 1u);
    EXPECT_EQ(text(array->getUintProperty(0)), "iOSMicrophone");
    EXPECT_EQ(number(run(pg::mid::Microphone_get_activityLevel, first)), -1) << "before any frame";
    EXPECT_EQ(run(pg::mid::Microphone_get_muted, first), falseAtom);
    EXPECT_EQ(getMicrophone({makeIntAtom(1)}), nullptr) << "an index equal to the count";
}

TEST_F(MicrophoneTest, CodecSilenceAndVADFollowTheDevicesRules)
{
    MicrophoneObject* microphone = getMicrophone();
    ASSERT_NE(microphone, nullptr);
    EventDispatcherObject* target = microphone;
    ASSERT_TRUE(add(target, "error", function("onError")));
    run(pg::mid::Microphone_set_codec, microphone, {stringArg("aac")});
    EXPECT_EQ(calls, (std::vector<std::string>{"onError"})) << "an unknown codec: the error event, nothing thrown";
    EXPECT_EQ(text(run(pg::mid::Microphone_get_codec, microphone)), "nellymoser");
    run(pg::mid::Microphone_set_enableVAD, microphone, {falseAtom});
    EXPECT_EQ(run(pg::mid::Microphone_get_enableVAD, microphone), trueAtom) << "Speex only";
    run(pg::mid::Microphone_set_codec, microphone, {stringArg("SPEEX")});
    EXPECT_EQ(number(run(pg::mid::Microphone_get_rate, microphone)), 16);
    run(pg::mid::Microphone_set_enableVAD, microphone, {falseAtom});
    EXPECT_EQ(run(pg::mid::Microphone_get_enableVAD, microphone), falseAtom);

    ExceptionRecord* thrown = nullptr;
    run(pg::mid::Microphone_set_codec, microphone, {nullObjectAtom}, &thrown);
    ASSERT_EQ(errorIdOf(thrown), 2007);
    EXPECT_EQ(atomPtr<ScriptObject>(thrown->atom())->vtable()->traits(),
              toplevel->argumentErrorClass()->ivtable()->traits()) << "an ArgumentError";
    run(pg::mid::Microphone_set_soundTransform, microphone, {nullObjectAtom}, &thrown);
    EXPECT_EQ(errorIdOf(thrown), 2007);

    run(pg::mid::Microphone_setSilenceLevel, microphone, {makeIntAtom(20)});
    EXPECT_EQ(number(run(pg::mid::Microphone_get_silenceLevel, microphone)), 20);
    EXPECT_EQ(number(run(pg::mid::Microphone_get_silenceTimeout, microphone)), 2000);
}

TEST_F(MicrophoneTest, LoopBackStaysOnAndTheTransformGoesToTheInstance)
{
    MicrophoneObject* microphone = getMicrophone();
    ASSERT_NE(microphone, nullptr);
    vello::MicrophoneInstance* instance = microphone->instance();
    run(pg::mid::Microphone_setLoopBack, microphone);
    run(pg::mid::Microphone_setLoopBack, microphone, {falseAtom});
    EXPECT_EQ(movie->attachedAudioSource, nullptr);
    EXPECT_EQ(instance->consumerWeight(), 0);
    run(pg::mid::Microphone_setLoopBack, microphone, {trueAtom});
    EXPECT_EQ(movie->attachedAudioSource, static_cast<vello::AudioConsumerThreadList*>(instance));
    EXPECT_EQ(instance->consumerWeight(), 1) << "the movie plays it back";
    run(pg::mid::Microphone_setLoopBack, microphone, {falseAtom});

    ScriptObject* transform = nullptr;
    ASSERT_EQ(asMovie([&] {
                  transform = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::SoundTransform), "nn", 0.5, 0.0);
              }),
              nullptr);
    run(pg::mid::Microphone_set_soundTransform, microphone, {transform->atom()});
    EXPECT_EQ(instance->m_soundTransform.volume, 50);
    Atom read = run(pg::mid::Microphone_get_soundTransform, microphone);
    EXPECT_EQ(dynamic_cast<SoundTransformObject*>(atomPtr<ScriptObject>(read))->m_volume, 0.5);
}

TEST_F(MicrophoneTest, AnObjectMadeWithNewIsTiedToNothing)
{
    auto* loose = dynamic_cast<MicrophoneObject*>(construct(pg::cid::Microphone));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(number(run(pg::mid::Microphone_get_rate, loose)), 0);
    EXPECT_EQ(number(run(pg::mid::Microphone_get_gain, loose)), 0);
    EXPECT_TRUE(isNull(run(pg::mid::Microphone_get_codec, loose)));
    EXPECT_TRUE(isNull(run(pg::mid::Microphone_get_name, loose)));
    EXPECT_EQ(number(run(pg::mid::Microphone_get_activityLevel, loose)), 0);
    run(pg::mid::Microphone_set_gain, loose, {makeIntAtom(90)});
    run(pg::mid::Microphone_setLoopBack, loose);
    EXPECT_EQ(movie->attachedAudioSource, nullptr);
    EXPECT_EQ(run(pg::mid::Microphone_static_get_isSupported, microphoneClass()), trueAtom);
}

TEST_F(MicrophoneTest, TheLookupChecksTheHandleAgainOnEveryCall)
{
    auto* loose = dynamic_cast<MicrophoneObject*>(construct(pg::cid::Microphone));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->getMicrophoneDevice(), nullptr) << "an unbound object asks nothing, even with no code running";

    MicrophoneObject* microphone = getMicrophone();
    ASSERT_NE(microphone, nullptr);
    run(pg::mid::Microphone_set_gain, microphone, {makeIntAtom(70)});
    vello::ScriptObject* handle = microphone->bridgedCoreObject();
    ASSERT_NE(handle, nullptr);

    // A handle of another domain that grants nothing: empty readings, ignored settings.
    vello::SecurityContext* own = handle->securityContext();
    vello::SecurityContext* const running = player.security().currentContext();
    handle->setSecurityContext(vello::test::newTestContext(player, "http://elsewhere.example/other.swf", 10, nullptr));
    EXPECT_EQ(number(run(pg::mid::Microphone_get_gain, microphone)), 0);
    EXPECT_TRUE(isNull(run(pg::mid::Microphone_get_name, microphone)));
    run(pg::mid::Microphone_set_gain, microphone, {makeIntAtom(20)});
    handle->setSecurityContext(own);
    EXPECT_EQ(number(run(pg::mid::Microphone_get_gain, microphone)), 70) << "the refused setter changed nothing";
    EXPECT_EQ(player.security().currentContext(), running) << "the scope put back the running context";

    // The handle outlives its instance: still a live object, but no instance answers.
    microphones.clear();
    EXPECT_EQ(number(run(pg::mid::Microphone_get_gain, microphone)), 0);
    EXPECT_TRUE(isNull(run(pg::mid::Microphone_get_codec, microphone)));
}

TEST_F(MicrophoneTest, ARaiseInsideTheLookupPutsTheActiveAndExecutingMoviesBack)
{
    MicrophoneObject* microphone = getMicrophone();
    ASSERT_NE(microphone, nullptr);
    vello::ScriptObject* handle = microphone->bridgedCoreObject();
    ASSERT_NE(handle, nullptr);
    // The handle of another domain sends the lookup to the access judgement, which raises
    // while the running code's context is the active one.
    handle->setSecurityContext(vello::test::newTestContext(player, "http://elsewhere.example/other.swf", 10, nullptr));
    vello::SecurityContext* judgedUnder = nullptr;
    player.testCanAccessObject = [&](vello::ScriptObject*, int) -> bool {
        judgedUnder = player.security().currentContext();
        toplevel->throwError(2000);
    };
    // Before the call another movie's code is active and executing.
    vello::PlayerSecurity& security = player.security();
    vello::SecurityContext* const before = vello::test::newTestContext(player, "http://before.example/b.swf", 10, nullptr);
    security.m_currentContext = before;
    security.m_executingContext = before;
    security.m_activeScriptPlayer = nullptr;

    ExceptionRecord* thrown = nullptr;
    run(pg::mid::Microphone_get_gain, microphone, {}, &thrown);
    player.testCanAccessObject = nullptr;
    EXPECT_EQ(errorIdOf(thrown), 2000) << "the raise reaches the caller";
    EXPECT_EQ(judgedUnder, &context) << "judged inside the scope of the running code";
    EXPECT_EQ(security.currentContext(), before);
    EXPECT_EQ(security.executingContext(), before);
    EXPECT_EQ(security.m_activeScriptPlayer, nullptr);
}

} // namespace
} // namespace ovrik::test
