// Loader through its compiled members over both real libraries: the refusals of the
// natives and the compiled half, the completed context, a bytes load's events and
// content, and unload.
#include "testsupport/LocalHttpServer.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"
#include "testsupport/TestModule.h"

#include "api/display/tests/loadervalues_module.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/BitmapObject.h"
#include "player/bitmaps/BitmapUse.h"
#include "api/display/LoaderInfoObject.h"
#include "api/display/LoaderObject.h"
#include "player/host/ASyncManager.h"
#include "player/host/FrameTick.h"
#include "storage/background/BackgroundWorkManager.h"
#include "player/display/SObject.h"
#include "player/movie/CharacterLife.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/PngEncoder.h"
#include "player/core/SParserBuffer.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/ScriptPlayerHandle.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class LoaderTest : public PlayerApiTest {
protected:
    LoaderTest()
    {
        // A display list for the test movie's own display objects.
        list = vello::DisplayList::create(nullptr, gc());
        list->player = &player;
        movie->setDisplayList(list);
        movie->actionScript3 = true;
        movie->swfVersion = 11;
    }
    LoaderObject* newLoader()
    {
        return dynamic_cast<LoaderObject*>(construct(pg::cid::Loader));
    }
    ScriptObject* newContext() { return construct(pg::cid::LoaderContext); }
    ScriptObject* plainObject()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->objectClass(), ""); }), nullptr);
        return made;
    }
    ByteArrayObject* bytes(const std::vector<uint8_t>& data)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->builtinClass(BuiltinClassId::ByteArray), ""); }),
                  nullptr);
        auto* result = dynamic_cast<ByteArrayObject*>(made);
        for (uint8_t byte : data)
            result->writeByte(byte);
        return result;
    }
    // `receiver.name(args)` as the movie's code: the error number it threw, or 0.
    int32_t call(ScriptObject* receiver, const char* name, const char* signature, ...)
    {
        va_list values;
        va_start(values, signature);
        std::vector<Atom> args;
        ExceptionRecord* thrown = asMovie([&] {
            va_list copy;
            va_copy(copy, values);
            callWith(receiver, name, signature, copy);
            va_end(copy);
        });
        va_end(values);
        return errorIdOf(thrown);
    }
    void callWith(ScriptObject* receiver, const char* name, const char* signature, va_list values)
    {
        Atom argv[4] = {};
        const size_t count = std::strlen(signature);
        for (size_t i = 0; i < count; ++i) {
            if (signature[i] == 'o') {
                ScriptObject* object = va_arg(values, ScriptObject*);
                argv[i] = object ? object->atom() : nullObjectAtom;
            } else {
                argv[i] = va_arg(values, int) ? trueAtom : falseAtom;
            }
        }
        toplevel->callPublicMethod(receiver->atom(), str(name), std::string(count, 'a').c_str(), argv[0], argv[1],
                                   argv[2], argv[3]);
    }
    void set(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    // Listens on the Loader's content LoaderInfo for each event of the load.
    void listen(LoaderObject* loader)
    {
        for (const char* type : {"open", "progress", "init", "httpStatus", "complete", "unload", "ioError",
                                 "securityError", "asyncError"})
            add(loader->get_contentLoaderInfo(), type, function(type));
        // The error events carry their number into the log: "ioError 2035".
        for (const char* type : {"ioError", "securityError"}) {
            RecordingFunction* numbered = function(type);
            recordings.recordings[numbered].action = [this, type](Atom event) {
                calls.back() = std::string(type) + " "
                               + std::to_string(AvmCore::toInt32(toplevel->getPublicProperty(event, str("errorID"))));
            };
            add(loader->get_contentLoaderInfo(), type, numbered);
        }
    }
    // A script-3 movie of one frame; with a size, a binary tag pads it to that many bytes.
    static std::vector<uint8_t> script3Movie(size_t size = 0)
    {
        auto build = [](std::optional<size_t> padding) {
            swfgen::Movie made;
            made.version = 11;
            made.timeline.add(swfgen::tags::fileAttributes(0x08));
            if (padding)
                made.timeline.add(swfgen::tags::defineBinaryData(1, std::vector<uint8_t>(*padding, 0x5a)));
            made.timeline.showFrame();
            return made.build();
        };
        if (size == 0)
            return build(std::nullopt);
        // The tag's long header is the same for any padding this large.
        constexpr size_t kGuess = 1024;
        return build(kGuess + size - build(kGuess).size());
    }

    // The events so far, each run of "progress" as one.
    std::vector<std::string> events() const
    {
        std::vector<std::string> merged;
        for (const std::string& name : calls) {
            if (merged.empty() || merged.back() != name || name != "progress")
                merged.push_back(name);
        }
        return merged;
    }
    bool ended() const
    {
        return std::find_if(calls.begin(), calls.end(), [](const std::string& name) {
                   return name == "complete" || name == "ioError" || name == "securityError";
               }) != calls.end();
    }
    // Runs the player's side of a URL load: queued streams start, the transport's
    // messages arrive, queued constructions and first frames run; until the load ends or
    // five seconds passed.
    void runLoad()
    {
        for (int32_t turn = 0; turn < 500 && !ended(); ++turn) {
            player.urlStreamQueue().startQueued();
            player.messageManager().processMessages(0);
            player.pacing().m_framesToAdvance = 1;
            player.frameTick().advanceFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ScriptObject* request(const std::string& url)
    {
        ScriptObject* made = construct(pg::cid::URLRequest);
        set(made, "url", stringAtom(core.newStringUTF8(url.c_str())));
        return made;
    }
    static std::string hex(const std::vector<uint8_t>& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (uint8_t byte : bytes) {
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text;
    }

    vello::DisplayList* list = nullptr;
    // The fixture's own fields, which the base's root does not cover.
    Gelmo::GCRoot m_listRoot{gc(), &list, sizeof(list)};
};

TEST_F(LoaderTest, TheNativesRefuseWhatTheyMayNotDo)
{
    LoaderObject* loader = newLoader();
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(loader->get_contentLoaderInfo(), nullptr);
    EXPECT_EQ(loader->get_contentLoaderInfo()->getLoader(), loader);
    ByteArrayObject* empty = bytes({});
    ByteArrayObject* swf = bytes(script3Movie());
    ScriptObject* withPolicyFile = newContext();
    set(withPolicyFile, "checkPolicyFile", trueAtom);
    ScriptObject* withoutCode = newContext();
    set(withoutCode, "allowCodeImport", falseAtom);
    ScriptObject* onLoadCased = newContext();
    set(onLoadCased, "imageDecodingPolicy", stringAtom(str("OnLoad")));
    ScriptObject* otherLoader = newLoader();
    ScriptObject* loaderParent = newContext();
    set(loaderParent, "requestedContentParent", otherLoader->atom());
    ScriptObject* nullPolicy = newContext();
    set(nullPolicy, "imageDecodingPolicy", nullObjectAtom);
    ScriptObject* request = construct(pg::cid::URLRequest);
    set(request, "url", stringAtom(str("http://movie.example/child.swf")));
    ScriptObject* digested = construct(pg::cid::URLRequest);
    set(digested, "url", stringAtom(str("http://movie.example/child.swf")));
    set(digested, "digest", stringAtom(str("0000000000000000000000000000000000000000000000000000000000000000")));
    struct Case {
        const char* what;
        const char* method;
        ScriptObject* first;
        ScriptObject* context;
        int32_t error;
    };
    const Case cases[] = {
        {"close without a load", "close", nullptr, nullptr, 2029},
        {"an empty array", "loadBytes", empty, nullptr, 2100},
        {"checkPolicyFile with bytes", "loadBytes", swf, withPolicyFile, 2115},
        {"a policy in another case", "loadBytes", swf, onLoadCased, 2008},
        {"a SWF-10 caller's Loader parent is ignored", "loadBytes", swf, loaderParent, 0},
        {"a null policy", "load", request, nullPolicy, 0},
        {"a null request", "load", nullptr, nullptr, 2007},
        {"a digest", "load", digested, nullptr, 2042},
        {"addChild, even of null", "addChild", nullptr, nullptr, 2069},
        {"removeChildAt", "removeChildAt", nullptr, nullptr, 2069},
    };
    for (const Case& c : cases) {
        int32_t error = 0;
        if (std::string(c.method) == "close")
            error = call(loader, "close", "");
        else if (std::string(c.method) == "removeChildAt")
            error = call(loader, "removeChildAt", "b", 0);
        else if (std::string(c.method) == "addChild")
            error = call(loader, "addChild", "o", c.first);
        else
            error = call(loader, c.method, "oo", c.first, c.context);
        EXPECT_EQ(error, c.error) << c.what;
    }
    (void)withoutCode;
}

TEST_F(LoaderTest, TheContextIsCompletedInPlace)
{
    ScriptObject* context = newContext();
    EXPECT_EQ(coretest::text(core.atomToString(get(context, "imageDecodingPolicy"))), "onDemand");
    EXPECT_EQ(get(context, "allowCodeImport"), trueAtom);
    EXPECT_EQ(get(context, "applicationDomain"), nullObjectAtom);
    LoaderObject* loader = newLoader();
    EXPECT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), context), 0);
    EXPECT_TRUE(isObject(get(context, "applicationDomain"))) << "a new child domain written back";
}

