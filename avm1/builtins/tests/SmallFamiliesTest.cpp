// The small families (Boolean, string case, the constructor-call query, the pointer, the
// view query, the signed-library cache, the embedding page, the host text hand-off and
// the input method), called through the native table by (id, index).
#include "avm1/builtins/SmallFamilies.h"

#include "FamilyCallFixture_p.h"

#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SignedLibraryCache.h"
#include "player/display/DisplayList.h"
#include "player/host/View.h"
#include "player/movie/ScriptThread.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kBoolean = 107;
constexpr uint32_t kStringCase = 102;
constexpr uint32_t kConstructorCall = 2;
constexpr uint32_t kPointer = 5;
constexpr uint32_t kViewQuery = 1999;
constexpr uint32_t kSignedLibraries = 2401;
constexpr uint32_t kEmbeddingPage = 2198;
constexpr uint32_t kHostText = 1066;
constexpr uint32_t kInputMethod = 13;

class SmallFamiliesTest : public test::FamilyCallFixture {
protected:
    SmallFamiliesTest() { installSmallFamilies(); }
    ~SmallFamiliesTest() override
    {
        for (ScriptAtom& atom : m_kept)
            atom.release();
    }

    // A counted reference held until the test ends.
    ScriptObject* kept(ScriptObject* object)
    {
        ScriptAtom held;
        held.copy(word(object));
        m_kept.push_back(held);
        return object;
    }

    std::vector<ScriptAtom> m_kept;
};

TEST_F(SmallFamiliesTest, BooleanConstructsConvertsAndAnswersOnlyBooleanObjects)
{
    ScriptObject* const made = kept(player().newScriptObject());
    call(kBoolean, 2, {}, 10, made, true);
    EXPECT_EQ(made->type(), kBooleanObjectType) << "new Boolean()";
    EXPECT_EQ(call(kBoolean, 0, {}, 10, made).word(), ScriptAtom::kFalse);
    EXPECT_EQ(text(call(kBoolean, 1, {}, 10, made)), "false");

    ScriptObject* const yes = kept(player().newScriptObject());
    call(kBoolean, 2, {text("x")}, 10, yes, true);
    EXPECT_EQ(call(kBoolean, 0, {}, 10, yes).word(), ScriptAtom::kTrue) << "new Boolean(\"x\")";
    EXPECT_EQ(text(call(kBoolean, 1, {}, 10, yes)), "true");

    ScriptObject* const receiver = kept(player().newScriptObject());
    EXPECT_EQ(call(kBoolean, 2, {number(0)}, 10, receiver).word(), ScriptAtom::kFalse) << "Boolean(0)";
    EXPECT_EQ(receiver->type(), 0) << "the conversion makes no Boolean object";
    EXPECT_TRUE(call(kBoolean, 2, {}, 10, receiver).isUndefined()) << "Boolean() without new";
    EXPECT_EQ(receiver->type(), 0);

    EXPECT_TRUE(call(kBoolean, 0, {}, 10, receiver).isUndefined()) << "valueOf on a plain object";
    EXPECT_TRUE(call(kBoolean, 1, {}, 10, receiver).isUndefined()) << "toString on a plain object";
    EXPECT_TRUE(call(kBoolean, 3, {}, 10, made).isUndefined()) << "an index past the family";
}

