// Loads and sends of variables and XML (id 301): the header text a script's content type
// and header array give, the request each call queues (URL, method, flags, target and
// its progress members), the refusals that queue nothing, the decision that headers ask
// for and its refusal told to onData, the decoder, and the round trip to a scripted
// server on 127.0.0.1 whose answers reach the target's onData.
#include "avm1/builtins/LoadVarsNatives.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/UrlRequests.h"
#include "player/host/tests/RecordingStreamPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vello {
namespace {

class LoadVarsNativesTest : public test::PlayerDisplayTest<test::RecordingStreamPlayer> {
protected:
    LoadVarsNativesTest()
    {
        player().attachSupportHooks();
        installLoadVarsNatives();
        m_movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
        m_context = m_contexts.forUrl(m_server.url("/main.swf").c_str(), 10, 1, m_movie->getHandle());
        player().security().setCurrentContext(m_context);
        player().version().setRootSwfVersion(10);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = 10;
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(10);
    }
    ~LoadVarsNativesTest() override
    {
        player().urlRequests().processUrlRequests(true);
        for (SecurityCallbackData* decision : m_pending)
            delete decision;
        player().m_onSecureLoad = nullptr;
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        player().security().setCurrentContext(nullptr);
    }

    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, text);
        return atom;
    }
    ScriptAtom string(const char* text)
    {
        ScriptAtom atom;
        atom.setCString(player(), text, 10);
        m_kept.push_back(atom);
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptObject* object()
    {
        ScriptObject* const made = player().newScriptObject();
        m_kept.push_back(word(made));
        return made;
    }
    // An array of the texts given (null: the number 7).
    ScriptObject* array(const std::vector<const char*>& items)
    {
        ScriptObject* const made = player().newArray(0);
        m_kept.push_back(word(made));
        for (size_t i = 0; i < items.size(); ++i) {
            ScriptAtom value;
            if (items[i])
                value = string(items[i]);
            else
                value.setInt(7, player());
            made->setMember(name(std::to_string(i).c_str()), value);
        }
        return made;
    }

    // (301, index) on `self` with `args`.
    ScriptAtom call(uint32_t index, const ScriptAtom& self, std::vector<ScriptAtom> args)
    {
        NativeCallInfo info;
        info.m_player = &player();
        info.m_argc = int32_t(args.size());
        info.m_argv = args.data();
        info.m_this = self;
        info.m_index = index;
        info.m_result.setUndefined();
        loadVarsNative(&info);
        return info.m_result;
    }
    // A value as a script's string conversion gives it.
    std::string shown(const ScriptAtom& value)
    {
        if (value.isUndefined())
            return "undefined";
        const OwnedCString text(player().scriptConversions().toString(value));
        return text ? text.get() : "";
    }
    std::string member(ScriptObject* self, const char* key)
    {
        ScriptAtom out;
        player().scriptLookup().getPropertyByName(self, key, out, 0, nullptr);
        return shown(out);
    }
    URLRequest* queued() { return player().urlRequests().queueHead(); }
    // Requests run and deliveries made until the log has an onData call (bounded).
    std::string awaitOnData()
    {
        player().urlRequests().processUrlRequests(false);
        std::string heard;
        test::waitFor([&] {
            player().drainMessages();
            const auto found = std::find_if(player().log.begin(), player().log.end(),
                                            [](const std::string& entry) { return entry.starts_with("call onData"); });
            if (found == player().log.end())
                return false;
            heard = *found;
            return true;
        });
        return heard;
    }

    test::LocalHttpServer m_server;
    test::TestSecurityContexts m_contexts{player()};
    ScriptPlayer* m_movie = nullptr;
    SecurityContext* m_context = nullptr;
    ActionContext* m_code = nullptr;
    Gelmo::GCRoot m_movieRoot{gc(), &m_movie, sizeof m_movie};
    std::vector<ScriptAtom> m_kept;
    std::vector<SecurityCallbackData*> m_pending;
};

