// Sound (id 500): pan, volume and transform on the player's global transform, a target
// path that names no clip, the duration of a library sound, the "id3" object of MP3
// sounds (ID3v1.1 trailers, ID3v2.2 tags ignored, repeated comments), a refused URL
// scheme told to onLoad, the ID3 notification of a loading file's chunks, the channel of
// a started sound pointing at the object until it goes, refusals told to an attached
// debugger, and URL loads from a scripted server on 127.0.0.1 through the player's sound
// loaders, a streamed one heard in the WAV capture of the mixer's output.
#include "avm1/builtins/SoundNatives.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/MovieLoading.h"
#include "player/host/SoundLoaders.h"
#include "player/host/TickSeams.h"
#include "player/host/UrlRequests.h"
#include "player/movie/IntakeStandIns.h"
#include "player/host/tests/RecordingStreamPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/SoundStream.h"
#include "player/objects/ScriptStandIns.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"
#include "platform/AudioOutput.h"
#include "platform/WavReader.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/SecurityContexts.h"
#include "testsupport/SoundTestSupport.h"
#include "tools/swfgen/Audio.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

// An ID3v1 trailer; with `track` an ID3v1.1 one (byte 125 zero, byte 126 the track).
Bytes id3v1(const std::string& comment, int track)
{
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(tag.data() + 3, "Song", 4);
    std::memcpy(tag.data() + 33, "Artist  ", 8);
    std::memcpy(tag.data() + 97, comment.data(), std::min<size_t>(comment.size(), 30));
    if (track >= 0) {
        tag[125] = 0;
        tag[126] = uint8_t(track);
    }
    tag[127] = 17;
    return tag;
}

