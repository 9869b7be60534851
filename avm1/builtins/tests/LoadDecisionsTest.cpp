// URL resolution (id 15): the decision it asks for, the event its object is told either
// way through the listener broadcast, and the calls that ask nothing or tell nobody (a
// number for the URL, an object without a movie, a movie gone before the answer).
#include "avm1/builtins/LoadDecisions.h"
#include "avm1/builtins/ObjectNatives.h"

#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/display/ActionContext.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/UrlRequests.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

// The events the listeners heard: "name url".
std::vector<std::string>* g_heard = nullptr;

void hear(Script2Host& player, ScriptObject*, uintptr_t event)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    const OwnedCString url(call && call->m_argc > 0 ? player.scriptConversions().toString(call->m_argv[0]) : nullptr);
    g_heard->push_back(std::string(event ? "onResolveSuccess " : "onResolveFailure ") + (url ? url.get() : ""));
}

class LoadDecisionsTest : public test::PlayerDisplayTest<test::ScriptTestPlayer> {
protected:
    LoadDecisionsTest()
    {
        g_heard = &m_heard;
        installLoadDecisions();
        installObjectNatives();
        m_movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
        m_context = m_contexts.forUrl("http://home.example/main.swf", 10, 1, m_movie->getHandle());
        player().security().setCurrentContext(m_context);
        player().version().setRootSwfVersion(10);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = 10;
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(10);
        // Decisions wait until the test answers them.
        player().m_onSecureLoad = [this](SecurityCallbackData& request) { m_pending.push_back(&request); };
    }
    ~LoadDecisionsTest() override
    {
        for (SecurityCallbackData* request : m_pending)
            delete request;
        player().m_onSecureLoad = nullptr;
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        player().security().setCurrentContext(nullptr);
        g_heard = nullptr;
    }

    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, text);
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptObject* function(uint32_t id, uint32_t index)
    {
        ScriptAtom made;
        player().newNativeFunction(id, index, false, made);
        return made.object();
    }
    // An object that broadcasts to itself and hears both events.
    ScriptObject* listener()
    {
        ScriptObject* const object = player().newScriptObject();
        ScriptObject* const listeners = player().newArray(0);
        listeners->push(word(object), 0);
        object->setMember(name("_listeners"), word(listeners));
        object->setMember(name("broadcastMessage"), word(function(101, 12)));
        object->setMember(name("onResolveSuccess"), word(makeNativeFunction(player(), hear, 1)));
        object->setMember(name("onResolveFailure"), word(makeNativeFunction(player(), hear, 0)));
        object->setMember(name("resolve"), word(function(15, 0)));
        return object;
    }
    void resolve(ScriptObject* object, const ScriptAtom& url)
    {
        player().stack().push(url);
        player().scriptCalls().callMethod(object, nullptr, name("resolve"), 1, false, nullptr, 0, false);
        player().stack().pop();
    }
    ScriptAtom string(const char* text)
    {
        ScriptAtom atom;
        atom.setCString(player(), text, 10);
        return atom;
    }
    // Answers the oldest waiting decision.
    void answer(int32_t allowed)
    {
        ASSERT_FALSE(m_pending.empty());
        SecurityCallbackData* const request = m_pending.front();
        m_pending.erase(m_pending.begin());
        request->complete(allowed);
    }

    test::TestSecurityContexts m_contexts{player()};
    Gelmo::GCRoot m_root{gc(), &m_movie, sizeof m_movie};
    ScriptPlayer* m_movie = nullptr;
    SecurityContext* m_context = nullptr;
    ActionContext* m_code = nullptr;
    Gelmo::GCRoot m_codeRoot{gc(), &m_code, sizeof m_code};
    std::vector<SecurityCallbackData*> m_pending;
    std::vector<std::string> m_heard;
};

TEST_F(LoadDecisionsTest, TheObjectHearsTheDecisionEitherWay)
{
    ScriptObject* const object = listener();
    resolve(object, string("http://other.example/a.txt"));
    resolve(object, name("http://other.example/b.txt"));  // an interned text is a string too
    ASSERT_EQ(m_pending.size(), 2u);
    EXPECT_EQ(m_pending[0]->m_targetUrl, "http://other.example/a.txt");
    EXPECT_EQ(m_pending[0]->m_requesterUrl, "http://home.example/main.swf");
    EXPECT_TRUE(m_heard.empty()) << "nothing before the answer";
    answer(1);
    answer(0);
    EXPECT_EQ(m_heard, (std::vector<std::string>{"onResolveSuccess http://other.example/a.txt",
                                                  "onResolveFailure http://other.example/b.txt"}));
}

TEST_F(LoadDecisionsTest, NothingIsAskedOrToldWithoutAStringOrAMovie)
{
    ScriptObject* const object = listener();
    ScriptAtom number;
    number.setNumber(player(), 5);
    resolve(object, number);
    EXPECT_TRUE(m_pending.empty()) << "a number";

    ScriptObject* const orphan = listener();
    orphan->setSecurityContext(m_contexts.forUrl("http://nomovie.example/x.swf", 10));
    resolve(orphan, string("http://other.example/c.txt"));
    EXPECT_TRUE(m_pending.empty()) << "an object of no movie";

    resolve(object, string("http://other.example/d.txt"));
    ASSERT_EQ(m_pending.size(), 1u);
    m_movie->getHandle()->clearMovie();
    answer(1);
    EXPECT_TRUE(m_heard.empty()) << "the movie went before the answer";
}

TEST_F(LoadDecisionsTest, TheLoaderDecisionQueuesTheHeldRequest)
{
    ScriptObject* const target = player().newScriptObject();
    auto* const decision = new PendingLoad(player(), m_context, &onLoaderDecision, "http://home.example/main.swf",
                                           "http://home.example/clip.swf", "http://home.example/clip.swf", "", 1, true,
                                           false);
    decision->m_corePlayer = &player();
    decision->m_request = std::make_unique<URLRequest>(player());
    decision->m_request->url = "http://home.example/clip.swf";
    decision->m_request->setSecurityContext(m_context);
    decision->m_request->setTargetObject(target);
    URLRequest* const held = decision->m_request.get();
    EXPECT_EQ(player().urlRequests().queueHead(), nullptr);
    decision->complete(1);
    EXPECT_EQ(player().urlRequests().queueHead(), held) << "the player owns it now";
    player().urlRequests().processUrlRequests(true);
}

} // namespace
} // namespace vello
