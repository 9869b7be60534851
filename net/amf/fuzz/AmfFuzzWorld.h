// The world the AMF fuzz targets and their seed program keep: a player core over both
// real libraries with the AMF codec installed, a toplevel, a movie whose code the reads
// and writes run as, and two aliases registered ("point" for Point, "rect" for
// Rectangle), so typed objects read back as their classes. The stack the codecs may use
// is bounded, as the player's host bounds it; the player's collector hooks are in place.
#pragma once

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "net/amf/DataStreamWrappers.h"
#include "net/http/security/SecurityContext.h"
#include "player/host/CollectorHooks.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "testsupport/SecurityContexts.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ovrik::amffuzz {

namespace pg = ovrik::playerglobal;

// A broken invariant ends the run, so the fuzzer reports the input.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

struct World {
    // The native stack the codecs may use.
    static constexpr uintptr_t kStackBudget = 1024 * 1024;

    World()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &held, sizeof held);
        player = std::make_unique<vello::CorePlayer>(gc.get());
        // The player's collector hooks: the older engine's names are swept with the
        // values that held them, as in a running player.
        player->collectorHooks().m_gcInterface = std::make_unique<vello::GCInterface>(gc.get(), player.get());
        core = std::make_unique<PlayerAvmCore>(gc.get(), player.get(), true, &pg::bindingInfo());
        DomainEnv* libraryEnv = DomainEnv::create(core.get(), core->builtinDomain(), nullptr);
        AbcEnv* abcEnv = AbcEnv::create(core.get(), core->builtinPool(), new (gc.get()) CodeContext(libraryEnv, nullptr));
        held.toplevel = static_cast<PlayerToplevel*>(core->createToplevel(abcEnv));
        core->preparePlayerGlobal(held.toplevel, libraryEnv);
        player->attachAvmCore(core.get());
        held.movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        held.context =
            vello::test::newTestContext(*player, "http://movie.example/movie.swf", 10, held.movie->getHandle());
        held.movieContext = new (gc.get()) PlayerCodeContext(libraryEnv, held.toplevel, held.context);
        installAmfObjectCodec();
        run([&] {
            PlayerToplevel* toplevel = held.toplevel;
            toplevel->registerClassAlias(core->internConstantString("point"), toplevel->getPlayerClass(pg::cid::Point));
            toplevel->registerClassAlias(core->internConstantString("rect"),
                                         toplevel->getPlayerClass(pg::cid::Rectangle));
        });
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

    // Runs `body` as the movie's code with the stack bounded; answers what it threw.
    template <class Body>
    ExceptionRecord* run(Body&& body)
    {
        return core->callInFrame(held.movieContext, [&] {
            core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kStackBudget);
            body();
        });
    }

    ByteArrayObject* newBytes(const uint8_t* data, size_t size)
    {
        ByteArrayObject* bytes = static_cast<ByteArrayClass*>(held.toplevel->byteArrayClass())->constructByteArray();
        if (size > 0)
            bytes->byteArray().write(data, uint32_t(size));
        bytes->byteArray().setPosition(0);
        return bytes;
    }
    // The bytes of `value` in `encoding`; empty when writing threw.
    std::vector<uint8_t> written(Atom value, uint32_t encoding)
    {
        ByteArrayObject* bytes = newBytes(nullptr, 0);
        const bool threw = run([&] {
            DataOutputWrapper wrapper(held.toplevel, bytes->byteArray());
            wrapper.writeValue(encoding, value);
        }) != nullptr;
        const ByteArray& array = bytes->byteArray();
        return threw ? std::vector<uint8_t>() : std::vector<uint8_t>(array.buffer(), array.buffer() + array.length());
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    struct Held {
        PlayerToplevel* toplevel = nullptr;
        vello::SecurityContext* context = nullptr;
        vello::ScriptPlayer* movie = nullptr;
        PlayerCodeContext* movieContext = nullptr;
    } held;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::unique_ptr<vello::CorePlayer> player;
    std::unique_ptr<PlayerAvmCore> core;
};

} // namespace ovrik::amffuzz