// An ID3v2 tag of `major` version with Latin-1 text frames (id, text); "COMM" frames get
// a language and an empty description.
Bytes id3v2(uint8_t major, const std::vector<std::pair<std::string, std::string>>& frames)
{
    Bytes body;
    for (const auto& [id, text] : frames) {
        Bytes content = {0};
        if (id == "COMM")
            content.insert(content.end(), {'e', 'n', 'g', 0});
        content.insert(content.end(), text.begin(), text.end());
        body.insert(body.end(), id.begin(), id.end());
        const uint32_t size = uint32_t(content.size());
        body.insert(body.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 0, 0});
        body.insert(body.end(), content.begin(), content.end());
    }
    const uint32_t size = uint32_t(body.size());
    Bytes tag = {'I', 'D', '3', major, 0, 0, uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F),
                 uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class SoundNativesTest : public test::PlayerDisplayTest<test::RecordingStreamPlayer> {
protected:
    SoundNativesTest()
    {
        player().attachSupportHooks();
        installSoundNatives();
        m_movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
        m_context = m_contexts.forUrl("http://home.example/main.swf", 10, 1, m_movie->getHandle());
        player().security().setCurrentContext(m_context);
        player().version().setRootSwfVersion(10);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = 10;
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(10);
        ScriptAtom constructor;
        player().newNativeFunction(500, 17, true, constructor);
        m_kept.push_back(constructor);
        m_sound = constructor.object();
        // The methods the natives call, "name argument" each: the name from the entry the
        // player wrote just before, the argument as a script's conversion gives it.
        player().m_onCall = [this](ScriptObject*, const std::vector<ScriptAtom>& arguments) {
            const std::string& entry = player().log.back();
            const std::string name = entry.substr(5, entry.find(' ', 5) - 5);
            m_calls.push_back(name + (arguments.empty() ? "" : " " + shown(arguments[0])));
            return ScriptAtom();
        };
    }
    ~SoundNativesTest() override
    {
        player().m_onCall = nullptr;
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        player().security().setCurrentContext(nullptr);
    }

    ScriptAtom string(const char* text)
    {
        ScriptAtom atom;
        atom.setCString(player(), text, 10);
        m_kept.push_back(atom);
        return atom;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(player(), value);
        return atom;
    }
    std::string shown(const ScriptAtom& value)
    {
        if (value.isUndefined())
            return "undefined";
        const OwnedCString text(player().scriptConversions().toString(value));
        return text ? text.get() : "";
    }
    // `new Sound(args...)`.
    ScriptObject* newSound(const std::vector<ScriptAtom>& args = {})
    {
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(m_sound, nullptr, player().scriptNames().names().m_emptyStringAtom,
                                          int32_t(args.size()), true, nullptr, 0, false);
        ScriptAtom made = player().stack().pop();
        m_kept.push_back(made);
        return made.unboxed().tag() == ScriptAtom::kObject ? made.unboxed().object() : nullptr;
    }
    ScriptAtom call(ScriptObject* self, uint32_t index, std::vector<ScriptAtom> args = {}, bool construct = false)
    {
        NativeCallInfo info;
        info.m_construct = construct;
        info.m_player = &player();
        info.m_argc = int32_t(args.size());
        info.m_argv = args.data();
        info.m_this = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
        info.m_index = index;
        info.m_result.setUndefined();
        soundNative(&info);
        m_kept.push_back(info.m_result);
        return info.m_result;
    }
    std::string member(const ScriptAtom& object, const char* name)
    {
        ScriptObject* const self = object.unboxed().tag() == ScriptAtom::kObject ? object.unboxed().object() : nullptr;
        if (!self)
            return "(no object)";
        ScriptAtom out;
        if (!player().scriptLookup().getPropertyByName(self, name, out, 0, nullptr))
            return "(none)";
        m_kept.push_back(out);
        return shown(out);
    }
    // The root movie of `tags`, whole, with its code's context in force.
    ScriptPlayer* loadRoot(std::vector<swfgen::Tag> tags)
    {
        swfgen::Movie movie;
        movie.version = 10;
        for (swfgen::Tag& tag : tags)
            movie.timeline.add(std::move(tag));
        movie.timeline.showFrame();
        player().embeddedUrl = "app:/sounds.swf";
        player().embedded = movie.build();
        SecurityHolder noRequester;
        player().movieLoading().loadRootMovie("app:/sounds.swf", false, 0, noRequester, nullptr);
        ScriptPlayer* const root = player().m_rootMovie;
        if (!root || !test::waitFor([&] {
                player().drainMessages();
                return root->loaded;
            }))
            return nullptr;
        while (root->doTag() == 0) {
        }
        if (root->securityContext)
            player().security().setCurrentContext(root->securityContext);
        return root;
    }
    // An MP3 library sound exported as `name`: `front`, one silent frame and `extra`.
    static std::vector<swfgen::Tag> mp3Sound(uint16_t id, const char* name, const Bytes& extra, const Bytes& front = {})
    {
        swfgen::tags::SoundFormat format;
        format.compression = swfgen::tags::SoundCompression::Mp3;
        Bytes data = front;
        Bytes frame = {0xFF, 0xFB, 0x90, 0x00};
        frame.resize(417, 0);
        data.insert(data.end(), frame.begin(), frame.end());
        data.insert(data.end(), extra.begin(), extra.end());
        std::vector<swfgen::Tag> tags;
        tags.push_back(swfgen::tags::defineSound(id, format, 1152, data));
        tags.push_back(swfgen::tags::exportAssets({{id, name}}));
        return tags;
    }

    test::TestSecurityContexts m_contexts{player()};
    ScriptPlayer* m_movie = nullptr;
    SecurityContext* m_context = nullptr;
    ActionContext* m_code = nullptr;
    Gelmo::GCRoot m_movieRoot{gc(), &m_movie, sizeof m_movie};
    ScriptObject* m_sound = nullptr;
    std::vector<ScriptAtom> m_kept;
    std::vector<std::string> m_calls;
};