TEST_F(LoaderTest, BytesOfAScript3MovieGiveProgressWithoutOpenThenContent)
{
    LoaderObject* loader = newLoader();
    listen(loader);
    EXPECT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), nullptr), 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "progress") << "no open for bytes";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open"), 0);
    EXPECT_EQ(loader->state(), LoaderObject::kDataBeforeInit) << "the data ends before the first frame";
    EXPECT_GE(core.pendingLoaders().indexOf(loader), 0) << "kept reachable until init";
    calls.clear();
    // The debugger's all-complete listeners hear of the load after "complete".
    EventDispatcherObject* watcher = dispatcher();
    core.addAllCompleteListener(watcher);
    add(watcher, "allComplete", function("allComplete"));
    loader->onInit();
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "complete", "allComplete"}));
    EXPECT_LT(core.pendingLoaders().indexOf(loader), 0);
    EXPECT_EQ(loader->state(), LoaderObject::kIdle);
    calls.clear();
    EXPECT_EQ(call(loader, "unloadAndStop", ""), 0);
    gc()->collectIfRequested();
    gc()->collect();
}

TEST_F(LoaderTest, CodeImportRefusedForBytesRaisesAndImagesAreAccepted)
{
    LoaderObject* loader = newLoader();
    ScriptObject* withoutCode = newContext();
    set(withoutCode, "allowCodeImport", falseAtom);
    vello::IntakeHost* const host = player.intakeHost();
    ASSERT_NE(host, nullptr);
    const int32_t level = host->apiLevel;
    for (const auto& [apiLevel, error] : {std::pair{668, 3226}, std::pair{667, 3015}}) {
        host->apiLevel = apiLevel;
        EXPECT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), withoutCode), error) << apiLevel;
    }
    host->apiLevel = level;
    // The start of a JPEG: accepted whatever the flag.
    EXPECT_EQ(call(loader, "loadBytes", "oo", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}), withoutCode), 0);
}

