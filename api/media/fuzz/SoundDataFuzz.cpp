// sound_data_fuzz: arbitrary chunk streams into a loading sound, as a URL stream hands them
// over: the buffer's growth and swap, the leading ID3v2 tag, the MP3 format's detection,
// the buffering rule and the resumable frame count, then the completion with its tags.
// Each input is a series of chunks, a 2-byte little-endian length before each; the first
// byte chooses the SWF version the length is counted under (9 or 10). The count may only
// grow, the data must lie inside the buffer, and the sanitizers watch every read.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/media/SoundObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "testsupport/SecurityContexts.h"
#include "vm/builtins/fuzz/FuzzWorld.h"

#include "vm/abc/AbcEnv.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "memory/CriticalSection.h"
#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <cstdlib>
#include <memory>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// The player of the fuzz world: its sound lock is the world's (it has no globals).
class FuzzPlayer : public vello::CorePlayer {
public:
    using CorePlayer::CorePlayer;
    Gelmo::CriticalSection* globalSoundLock() override { return &lock; }
    Gelmo::CriticalSection lock;
};

struct World {
    World()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &held, sizeof held);
        player = std::make_unique<FuzzPlayer>(gc.get());
        core = std::make_unique<PlayerAvmCore>(gc.get(), player.get(), true, &pg::bindingInfo());
        DomainEnv* libraryEnv = DomainEnv::create(core.get(), core->builtinDomain(), nullptr);
        AbcEnv* abcEnv =
            AbcEnv::create(core.get(), core->builtinPool(), new (gc.get()) CodeContext(libraryEnv, nullptr));
        held.toplevel = static_cast<PlayerToplevel*>(core->createToplevel(abcEnv));
        core->preparePlayerGlobal(held.toplevel, libraryEnv);
        player->attachAvmCore(core.get());
        held.movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        held.context =
            vello::test::newTestContext(*player, "http://movie.example/movie.swf", 10, held.movie->getHandle());
        held.movieContext = new (gc.get()) PlayerCodeContext(libraryEnv, held.toplevel, held.context);
        require(core->callInFrame(held.movieContext, [&] { held.soundClass = held.toplevel->getPlayerClass(pg::cid::Sound); })
                == nullptr);
    }
    ~World()
    {
        player->attachAvmCore(nullptr);
        held.movie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(held.movie);
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
        core.reset();
        player.reset();
        root.reset();
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    struct Held {
        PlayerToplevel* toplevel = nullptr;
        vello::SecurityContext* context = nullptr;
        vello::ScriptPlayer* movie = nullptr;
        PlayerCodeContext* movieContext = nullptr;
        ClassClosure* soundClass = nullptr;
    } held;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::unique_ptr<FuzzPlayer> player;
    std::unique_ptr<PlayerAvmCore> core;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = fuzz::persistentWorld<World>();
    if (size < 1)
        return 0;
    world.player->version().setRootSwfVersion((data[0] & 1) ? 10 : 9);
    ClassClosure* const cls = world.held.soundClass;
    auto* const sound = new (world.gc.get(), cls->ivtable())
        SoundObject(cls->ivtable(), cls->prototypePtr(), world.held.context, world.held.movie);
    // As `_load` leaves it.
    sound->m_sound.m_complete = false;
    sound->m_sound.m_buffering = true;
    int32_t lastCount = 0;
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t wanted = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        const size_t count = std::min(wanted, size - at);
        sound->appendData(data + at, int32_t(count));
        at += count;
        const int32_t counted = sound->countLoadedSamples();
        require(counted >= lastCount);
        lastCount = counted;
        sound->get_length();
        if (sound->m_sound.m_data)
            require(sound->m_dataStart >= 0 && sound->m_sound.m_dataLength >= 0);
    }
    sound->onLoadComplete();
    sound->get_length();
    // The tags of whatever arrived, read as a movie's code reads them.
    require(world.core->callInFrame(world.held.movieContext, [&] { sound->get_id3(); }) == nullptr);
    world.gc->collect();
    return 0;
}
