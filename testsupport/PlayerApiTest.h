// A player core over both real libraries, with a movie whose code "runs" when a test asks
// (`asMovie`): listeners are registered in its security context, as a movie's script
// registers them. Listener functions record their calls in `calls`, by name.
// The player keeps the host commands it is handed (`player.hostCommands`) and the
// navigations (`player.navigations`).
#pragma once

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"
#include "player/core/PlatformEClipboard.h"
#include "player/display/DisplayList.h"
#include "render/software/Canvas.h"
#include "player/host/CorePlayer.h"
#include "player/host/HostCapabilities.h"
#include "storage/background/BackgroundWorkManager.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "player/sound/SoundMix.h"
#include "net/http/security/PolicyFileSocket.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "testsupport/CoreTestSupport.h"
#include "testsupport/SecurityContexts.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {

namespace pg = ovrik::playerglobal;

// What a recording function does when called: appends its name to the log, then runs its
// action with the event. The object itself has no room of its own (its type's slots and
// property table follow FunctionObject's part), so the record lives beside it.
struct Recording {
    std::string name;
    std::function<void(Atom event)> action;
};

struct RecordingLog {
    std::unordered_map<const ScriptObject*, Recording> recordings;
    std::vector<std::string>* calls = nullptr;
    CodeContext* context = nullptr;
};
inline RecordingLog* g_recordingLog = nullptr;

class RecordingFunction : public FunctionObject {
public:
    RecordingFunction(VTable* vtable, ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }

    Atom call(int32_t argc, Atom* argv) override
    {
        Recording& recording = g_recordingLog->recordings[this];
        g_recordingLog->calls->push_back(recording.name);
        if (recording.action)
            recording.action(argc > 0 ? argv[1] : undefinedAtom);
        return undefinedAtom;
    }
    CodeContext* getFunctionCodeContext() const override { return g_recordingLog->context; }
};

class RecordingTraceOutput : public TraceOutput {
public:
    void traceLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// Pixels on the heap, for a player without a view.
class HeapPixelsCanvas final : public render::Canvas {
public:
    HeapPixelsCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags)
        : Canvas(nullptr, width, height, format, flags | kCpuAddressable)
        , m_store(size_t(4) * size_t(width) * size_t(height))
    {
        m_rowBytes = 4 * width;
        m_pixels = m_store.data();
    }
    bool hasPixels() const override { return true; }

private:
    std::vector<uint8_t> m_store;
};

