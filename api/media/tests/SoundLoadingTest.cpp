// Sounds loading MP3 files (written by the movie writer's encoder, tags by the test) from
// an HTTP server the test starts on 127.0.0.1: the events in order, the lengths, leading
// and trailing tags, the buffering rule, a close during the load and a failing status;
// and the response URL's rules driven on a stream directly (query, "mhtml:", redirect
// flag, site root of an inaccessible URL, a refused redirect).
#include "api/media/SoundURLStream.h"
#include "api/media/tests/MediaApiTest.h"

#include "api/net/URLRequestObject.h"

#include "testsupport/ID3Tags.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/SoundTestSupport.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/abc/RecordText.h"
#include "vm/core/PlayerErrorMessages.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace ovrik::test {
namespace {

using media::id3test::Bytes;
using media::soundtest::tone;
namespace id3 = media::id3test;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes& mp3Frames()
{
    static const Bytes frames = swfgen::encodeMp3(tone(44100, true, 1.5), 128).frames;
    return frames;
}

class SoundLoadingTest : public MediaApiTest {
protected:
    ~SoundLoadingTest() override
    {
        for (const std::string& path : files)
            std::filesystem::remove(path);
    }

    // The server's URL of a file holding `bytes`, sent in chunks of `chunk` bytes.
    std::string served(const Bytes& bytes, const std::string& options = "")
    {
        const std::string path = (std::filesystem::temp_directory_path()
                                  / ("tarmo_sound_" + std::to_string(getpid()) + "_" + std::to_string(files.size())
                                     + ".mp3"))
                                     .string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        files.push_back(path);
        return server.url("/disk?path=" + path + options);
    }
    URLRequestObject* request(const std::string& url)
    {
        return dynamic_cast<URLRequestObject*>(constructWith(pg::cid::URLRequest, "S", str(url.c_str())));
    }
    // A sound whose loading events are logged by name.
    SoundObject* listened()
    {
        SoundObject* made = sound();
        for (const char* type : {"open", "progress", "id3", "complete", "ioError", "securityError"})
            add(made, type, function(type));
        return made;
    }
    void load(SoundObject* target, const std::string& url, double bufferTime = 1000)
    {
        URLRequestObject* made = request(url);
        EXPECT_EQ(asMovie([&] { target->_load(made, false, bufferTime); }), nullptr);
    }
    // Delivers the transfer's messages until `done`, at most ten seconds.
    bool pumpUntil(const std::function<bool()>& done)
    {
        for (int waited = 0; waited < 10'000; ++waited) {
            player.messageManager().processMessages(1e12);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool ended() const
    {
        return std::find_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c == "complete" || c == "ioError"; }) != calls.end();
    }
    // The log with runs of "progress" as one.
    std::vector<std::string> merged() const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls) {
            if (out.empty() || c != "progress" || out.back() != "progress")
                out.push_back(c);
        }
        return out;
    }
    std::string text(ScriptObject* object, const char* name)
    {
        const Atom value = toplevel->getPublicProperty(object->atom(), str(name));
        return isNullOrUndefined(value) ? "<none>" : utf8Of(core.atomToString(value));
    }
    void onEvent(const char* type, SoundObject* target, std::function<void(Atom)> action)
    {
        RecordingFunction* listener = function(type);
        recordings.recordings[listener].action = std::move(action);
        add(target, type, listener);
    }

    vello::test::LocalHttpServer server;
    std::vector<std::string> files;
};

TEST_F(SoundLoadingTest, EventsArriveInOrderWithTheLengths)
{
    SoundObject* loaded = listened();
    load(loaded, served(mp3Frames(), "&chunk=8192"));
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_EQ(merged(), (std::vector<std::string>{"open", "progress", "complete"}));
    EXPECT_EQ(loaded->get_bytesLoaded(), mp3Frames().size());
    EXPECT_EQ(loaded->get_bytesTotal(), int32_t(mp3Frames().size()));
    EXPECT_EQ(loaded->m_sound.m_format, SoundObject::kLoadedMp3Format);
    EXPECT_TRUE(loaded->m_sound.m_complete);
    EXPECT_NEAR(loaded->get_length(), 1500, 60);
    bool inaccessible = true;
    EXPECT_EQ(asMovie([&] { inaccessible = loaded->get_isURLInaccessible(); }), nullptr);
    EXPECT_FALSE(inaccessible);

    // Without a length the total stays 0.
    calls.clear();
    SoundObject* unsized = listened();
    load(unsized, served(mp3Frames(), "&length=0"));
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_EQ(calls.back(), "complete");
    EXPECT_EQ(unsized->get_bytesTotal(), 0);
    EXPECT_EQ(unsized->get_bytesLoaded(), mp3Frames().size());

    // The stream kept after completion: one close forgets it, the next throws.
    EXPECT_EQ(asMovie([&] { unsized->close(); }), nullptr);
    EXPECT_EQ(errorIdOf(asMovie([&] { unsized->close(); })), errors::kUrlStreamNotOpen);
    EXPECT_EQ(errorIdOf(asMovie([&] { unsized->_load(nullptr, false, 1000); })), errors::kCallOutOfSequence);
}