TEST_F(SoundNativesTest, PanVolumeAndTransformOfThePlayer)
{
    ScriptObject* const sound = newSound();
    ASSERT_NE(sound, nullptr);
    struct Row {
        uint32_t index;
        double value;
        const char* pan;
        const char* volume;
        const char* ll;
        const char* rr;
    };
    const Row rows[] = {
        {3, 30, "30", "100", "70", "100"},   {3, -30, "-30", "100", "100", "70"}, {3, 0, "0", "100", "100", "100"},
        {5, 250, "0", "250", "100", "100"}, {5, 99.9, "0", "99", "100", "100"},
    };
    for (const Row& row : rows) {
        call(sound, row.index, {number(row.value)});
        EXPECT_EQ(shown(call(sound, 0)), row.pan) << row.index << " " << row.value;
        EXPECT_EQ(shown(call(sound, 2)), row.volume) << row.index << " " << row.value;
        const ScriptAtom transform = call(sound, 1);
        EXPECT_EQ(member(transform, "ll"), row.ll) << row.index << " " << row.value;
        EXPECT_EQ(member(transform, "rr"), row.rr) << row.index << " " << row.value;
        EXPECT_EQ(member(transform, "lr"), "0");
        EXPECT_EQ(member(transform, "rl"), "0");
    }
    EXPECT_EQ(player().sound().m_globalSoundXform.volume, 99);

    // A transform object replaces the members it has.
    ScriptObject* const given = player().newScriptObject();
    m_kept.push_back(ScriptAtom::fromWord(uintptr_t(given) | ScriptAtom::kObject));
    given->setMemberByName("lr", number(40), 0);
    call(sound, 4, {ScriptAtom::fromWord(uintptr_t(given) | ScriptAtom::kObject)});
    EXPECT_EQ(player().sound().m_globalSoundXform.lr, 40);
    EXPECT_EQ(player().sound().m_globalSoundXform.ll, 100);
}

// An attached debugger that keeps the texts of the notices it is told.
struct NoticeRecorder final : PlayerDebugger {
    void noteScriptProblem(int) override {}
    void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
    void message(const Message& m) override
    {
        notices.push_back(std::to_string(m.kind) + " " + std::to_string(m.value) + " " + (m.first ? m.first : "")
                          + " " + (m.second ? m.second : ""));
    }
    std::vector<std::string> notices;
};

TEST_F(SoundNativesTest, TheSettersRefuseARootOfAnotherSiteAndTellTheDebugger)
{
    ScriptObject* const sound = newSound();
    NoticeRecorder debugger;
    player().setDebugger(&debugger);
    player().security().setRootSecurityContext(m_contexts.forUrl("http://other.example/root.swf", 10));
    for (const uint32_t index : {3u, 4u, 5u, 6u}) {
        debugger.notices.clear();
        call(sound, index, {number(40)});
        ASSERT_EQ(debugger.notices.size(), 1u) << index;
        EXPECT_EQ(debugger.notices[0].rfind("3 ", 0), 0u) << debugger.notices[0];
        EXPECT_NE(debugger.notices[0].find("http://other.example/root.swf"), std::string::npos) << debugger.notices[0];
    }
    EXPECT_EQ(player().sound().m_globalSoundXform.volume, 100);
    EXPECT_EQ(player().sound().m_globalSoundXform.ll, 100);
    // The readers go on, and tell nothing.
    debugger.notices.clear();
    EXPECT_EQ(shown(call(sound, 2)), "100");
    EXPECT_EQ(shown(call(sound, 0)), "0");
    EXPECT_TRUE(debugger.notices.empty());
    player().security().setRootSecurityContext(nullptr);
    player().setDebugger(nullptr);
}