// The tests' player: the host commands it is handed are kept, as "command argument", and
// its screen has the size the test gives it.
class ApiTestPlayer : public vello::CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void hostCommand(const char* command, const char* argument, bool) override
    {
        hostCommands.push_back(std::string(command ? command : "") + " " + (argument ? argument : ""));
    }
    void getScreenPixelSize(int32_t* width, int32_t* height) override
    {
        *width = screenWidth;
        *height = screenHeight;
    }
    // The clipboard the text fields copy to and paste from: none unless a test gives one.
    vello::PlatformEClipboard* clipboard() override { return testClipboard; }
    // The platform services (the sensors): the test's, else none (the bare player has no
    // globals).
    vello::VirtualGlobals* platformServices() const override { return testPlatformServices; }
    int32_t touchscreenKind() override { return touchKind; }
    // A container only when a test makes one: it keeps what it is sent and answers
    // from the test's replies.
    bool hostHasScriptingContainer() override { return container; }
    std::optional<std::string> hostContainerObjectId() override { return containerObjectId; }
    std::optional<std::string> hostEvaluateScript(const char* script) override
    {
        evaluated.emplace_back(script);
        return evaluationReply;
    }
    std::optional<std::string> hostCallOut(const char* request) override
    {
        callOuts.emplace_back(request);
        return callOutReply;
    }
    void hostCallbackAdded(const char* name) override { callbackNames.emplace_back(name); }
    // The process's mixer, here the one a test gives (the bare player has no globals).
    vello::CoreSoundMix* globalSoundMix(bool create) override
    {
        return testSoundMix ? testSoundMix : CorePlayer::globalSoundMix(create);
    }
    Gelmo::CriticalSection* globalSoundLock() override
    {
        return testSoundMix ? &testSoundMix->soundLock() : CorePlayer::globalSoundLock();
    }
    // The socket configuration: the test's, else the globals' (none on the bare player).
    const vello::CoreGlobals* socketConfiguration() const override
    {
        return testSocketConfiguration ? testSocketConfiguration : CorePlayer::socketConfiguration();
    }
    // The transport of socket policy files: the test's, else none (the bare player has no
    // globals to make one).
    std::unique_ptr<vello::PolicySocketTransport> makePolicySocketTransport(vello::PolicyFileSocket& socket) override
    {
        return testPolicyTransport ? testPolicyTransport(*this, socket) : CorePlayer::makePolicySocketTransport(socket);
    }
    std::unique_ptr<vello::PolicySocketTransport> (*testPolicyTransport)(vello::CorePlayer& player,
                                                                         vello::PolicyFileSocket& socket) = nullptr;
    // The background works go to the test's manager when it gives one (the bare player
    // has no globals to hold one).
    void queueBackgroundWork(vello::BackgroundWork* work) override
    {
        if (testBackgroundWork)
            testBackgroundWork->queueWork(work);
        else
            CorePlayer::queueBackgroundWork(work);
    }
    // Bitmap canvases on the heap when a test asks (the bare player has no view).
    render::Canvas* createBitmapCanvas(void* view, int32_t width, int32_t height, int32_t format,
                                       uint32_t flags) override
    {
        if (heapCanvases)
            return new HeapPixelsCanvas(width, height, format, flags);
        return CorePlayer::createBitmapCanvas(view, width, height, format, flags);
    }
    vello::BackgroundWorkManager* testBackgroundWork = nullptr;
    bool heapCanvases = false;
    // Navigations are kept, then handed on as the Linux host hands them: the backend of a
    // running application logs and refuses them.
    bool openNavigationUrl(const char* url) override
    {
        navigations.emplace_back(url);
        return vello::openUrlOutside(url, nullptr);
    }
    std::vector<std::string> navigations;
    // The globals' switch against reading local files, as a test sets it (the bare player
    // has no globals).
    bool isLocalFileReadDisabledFor(const vello::SecurityContext* context) const override
    {
        return localFileReadDisabled || CorePlayer::isLocalFileReadDisabledFor(context);
    }
    bool localFileReadDisabled = false;
    // The callout of the runtime and application domains made while it is set.
    vello::SecurityDecisionCallout* makeDecisionCallout(int32_t sandboxType) override
    {
        return testDecisionCallout ? testDecisionCallout : CorePlayer::makeDecisionCallout(sandboxType);
    }
    vello::SecurityDecisionCallout* testDecisionCallout = nullptr;
    // The profile recorder of the cores made after it is set: the test's, else the
    // player's own (none on the bare player).
    vello::ProfileRecorder* profileRecorder() override
    {
        return testProfileRecorder ? testProfileRecorder : CorePlayer::profileRecorder();
    }
    vello::ProfileRecorder* testProfileRecorder = nullptr;
    // The buffer of the sampler a test core makes when the test asks for one.
    size_t samplerBufferBytes() override { return testSamplerBytes; }
    size_t testSamplerBytes = 0;
    // The file dialogs answer from the test's script (none: every dialog is cancelled).
    platform::FileDialog* fileDialog() const override { return testFileDialog; }
    platform::FileDialog* testFileDialog = nullptr;
    platform::ImagePicker* imagePicker() const override { return testImagePicker; }
    platform::CameraPicker* cameraPicker() const override { return testCameraPicker; }
    platform::ImagePicker* testImagePicker = nullptr;
    platform::CameraPicker* testCameraPicker = nullptr;
    // The older engine's broadcasts, as "name" and the count of arguments after the
    // object, when a test keeps them; not sent on then.
    void broadcastByName(vello::ScriptObject* object, const char* name, const vello::ScriptAtom* args,
                         int32_t argc) override
    {
        if (!testBroadcasts)
            return CorePlayer::broadcastByName(object, name, args, argc);
        testBroadcasts->push_back(std::string(name) + " " + std::to_string(argc - 1));
        if (argc > 1 && args[1].tag() == vello::ScriptAtom::kInteger)
            testBroadcastNumbers.push_back(args[1].intValue());
        else if (argc > 1 && args[1].tag() == vello::ScriptAtom::kNumber)
            testBroadcastNumbers.push_back(args[1].numberValue());
    }
    std::vector<std::string>* testBroadcasts = nullptr;
    // The first argument after the object of each kept broadcast that has a number there.
    std::vector<double> testBroadcastNumbers;
    std::vector<std::string> hostCommands;
    bool container = false;
    std::optional<std::string> containerObjectId;
    std::optional<std::string> evaluationReply;
    std::optional<std::string> callOutReply;
    std::vector<std::string> evaluated;
    std::vector<std::string> callOuts;
    std::vector<std::string> callbackNames;
    vello::PlatformEClipboard* testClipboard = nullptr;
    vello::VirtualGlobals* testPlatformServices = nullptr;
    vello::CoreSoundMix* testSoundMix = nullptr;
    const vello::CoreGlobals* testSocketConfiguration = nullptr;
    // The test-automation configuration: the test's globals, else none.
    const vello::CoreGlobals* automationConfiguration() const override { return testAutomationGlobals; }
    const vello::CoreGlobals* testAutomationGlobals = nullptr;
    // The device-font rule of the font lists: the test's globals, else none.
    const vello::CoreGlobals* fontConfiguration() const override { return testFontConfiguration; }
    const vello::CoreGlobals* testFontConfiguration = nullptr;
    // The peer-to-peer switches of the groups: the test's globals, else none.
    const vello::CoreGlobals* peerToPeerConfiguration() const override { return testPeerToPeerConfiguration; }
    const vello::CoreGlobals* testPeerToPeerConfiguration = nullptr;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t touchKind = 0;
    // The platform web views: the test's factory makes them, else none.
    vello::CoreWebView* createWebView(ovrik::PlayerAvmCore* core, vello::CoreWebViewClient* client) override
    {
        return testWebViewFactory ? testWebViewFactory(core, client) : nullptr;
    }
    std::function<vello::CoreWebView*(ovrik::PlayerAvmCore*, vello::CoreWebViewClient*)> testWebViewFactory;
    // The access judgement of objects of another domain: the test's when it gives one.
    bool canAccessObject(vello::ScriptObject* object, int kind) override
    {
        return testCanAccessObject ? testCanAccessObject(object, kind) : CorePlayer::canAccessObject(object, kind);
    }
    std::function<bool(vello::ScriptObject*, int)> testCanAccessObject;
};

