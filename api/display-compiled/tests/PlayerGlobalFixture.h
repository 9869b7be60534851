// A player's core with the built-in library started and the player-global block read as
// the player reads it: into a domain of its own on the built-in domain, for the player's
// API versions, its scripts prepared in a domain environment on the libraries'. Objects of
// the block's native classes are made with their real types, and methods run through the
// atom invoker, so a native is reached through its row's thunk with its declared defaults.
#pragma once

#include "api/display-compiled/playerglobal_module.h"
#include "api/events/StandInCalls.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/host/CorePlayer.h"
#include "testsupport/CoreTestSupport.h"
#include "testsupport/PlayerApiVersions.h"
#include "vm/library/BuiltinStartup.h"

#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/exec/MethodEnv.h"

#include <vector>

namespace ovrik::test {

namespace pg = ovrik::playerglobal;

class PlayerGlobalTest : public coretest::HeapTest {
protected:
    PlayerGlobalTest()
    {
        coretest::setPlayerApiVersions(core);
        const BuiltinStartup library = startBuiltinLibrary(core);
        libraryEnv = library.domainEnv;
        toplevel = library.toplevel;
        pool = core.parsePlayerGlobalAbc(pg::bindingInfo());
        playerEnv = DomainEnv::create(&core, pool->domain(), libraryEnv);
        core.preparePool(pool, new (gc()) CodeContext(playerEnv, nullptr));
    }

    ~PlayerGlobalTest() override { releaseLazyValues(pg::moduleEntry.info); }

    Traits* instanceTraits(uint32_t classIndex) const { return pool->classTraitsAt(classIndex)->itraits(); }

    // The VTable of a type over its bases' tables, its signatures resolved.
    VTable* vtableOf(Traits* type)
    {
        if (!type)
            return nullptr;
        VTable* base = vtableOf(type->base());
        ToplevelVerifyErrors thrower(toplevel);
        resolveSignatures(*type, &thrower);
        return newVTable(&core, type, base, toplevel);
    }

    // An instance of class `classIndex` of the block, of its native type `T`, with the
    // constructor arguments `T` takes after its prototype.
    template <class T, class... Extra>
    T* make(uint32_t classIndex, Extra... extra)
    {
        VTable* vtable = vtableOf(instanceTraits(classIndex));
        return new (gc(), vtable) T(vtable, nullptr, extra...);
    }

    // Runs method `id` of the block on `receiver` with `args`, as a call from script does.
    Atom call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        ToplevelVerifyErrors thrower(toplevel);
        MethodInfo* method = pool->methodAt(id);
        method->resolveTypes(&thrower);
        // The method runs on a scope of the type that declares it, a base of the receiver's.
        VTable* vtable = receiver->vtable();
        while (vtable->base() && vtable->traits() != method->declaringTraits())
            vtable = vtable->base();
        ScopeChain* scope = ScopeChain::create(gc(), vtable, nullptr,
                                               ScopeTypeChain::createEmpty(gc(), vtable->traits()), nullptr, nullptr);
        MethodEnv* env = MethodEnv::create(gc(), method, scope);
        args.insert(args.begin(), receiver->atom());
        return env->invokeAtoms(int32_t(args.size() - 1), args.data());
    }

    Atom str(const char* text) { return stringAtom(core.internStringLatin1(text)); }

    vello::CorePlayer player{gc()};
    PlayerAvmCore core{gc(), &player};
    Toplevel* toplevel = nullptr;
    DomainEnv* libraryEnv = nullptr;
    DomainEnv* playerEnv = nullptr;
    PoolObject* pool = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
