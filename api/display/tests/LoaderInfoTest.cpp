// LoaderInfo over a movie record: its counts while bytes arrive, the facts it copies at
// the first frame, the members that refuse to answer before then, the parameters copy,
// the refusals of script construction and dispatch, and the root's events.
#include "testsupport/PlayerApiTest.h"

#include "api/display/LoaderInfoObject.h"
#include "api/system/ApplicationDomainObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObjectHandle.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"

#include <string>

namespace ovrik::test {
namespace {

class LoaderInfoTest : public PlayerApiTest {
protected:
    // A LoaderInfo the player makes, bound to the fixture's movie.
    LoaderInfoObject* boundInfo()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = core.constructNative(toplevel, toplevel->getPlayerClass(pg::cid::LoaderInfo), "");
                  }),
                  nullptr);
        auto* info = dynamic_cast<LoaderInfoObject*>(made);
        if (info)
            info->init(movie->getHandle(), nullptr, nullptr, nullptr, false);
        return info;
    }
    // `info.name` as its text, or "error N".
    std::string get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        ExceptionRecord* thrown =
            asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); });
        if (thrown)
            return "error " + std::to_string(errorIdOf(thrown));
        return coretest::text(core.atomToString(value));
    }
    // A movie record that has parsed a header of frame rectangle (100, 100)-(4100, 3100).
    void describeMovie(int32_t kind)
    {
        movie->contentKind = kind;
        movie->swfVersion = 11;
        movie->fileAttributes = 0x08;
        movie->frameRate = 24;
        movie->frameSize.xmin = 100;
        movie->frameSize.ymin = 100;
        movie->frameSize.xmax = 4100;
        movie->frameSize.ymax = 3100;
    }
};

TEST_F(LoaderInfoTest, ScriptsMayNeitherConstructNorDispatch)
{
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  toplevel->constructObject(toplevel->getPlayerClass(pg::cid::LoaderInfo), "");
              })),
              2012);
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(dynamic_cast<EventDispatcherObject*>(info->get_sharedEvents()), nullptr)
        << "the shared-events dispatcher is made with the LoaderInfo";
    ScriptObject* init = event("init");
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->callPublicMethod(info->atom(), str("dispatchEvent"), "o", init); })),
              2118);
    EXPECT_EQ(get(toplevel->getPlayerClass(pg::cid::SWFVersion), "VELLO11"), "11");
    EXPECT_EQ(get(toplevel->getPlayerClass(pg::cid::ActionScriptVersion), "ACTIONSCRIPT3"), "3");
}

TEST_F(LoaderInfoTest, CountsFollowTheMovieAndAnUnknownTotalReadsZero)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    struct Step {
        int32_t received;
        int32_t expected;
        const char* loaded;
        const char* total;
    };
    const Step steps[] = {{0, -1, "0", "0"}, {300, -1, "300", "0"}, {600, 5000, "600", "5000"},
                          {5000, 5000, "5000", "5000"}};
    for (const Step& s : steps) {
        movie->totalBytesReceived = s.received;
        movie->expectedLength = s.expected;
        EXPECT_EQ(get(info, "bytesLoaded"), s.loaded) << s.received;
        EXPECT_EQ(get(info, "bytesTotal"), s.total) << s.expected;
    }
    info->setMovieHandle(nullptr);
    EXPECT_EQ(get(info, "bytesLoaded"), "0") << "no movie";

    // A handle outlives its movie and then names none: the LoaderInfo is orphaned.
    vello::CountedPtr<vello::ScriptPlayerHandle> gone = vello::ScriptPlayerHandle::create(movie);
    info->setMovieHandle(gone);
    EXPECT_EQ(get(info, "bytesLoaded"), "5000");
    gone->clearMovie();
    EXPECT_EQ(get(info, "bytesLoaded"), "0");
    EXPECT_EQ(info->getScriptPlayer(), nullptr);
}