TEST_F(SoundNativesTest, ATargetNamingNoClipMakesEveryCallDoNothing)
{
    ScriptObject* const sound = newSound({string("nowhere")});
    ASSERT_NE(sound, nullptr);
    call(sound, 5, {number(10)});
    call(sound, 3, {number(50)});
    EXPECT_EQ(player().sound().m_globalSoundXform.volume, 100);
    EXPECT_EQ(player().sound().m_globalSoundXform.ll, 100);
    for (const uint32_t index : {0u, 1u, 2u, 9u, 11u, 16u, 18u, 32u})
        EXPECT_EQ(shown(call(sound, index)), "undefined") << index;
    call(sound, 13, {string("javascript:run()")});
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(SoundNativesTest, ARefusedSchemeCallsOnLoadWithFalse)
{
    ScriptObject* const sound = newSound();
    call(sound, 13, {string("javascript:run()")});
    EXPECT_EQ(m_calls, std::vector<std::string>{"onLoad false"});
    EXPECT_EQ(shown(call(sound, 14)), "undefined");
    EXPECT_EQ(shown(call(sound, 15)), "undefined");
    call(sound, 19, {ScriptAtom(number(1))});
    EXPECT_EQ(shown(call(sound, 18)), "true");
}

TEST_F(SoundNativesTest, DurationOfALibrarySound)
{
    swfgen::tags::SoundFormat format;
    format.rate = 2;
    ASSERT_NE(loadRoot({swfgen::tags::defineSound(3, format, 22050, Bytes(44100, 0)),
                        swfgen::tags::exportAssets({{3, "beep"}})}),
              nullptr);
    ScriptObject* const sound = newSound();
    EXPECT_EQ(shown(call(sound, 9)), "undefined") << "no sound yet";
    call(sound, 7, {string("beep")});
    EXPECT_EQ(shown(call(sound, 9)), "1000");
    EXPECT_EQ(shown(call(sound, 11)), "0");
}

TEST_F(SoundNativesTest, Id3OfMp3LibrarySounds)
{
    std::vector<swfgen::Tag> tags;
    const auto add = [&](std::vector<swfgen::Tag> more) {
        for (swfgen::Tag& tag : more)
            tags.push_back(std::move(tag));
    };
    add(mp3Sound(1, "v11", id3v1("a comment of thirty characters", 7)));
    add(mp3Sound(2, "v10", id3v1("a comment of thirty characters", -1)));
    add(mp3Sound(3, "v22", {}, id3v2(2, {{"TT2", "old"}})));
    add(mp3Sound(4, "two", Bytes(200, 0), id3v2(3, {{"COMM", "first"}, {"COMM", "second"}, {"TIT2", "Title"}})));
    ASSERT_NE(loadRoot(std::move(tags)), nullptr);

    const auto id3Of = [&](const char* name) {
        ScriptObject* const sound = newSound();
        call(sound, 7, {string(name)});
        return call(sound, 32);
    };
    const ScriptAtom v11 = id3Of("v11");
    EXPECT_EQ(member(v11, "comment"), "a comment of thirty characte") << "28 bytes";
    EXPECT_EQ(member(v11, "track"), "7");
    EXPECT_EQ(member(v11, "songname"), "Song");
    EXPECT_EQ(member(v11, "artist"), "Artist");
    EXPECT_EQ(member(v11, "genre"), "17");
    const ScriptAtom v10 = id3Of("v10");
    EXPECT_EQ(member(v10, "comment"), "a comment of thirty characters");
    EXPECT_EQ(member(v10, "track"), "(none)");
    EXPECT_TRUE(id3Of("v22").isUndefined()) << "a version 2.2 tag gives nothing";
    const ScriptAtom two = id3Of("two");
    EXPECT_EQ(member(two, "comment"), "second");
    EXPECT_EQ(member(two, "songname"), "Title");
    EXPECT_EQ(member(two, "TIT2"), "Title");
    ScriptAtom comments;
    ASSERT_TRUE(player().scriptLookup().getPropertyByName(two.unboxed().object(), "COMM", comments, 0, nullptr));
    m_kept.push_back(comments);
    EXPECT_EQ(member(comments, "0"), "first");
    EXPECT_EQ(member(comments, "1"), "second");
    EXPECT_EQ(member(comments, "length"), "2");
}

TEST_F(SoundNativesTest, TheNotificationTellsOnID3OnceForEachTag)
{
    const Bytes tag = id3v2(3, {{"TIT2", "Streamed"}, {"TPE1", "Someone"}});
    const Bytes file = joined({tag, Bytes(300, 0x55), id3v1("tail", 3)});
    const auto onId3Count = [&] {
        return std::count(m_calls.begin(), m_calls.end(), std::string("onID3 true"));
    };

    // The tag arrives in three chunks: told once, after the chunk that completes it.
    ScriptObject* const sound = newSound();
    call(sound, 13, {string("javascript:run()")});
    m_calls.clear();
    const size_t third = tag.size() / 3;
    notifySoundId3(player(), sound, tag.data(), int32_t(third), kSoundId3Chunk);
    notifySoundId3(player(), sound, tag.data() + third, int32_t(third), kSoundId3Chunk);
    EXPECT_EQ(onId3Count(), 0);
    notifySoundId3(player(), sound, tag.data() + 2 * third, int32_t(file.size() - 2 * third), kSoundId3Chunk);
    EXPECT_EQ(onId3Count(), 1);
    notifySoundId3(player(), sound, file.data(), int32_t(file.size()), kSoundId3Chunk);
    EXPECT_EQ(onId3Count(), 1) << "a tag is told of once";
    EXPECT_EQ(member(call(sound, 32), "songname"), "Streamed");

    // The trailer in the file's last 128 bytes, as the media wrappers hand it to the
    // player's intake: told once as well.
    const Bytes& last = file;
    player().intakeHost()->readSoundId3(sound, last.data() + last.size() - 128, 128, kSoundId3Trailer);
    EXPECT_EQ(onId3Count(), 2);
    notifySoundId3(player(), sound, last.data() + last.size() - 128, 128, kSoundId3Trailer);
    EXPECT_EQ(onId3Count(), 2);
    const ScriptAtom both = call(sound, 32);
    EXPECT_EQ(member(both, "songname"), "Streamed") << "ID3v2 replaces ID3v1";
    EXPECT_EQ(member(both, "comment"), "tail");

    // A plain object is told nothing.
    ScriptObject* const plain = player().newScriptObject();
    m_kept.push_back(ScriptAtom::fromWord(uintptr_t(plain) | ScriptAtom::kObject));
    notifySoundId3(player(), plain, tag.data(), int32_t(tag.size()), kSoundId3LastChunk);
    EXPECT_EQ(onId3Count(), 2);
}

TEST_F(SoundNativesTest, AStartedSoundsChannelTellsTheObjectUntilTheObjectGoes)
{
    Gelmo::CriticalSection lock;
    platform::NullAudioOutput output;
    PlatformSoundMix mix(lock, output);
    player().sound().m_timelineSoundMix = &mix;
    swfgen::tags::SoundFormat format;
    format.rate = 2;
    ASSERT_NE(loadRoot({swfgen::tags::defineSound(3, format, 22050, Bytes(44100, 0)),
                        swfgen::tags::exportAssets({{3, "beep"}})}),
              nullptr);
    ScriptObject* const sound = newSound();
    call(sound, 7, {string("beep")});
    call(sound, 8);
    CSoundChannel* const channel = mix.firstChannel();
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->m_soundObject, nullptr) << "the channel knows the object that started it";
    channel->m_soundObject->soundComplete();
    EXPECT_EQ(m_calls, std::vector<std::string>{"onSoundComplete"});
    // The position is the one the channel keeps.
    channel->m_soundObject->position = 44100;
    EXPECT_EQ(shown(call(sound, 11)), "1000");

    // The object's record goes (a new construction frees it, as the collector does): the
    // channel forgets it.
    call(sound, 17, {}, true);
    EXPECT_EQ(channel->m_soundObject, nullptr);
    mix.stopAll();
    mix.destroy();
    player().sound().m_timelineSoundMix = nullptr;
}

