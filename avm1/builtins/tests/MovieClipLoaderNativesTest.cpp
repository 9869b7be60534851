// MovieClipLoader (id 112): the object the constructor makes under SWF 8 and 9, the
// requests loadClip and unloadClip queue with their loader records, the calls that
// refuse or do nothing, the progress of a missing target, and a movie loaded from a
// scripted server on 127.0.0.1 whose events reach the loader in order.
#include "avm1/builtins/MovieClipLoaderNatives.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/FrameTick.h"
#include "player/host/PlayerSeams.h"
#include "player/host/UrlRequests.h"
#include "player/host/tests/RecordingStreamPlayer.h"
#include "player/movie/MovieClipLoader.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/SecurityContexts.h"
#include "tools/swfgen/Movie.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vello {
namespace {

// The frame's load notices go through the player's own broadcast, which the player
// records.
class RecordedNotices : public tickseams::Broadcasts {
public:
    void broadcastByName(CorePlayer& player, ScriptObject* listener, const char* event, SObject* clip) override
    {
        ScriptAtom argument;
        if (clip)
            argument.setMovieClip(clip);
        player.broadcastByName(listener, event, &argument, 1);
        argument.release();
    }
};

class MovieClipLoaderNativesTest : public test::PlayerDisplayTest<test::RecordingStreamPlayer> {
protected:
    MovieClipLoaderNativesTest()
    {
        player().attachSupportHooks();
        installMovieClipLoaderNatives();
        m_movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
        m_context = m_contexts.forUrl(m_server.url("/main.swf").c_str(), 10, 1, m_movie->getHandle());
        player().security().setCurrentContext(m_context);
        player().version().setRootSwfVersion(10);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = 10;
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(10);
    }
    ~MovieClipLoaderNativesTest() override
    {
        player().urlRequests().processUrlRequests(true);
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        player().security().setRootSecurityContext(nullptr);
        player().security().setCurrentContext(nullptr);
    }

    ScriptAtom string(const char* text)
    {
        ScriptAtom atom;
        atom.setCString(player(), text, 10);
        m_kept.push_back(atom);
        return atom;
    }
    ScriptAtom number(int32_t value)
    {
        ScriptAtom atom;
        atom.setInt(value, player());
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    std::string shown(const ScriptAtom& value)
    {
        if (value.isUndefined())
            return "undefined";
        const OwnedCString text(player().scriptConversions().toString(value));
        return text ? text.get() : "";
    }

    ScriptAtom call(uint32_t index, const ScriptAtom& self, std::vector<ScriptAtom> args, bool construct = false)
    {
        NativeCallInfo info;
        info.m_player = &player();
        info.m_argc = int32_t(args.size());
        info.m_argv = args.data();
        info.m_this = self;
        info.m_index = index;
        info.m_construct = construct ? 1 : 0;
        info.m_result.setUndefined();
        movieClipLoaderNative(&info);
        m_kept.push_back(info.m_result);
        return info.m_result;
    }
    // A loader made as `new` makes one.
    ScriptObject* newLoader()
    {
        ScriptObject* const made = player().newScriptObject();
        m_kept.push_back(word(made));
        call(0, word(made), {}, true);
        return made;
    }
    URLRequest* queued() { return player().urlRequests().queueHead(); }

    test::LocalHttpServer m_server;
    test::TestSecurityContexts m_contexts{player()};
    ScriptPlayer* m_movie = nullptr;
    SecurityContext* m_context = nullptr;
    ActionContext* m_code = nullptr;
    Gelmo::GCRoot m_movieRoot{gc(), &m_movie, sizeof m_movie};
    std::vector<ScriptAtom> m_kept;
};

TEST_F(MovieClipLoaderNativesTest, TheConstructorListsTheLoaderAndAsksForPolicyFilesFromSwf9)
{
    for (const int version : {8, 9}) {
        player().security().setCurrentContext(m_contexts.forUrl("http://home.example/a.swf", version));
        // Names belong to the domain's table: the checks read them in the loader's own.
        ScriptObject* const loader = newLoader();
        EXPECT_EQ(loader->type(), kMovieClipLoaderType);
        ScriptProperty* const listeners = loader->findMemberByName("_listeners");
        ASSERT_NE(listeners, nullptr) << version;
        EXPECT_EQ(listeners->getFlags() & 3, 3);
        ScriptObject* const list = listeners->m_value.object();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getLength(), 1u);
        ScriptAtom first;
        list->getElementAt(0, first);
        EXPECT_EQ(first.unboxed().object(), loader);
        ScriptProperty* const policy = loader->findMemberByName("checkPolicyFile");
        if (version == 8) {
            EXPECT_EQ(policy, nullptr);
        } else {
            ASSERT_NE(policy, nullptr);
            EXPECT_EQ(shown(policy->m_value), "false");
        }
        player().security().setCurrentContext(m_context);
    }
}

TEST_F(MovieClipLoaderNativesTest, LoadsAndUnloadsQueueTheirRequestsOrAnswerFalse)
{
    ScriptObject* const loader = newLoader();
    const std::string url = m_server.url("/a.swf");
    ScriptAtom boolean;
    boolean.setBoolean(true);

    // Without access to the root movie a level is refused; the same load with it goes.
    player().security().setRootSecurityContext(m_contexts.forUrl("http://other.example/root.swf", 10));
    EXPECT_EQ(shown(call(100, word(loader), {string(url.c_str()), number(2)})), "false");
    EXPECT_EQ(queued(), nullptr);
    player().security().setRootSecurityContext(m_context);
    EXPECT_EQ(shown(call(100, word(loader), {string(url.c_str()), number(2)})), "true");
    URLRequest* request = queued();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->url, url);
    EXPECT_EQ(request->target, "_level2");
    EXPECT_EQ(request->flags, URLRequest::kClipTarget);
    ASSERT_NE(request->loader, nullptr);
    EXPECT_EQ(request->loader->loader(), loader);
    EXPECT_EQ(request->loader->m_level, 2);
    EXPECT_EQ(request->securityContext(), m_context);
    player().urlRequests().processUrlRequests(true);