class PlayerApiTest : public coretest::HeapTest {
protected:
    PlayerApiTest()
    {
        libraryEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        AbcEnv* abcEnv = AbcEnv::create(&core, core.builtinPool(), new (gc()) CodeContext(libraryEnv, nullptr));
        toplevel = static_cast<PlayerToplevel*>(core.createToplevel(abcEnv));
        core.preparePlayerGlobal(toplevel, libraryEnv);
        movieContext = new (gc()) PlayerCodeContext(libraryEnv, toplevel, &context);
        player.attachAvmCore(&core);
        // The player counts sweeps, which date the purges of weak listeners.
        player.collectorHooks().m_gcInterface = std::make_unique<vello::GCInterface>(gc(), &player);
        recordings.calls = &calls;
        recordings.context = movieContext;
        g_recordingLog = &recordings;
    }
    ~PlayerApiTest() override
    {
        g_recordingLog = nullptr;
        player.collectorHooks().m_gcInterface.reset();
        player.attachAvmCore(nullptr);
        movie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(movie);
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
    }

    // A script-3 movie of `bytes`, delivered whole with this test's security context onto a
    // display list of its own, its first frame built and its surfaces made. The movie and
    // its list stay for the test's life.
    vello::ScriptPlayer* loadScript3Movie(std::vector<uint8_t> bytes)
    {
        loadedMovie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(&player);
        loadedMovie->securityContext = &context;
        vello::AppUrlStream(std::move(bytes)).deliver(*loadedMovie, 1 << 20);
        loadedList = vello::DisplayList::create(nullptr, gc());
        loadedList->player = &player;
        loadedMovie->setDisplayList(loadedList);
        loadedMovie->actionScript3 = true;
        EXPECT_EQ(loadedMovie->buildFrame(0), 0);
        loadedList->prepareSurfaces();
        return loadedMovie;
    }