TEST_F(LoaderTest, BytesOfAJpegBecomeABitmapOfTheImagesSize)
{
    const std::vector<uint8_t> jpeg = swfgen::encodeJpeg(
        swfgen::makePattern("checker", 100, 50, {200, 30, 30, 255}, {30, 30, 200, 255}), swfgen::JpegOptions{});
    LoaderObject* loader = newLoader();
    listen(loader);
    ASSERT_EQ(call(loader, "loadBytes", "oo", bytes(jpeg), nullptr), 0);
    for (int32_t turn = 0; turn < 10 && !ended(); ++turn) {
        player.pacing().m_framesToAdvance = 1;
        player.frameTick().advanceFrame();
    }
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), "complete");
    auto* const content = dynamic_cast<BitmapObject*>(atomPtr<ScriptObject>(get(loader, "content")));
    ASSERT_NE(content, nullptr) << "the image's Bitmap is the content";
    // Its node shows the wrapper movie's bitmap 1 over the image's bounds.
    const vello::SObject* const node = content->node();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->character, nullptr);
    EXPECT_EQ(node->characterType, int32_t(vello::CharacterType::ScriptBitmap));
    const render::SRECT& bounds = node->character->edgeBounds;
    EXPECT_EQ(bounds.xmin, 0);
    EXPECT_EQ(bounds.xmax, 2000);
    EXPECT_EQ(bounds.ymin, 0);
    EXPECT_EQ(bounds.ymax, 1000);
    ASSERT_NE(content->bitmapUse(), nullptr);
    EXPECT_NE(content->bitmapUse()->m_bitmap, nullptr);
    vello::ScriptPlayer* const loaded = loader->get_contentLoaderInfo()->getScriptPlayer();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->contentKind, vello::ScriptPlayer::kKindJpeg);
    EXPECT_TRUE(loaded->actionScript3) << "the wrapper movie of a script-3 Loader";
}

TEST_F(LoaderTest, UnloadDispatchesUnloadOnlyWithContent)
{
    LoaderObject* loader = newLoader();
    listen(loader);
    EXPECT_EQ(call(loader, "unload", ""), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "unload"), 0) << "no content, no unload";
    ScriptObject* content = construct(pg::cid::Sprite);
    loader->onContentReady(content);
    calls.clear();
    EXPECT_EQ(call(loader, "unloadAndStop", "b", 0), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"unload"});
    // With its default the collection it asks for runs at the next safe point.
    loader->onContentReady(construct(pg::cid::Sprite));
    calls.clear();
    EXPECT_EQ(call(loader, "unloadAndStop", ""), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"unload"});
    gc()->collectIfRequested();
    ScriptObject* events = atomPtr<ScriptObject>(get(loader, "uncaughtErrorEvents"));
    EXPECT_EQ(atomPtr<ScriptObject>(get(loader, "uncaughtErrorEvents")), events) << "made once";
}

// The refusals a SWF-11 caller meets that a SWF-10 caller does not: a parameter that is no
// String and a Loader as the requested parent; a security domain with bytes refused at
// any version.
TEST_F(LoaderTest, ASwf11CallerMeetsTheParameterAndParentChecks)
{
    ScriptObject* numbered = construct(pg::cid::LoaderContext);
    ScriptObject* parameters = plainObject();
    set(parameters, "level", intToAtom(gc(), 1));
    set(numbered, "parameters", parameters->atom());
    ScriptObject* loaderParent = newContext();
    set(loaderParent, "requestedContentParent", newLoader()->atom());
    struct Case {
        const char* what;
        ScriptObject* context;
        int32_t swfVersion;
        int32_t error;
    };
    const Case cases[] = {
        {"a Number parameter from SWF 11", numbered, 11, 2196},
        {"a Number parameter from SWF 10", numbered, 10, 0},
        {"a Loader as parent from SWF 11", loaderParent, 11, 2194},
    };
    for (const Case& c : cases) {
        context.setSwfVersion(c.swfVersion);
        EXPECT_EQ(call(newLoader(), "loadBytes", "oo", bytes(script3Movie()), c.context), c.error) << c.what;
    }
    context.setSwfVersion(10);
    // No script object of a security domain exists yet: the native is given any object.
    LoaderObject* loader = newLoader();
    ByteArrayObject* swf = bytes(script3Movie());
    ExceptionRecord* thrown = asMovie([&] {
        loader->_loadBytes(swf, false, nullptr, plainObject(), nullptr, nullObjectAtom, 0, true,
                           nullptr);
    });
    EXPECT_EQ(errorIdOf(thrown), 2114);
}