TEST_F(SmallFamiliesTest, StringCaseConvertsAsciiLettersOnly)
{
    struct Case {
        const char* what;
        const char* input;
        uint32_t index;
        int version;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"upper case keeps the sharp s (SWF 8)", "stra\xC3\x9F" "e", 0, 8, "STRA\xC3\x9F" "E"},
        {"lower case keeps the accented capital (SWF 8)", "\xC3\x89T\xC3\x89 Ok", 1, 8, "\xC3\x89t\xC3\x89 ok"},
        {"any index but 0 lower-cases", "MiXeD 42", 7, 10, "mixed 42"},
        {"SWF 5 bytes", "abc-XYZ", 0, 5, "ABC-XYZ"},
    };
    for (const Case& c : cases) {
        std::string got;
        asCode(c.version, [&] {
            ScriptAtom self = text(c.input, c.version);
            ScriptAtom value = callOn(kStringCase, c.index, self, {}, c.version);
            got = text(value);
        });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(SmallFamiliesTest, ConstructorCallQueryReadsTheRunningContext)
{
    struct Case {
        const char* what;
        uint8_t callState;
        uintptr_t expected;
    };
    const std::vector<Case> cases = {
        {"a function called with new", ActionContext::kConstructed, ScriptAtom::kTrue},
        {"the same function called plainly", ActionContext::kCalled, ScriptAtom::kFalse},
        {"frame code", 0, ScriptAtom::kFalse},
    };
    for (const Case& c : cases) {
        ScriptAtom got;
        asCode(10, [&] { got = callHere(kConstructorCall, 0, {}); }, c.callState);
        EXPECT_EQ(got.word(), c.expected) << c.what;
    }
    // No context at all: the fixture's own goes for the call.
    player().popActionContext();
    EXPECT_EQ(callHere(kConstructorCall, 3, {}).word(), ScriptAtom::kFalse) << "no running context";
    m_code = new (gc()) ActionContext(player());
    m_code->swfVersion = 10;
    player().pushActionContext(m_code);
}

TEST_F(SmallFamiliesTest, PointerVisibilityAnswersThePreviousState)
{
    EXPECT_EQ(numberOf(call(kPointer, 1, {})), 1) << "the first hide: it was visible";
    EXPECT_EQ(numberOf(call(kPointer, 1, {})), 0) << "the second hide: it was hidden";
    EXPECT_TRUE(player().viewState().m_cursorHidden);
    EXPECT_EQ(numberOf(call(kPointer, 0, {})), 0);
    EXPECT_FALSE(player().viewState().m_cursorHidden);
    EXPECT_TRUE(call(kPointer, 2, {}).isUndefined());
    EXPECT_FALSE(player().viewState().m_cursorHidden) << "other indexes change nothing";
}

TEST_F(SmallFamiliesTest, PlayerUiQueriesRefuseOrdinaryMovies)
{
    // A cache that was never opened: it holds nothing.
    SignedLibraryCache cache(player());
    player().services().m_signedLibraries.replace(&cache);
    SecurityContext* const ordinary = m_contexts.forUrl("http://site.example/movie.swf", 10);
    player().security().setRootSecurityContext(ordinary);
    EXPECT_TRUE(call(kSignedLibraries, 207, {}).isUndefined()) << "the cache size";
    EXPECT_TRUE(call(kSignedLibraries, 206, {}).isUndefined()) << "the trim";
    EXPECT_TRUE(call(kEmbeddingPage, 101, {}).isUndefined());

    player().security().setRootSecurityContext(player().securityContexts().getPlayerUiContext());
    EXPECT_EQ(call(kEmbeddingPage, 101, {}).word(), ScriptAtom::kTrue) << "no embedding page on this host";
    EXPECT_TRUE(call(kEmbeddingPage, 100, {}).isUndefined());
    EXPECT_EQ(numberOf(call(kSignedLibraries, 207, {})), 0) << "the size of the empty cache";
    EXPECT_TRUE(call(kSignedLibraries, 206, {}).isUndefined()) << "the trim answers nothing";
    EXPECT_TRUE(call(kSignedLibraries, 208, {}).isUndefined());
    player().security().setRootSecurityContext(nullptr);
    player().services().m_signedLibraries.replace(nullptr);
}

TEST_F(SmallFamiliesTest, ViewQueryNeedsATimelineOnAView)
{
    EXPECT_TRUE(call(kViewQuery, 0, {}).isUndefined()) << "no calling timeline";
}

int g_toStringCalls = 0;

void countingToString(NativeCallInfo* call)
{
    ++g_toStringCalls;
    call->m_result.setCString(*call->m_player, "text", 10);
}

TEST_F(SmallFamiliesTest, HostTextHandOffTakesTheTextOfTrustedCallersOnly)
{
    // The text of an object argument runs its toString: only a trusted caller's is made.
    constexpr uint32_t kCountingId = 105;
    replaceDispatcher(kCountingId, &countingToString);
    ScriptAtom toString;
    player().newNativeFunction(kCountingId, 0, false, toString);
    ScriptObject* const argument = kept(player().newScriptObject());
    argument->setMember(name("toString"), toString);
    toString.release();
    g_toStringCalls = 0;

    EXPECT_TRUE(call(kHostText, 0, {word(argument)}).isUndefined()) << "a remote caller";
    EXPECT_EQ(g_toStringCalls, 0);
    player().security().setCurrentContext(m_contexts.make(kSandboxApplication, 10));
    EXPECT_TRUE(call(kHostText, 0, {word(argument)}).isUndefined()) << "an application caller";
    EXPECT_EQ(g_toStringCalls, 1);
    EXPECT_TRUE(call(kHostText, 0, {}).isUndefined());
    EXPECT_TRUE(call(kHostText, 0, {word(argument), text("b")}).isUndefined());
    EXPECT_TRUE(call(kHostText, 1, {word(argument)}).isUndefined());
    EXPECT_EQ(g_toStringCalls, 1) << "one argument at index 0 only";
    player().security().setCurrentContext(&m_context);
}

TEST_F(SmallFamiliesTest, InputMethodWithoutAViewAnswersFalseAndUnknown)
{
    struct Case {
        uint32_t index;
        std::vector<ScriptAtom> args;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0, {}, "false"},
        {1, {boolean(true)}, "false"},
        {2, {}, "UNKNOWN"},
        {3, {text("KOREAN")}, "false"},
        {4, {text("abc")}, "false"},
        {5, {}, "false"},
        {6, {}, "undefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(call(kInputMethod, c.index, c.args)), c.expected) << "index " << c.index;
    EXPECT_TRUE(call(kInputMethod, 1, {}).isUndefined()) << "enable without its argument";
}

// A client that answers every input-method operation and records what it is told.
class AnsweringClient final : public coreplayer::ViewClientEmpty {
public:
    bool imeIsEnabled() override { return true; }
    bool imeSetEnabled(bool enabled) override
    {
        told.push_back(enabled ? "enable" : "disable");
        return true;
    }
    const char* imeGetConversionMode() override { return "ALPHANUMERIC_HALF"; }
    bool imeSetConversionMode(const char* mode, int32_t length) override
    {
        told.push_back("mode " + std::string(mode, size_t(length)));
        return true;
    }
    bool imeSetCompositionString(const uint16_t* units) override
    {
        told.push_back("composition of " + std::to_string(std::u16string(reinterpret_cast<const char16_t*>(units)).size()));
        return true;
    }
    bool imeDoConversion() override { return true; }

    std::vector<std::string> told;
};

// The player's stage shows on a view whose client answers.
class SmallFamiliesOnAViewTest : public SmallFamiliesTest {
protected:
    SmallFamiliesOnAViewTest()
    {
        player().m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                     [](DisplayList* list) { delete list; }},
                                    player());
        m_list = player().mainDisplayList();
        m_listRoot = std::make_unique<Gelmo::GCRoot>(gc(), &m_list, sizeof m_list);
        m_list->player = &player();
        m_view = std::make_unique<coreplayer::View>(&player(), m_list);
        m_client = new AnsweringClient;
        m_view->setClient(m_client);
        m_list->setView(m_view.get());
    }
    ~SmallFamiliesOnAViewTest() override
    {
        m_list->setView(nullptr);
        m_view.reset();
        m_listRoot.reset();
        player().m_displayList.reset();
    }

    DisplayList* m_list = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_listRoot;
    std::unique_ptr<coreplayer::View> m_view;
    AnsweringClient* m_client = nullptr;
};