TEST_F(LoadVarsNativesTest, HeaderTextKeepsCheckedPairsLatestNameFirstAndDropsTheRest)
{
    struct Row {
        const char* name;
        const char* contentType;
        std::vector<const char*> headers;
        const char* text;
        bool typeGiven;
    };
    const Row rows[] = {
        {"no array: the default type", nullptr, {}, "application/x-www-form-urlencoded", false},
        {"a name in another case replaces the value in place", nullptr, {"X-A", "1", "x-a", "2"},
         "application/x-www-form-urlencoded\r\nX-A: 2", false},
        {"later names come out first", "text/plain", {"X-A", "1", "X-B", "2"}, "text/plain\r\nX-B: 2\r\nX-A: 1", true},
        {"Content_Length reads as Content-Length", nullptr, {"Content_Length", "5", "X-C", "3"},
         "application/x-www-form-urlencoded\r\nX-C: 3", false},
        {"a Content-Type header is the type", nullptr, {"Content-Type", "text/xml", "X-D", "4"}, "text/xml\r\nX-D: 4",
         true},
        {"a tab in a value is refused, a space kept", nullptr, {"X-T", "a\tb", "X-S", "a b"},
         "application/x-www-form-urlencoded\r\nX-S: a b", false},
        {"a line end in the type leaves the default", "text/plain\r\nX-Evil: 1", {},
         "application/x-www-form-urlencoded", false},
        {"a colon in a name, empty names and values, non-strings and an odd name are skipped", nullptr,
         {"X-E:vil", "1", "", "2", "X-F", "", nullptr, "3", "X-G", nullptr, "X-H"}, "application/x-www-form-urlencoded",
         false},
    };
    for (const Row& row : rows) {
        bool given = true;
        const std::string text =
            buildRequestHeaderText(row.contentType, row.headers.empty() ? nullptr : array(row.headers), &given);
        EXPECT_EQ(text, row.text) << row.name;
        EXPECT_EQ(given, row.typeGiven) << row.name;
    }
}