// Content for a requested parent whose addChild throws (the content as its own parent):
// "asyncError" with the 2195 text carrying the thrown error, and the content stays the
// Loader's.
TEST_F(LoaderTest, ContentForARequestedParentThatThrowsStaysTheLoaders)
{
    context.setSwfVersion(11);
    // The content arrives outside script: the root movie's version decides.
    player.version().setRootSwfVersion(11);
    ScriptObject* content = construct(pg::cid::Sprite);
    LoaderObject* loader = newLoader();
    std::string text;
    int32_t thrown = 0;
    add(loader->get_contentLoaderInfo(), "asyncError", [&] {
        RecordingFunction* recorded = function("asyncError");
        recordings.recordings[recorded].action = [&](Atom event) {
            text = coretest::text(core.atomToString(toplevel->getPublicProperty(event, str("text"))));
            thrown = AvmCore::toInt32(toplevel->getPublicProperty(event, str("errorID")));
        };
        return recorded;
    }());
    ScriptObject* withParent = newContext();
    set(withParent, "requestedContentParent", content->atom());
    ASSERT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), withParent), 0);
    loader->onContentReady(content);
    EXPECT_EQ(text, "Error #2195: Error thrown as Loader called addChild.");
    EXPECT_EQ(thrown, 2024) << "the error addChild threw";
    EXPECT_EQ(get(loader, "content"), content->atom());
    context.setSwfVersion(10);
    player.version().setRootSwfVersion(10);
}

// A Loader nobody references, whose data ended before the content's first frame ran,
// lives through a collection until "complete".
TEST_F(LoaderTest, APendingLoaderOutlivesACollectionUntilComplete)
{
    Gelmo::GCWeakRef* weak = nullptr;
    [&]() __attribute__((noinline)) {
        LoaderObject* loader = newLoader();
        EXPECT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), nullptr), 0);
        weak = gc()->weakRefFor(loader);
    }();
    Gelmo::GCWeakRef* held = weak;
    Gelmo::GCRoot weakRoot(gc(), &held, sizeof(held));
    gc()->collect();
    auto* loader = static_cast<LoaderObject*>(held->get());
    ASSERT_NE(loader, nullptr) << "kept by the pending-loader list";
    EXPECT_EQ(loader->state(), LoaderObject::kDataBeforeInit);
    listen(loader);
    loader->onInit();
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "complete"}));
    EXPECT_LT(core.pendingLoaders().indexOf(loader), 0) << "let go after complete";
}

// unloadAndStop over content of a loaded movie closes the asynchronous clients that movie
// opened, not those of the movie that loaded it; unload closes none.
TEST_F(LoaderTest, UnloadAndStopClosesTheClientsOfTheContentsMovie)
{
    // A client the queue owns once made, as the streams and sockets are.
    struct Client final : vello::NetworkASync {
        using NetworkASync::NetworkASync;
        vello::ASyncCloseTarget* closeTarget() override { return nullptr; }
    };
    vello::ASyncManager& manager = player.messageManager();
    for (const bool stop : {false, true}) {
        calls.clear();
        LoaderObject* loader = newLoader();
        listen(loader);
        ASSERT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), nullptr), 0);
        for (int32_t turn = 0; turn < 10 && !ended(); ++turn) {
            player.pacing().m_framesToAdvance = 1;
            player.frameTick().advanceFrame();
        }
        ASSERT_EQ(events().back(), "complete") << stop;
        vello::ScriptPlayer* loaded = loader->get_contentLoaderInfo()->getScriptPlayer();
        ASSERT_NE(loaded, nullptr);
        auto* own = new Client(manager, &player);
        own->movie = loaded;
        auto* parents = new Client(manager, &player);
        parents->movie = movie;
        EXPECT_EQ(call(loader, stop ? "unloadAndStop" : "unload", ""), 0);
        EXPECT_EQ(calls.back(), "unload");
        EXPECT_EQ(own->closed.load(), stop) << stop;
        EXPECT_FALSE(parents->closed.load()) << stop;
        own->closed = parents->closed = true;
        manager.reapClients(&player);
        // The collection unloadAndStop asks for runs while the fixture's player lives.
        gc()->collectIfRequested();
    }
}

// Unloading a loaded movie closes the net connections its code made, and no others.
TEST_F(LoaderTest, UnloadClosesTheNetConnectionsOfTheContentsMovie)
{
    player.security().setCurrentContext(&context);
    LoaderObject* loader = newLoader();
    listen(loader);
    ASSERT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), nullptr), 0);
    for (int32_t turn = 0; turn < 10 && !ended(); ++turn) {
        player.pacing().m_framesToAdvance = 1;
        player.frameTick().advanceFrame();
    }
    ASSERT_EQ(events().back(), "complete");
    vello::ScriptPlayer* loaded = loader->get_contentLoaderInfo()->getScriptPlayer();
    ASSERT_NE(loaded, nullptr);
    // A null connect: connected at once, without a transport.
    const auto connected = [&](CodeContext* code) {
        ScriptObject* made = nullptr;
        EXPECT_EQ(core.callInFrame(code, [&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::NetConnection), "");
                      const Atom connect = toplevel->getPublicProperty(made->atom(), str("connect"));
                      Atom argv[] = {made->atom(), nullObjectAtom};
                      atomPtr<ScriptObject>(connect)->call(1, argv);
                  }),
                  nullptr);
        return made;
    };
    ScriptObject* const its = connected(loaded->newCodeContext());
    ScriptObject* const parents = connected(movieContext);
    ASSERT_TRUE(its && parents);
    EXPECT_EQ(get(its, "connected"), trueAtom);
    EXPECT_EQ(call(loader, "unload", ""), 0);
    EXPECT_EQ(get(its, "connected"), falseAtom) << "closed with its movie";
    EXPECT_EQ(get(parents, "connected"), trueAtom) << "the loading movie's stays";
    if (player.services().m_rtmpConnections) {
        player.services().m_rtmpConnections->shutdown();
        player.services().m_rtmpConnections.reset();
    }
    player.security().setCurrentContext(nullptr);
}