TEST_F(SmallFamiliesOnAViewTest, InputMethodQueriesAskTheStageViewsClient)
{
    EXPECT_EQ(call(kInputMethod, 0, {}).word(), ScriptAtom::kTrue);
    EXPECT_EQ(call(kInputMethod, 1, {number(0)}).word(), ScriptAtom::kTrue);
    EXPECT_EQ(text(call(kInputMethod, 2, {})), "ALPHANUMERIC_HALF");
    EXPECT_EQ(call(kInputMethod, 3, {text("KOREAN")}).word(), ScriptAtom::kTrue);
    EXPECT_EQ(call(kInputMethod, 5, {}).word(), ScriptAtom::kTrue);
    EXPECT_EQ(m_client->told, (std::vector<std::string>{"disable", "mode KOREAN"}));
}

TEST_F(SmallFamiliesOnAViewTest, ViewQueryAnswersFalseForATimelineOnAView)
{
    auto* const timeline = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player());
    NativeCallInfo record;
    record.m_player = &player();
    record.m_thread = timeline;
    const NativeDispatcher query = dispatcherOf(kViewQuery);
    query(&record);
    EXPECT_TRUE(record.m_result.isUndefined()) << "a timeline on no display list";
    timeline->display = m_list;
    query(&record);
    EXPECT_EQ(record.m_result.word(), ScriptAtom::kFalse);
    record.m_result.setUndefined();
    record.m_index = 1;
    query(&record);
    EXPECT_TRUE(record.m_result.isUndefined()) << "index 0 only";
    timeline->display = nullptr;
}

} // namespace
} // namespace vello