TEST_F(LoaderInfoTest, TheFirstFrameCopiesTheMoviesFactsAndUntilThenTheyAreRefused)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    describeMovie(vello::ScriptPlayer::kKindMovie);
    const char* const refused[] = {"width", "height", "frameRate", "swfVersion", "actionScriptVersion", "sameDomain",
                                   "childAllowsParent", "parentAllowsChild"};
    for (const char* name : refused)
        EXPECT_EQ(get(info, name), "error 2099") << name << " before ready";
    EXPECT_EQ(get(info, "contentType"), "null");

    info->onInit();
    struct Fact {
        const char* name;
        const char* value;
    };
    const Fact facts[] = {{"width", "205"},        {"height", "155"},
                          {"frameRate", "24"},     {"swfVersion", "11"},
                          {"actionScriptVersion", "3"},
                          {"contentType", "application/x-corvane-vello"},
                          {"sameDomain", "true"},  {"childAllowsParent", "true"},
                          {"parentAllowsChild", "true"}, {"loader", "null"}};
    for (const Fact& f : facts)
        EXPECT_EQ(get(info, f.name), f.value) << f.name;

    info->reset();
    EXPECT_EQ(get(info, "contentType"), "null") << "a reset LoaderInfo is empty";
    EXPECT_EQ(get(info, "width"), "error 2099");
}

TEST_F(LoaderInfoTest, TheRootMoviesSandboxBridgesRefuseEverySetter)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    // No Loader and no content: neither side can be reached.
    for (const char* name : {"parentSandboxBridge", "childSandboxBridge"}) {
        EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->setPublicProperty(info, str(name), nullObjectAtom); })), 3206)
            << name;
        EXPECT_EQ(get(info, name), "null") << name;
    }
}

TEST_F(LoaderInfoTest, AnImagesSwfPropertiesAreRefused)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    describeMovie(vello::ScriptPlayer::kKindJpeg);
    info->onInit();
    for (const char* name : {"frameRate", "swfVersion", "actionScriptVersion"})
        EXPECT_EQ(get(info, name), "error 2098") << name;
    EXPECT_EQ(get(info, "width"), "0") << "ready, with no size of its own";
}

TEST_F(LoaderInfoTest, ParametersAreAFreshCopyOnEveryRead)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    ScriptObject* parameters = toplevel->objectClass()->createInstance();
    parameters->setAtomProperty(stringAtom(str("level")), stringAtom(str("3")));
    movie->actionScript3Parameters = parameters;
    Atom first = undefinedAtom;
    ASSERT_EQ(asMovie([&] { first = toplevel->getPublicProperty(info->atom(), str("parameters")); }), nullptr);
    ASSERT_TRUE(isObject(first));
    EXPECT_NE(atomPtr<ScriptObject>(first), parameters) << "a copy";
    EXPECT_EQ(get(atomPtr<ScriptObject>(first), "level"), "3");
    atomPtr<ScriptObject>(first)->setAtomProperty(stringAtom(str("extra")), makeIntAtom(1));
    Atom second = undefinedAtom;
    ASSERT_EQ(asMovie([&] { second = toplevel->getPublicProperty(info->atom(), str("parameters")); }), nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(get(atomPtr<ScriptObject>(second), "extra"), "undefined") << "the script's change stays in its copy";
    EXPECT_EQ(get(parameters, "extra"), "undefined");
    movie->actionScript3Parameters = nullptr;
}

TEST_F(LoaderInfoTest, TheFirstFrameSendsInitToTheListenersOnce)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    describeMovie(vello::ScriptPlayer::kKindMovie);
    RecordingFunction* listener = function("init");
    recordings.recordings[listener].action = [&](Atom event) {
        auto* sent = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(event));
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->m_target, info) << "at the LoaderInfo";
        EXPECT_FALSE(sent->get_bubbles());
        EXPECT_EQ(get(info, "width"), "205") << "the facts are copied before the event";
    };
    EXPECT_TRUE(add(info, "init", listener));
    info->onInit();
    EXPECT_EQ(calls, std::vector<std::string>{"init"});
    EXPECT_TRUE(info->isReady());
}