// Loads from a scripted server on 127.0.0.1, whose files the test writes.
class SoundLoadTest : public SoundNativesTest {
protected:
    SoundLoadTest()
    {
        // The code runs in a movie of the server's site; its Sound class is made there.
        m_serverContext = m_contexts.forUrl(m_server.url("/main.swf").c_str(), 10, 1, m_movie->getHandle());
        player().security().setCurrentContext(m_serverContext);
        ScriptAtom constructor;
        player().newNativeFunction(500, 17, true, constructor);
        m_kept.push_back(constructor);
        m_sound = constructor.object();
        m_held.reserve(8);
        hold(m_sound);
    }
    ~SoundLoadTest() override
    {
        for (const std::string& path : m_files)
            std::filesystem::remove(path);
    }
    // The server's URL of a file of `bytes`.
    std::string served(const Bytes& bytes, const std::string& options = "")
    {
        const std::string path = (std::filesystem::temp_directory_path()
                                  / ("tarmo_as2sound_" + std::to_string(getpid()) + "_" + std::to_string(m_files.size())
                                     + ".mp3"))
                                     .string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        m_files.push_back(path);
        return m_server.url("/disk?path=" + path + options);
    }
    static const Bytes& mp3Frames()
    {
        static const Bytes frames = swfgen::encodeMp3(media::soundtest::tone(44100, true, 0.5), 128).frames;
        return frames;
    }
    // Requests run and deliveries made until `done` holds (bounded).
    bool runUntil(const std::function<bool()>& done)
    {
        player().urlRequests().processUrlRequests(false);
        return test::waitFor([&] {
            player().drainMessages();
            return done();
        });
    }