TEST_F(SoundLoadingTest, TagsAreAnnouncedAndRead)
{
    // An ID3v2.3 tag of 4,106 bytes: its frames padded to a 4,096-byte body.
    const std::vector<Bytes> frames = {id3::textFrame("TIT2", "Leading title"), id3::commentFrame("first"),
                                       id3::commentFrame("second")};
    size_t body = 0;
    for (const Bytes& f : frames)
        body += f.size();
    const Bytes tag = id3::tag(frames, 3, 0, uint32_t(4096 - body));
    ASSERT_EQ(tag.size(), 4106u);
    const Bytes file = tag + mp3Frames() + id3::trailer("Trailing title", "Artist", "Note", 7, 255);

    SoundObject* tagged = listened();
    // The count at the first announcement (0 when the stream hands every chunk over at once).
    std::optional<uint32_t> loadedAtTag;
    onEvent("id3", tagged, [&](Atom) {
        if (!loadedAtTag)
            loadedAtTag = tagged->get_bytesLoaded();
    });
    load(tagged, served(file, "&chunk=1000&pause=2"));
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    const std::vector<std::string> log = merged();
    // With the chunk that completes the tag (counted after it), and once more for the
    // trailer just before "complete".
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log.back(), "complete");
    EXPECT_EQ(log[log.size() - 2], "id3");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "id3"), 4); // the logger and the probe, twice
    ASSERT_TRUE(loadedAtTag.has_value());
    EXPECT_LT(*loadedAtTag, 4106u);
    EXPECT_EQ(tagged->m_dataStart, 4106);
    EXPECT_EQ(tagged->m_sound.m_data[0], 0xFF);

    // The movie may not read what 127.0.0.1 serves; content of the sound's own site may.
    ScriptObject* info = nullptr;
    ExceptionRecord* refused = asMovie([&] { info = tagged->get_id3(); });
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(utf8Of(core.atomToString(refused->atom())).find("Sound.id3"), std::string::npos);
    tagged->m_sound.m_securityContext = &context;
    EXPECT_EQ(asMovie([&] { info = tagged->get_id3(); }), nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text(info, "songName"), "Leading title");
    EXPECT_EQ(text(info, "artist"), "Artist");
    EXPECT_EQ(text(info, "track"), "7");
    EXPECT_EQ(text(info, "genre"), "255");
    EXPECT_EQ(text(info, "comment"), "second");
    EXPECT_EQ(text(info, "TIT2"), "Leading title");
    const Atom comments = toplevel->getPublicProperty(info->atom(), str("COMM"));
    auto* list = isObject(comments) ? dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(comments)) : nullptr;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getLength(), 2u);
    EXPECT_EQ(utf8Of(core.atomToString(list->getUintProperty(0))), "first");

    // An ID3v2.2 tag is skipped without an announcement.
    calls.clear();
    const Bytes old = id3::tag({id3::textFrame("TT2", "x")}, 2, 0, 100);
    SoundObject* skipped = listened();
    load(skipped, served(old + mp3Frames()));
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "id3"), 0);
    EXPECT_EQ(skipped->m_dataStart, int32_t(old.size()));
}

TEST_F(SoundLoadingTest, BufferingLastsUntilTheBufferTimeIsCounted)
{
    SoundObject* loading = sound();
    loading->m_sound.m_complete = false;
    loading->m_sound.m_buffering = true;
    const Bytes& data = mp3Frames();
    bool ended = false;
    for (size_t at = 0; at < data.size(); at += 1000) {
        loading->appendData(data.data() + at, int32_t(std::min<size_t>(1000, data.size() - at)));
        if (loading->get_length() < 1000) {
            ASSERT_TRUE(loading->get_isBuffering()) << at;
        }
        ended = ended || !loading->get_isBuffering();
    }
    EXPECT_TRUE(ended);
    EXPECT_GE(loading->get_length(), 1000);
}