TEST_F(LoaderInfoTest, ProgressCarriesItsOwnCountsAndAStreamFailureIsAnIOError)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    std::vector<std::string> seen;
    auto record = [&](const char* name, const char* first, const char* second) {
        RecordingFunction* listener = function(name);
        recordings.recordings[listener].action = [&, first, second](Atom event) {
            ScriptObject* object = atomPtr<ScriptObject>(event);
            seen.push_back(get(object, "type") + " " + get(object, first) + " " + get(object, second));
        };
        return listener;
    };
    EXPECT_TRUE(add(info, "progress", record("progress", "bytesLoaded", "bytesTotal")));
    EXPECT_TRUE(add(info, "ioError", record("ioError", "errorID", "bubbles")));
    movie->totalBytesReceived = 400;
    movie->expectedLength = -1;
    info->dispatchProgress();
    movie->expectedLength = 900;
    info->dispatchProgress();
    info->dispatchIOError(2036);
    const std::vector<std::string> expected = {"progress 400 0", "progress 400 900", "ioError 2036 false"};
    EXPECT_EQ(seen, expected);
}

TEST_F(LoaderInfoTest, TheApplicationDomainIsHandedOnlyToCodeThatMayReachItsOwner)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(get(info, "applicationDomain"), "null") << "none stored";
    auto* domainClass = dynamic_cast<ApplicationDomainClass*>(toplevel->getPlayerClass(pg::cid::ApplicationDomain));
    ASSERT_NE(domainClass, nullptr);
    ApplicationDomainObject* domain = domainClass->createForDomainEnv(&context, movieContext->domainEnv());
    info->init(movie->getHandle(), nullptr, nullptr, domain, false);
    Atom read = undefinedAtom;
    ASSERT_EQ(asMovie([&] { read = toplevel->getPublicProperty(info->atom(), str("applicationDomain")); }), nullptr);
    EXPECT_EQ(read, domain->atom());

    vello::SecurityContext* const other = vello::test::newTestContext(player, "http://other.example/b.swf", 10);
    domain->setSecurityContext(other);
    EXPECT_EQ(get(info, "applicationDomain"), "error 2119");
    domain->setSecurityContext(nullptr);
    EXPECT_EQ(get(info, "applicationDomain"), "null") << "a domain no content owns";
}

TEST_F(LoaderInfoTest, TheRootMoviesUrlsAreTheRunningCodesAndItsContentWaitsOnlyForOlderCallers)
{
    LoaderInfoObject* info = boundInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(get(info, "url"), "http://movie.example/movie.swf");
    EXPECT_EQ(get(info, "loaderURL"), "http://movie.example/movie.swf");
    EXPECT_EQ(get(info, "isURLInaccessible"), "false") << "the running code is the child";
    EXPECT_EQ(get(info, "content"), "null") << "a SWF 10 caller is not made to wait for the first frame";

    vello::SecurityContext* const older =
        vello::test::newTestContext(player, "http://movie.example/movie.swf", 9, movie->getHandle());
    auto* olderContext = new (gc()) PlayerCodeContext(libraryEnv, toplevel, older);
    ExceptionRecord* thrown = core.callInFrame(
        olderContext, [&] { toplevel->getPublicProperty(info->atom(), str("content")); });
    EXPECT_EQ(errorIdOf(thrown), 2099) << "a SWF 9 caller needs the first frame";
    EXPECT_EQ(errorIdOf(core.callInFrame(nullptr, [&] { toplevel->getPublicProperty(info->atom(), str("url")); })),
              2000)
        << "no movie's code runs";
}

} // namespace
} // namespace ovrik::test
