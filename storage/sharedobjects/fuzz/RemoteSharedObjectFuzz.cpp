// remote_shared_object_fuzz: arbitrary server messages through the connection's hand-over
// (`SharedObject::deliverMessage`) to a connected remote object of the older engine. The
// first byte chooses the message type (19, 16 or 15), the connection's encoding and
// newer-engine side, whether the initial state is still awaited, and whether a valid
// header naming the object comes before the rest (so that the events are reached); the
// rest is the message. Every read must stay inside the message whatever its lengths
// say; the sanitizers watch the reads and the change lists handed to "onSync".
#include "storage/sharedobjects/RemoteConnection.h"
#include "storage/sharedobjects/SharedObject.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerFactories.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "testsupport/SecurityContexts.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vello;

// Messages longer than this add time, not paths.
constexpr size_t kMaxMessage = 4096;
constexpr const char* kUri = "rtmp://127.0.0.1/app";

// A connection that takes what the object sends and dispatches nothing.
class FuzzConnection final : public RemoteConnection {
public:
    void sendSharedObjectMessage(uint8_t, std::span<const uint8_t> body) override { m_sent += body.size(); }
    uint32_t netTimeMs() override { return 0; }
    void keepAlive(ScriptObject*) override {}
    void letGo(ScriptObject*) override {}
    void reportStatus(const char*, const char*) override {}
    void dispatchMessage(ScriptObject*, const uint8_t* data, int32_t length, bool) override
    {
        // Touch every byte handed over: it must lie inside the message.
        for (int32_t i = 0; i < length; ++i)
            m_sum += data[i];
    }
    std::string uri() const override { return kUri; }
    uint32_t objectEncoding() const override { return m_encoding; }
    bool hasAS3Side() const override { return m_as3; }
    SecurityContext* securityContext() const override { return m_context; }

    uint32_t m_encoding = 0;
    bool m_as3 = false;
    SecurityContext* m_context = nullptr;
    size_t m_sent = 0;
    uint32_t m_sum = 0;
};

void require(bool holds)
{
    if (!holds)
        std::abort();
}

struct World {
    World()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarmo-rso-fuzz-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        ::setenv("HOME", home.c_str(), 1);
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        player = std::make_unique<CorePlayer>(gc.get());
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &held, sizeof held);
        player->version().setRootSwfVersion(10);
        player->version().setCurrentSwfVersion(10);
        contexts = std::make_unique<test::TestSecurityContexts>(*player);
        const PlayerFactories standard = PlayerFactories::standard();
        player->services().m_fileManager.make(standard.fileManager, *player);
        player->services().m_fileManager2.make(standard.fileManager, *player);
        player->services().m_sharedObjects.make({&makeSharedObjectRegistry, &destroySharedObjectRegistry}, *player);
        SecurityContext* const context = contexts->forUrl("http://home.example/main.swf", 10);
        player->security().setCurrentContext(context);
        connection.m_context = context;
        ScriptObject* const scriptObject = player->newScriptObject();
        scriptObject->setSecurityContext(context);
        held.copy(ScriptAtom::fromWord(uintptr_t(scriptObject) | ScriptAtom::kObject));
        std::vector<ScriptAtom> args(3);
        args[0] = held;
        args[1].setCString(*player, "so", 10);
        args[2].setCString(*player, kUri, 10);
        NativeCallInfo call;
        call.m_player = player.get();
        call.m_argc = int32_t(args.size());
        call.m_argv = args.data();
        sharedObjectOperation(registry(), sharedobjectop::kCreateRemote, call);
        require(call.m_result.word() == ScriptAtom::kTrue);
        for (ScriptAtom& arg : args)
            arg.release();
        object = registry().findByScriptObject(scriptObject);
        require(object != nullptr);
    }
    ~World()
    {
        object->m_connection = nullptr;
        player->services().m_sharedObjects.reset();
        player->security().setCurrentContext(nullptr);
        contexts.reset();
        held.release();
        root.reset();
        player.reset();
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    SharedObjectRegistry& registry() { return *player->services().m_sharedObjects.get(); }

    std::string home;
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<CorePlayer> player;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::unique_ptr<test::TestSecurityContexts> contexts;
    ScriptAtom held;
    FuzzConnection connection;
    SharedObject* object = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > kMaxMessage + 1)
        return 0;
    World world;
    const uint8_t control = data[0];
    static constexpr int32_t kTypes[] = {19, 16, 15, 19};
    const int32_t type = kTypes[control & 3];
    world.connection.m_encoding = (control & 4) ? 3 : 0;
    world.connection.m_as3 = (control & 8) != 0;
    world.object->m_connection = &world.connection;
    world.object->m_awaitingFirstSync = (control & 16) != 0;
    std::vector<uint8_t> message;
    if (type != 19)
        message.push_back(0);
    if (control & 32) {
        // The object's own header: its name, then version, flags and header word.
        message.insert(message.end(), {0, 2, 's', 'o'});
        message.insert(message.end(), 12, 0);
    }
    message.insert(message.end(), data + 1, data + size);
    SharedObject::deliverMessage(world.registry(), message.data(), int32_t(message.size()), type, world.connection);
    // What the events left is sent and released as the object's own.
    world.object->m_unsentChanges = true;
    world.object->m_awaitingAck = false;
    world.object->sendUpdates(true);
    world.gc->collect();
    return 0;
}