    // Kept from the collector for the test's length, with the constructor and its
    // prototype.
    ScriptObject* hold(ScriptObject* object)
    {
        m_held.push_back(object);
        m_heldRoot.set(m_held.data(), m_held.size() * sizeof(ScriptObject*));
        return object;
    }

    test::LocalHttpServer m_server;
    SecurityContext* m_serverContext = nullptr;
    std::vector<std::string> m_files;
    std::vector<ScriptObject*> m_held;
    Gelmo::GCRoot m_heldRoot{gc(), nullptr, 0};
};

TEST_F(SoundLoadTest, AWholeFileLoadsIntoItsLoaderWhoseCountsDurationAndTagTheSoundReports)
{
    const Bytes file = joined({mp3Frames(), id3v1("tail", 3)});
    ScriptObject* const sound = hold(newSound());
    call(sound, 13, {string(served(file).c_str())});
    // The player's first loader; its movie comes when the stream opens.
    ASSERT_EQ(player().soundLoaders().count(), 1);
    ASSERT_TRUE(runUntil([&] {
        const ScriptPlayer* const movie = player().soundLoaders().find(1);
        return movie && movie->loaded;
    }));
    ScriptPlayer* const loader = player().soundLoaders().find(1);
    while (loader->doTag() == 0) {
    }
    EXPECT_EQ(shown(call(sound, 14)), std::to_string(file.size()));
    EXPECT_EQ(shown(call(sound, 15)), std::to_string(file.size()));
    // The sound is the loader movie's own.
    const SCharacter* const wrapped = loader->findCharacter(1);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(shown(call(sound, 9)), std::to_string(int(wrapped->area.sound.sampleCount * 1000.0 / 44100 + 0.5)));
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), std::string("onID3 true")), 1);
    // The tag of a loader's movie the caller may not reach is refused; the player's
    // context table (which this fixture lacks) gives a movie of the caller's site its
    // context.
    EXPECT_TRUE(call(sound, 32).isUndefined());
    // A loader's movie of another site refuses the tag, and an attached debugger hears
    // of it.
    NoticeRecorder debugger;
    player().setDebugger(&debugger);
    loader->securityContext = m_contexts.forUrl("http://other.example/tune.mp3", 10);
    EXPECT_TRUE(call(sound, 32).isUndefined());
    ASSERT_EQ(debugger.notices.size(), 1u);
    EXPECT_NE(debugger.notices[0].find("http://other.example/tune.mp3"), std::string::npos) << debugger.notices[0];
    player().setDebugger(nullptr);
    loader->securityContext = m_serverContext;
    EXPECT_EQ(member(call(sound, 32), "comment"), "tail");

    // A second load replaces the first loader.
    call(sound, 13, {string(served(file).c_str())});
    EXPECT_EQ(player().soundLoaders().count(), 1);
    EXPECT_EQ(player().soundLoaders().find(1), nullptr);
}

TEST_F(SoundLoadTest, AStreamedFilePlaysInItsLoaderMovieAndTellsOnID3)
{
    Gelmo::CriticalSection lock;
    platform::NullAudioOutput output;
    PlatformSoundMix mix(lock, output);
    player().sound().m_timelineSoundMix = &mix;
    const Bytes file = joined({id3v2(3, {{"TIT2", "Streamed"}}), mp3Frames()});
    ScriptObject* const sound = hold(newSound());
    ScriptAtom streaming;
    streaming.setBoolean(true);
    call(sound, 13, {string(served(file, "&chunk=1000").c_str()), streaming});
    ASSERT_TRUE(runUntil([&] {
        const ScriptPlayer* const movie = player().soundLoaders().find(1);
        return movie && movie->loaded;
    }));
    ScriptPlayer* const loader = player().soundLoaders().find(1);
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), std::string("onID3 true")), 1);
    loader->securityContext = m_serverContext;
    EXPECT_EQ(member(call(sound, 32), "songname"), "Streamed");
    EXPECT_EQ(shown(call(sound, 14)), std::to_string(file.size()));
    // The duration of the frames wrapped: about half a second.
    const double duration = player().scriptConversions().toNumber(call(sound, 9));
    EXPECT_GT(duration, 400);
    EXPECT_LT(duration, 700);

    // The loader's movie plays its stream without a clip of its own: its frames open the
    // stream's channel in the mixer of a playing player.
    player().life().m_moviePlaying = true;
    for (int frame = 0; frame < 4; ++frame)
        loader->advanceTimelines(1);
    ASSERT_NE(loader->soundStream, nullptr);
    EXPECT_NE(loader->soundStream->channel, nullptr);
    EXPECT_NE(mix.firstChannel(), nullptr);
    // The transform the Sound sets is the loader's stream's.
    call(sound, 5, {number(40)});
    EXPECT_EQ(loader->soundStream->transform[0], 40);
    EXPECT_EQ(player().sound().m_globalSoundXform.volume, 100);

    loader->stopStreamSound();
    mix.stopAll();
    mix.destroy();
    player().life().m_moviePlaying = false;
    player().sound().m_timelineSoundMix = nullptr;
}