// A synchronous file promise's data goes to the movie in chunks of 212,288 bytes, the
// rest last, then the load completes; the promise is not closed.
TEST_F(LoaderTest, ASynchronousFilePromiseIsReadInChunks)
{
    TestModule values(core, toplevel, loadervalues::moduleEntry, "loadervalues");
    ScriptObject* promise = nullptr;
    ASSERT_EQ(asMovie([&] { promise = values.make("FilePromise"); }), nullptr);
    ByteArrayObject* data = bytes(script3Movie(500'000));
    ASSERT_EQ(data->get_length(), 500'000u);
    data->set_position(0);
    set(promise, "data", data->atom());
    LoaderObject* loader = newLoader();
    listen(loader);
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    add(loader->get_contentLoaderInfo(), "progress", [&] {
        RecordingFunction* recorded = function("bytes");
        recordings.recordings[recorded].action = [&](Atom event) {
            progress.emplace_back(AvmCore::toUint32(toplevel->getPublicProperty(event, str("bytesLoaded"))),
                                  AvmCore::toUint32(toplevel->getPublicProperty(event, str("bytesTotal"))));
        };
        return recorded;
    }());
    ASSERT_EQ(call(loader, "loadFilePromise", "oo", promise, nullptr), 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "open") << "as soon as the load starts";
    // Each chunk as the movie took it, then the total once the data ended.
    EXPECT_EQ(progress, (std::vector<std::pair<uint32_t, uint32_t>>{
                            {212'288, 0}, {424'576, 0}, {500'000, 0}, {500'000, 500'000}}));
    EXPECT_EQ(data->get_bytesAvailable(), 0u);
    EXPECT_EQ(AvmCore::toInt32(get(promise, "closes")), 0);
    EXPECT_EQ(loader->state(), LoaderObject::kDataBeforeInit);
    calls.clear();
    loader->onInit();
    EXPECT_EQ(events(), (std::vector<std::string>{"init", "complete"}));
    // A null promise is refused after the context is completed.
    EXPECT_EQ(call(loader, "loadFilePromise", "oo", nullptr, nullptr), 2007);
}

// LoaderInfo.bytes of a compressed movie read from a file promise in chunks: at every
// "progress" the array is a copy of the inflated file so far (the body may still move),
// after "complete" a view of the whole inflated file, which a write copies first; the
// arrays keep their bytes after the content is unloaded.
TEST_F(LoaderTest, BytesAreTheInflatedBodyDuringAndAfterTheLoadAndAfterUnload)
{
    // A body that does not compress, so the promise's chunks arrive as several parts.
    std::vector<uint8_t> noise(450'000);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    swfgen::Movie made;
    made.version = 11;
    made.timeline.add(swfgen::tags::fileAttributes(0x08));
    made.timeline.add(swfgen::tags::defineBinaryData(1, noise));
    made.timeline.showFrame();
    const std::vector<uint8_t> inflated = made.build();
    made.compression = swfgen::Compression::Zlib;
    const std::vector<uint8_t> compressed = made.build();
    ASSERT_EQ(std::string(compressed.begin(), compressed.begin() + 3), "CWS");
    ASSERT_GT(compressed.size(), 212'288u * 2) << "three chunks at least";

    TestModule values(core, toplevel, loadervalues::moduleEntry, "loadervalues");
    ScriptObject* promise = nullptr;
    ASSERT_EQ(asMovie([&] { promise = values.make("FilePromise"); }), nullptr);
    ByteArrayObject* data = bytes(compressed);
    data->set_position(0);
    set(promise, "data", data->atom());
    LoaderObject* loader = newLoader();
    LoaderInfoObject* const info = loader->get_contentLoaderInfo();
    listen(loader);
    // Every array read, kept where the collector looks.
    ByteArrayObject* read[8] = {};
    Gelmo::GCRoot readRoot(gc(), read, sizeof read);
    size_t count = 0;
    auto readBytes = [&] {
        auto* const array = dynamic_cast<ByteArrayObject*>(atomPtr<ScriptObject>(get(info, "bytes")));
        if (array && count < std::size(read))
            read[count++] = array;
    };
    // A prefix of the inflated file from "FWS", or "what is wrong".
    auto check = [&](ByteArrayObject* array, bool whole) -> std::string {
        if (!array)
            return "no array";
        const ByteArray& a = array->byteArray();
        if (a.length() < 3 || std::string(a.buffer(), a.buffer() + 3) != "FWS")
            return "no FWS";
        if (a.length() > inflated.size() || (whole && a.length() != inflated.size()))
            return "length " + std::to_string(a.length());
        if (!std::equal(a.buffer(), a.buffer() + a.length(), inflated.begin()))
            return "other bytes";
        return "ok";
    };
    add(info, "progress", [&] {
        RecordingFunction* recorded = function("bytes");
        recordings.recordings[recorded].action = [&](Atom) { readBytes(); };
        return recorded;
    }());
    ASSERT_EQ(call(loader, "loadFilePromise", "oo", promise, nullptr), 0);
    for (int32_t turn = 0; turn < 10 && !ended(); ++turn) {
        player.pacing().m_framesToAdvance = 1;
        player.frameTick().advanceFrame();
    }
    ASSERT_EQ(events().back(), "complete");
    const size_t during = count;
    ASSERT_GE(during, 3u);
    for (size_t i = 0; i < during; ++i) {
        EXPECT_EQ(check(read[i], false), "ok") << "progress " << i;
        EXPECT_EQ(read[i]->byteArray().copyOnWriteOwner(), nullptr) << "progress " << i << ": a copy";
    }
    EXPECT_LT(read[0]->get_length(), read[during - 1]->get_length()) << "the first copy took what was in then";

    vello::CountedPtr<vello::ScriptPlayerHandle> handle;
    {
        vello::ScriptPlayer* const loaded = info->getScriptPlayer();
        ASSERT_NE(loaded, nullptr);
        handle = loaded->getHandle();
        const uint8_t* const body = loaded->bodyBuffer()->data;
        readBytes();
        ASSERT_EQ(count, during + 1);
        ByteArrayObject* const after = read[during];
        EXPECT_EQ(check(after, true), "ok");
        EXPECT_EQ(after->byteArray().buffer(), body) << "a view of the movie's body";
        // A write changes the array's copy; the movie's body and its playing stay.
        after->set_position(0);
        after->writeByte('X');
        EXPECT_EQ(after->byteArray().buffer()[0], 'X');
        EXPECT_EQ(body[0], 'F');
        readBytes();
        EXPECT_EQ(check(read[during + 1], true), "ok") << "a later read sees the movie's bytes";
        EXPECT_NE(read[during + 1]->byteArray().sharedBufferOwner(), nullptr);
        player.pacing().m_framesToAdvance = 1;
        player.frameTick().advanceFrame();
        EXPECT_EQ(info->getScriptPlayer(), loaded);
        EXPECT_EQ(loaded->loadState, 0) << "the movie plays on";
    }
    ASSERT_EQ(count, during + 2);

    // Unloaded: the LoaderInfo lets go of the movie, and what the arrays hold stays
    // readable; the views count on the movie's body record, not on the movie.
    EXPECT_EQ(call(loader, "unload", ""), 0);
    EXPECT_EQ(get(info, "bytes"), nullObjectAtom) << "no movie, no bytes";
    ASSERT_NE(handle->movie(), nullptr);
    EXPECT_EQ(read[during + 1]->byteArray().sharedBufferOwner(), handle->movie()->bodyBuffer());
    coretest::collectWithCleanStack(gc());
    for (size_t i = 0; i < count; ++i) {
        if (i == during)
            continue;
        EXPECT_EQ(check(read[i], i > during), "ok") << "array " << i << " after the unload";
    }
}

// Holds the background worker until it is let go (state 2), so that what is queued behind
// it waits.
class HoldingWork final : public vello::BackgroundWork {
public:
    explicit HoldingWork(std::atomic<int>* state)
        : m_state(state)
    {
    }
    void run(vello::BackgroundServices&) override
    {
        m_state->store(1);
        while (m_state->load() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void cancel() override { m_state->store(3); }

private:
    std::atomic<int>* m_state;
};

class OnLoadDecodeTest : public LoaderTest {
protected:
    OnLoadDecodeTest()
    {
        player.messageManager().setWake([](vello::NetworkASync&) {});
        m_manager = new vello::BackgroundWorkManager(player.messageManager(), &player);
        m_manager->setIdleTimeoutMsForTesting(vello::BackgroundWorkManager::kNoIdleTimeout);
        m_manager->startThread();
        player.testBackgroundWork = m_manager;
    }
    ~OnLoadDecodeTest() override
    {
        m_blocker.store(2);
        player.testBackgroundWork = nullptr;
        m_manager->shutdown();
        m_manager->waitForWorker();
        player.messageManager().processMessages(1000);
        player.messageManager().reapClients(&player);
    }
    void holdWorker()
    {
        m_manager->queueWork(new HoldingWork(&m_blocker));
        for (int i = 0; i < 1000 && m_blocker.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(m_blocker.load(), 1);
    }
    void releaseWorker() { m_blocker.store(2); }
    // A Loader loading a PNG with the "onLoad" policy whose content, a Bitmap over the
    // image's undecoded store, is ready: it now waits for its decode. (The media loader
    // that turns a loaded image into its bitmap is not built; the content is made here
    // as it would make it.)
    LoaderObject* decodingLoader()
    {
        swfgen::Image image;
        image.width = 48;
        image.height = 32;
        image.pixels.assign(size_t(image.width * image.height), swfgen::Rgba{200, 40, 10, 255});
        const std::vector<uint8_t> png = swfgen::encodePng(image, {});
        ScriptObject* onLoad = newContext();
        set(onLoad, "imageDecodingPolicy", stringAtom(str("onLoad")));
        LoaderObject* loader = newLoader();
        listen(loader);
        EXPECT_EQ(call(loader, "loadBytes", "oo", bytes(png), onLoad), 0);
        swfgen::Movie library;
        library.version = 11;
        library.timeline.add(swfgen::tags::defineBitsJPEG2(1, png));
        library.timeline.showFrame();
        vello::SCharacter* const definition = loadScript3Movie(library.build())->findCharacter(1);
        vello::SBitmapCore* const store = definition ? vello::createBitmapCore(definition) : nullptr;
        EXPECT_NE(store, nullptr);
        auto* const dataClass = dynamic_cast<BitmapDataClass*>(toplevel->getPlayerClass(pg::cid::BitmapData));
        BitmapDataObject* data = nullptr;
        EXPECT_EQ(asMovie([&] { data = dataClass->createWithBitmap(store); }), nullptr);
        m_content = dynamic_cast<BitmapObject*>(constructWith(pg::cid::Bitmap, "o", data));
        EXPECT_NE(m_content, nullptr);
        EXPECT_FALSE(store && store->hasPixels()) << "not decoded yet";
        calls.clear();
        loader->onContentReady(m_content);
        return loader;
    }
    // Delivers the worker's completions for a bounded time, until `done` holds.
    template <class Done>
    bool deliverUntil(Done done)
    {
        for (int i = 0; i < 2000 && !done(); ++i) {
            player.messageManager().processMessages(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    vello::BackgroundWorkManager* m_manager = nullptr;
    std::atomic<int> m_blocker{0};
    BitmapObject* m_content = nullptr;
    Gelmo::GCRoot m_contentRoot{gc(), &m_content, sizeof(m_content)};
};

// An "onLoad" image's content is unseen until its decode has run on the worker; then it is
// placed, decoded, and "init" and "complete" follow in that order.
TEST_F(OnLoadDecodeTest, TheContentWaitsUnseenForTheDecodeThenInitAndComplete)
{
    holdWorker();
    LoaderObject* loader = decodingLoader();
    ASSERT_EQ(loader->state(), LoaderObject::kDecoding);
    EXPECT_TRUE(loader->decoding());
    EXPECT_EQ(get(loader, "content"), nullObjectAtom);
    EXPECT_EQ(get(loader->get_contentLoaderInfo(), "content"), nullObjectAtom);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "init"), 0);
    // A first frame reported meanwhile changes nothing.
    loader->onInit();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "init"), 0);
    calls.clear();
    releaseWorker();
    ASSERT_TRUE(deliverUntil([&] { return ended(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"init", "complete"}));
    EXPECT_EQ(loader->state(), LoaderObject::kIdle);
    EXPECT_FALSE(loader->decoding());
    EXPECT_EQ(atomPtr<ScriptObject>(get(loader, "content")), m_content);
    EXPECT_EQ(atomPtr<ScriptObject>(get(loader->get_contentLoaderInfo(), "content")), m_content);
    EXPECT_TRUE(m_content->get_bitmapData()->bitmap()->hasPixels()) << "decoded before it was placed";
    EXPECT_LT(core.pendingLoaders().indexOf(loader), 0);
}

// A Loader unloaded, failed or closed while its decode waits is never called back by it:
// no content, no "init", no "complete".
TEST_F(OnLoadDecodeTest, AnUnloadFailureOrCloseMidDecodeCancelsIt)
{
    struct Case {
        const char* what;
        std::function<void(LoaderObject*)> end;
    };
    const Case cases[] = {
        {"unload", [this](LoaderObject* loader) { EXPECT_EQ(call(loader, "unload", ""), 0); }},
        {"a failed load", [](LoaderObject* loader) { loader->onLoadFailed(2036); }},
        {"close", [this](LoaderObject* loader) { EXPECT_EQ(call(loader, "close", ""), 2029); }},
    };
    for (const Case& c : cases) {
        m_blocker.store(0);
        holdWorker();
        LoaderObject* loader = decodingLoader();
        ASSERT_EQ(loader->state(), LoaderObject::kDecoding) << c.what;
        c.end(loader);
        EXPECT_FALSE(loader->decoding()) << c.what;
        calls.clear();
        releaseWorker();
        // Works complete in the order they came: a marker queued behind the cancelled
        // decode completes after it.
        struct Marker final : vello::BackgroundWork {
            explicit Marker(bool* done)
                : done(done)
            {
            }
            void run(vello::BackgroundServices&) override {}
            void complete(vello::CorePlayer*) override { *done = true; }
            bool* done;
        };
        bool markerDone = false;
        m_manager->queueWork(new Marker(&markerDone));
        ASSERT_TRUE(deliverUntil([&] { return markerDone; })) << c.what;
        coretest::collectWithCleanStack(gc());
        EXPECT_TRUE(calls.empty()) << c.what;
        EXPECT_EQ(loader->contentObject(), nullptr) << c.what;
    }
}

// A background work manager that stops while a Loader's decode waits abandons the work
// and the Loader forgets it: it is never called back, and its end touches no work.
TEST_F(OnLoadDecodeTest, AStoppingManagerAbandonsTheDecodeAndTheLoaderForgetsIt)
{
    holdWorker();
    LoaderObject* loader = decodingLoader();
    ASSERT_TRUE(loader->decoding());
    calls.clear();
    m_manager->stop();
    EXPECT_FALSE(loader->decoding());
    player.messageManager().processMessages(1000);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(loader->contentObject(), nullptr);
}

// Content for a requested parent of another security context, which may not reach it:
// the content stays the Loader's and "securityError" 2047 names the requested parent.
TEST_F(LoaderTest, ContentForAParentWithoutAccessStaysTheLoaders)
{
    context.setSwfVersion(11);
    player.version().setRootSwfVersion(11);
    // The parent's own movie, from another site.
    vello::ScriptPlayer* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        vello::ScriptPlayer(&player);
    vello::test::TestSecurityContexts contexts(player);
    vello::SecurityContext* otherContext = contexts.make(vello::kSandboxRemote, 11, "other", other->getHandle());
    auto* otherCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, otherContext);
    ScriptObject* parent = nullptr;
    ASSERT_EQ(core.callInFrame(otherCode, [&] {
                  parent = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Sprite), "");
              }),
              nullptr);
    ScriptObject* content = construct(pg::cid::Sprite);
    LoaderObject* loader = newLoader();
    std::string text;
    add(loader->get_contentLoaderInfo(), "securityError", [&] {
        RecordingFunction* recorded = function("securityError");
        recordings.recordings[recorded].action = [&](Atom event) {
            text = coretest::text(core.atomToString(toplevel->getPublicProperty(event, str("text"))));
        };
        return recorded;
    }());
    ScriptObject* withParent = newContext();
    set(withParent, "requestedContentParent", parent->atom());
    ASSERT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), withParent), 0);
    loader->onContentReady(content);
    EXPECT_EQ(text, "Error #2047: Security sandbox violation: LoaderContext.requestedContentParent: "
                    "http://other.example/movie.swf cannot access http://movie.example/movie.swf.");
    EXPECT_EQ(get(loader, "content"), content->atom());
    EXPECT_EQ(get(parent, "numChildren"), intToAtom(gc(), 0));
    context.setSwfVersion(10);
    player.version().setRootSwfVersion(10);
    other->~ScriptPlayer();
    Gelmo::GCAllocBase::free(other);
}

TEST_F(LoaderTest, SandboxBridgesTakeAnObjectOrNullFromCodeThatReachesTheirSide)
{
    LoaderObject* loader = newLoader();
    ASSERT_EQ(call(loader, "loadBytes", "oo", bytes(script3Movie()), nullptr), 0);
    // Content of the test's own movie.
    ScriptObject* content = construct(pg::cid::Sprite);
    loader->onContentReady(content);
    ASSERT_EQ(loader->contentObject(), content);
    LoaderInfoObject* info = loader->get_contentLoaderInfo();
    ASSERT_NE(info, nullptr);
    auto setError = [&](const char* name, Atom value) {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(info, str(name), value); }));
    };
    // Code of another site reaches neither side.
    vello::ScriptPlayer* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        vello::ScriptPlayer(&player);
    vello::test::TestSecurityContexts contexts(player);
    vello::SecurityContext* otherContext = contexts.make(vello::kSandboxRemote, 11, "other", other->getHandle());
    auto* otherCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, otherContext);
    ScriptObject* bridge = plainObject();
    for (const char* name : {"parentSandboxBridge", "childSandboxBridge"}) {
        struct Case {
            const char* what;
            Atom value;
            int32_t error;
        };
        // (The setters take an Object: undefined arrives as null.)
        const Case refused[] = {{"a string", stringAtom(core.newStringLatin1("text")), 2004},
                                {"a number", zeroIntAtom, 2004}};
        for (const Case& c : refused)
            EXPECT_EQ(setError(name, c.value), c.error) << name << " " << c.what;
        EXPECT_EQ(get(info, name), nullObjectAtom) << name << ": a refused value stores nothing";
        EXPECT_EQ(setError(name, bridge->atom()), 0) << name;
        EXPECT_EQ(get(info, name), bridge->atom()) << name << ": its owner reads the object itself";
        EXPECT_EQ(errorIdOf(core.callInFrame(otherCode,
                                             [&] { toplevel->setPublicProperty(info, str(name), nullObjectAtom); })),
                  3206)
            << name << " set by another site";
        EXPECT_EQ(get(info, name), bridge->atom()) << name << ": a refused caller changes nothing";
        EXPECT_EQ(setError(name, nullObjectAtom), 0) << name;
        EXPECT_EQ(get(info, name), nullObjectAtom) << name << ": null clears the bridge";
    }
    other->~ScriptPlayer();
    Gelmo::GCAllocBase::free(other);
}

// URL loads from the test's own server on 127.0.0.1: the order of a movie's events, a
// failure before any response, a response without a length.
TEST_F(LoaderTest, AUrlLoadReportsItsEventsOnTheContentLoaderInfo)
{
    const vello::test::LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    // A port of our own that nothing listens on any more.
    std::string gone;
    {
        const vello::test::LocalHttpServer closed;
        gone = closed.url("/movie.swf");
    }
    struct Case {
        const char* what;
        std::string url;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"a movie", server.url("/file?hex=" + hex(script3Movie())),
         {"open", "progress", "init", "httpStatus", "complete"}},
        {"no answer", gone, {"httpStatus", "ioError", "ioError 2035"}},
        {"no length, not a movie", server.url("/file?nolength=1&body=plain"),
         {"open", "progress", "httpStatus", "ioError", "ioError 2124"}},
        // The stream's load kind is the caller's SWF version: above 9 the body of a
        // refusal is delivered, and the failed transfer ends after the response.
        {"a 404 with a body, SWF 10", server.url("/status/404"),
         {"open", "progress", "httpStatus", "ioError", "ioError 2036"}},
    };
    // A custom header to the server, another domain than the movie's: refused once no
    // policy file allows it.
    ScriptObject* withHeader = request(server.url("/movie.swf"));
    ScriptObject* header = nullptr;
    EXPECT_EQ(asMovie([&] {
                  header = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::URLRequestHeader), "SS",
                                                     str("X-Custom"), str("1"));
              }),
              nullptr);
    ArrayObject* headers = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    const Atom headerAtom = header->atom();
    headers->push(&headerAtom, 1);
    set(withHeader, "requestHeaders", headers->atom());
    calls.clear();
    LoaderObject* refused = newLoader();
    listen(refused);
    ASSERT_EQ(call(refused, "load", "oo", withHeader, nullptr), 0);
    runLoad();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open"), 0) << "a custom header";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "securityError 2170"), calls.end()) << "a custom header";
    for (const Case& c : cases) {
        calls.clear();
        LoaderObject* loader = newLoader();
        listen(loader);
        ASSERT_EQ(call(loader, "load", "oo", request(c.url), nullptr), 0) << c.what;
        runLoad();
        EXPECT_EQ(events(), c.events) << c.what;
    }
}

} // namespace
} // namespace ovrik::test