    // Runs `body` as the movie's code; answers what it threw, or null.
    template <class Body>
    ExceptionRecord* asMovie(Body&& body)
    {
        return core.callInFrame(movieContext, std::forward<Body>(body));
    }
    // The error number of what was thrown; -1 for no error object, 0 for nothing thrown.
    static int32_t errorIdOf(ExceptionRecord* thrown)
    {
        if (!thrown)
            return 0;
        auto* error = isObject(thrown->atom()) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown->atom()))
                                               : nullptr;
        return error ? error->m_slots._errorID : -1;
    }

    RecordingFunction* function(const char* name)
    {
        ClassClosure* functionClass = toplevel->functionClass();
        VTable* vtable = functionClass->ivtable();
        auto* made = new (gc(), vtable) RecordingFunction(vtable, functionClass->prototypePtr());
        recordings.recordings[made].name = name;
        return made;
    }
    ScriptObject* construct(uint32_t cid, const char* signature = "")
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), signature); }),
                  nullptr);
        return made;
    }
    // The same with arguments of `signature` (PlayerToplevel::constructObject).
    template <class... Args>
    ScriptObject* constructWith(uint32_t cid, const char* signature, Args... args)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), signature, args...); }),
                  nullptr);
        return made;
    }
    EventDispatcherObject* dispatcher()
    {
        return dynamic_cast<EventDispatcherObject*>(construct(pg::cid::EventDispatcher));
    }
    EventObject* event(const char* type, bool bubbles = false, bool cancelable = false)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Event), "Sbb", str(type),
                                                       int(bubbles), int(cancelable));
                  }),
                  nullptr);
        return dynamic_cast<EventObject*>(made);
    }
    // Runs method `id` of the block on `receiver`, as a call from script does.
    Atom callMethod(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        args.insert(args.begin(), receiver->atom());
        // The arguments live in this vector, where the collector does not look: a root keeps
        // them while the environment is made (which may collect) and the method runs.
        Gelmo::GCRoot argumentsRoot(gc(), args.data(), args.size() * sizeof(Atom));
        return methodEnv(id, receiver)->invokeAtoms(int32_t(args.size() - 1), args.data());
    }
    // A new environment of method `id` of the block for `receiver`'s type.
    MethodEnv* methodEnv(uint32_t id, ScriptObject* receiver)
    {
        PoolObject* pool = core.playerGlobalPool();
        ToplevelVerifyErrors thrower(toplevel);
        MethodInfo* method = pool->methodAt(id);
        method->resolveTypes(&thrower);
        VTable* vtable = receiver->vtable();
        while (vtable->base() && vtable->traits() != method->declaringTraits())
            vtable = vtable->base();
        ScopeChain* scope = ScopeChain::create(gc(), vtable, toplevel->playerGlobalEnv(),
                                               ScopeTypeChain::createEmpty(gc(), vtable->traits()), nullptr, nullptr);
        return MethodEnv::create(gc(), method, scope);
    }
    String* str(const char* text) { return core.internStringLatin1(text); }
    // Registers in the movie's name; answers whether a registration was added.
    bool add(EventDispatcherObject* target, const char* type, ScriptObject* listener, bool capture = false,
             int32_t priority = 0, bool weak = false)
    {
        bool added = false;
        EXPECT_EQ(asMovie([&] { added = target->addListener(str(type), listener, capture, priority, weak); }),
                  nullptr)
            << type;
        return added;
    }
    // Registers a new function that nothing but the registration holds.
    __attribute__((noinline)) void addUnheld(EventDispatcherObject* target, const char* type, const char* name,
                                             bool weak)
    {
        EXPECT_TRUE(add(target, type, function(name), false, 0, weak));
    }
    bool remove(EventDispatcherObject* target, const char* type, ScriptObject* listener, bool capture = false)
    {
        bool removed = false;
        EXPECT_EQ(asMovie([&] { removed = target->removeListener(str(type), listener, capture); }), nullptr) << type;
        return removed;
    }

    ApiTestPlayer player{gc()};
    PlayerAvmCore core{gc(), &player, true, &pg::bindingInfo()};
    DomainEnv* libraryEnv = nullptr;
    PlayerToplevel* toplevel = nullptr;
    vello::ScriptPlayer* movie =
        new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    // The test movie's context: remote content of SWF 10 (the fixture's root keeps it).
    vello::SecurityContext& context =
        *vello::test::newTestContext(player, "http://movie.example/movie.swf", 10, movie->getHandle());
    PlayerCodeContext* movieContext = nullptr;
    // What loadScript3Movie made; the fixture's root keeps them.
    vello::ScriptPlayer* loadedMovie = nullptr;
    vello::DisplayList* loadedList = nullptr;
    std::vector<std::string> calls;
    RecordingLog recordings;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