TEST_F(SoundLoadTest, AStreamedFileIsHeardInTheMixersCaptureAndMovesItsSoundsPosition)
{
    const std::string wav = (std::filesystem::temp_directory_path()
                             / ("tarmo_as2sound_" + std::to_string(getpid()) + "_capture.wav"))
                                .string();
    m_files.push_back(wav);
    Gelmo::CriticalSection lock;
    auto output = std::make_unique<platform::WavAudioOutput>(wav);
    auto mix = std::make_unique<PlatformSoundMix>(lock, *output);
    player().sound().m_timelineSoundMix = mix.get();
    ScriptObject* const sound = hold(newSound());
    ScriptAtom streaming;
    streaming.setBoolean(true);
    call(sound, 13, {string(served(mp3Frames(), "&chunk=1000").c_str()), streaming});
    ASSERT_TRUE(runUntil([&] {
        const ScriptPlayer* const movie = player().soundLoaders().find(1);
        return movie && movie->loaded;
    }));
    ScriptPlayer* const loader = player().soundLoaders().find(1);

    // The tick's rules, pass by pass of the output (2,048 frames at 44.1 kHz): a
    // timeline that follows its own stream waits for it, any other (the loader's movie,
    // which the sync leaves alone) keeps its movie's frame rate; the channels are fed,
    // then the output asks for its next buffer, until the movie's end closes the channel.
    player().life().m_moviePlaying = true;
    tickseams::StreamSounds streams;
    bool opened = false;
    int32_t passes = 0;
    int32_t frames = 0;
    double position = 0;
    for (; passes < 400; ++passes) {
        const CSoundChannel* const channel = loader->soundStream ? loader->soundStream->channel.get() : nullptr;
        opened = opened || channel;
        if (opened && (!channel || channel->isStopped()))
            break;
        const double due = (passes + 1) * 2048 * 1000.0 / 44100 / loader->framePeriod;
        for (; frames < due; ++frames) {
            const tickseams::StreamSync sync = streams.streamSync(*loader);
            if (sync.attached && !(sync.blockReady && sync.framePosition >= loader->curFrame))
                break;
            loader->advanceTimelines(1);
        }
        ScriptThread::feedSoundStreams(&player());
        output->pump(1);
        mix->serviceChannels(&player());
        mix->removeStoppedChannels();
        // The stream's channel tells the Sound its position.
        position = std::max(position, player().scriptConversions().toNumber(call(sound, 11)));
    }
    EXPECT_TRUE(opened);
    EXPECT_LT(passes, 400) << "the stream's channel closes at the movie's end";
    EXPECT_GT(position, 250) << "milliseconds";
    mix->stopAll();
    mix->destroy();
    player().sound().m_timelineSoundMix = nullptr;
    player().life().m_moviePlaying = false;
    mix.reset();
    output.reset();

    // Half a second of the tone is heard: samples of its loudness over about that time.
    std::ifstream in(wav, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<platform::WavSamples> read = platform::readWav(file);
    ASSERT_TRUE(read);
    size_t loud = 0;
    for (const int16_t sample : read->samples)
        loud += std::abs(int32_t(sample)) > 4000 ? 1 : 0;
    const double loudSeconds = double(loud) / read->sampleRate;
    EXPECT_GT(loudSeconds, 0.25) << "of " << double(read->samples.size()) / read->sampleRate << " s";
    EXPECT_LT(loudSeconds, 0.6);
}

} // namespace
} // namespace vello