TEST_F(LoadVarsNativesTest, EachCallQueuesItsRequestOrRefusesWithFalse)
{
    const std::string url = m_server.url("/echo");
    struct Row {
        const char* name;
        uint32_t index;
        bool objectThis;
        std::vector<ScriptAtom> args;
        bool result;
        std::string url; // empty: nothing queued
        uint32_t flags;
        bool hasTarget;
        bool hasPost;
    };
    ScriptObject* const target = object();
    const Row rows[] = {
        {"send with \"get\" in lower case", 1, false, {string(url.c_str()), string("_blank"), string("get")}, true,
         url + "?a=1&b=2", 1, true, false},
        {"send without a window", 1, true, {string(url.c_str())}, true, url, 2 | 64, false, true},
        {"send into a window by POST", 1, true, {string(url.c_str()), string("_blank"), string("POST")}, true, url, 2,
         true, true},
        {"load on a non-object", 0, false, {string(url.c_str())}, true, url, 192, false, false},
        {"sendAndLoad by GET", 2, false, {string(url.c_str()), word(target), string("GeT")}, true, url + "?a=1&b=2",
         1 | 64 | 128, false, false},
        {"sendAndLoad with a string target", 2, true, {string(url.c_str()), string("target")}, false, "", 0, false,
         false},
        {"an asfunction: URL in capitals", 0, true, {string("ASFUNCTION:run")}, false, "", 0, false, false},
        {"POST from a non-object", 1, false, {string(url.c_str())}, false, "", 0, false, false},
        {"load without arguments", 0, true, {}, false, "", 0, false, false},
    };
    for (const Row& row : rows) {
        const ScriptAtom self = row.objectThis ? word(object()) : string("a=1&b=2");
        const ScriptAtom result = call(row.index, self, row.args);
        EXPECT_EQ(shown(result), row.result ? "true" : "false") << row.name;
        URLRequest* const request = queued();
        if (row.url.empty()) {
            EXPECT_EQ(request, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(request, nullptr) << row.name;
        EXPECT_EQ(request->url, row.url) << row.name;
        EXPECT_EQ(request->flags, row.flags) << row.name;
        EXPECT_EQ(request->hasTarget, row.hasTarget) << row.name;
        EXPECT_EQ(request->hasPostData, row.hasPost) << row.name;
        EXPECT_EQ(request->securityContext(), m_context) << row.name;
        if (row.hasPost) {
            EXPECT_EQ(request->headers, "application/x-www-form-urlencoded") << row.name;
        }
        player().urlRequests().processUrlRequests(true);
    }
}

TEST_F(LoadVarsNativesTest, ATargetStartsWithHiddenProgressMembers)
{
    ScriptObject* const self = object();
    ASSERT_EQ(shown(call(0, word(self), {string(m_server.url("/echo").c_str())})), "true");
    EXPECT_EQ(queued()->targetObject(), self);
    EXPECT_EQ(member(self, "loaded"), "false");
    EXPECT_EQ(member(self, "_bytesLoaded"), "0");
    EXPECT_EQ(member(self, "_bytesTotal"), "undefined");
    for (const char* key : {"loaded", "_bytesLoaded", "_bytesTotal"}) {
        ScriptProperty* const property = self->findMemberByName(key);
        ASSERT_NE(property, nullptr) << key;
        EXPECT_EQ(property->getFlags() & 3, 3) << key;
    }
}

TEST_F(LoadVarsNativesTest, HeadersWaitForTheDecisionAndARefusalTellsOnDataUndefined)
{
    player().m_onSecureLoad = [this](SecurityCallbackData& decision) { m_pending.push_back(&decision); };
    for (const bool allowed : {true, false}) {
        ScriptObject* const self = object();
        self->setMember(name("_customHeaders"), word(array({"X-A", "1"})));
        self->setMember(name("contentType"), string("text/plain"));
        ScriptObject* const target = object();
        player().log.clear();
        ASSERT_EQ(shown(call(2, word(self), {string(m_server.url("/echo").c_str()), word(target)})), "true");
        EXPECT_EQ(queued(), nullptr) << "nothing is queued before the decision";
        ASSERT_EQ(m_pending.size(), 1u);
        ASSERT_NE(m_pending[0]->m_headerList, nullptr);
        EXPECT_EQ(m_pending[0]->m_headerList->name, "X-A");
        SecurityCallbackData* const decision = m_pending[0];
        m_pending.clear();
        decision->complete(allowed ? 1 : 0);
        if (allowed) {
            ASSERT_NE(queued(), nullptr);
            EXPECT_EQ(queued()->headers, "text/plain\r\nX-A: 1");
            EXPECT_EQ(queued()->targetObject(), target);
            EXPECT_TRUE(player().log.empty());
            player().urlRequests().processUrlRequests(true);
        } else {
            EXPECT_EQ(queued(), nullptr);
            ASSERT_FALSE(player().log.empty());
            EXPECT_EQ(player().log.back(), "call onData undefined");
        }
    }
}

TEST_F(LoadVarsNativesTest, DecodeSetsTheTextsVariablesOnThis)
{
    ScriptObject* const self = object();
    EXPECT_TRUE(call(3, word(self), {string("a=1&b=x%20y")}).isUndefined());
    EXPECT_EQ(member(self, "a"), "1");
    EXPECT_EQ(member(self, "b"), "x y");
}

TEST_F(LoadVarsNativesTest, TheServersAnswerReachesOnData)
{
    // A load's body.
    ScriptObject* const loader = object();
    ASSERT_EQ(shown(call(0, word(loader), {string(m_server.url("/file?body=hello").c_str())})), "true");
    EXPECT_EQ(awaitOnData(), "call onData hello");

    // A send's data, content type and header as the server received them.
    player().log.clear();
    ScriptObject* const self = object();
    self->setMember(name("contentType"), string("text/plain"));
    self->setMember(name("_customHeaders"), word(array({"X-A", "1", "Content_Length", "99"})));
    ScriptObject* const target = object();
    ASSERT_EQ(shown(call(2, word(self), {string(m_server.url("/echo").c_str()), word(target)})), "true");
    const std::string heard = awaitOnData();
    EXPECT_TRUE(heard.starts_with("call onData POST /echo")) << heard;
    EXPECT_NE(heard.find("X-A: 1"), std::string::npos) << heard;
    EXPECT_NE(heard.find("Content-Type: text/plain"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("Content-Length: 99"), std::string::npos) << heard;
    EXPECT_TRUE(heard.ends_with("[type Object]")) << heard;
}

} // namespace
} // namespace vello