TEST_F(SoundLoadingTest, CloseDuringTheLoadStopsEveryLaterEvent)
{
    SoundObject* closing = listened();
    onEvent("progress", closing, [&](Atom) {
        if (closing->get_bytesLoaded() > 0 && closing->stream())
            closing->close();
    });
    load(closing, served(mp3Frames(), "&chunk=2000&pause=5"));
    ASSERT_TRUE(pumpUntil([&] { return closing->get_bytesLoaded() > 0; }));
    const size_t seen = calls.size();
    const uint32_t loaded = closing->get_bytesLoaded();
    for (int i = 0; i < 200; ++i) {
        player.messageManager().processMessages(1e12);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls.size(), seen);
    EXPECT_EQ(closing->get_bytesLoaded(), loaded);
    EXPECT_FALSE(closing->m_sound.m_complete);
    EXPECT_EQ(errorIdOf(asMovie([&] { closing->close(); })), errors::kUrlStreamNotOpen);
}

TEST_F(SoundLoadingTest, AFailingStatusGivesOneIoError)
{
    SoundObject* failing = listened();
    int32_t errorId = 0;
    onEvent("ioError", failing, [&](Atom event) {
        errorId = int32_t(AvmCore::toNumber(toplevel->getPublicProperty(event, str("errorID"))));
    });
    load(failing, server.url("/status/404"));
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    for (int i = 0; i < 50; ++i)
        player.messageManager().processMessages(1e12);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ioError"), 2); // the logger and the probe
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "complete"), 0);
    EXPECT_EQ(errorId, errors::kStreamError);
}

TEST_F(SoundLoadingTest, TheResponseUrlNamesTheSound)
{
    const std::string base = server.url("");
    struct Row {
        const char* request;
        std::string response;
        std::string url;
        bool redirected;
    };
    const Row rows[] = {
        {"/echo", "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/ECHO", "", false},
        {"/echo", base + "/echo/", base + "/echo/", false},
        {"/echo", base + "/other", base + "/other", true},
        {"/echo?a=1", base + "/other?b=2", base + "/other?a=1", true},
        {"/echo?a=1", base + "/echo?b=2", base + "/echo?a=1", false},
        {"/echo", "mhtml:" + base + "/echo!part", base + "/echo", false},
    };
    for (const Row& row : rows) {
        SoundObject* named = sound();
        load(named, base + row.request);
        ASSERT_NE(named->stream(), nullptr) << row.request;
        named->stream()->checkResponseUrl(row.response.c_str());
        if (!row.url.empty()) {
            EXPECT_EQ(utf8Of(named->m_url.value()), row.url) << row.response;
        }
        EXPECT_EQ(named->m_redirected, row.redirected) << row.response;
        EXPECT_EQ(asMovie([&] { named->close(); }), nullptr);
    }

    // Redirected to another domain, which the movie may not read: the site root only.
    SoundObject* moved = sound();
    load(moved, base + "/echo");
    moved->stream()->checkResponseUrl("http://other.example/music/song.mp3");
    String* shown = nullptr;
    EXPECT_EQ(asMovie([&] { shown = moved->get_url(); }), nullptr);
    EXPECT_EQ(utf8Of(shown), "http://other.example/");
    moved->stream()->checkResponseUrl("ftp2://other.example/song.mp3");
    EXPECT_EQ(asMovie([&] { shown = moved->get_url(); }), nullptr);
    EXPECT_EQ(utf8Of(shown), "");

    // A refused redirect: "securityError", and the sound has no stream left.
    calls.clear();
    SoundObject* refused = listened();
    load(refused, base + "/echo");
    SoundURLStream* const stream = refused->stream();
    stream->onRedirectRefused("http://other.example/", 0);
    // The transport's failure that follows reaches no sound.
    stream->abort();
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "securityError"}));
    EXPECT_EQ(refused->stream(), nullptr);
    EXPECT_EQ(errorIdOf(asMovie([&] { refused->close(); })), errors::kUrlStreamNotOpen);
}

} // namespace
} // namespace ovrik::test
