// remoting_reply_as3_fuzz: arbitrary answers of a remoting packet through the newer
// engine's connection: the same records as the older engine's, but their values read
// for the instance (AMF3 where the data says so) and routed by the instance's own rules
// (a client method by name, "/N/onResult" and "/N/onStatus" to responder N's functions).
// The first input byte chooses whether the packet is closing (bit 0), whether a second
// answer follows at the middle of the rest (bit 1) and the instance's objectEncoding
// (bit 2: 0, else 3). The instance's client has "onStatus" and "m"; responders with
// result and status functions wait for ids 1, 2 and 12, and id 3 is a carrier without a
// Responder.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/net/NetConnectionObject.h"
#include "api/net/ResponderObject.h"
#include "net/rtmp/FAPPacket.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/http/security/PlayerSecurity.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "testsupport/SecurityContexts.h"
#include "vm/builtins/fuzz/FuzzWorld.h"

#include "vm/abc/AbcEnv.h"
#include "vm/core/AtomBoxing.h"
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
#include <memory>
#include <string>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

// Answers longer than this add time, not paths.
constexpr size_t kMaxAnswer = 8192;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// A player with a toplevel over its library, one movie, and a connected instance (a null
// connect) with its client and responders.
struct World {
    World()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &held, sizeof held);
        player = std::make_unique<vello::CorePlayer>(gc.get());
        // The collector's hooks sweep the player's name table, which the answers' names
        // fill, across the collections between inputs.
        player->attachSupportHooks();
        core = std::make_unique<PlayerAvmCore>(gc.get(), player.get(), true, &pg::bindingInfo());
        DomainEnv* libraryEnv = DomainEnv::create(core.get(), core->builtinDomain(), nullptr);
        AbcEnv* abcEnv =
            AbcEnv::create(core.get(), core->builtinPool(), new (gc.get()) CodeContext(libraryEnv, nullptr));
        PlayerToplevel* toplevel = static_cast<PlayerToplevel*>(core->createToplevel(abcEnv));
        held.toplevel = toplevel;
        core->preparePlayerGlobal(toplevel, libraryEnv);
        player->attachAvmCore(core.get());
        held.movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        held.context =
            vello::test::newTestContext(*player, "http://movie.example/movie.swf", 10, held.movie->getHandle());
        player->security().setCurrentContext(held.context);
        held.movieContext = new (gc.get()) PlayerCodeContext(libraryEnv, toplevel, held.context);
        require(core->callInFrame(held.movieContext, [&] {
                    held.connection = dynamic_cast<NetConnectionObject*>(
                        toplevel->constructObject(toplevel->getPlayerClass(pg::cid::NetConnection), ""));
                    require(held.connection);
                    call(held.connection, "connect", nullObjectAtom);
                    // The client's methods and the responders' functions: a function that
                    // takes any argument and changes nothing.
                    held.client = toplevel->objectClass()->createInstance();
                    const Atom harmless = toplevel->getPublicProperty(held.client->atom(), name("toString"));
                    toplevel->setPublicProperty(held.client, name("onStatus"), harmless);
                    toplevel->setPublicProperty(held.client, name("m"), harmless);
                    toplevel->setPublicProperty(held.connection, name("client"), held.client->atom());
                    held.responder = dynamic_cast<ResponderObject*>(
                        toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Responder), "aa", harmless,
                                                  harmless));
                }) == nullptr);
        require(held.responder);
        held.carrier = player->newScriptObject();
        held.carrier->setAs3Peer(static_cast<ScriptObject*>(held.responder));
        held.plain = player->newScriptObject();
        require(held.connection->coreConnection() != nullptr);
    }

    ~World()
    {
        player->services().m_rtmpConnections.reset();
        player->security().setCurrentContext(nullptr);
        player->attachAvmCore(nullptr);
        held.movie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(held.movie);
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
        core.reset();
        player.reset();
        root.reset();
    }

    String* name(const char* text) { return core->internConstantString(text); }
    void call(ScriptObject* object, const char* method, Atom argument)
    {
        const Atom function = held.toplevel->getPublicProperty(object->atom(), name(method));
        Atom argv[] = {object->atom(), argument};
        atomPtr<ScriptObject>(function)->call(1, argv);
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    // What the collector must keep across the inputs.
    struct Held {
        PlayerToplevel* toplevel = nullptr;
        vello::SecurityContext* context = nullptr;
        vello::ScriptPlayer* movie = nullptr;
        PlayerCodeContext* movieContext = nullptr;
        NetConnectionObject* connection = nullptr;
        ScriptObject* client = nullptr;
        ResponderObject* responder = nullptr;
        vello::ScriptObject* carrier = nullptr;
        vello::ScriptObject* plain = nullptr;
    } held;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::unique_ptr<vello::CorePlayer> player;
    std::unique_ptr<PlayerAvmCore> core;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = fuzz::persistentWorld<World>();
    if (size < 1 || size > kMaxAnswer + 1)
        return 0;
    NetConnectionObject* const instance = world.held.connection;
    NetConnection* const connection = instance->coreConnection();
    require(connection);
    const uint8_t mode = data[0];
    instance->setObjectEncodingField((mode & 4) ? 0 : 3);
    connection->deleteAllResponders();
    for (const uint32_t id : {1u, 2u, 12u})
        connection->addResponder(world.held.carrier, id);
    connection->addResponder(world.held.plain, 3);
    auto* const packet =
        static_cast<vello::FAPPacket*>(connection->createRemotingPacket("http://movie.example/gateway", nullptr));
    require(packet);
    connection->pushRemotingPacket(packet);
    const uint8_t* const answer = data + 1;
    const int32_t length = int32_t(size - 1);
    packet->addOutstanding();
    if (mode & 2)
        packet->addOutstanding();
    if (mode & 1)
        packet->close();
    const int32_t half = (mode & 2) ? length / 2 : length;
    bool gone = false;
    require(world.core->callInFrame(world.held.movieContext, [&] {
                packet->appendAnswer(answer, half);
                gone = connection->processRemotingAnswer(*packet);
                if (!gone && (mode & 2)) {
                    packet->appendAnswer(answer + half, length - half);
                    gone = connection->processRemotingAnswer(*packet);
                }
            }) == nullptr);
    if (!gone) {
        connection->removeRemotingPacket(packet);
        delete packet;
    }
    connection->deleteAllResponders();
    world.gc->collect();
    return 0;
}