    struct Row {
        const char* name;
        uint32_t index;
        std::vector<ScriptAtom> args;
        const char* result;
    };
    const Row rows[] = {
        {"an asfunction: load", 100, {string("AsFunction:run"), number(1)}, "false"},
        {"a number for the URL", 100, {number(5), number(1)}, "false"},
        {"a load with one argument", 100, {string(url.c_str())}, "undefined"},
        {"a Boolean unload target", 102, {boolean}, "false"},
        {"an unload without a target", 102, {}, "undefined"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(shown(call(row.index, word(loader), row.args)), row.result) << row.name;
        EXPECT_EQ(queued(), nullptr) << row.name;
    }

    EXPECT_EQ(shown(call(102, word(loader), {number(1)})), "true");
    request = queued();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->url, "");
    EXPECT_EQ(request->target, "_level1");
    EXPECT_EQ(request->loader, nullptr);

    // A plain object is no loader.
    ScriptObject* const plain = player().newScriptObject();
    m_kept.push_back(word(plain));
    EXPECT_EQ(shown(call(102, word(plain), {number(1)})), "undefined");
}

TEST_F(MovieClipLoaderNativesTest, ProgressOfAMissingTargetIsAnEmptyObject)
{
    ScriptObject* const loader = newLoader();
    for (const ScriptAtom& target : {string("nowhere"), number(7)}) {
        const ScriptAtom result = call(101, word(loader), {target});
        ASSERT_EQ(result.unboxed().tag(), ScriptAtom::kObject);
        ScriptObject* const progress = result.unboxed().object();
        EXPECT_EQ(progress->findMemberByName("bytesLoaded"), nullptr);
        EXPECT_EQ(progress->findMemberByName("bytesTotal"), nullptr);
    }
}

TEST_F(MovieClipLoaderNativesTest, ALoadFromTheServerTellsItsEventsInOrder)
{
    swfgen::Movie movie;
    movie.version = 8;
    movie.timeline.showFrame();
    const std::vector<uint8_t> bytes = movie.build();
    std::string hex;
    for (uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    player().security().setRootSecurityContext(m_context);
    RecordedNotices notices;
    player().seams().broadcasts.install(&notices);
    ScriptObject* const loader = newLoader();
    const std::string url = m_server.url("/file?type=application/x-shockwave-flash&hex=" + hex);
    ASSERT_EQ(shown(call(100, word(loader), {string(url.c_str()), number(3)})), "true");
    player().urlRequests().processUrlRequests(false);
    const auto heard = [&](const char* event) {
        return std::find(player().log.begin(), player().log.end(), std::string("broadcast ") + event) != player().log.end();
    };
    ASSERT_TRUE(test::waitFor([&] {
        player().drainMessages();
        player().frameTick().completeLoads();
        return heard("onLoadInit");
    })) << testing::PrintToString(player().log);
    std::vector<std::string> events;
    for (const std::string& entry : player().log) {
        if (entry.starts_with("broadcast "))
            events.push_back(entry.substr(10, entry.find(' ', 10) - 10));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit"}));
    player().seams().broadcasts.install(nullptr);
}

} // namespace
} // namespace vello
