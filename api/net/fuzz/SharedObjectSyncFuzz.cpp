// shared_object_sync_fuzz: arbitrary server messages through an ActionScript 3 shared
// object's synchronisation reader. The first byte chooses the message type (15 or 16,
// which may carry AMF3 values, or 1) and whether the use request is still pending; the
// rest is the list of events. With bit 3 of that byte the events go instead, behind the
// header of a remote object (and the zero byte of types 15 and 16, type 1 read as 19),
// through the connection's hand-over (`SharedObject::deliverMessage`) to a remote object
// connected to a connection of encoding 3. The reader must stop at the message's end
// whatever the lengths say; the sanitizers watch every read and the sync listener's
// change list.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/net/SharedObjectObject.h"
#include "net/amf/QKDataParser.h"
#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerFactories.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "storage/sharedobjects/RemoteConnection.h"
#include "storage/sharedobjects/SharedObject.h"
#include "testsupport/SecurityContexts.h"
#include "vm/builtins/fuzz/FuzzWorld.h"

#include "vm/abc/AbcEnv.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/String.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

// Messages longer than this add time, not paths.
constexpr size_t kMaxMessage = 4096;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

constexpr const char* kRemoteUri = "rtmp://127.0.0.1/app";

// A connection of encoding 3 with a newer-engine side, sending nowhere.
class FuzzConnection final : public vello::RemoteConnection {
public:
    void sendSharedObjectMessage(uint8_t, std::span<const uint8_t>) override {}
    uint32_t netTimeMs() override { return 0; }
    void keepAlive(vello::ScriptObject*) override {}
    void letGo(vello::ScriptObject*) override {}
    void reportStatus(const char*, const char*) override {}
    void dispatchMessage(vello::ScriptObject*, const uint8_t* data, int32_t length, bool) override
    {
        // Every byte handed over must lie inside the message.
        for (int32_t i = 0; i < length; ++i)
            m_sum += data[i];
    }
    std::string uri() const override { return kRemoteUri; }
    uint32_t objectEncoding() const override { return 3; }
    bool hasAS3Side() const override { return true; }
    vello::SecurityContext* securityContext() const override { return m_context; }

    vello::SecurityContext* m_context = nullptr;
    uint32_t m_sum = 0;
};

// A player with its files under a fresh home and its shared objects, a toplevel over
// the player's library, one movie and the shared object its code made.
struct World {
    World()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarmo-so-fuzz-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        ::setenv("HOME", home.c_str(), 1);
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &held, sizeof held);
        player = std::make_unique<vello::CorePlayer>(gc.get());
        core = std::make_unique<PlayerAvmCore>(gc.get(), player.get(), true, &pg::bindingInfo());
        DomainEnv* libraryEnv = DomainEnv::create(core.get(), core->builtinDomain(), nullptr);
        AbcEnv* abcEnv =
            AbcEnv::create(core.get(), core->builtinPool(), new (gc.get()) CodeContext(libraryEnv, nullptr));
        PlayerToplevel* toplevel = static_cast<PlayerToplevel*>(core->createToplevel(abcEnv));
        held.toplevel = toplevel;
        core->preparePlayerGlobal(toplevel, libraryEnv);
        player->attachAvmCore(core.get());
        const vello::PlayerFactories standard = vello::PlayerFactories::standard();
        player->services().m_fileManager.make(standard.fileManager, *player);
        player->services().m_fileManager2.make(standard.fileManager, *player);
        player->services().m_sharedObjects.make(
            {&vello::makeSharedObjectRegistry, &vello::destroySharedObjectRegistry}, *player);
        held.movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        held.context =
            vello::test::newTestContext(*player, "http://movie.example/movie.swf", 10, held.movie->getHandle());
        player->security().setCurrentContext(held.context);
        held.movieContext = new (gc.get()) PlayerCodeContext(libraryEnv, toplevel, held.context);
        require(core->callInFrame(held.movieContext, [&] {
                    auto* const cls = static_cast<SharedObjectClass*>(toplevel->getPlayerClass(pg::cid::SharedObject));
                    held.object = cls->getLocal(core->internConstantString("fuzzed"), nullptr, false);
                    held.remote = cls->getRemote(core->internConstantString("remote"),
                                                 core->internConstantString(kRemoteUri), falseAtom, false);
                }) == nullptr);
        require(held.object && dynamic_cast<AS3SharedObject*>(held.object->coreObject()));
        require(held.remote && dynamic_cast<AS3SharedObject*>(held.remote->coreObject()));
        connection.m_context = held.context;
        held.remote->coreObject()->m_connection = &connection;
    }

    // The objects go first, then the player lets go of its core, as the player tests'
    // fixture does.
    ~World()
    {
        held.remote->coreObject()->m_connection = nullptr;
        player->services().m_sharedObjects.reset();
        player->security().setCurrentContext(nullptr);
        player->attachAvmCore(nullptr);
        held.movie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(held.movie);
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
        core.reset();
        player.reset();
        root.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    std::string home;
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    // What the collector must keep across the inputs.
    struct Held {
        PlayerToplevel* toplevel = nullptr;
        vello::SecurityContext* context = nullptr;
        vello::ScriptPlayer* movie = nullptr;
        PlayerCodeContext* movieContext = nullptr;
        SharedObjectObject* object = nullptr;
        SharedObjectObject* remote = nullptr;
    } held;
    FuzzConnection connection;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::unique_ptr<vello::CorePlayer> player;
    std::unique_ptr<PlayerAvmCore> core;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = fuzz::persistentWorld<World>();
    if (size < 1 || size > kMaxMessage + 1)
        return 0;
    if (data[0] & 8) {
        auto* const remote = dynamic_cast<AS3SharedObject*>(world.held.remote->coreObject());
        require(remote);
        remote->m_awaitingFirstSync = (data[0] & 4) != 0;
        const int32_t messageType = (data[0] & 3) == 0 ? 19 : 14 + (data[0] & 3);
        std::vector<uint8_t> message;
        if (messageType != 19)
            message.push_back(0);
        message.insert(message.end(), {0, 6, 'r', 'e', 'm', 'o', 't', 'e'});
        message.insert(message.end(), 12, 0);
        message.insert(message.end(), data + 1, data + size);
        require(world.core->callInFrame(world.held.movieContext, [&] {
                    vello::SharedObject::deliverMessage(*world.player->services().m_sharedObjects.get(),
                                                        message.data(), int32_t(message.size()), messageType,
                                                        world.connection);
                }) == nullptr);
        world.held.remote->setData(world.held.toplevel->objectClass()->createInstance());
        world.gc->collect();
        return 0;
    }
    auto* const object = dynamic_cast<AS3SharedObject*>(world.held.object->coreObject());
    require(object);
    const int32_t type = (data[0] & 3) == 0 ? 1 : 14 + (data[0] & 3);
    object->m_awaitingFirstSync = (data[0] & 4) != 0;
    const int32_t length = int32_t(size - 1);
    vello::QKDataParser in(data + 1, length);
    require(world.core->callInFrame(world.held.movieContext, [&] { object->dispatchSync(in, length, type); })
            == nullptr);
    require(in.position() <= length);
    world.held.object->setData(world.held.toplevel->objectClass()->createInstance());
    world.gc->collect();
    return 0;
}
