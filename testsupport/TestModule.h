// The classes of a test's own module (an abcgen block over a stub), read through its stub
// into a domain of its own over the player's library, as a movie's block is: values the
// player's library makes no instances of, such as implementations of its interfaces.
#pragma once

#include "testsupport/PlayerApiTest.h"

#include "memory/GCRoot.h"
#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcEnv.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AotModule.h"
#include "vm/abc/Domain.h"
#include "vm/core/Multiname.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ovrik::test {

class TestModule {
public:
    // The module `entry`, whose classes live in `package`.
    TestModule(PlayerAvmCore& core, PlayerToplevel* toplevel, const AotModuleEntry& entry, const char* package)
        : m_core(core)
        , m_toplevel(toplevel)
        , m_entry(entry)
        , m_packageName(package)
    {
    }
    ~TestModule() { releaseLazyValues(m_entry.info); }
    TestModule(const TestModule&) = delete;
    TestModule& operator=(const TestModule&) = delete;

    // A new object of the module's class `name`; the module is read first. Runs as
    // script code.
    ScriptObject* make(const char* name)
    {
        if (!m_read.script)
            read();
        const Multiname qualified(m_read.package, m_core.internStringLatin1(name));
        ScriptObject* global = aotFindDefinition(m_read.script, &qualified);
        Atom cls = m_toplevel->getProperty(global->atom(), &qualified, global->vtable());
        return m_toplevel->constructObject(atomPtr<ClassClosure>(cls), "");
    }

private:
    void read()
    {
        std::vector<uint8_t> stub(4 + kAotDigestSize, 0);
        std::copy(m_entry.digest, m_entry.digest + kAotDigestSize, stub.begin() + 4);
        DomainEnv* playerEnv = m_toplevel->playerGlobalEnv()->domainEnv();
        DomainEnv* env =
            DomainEnv::create(&m_core, Domain::create(&m_core, m_core.playerGlobalPool()->domain()), playerEnv);
        AbcBuffer* buffer = new (m_core.gc()) AbcBuffer(stub.data(), stub.size());
        PoolObject* pool =
            parseAbcBlock(m_core.readContext(), buffer, nullptr, env->domain(), nullptr, m_core.currentApiMask());
        m_read.script = m_core.preparePool(pool, new (m_core.gc()) CodeContext(env, nullptr), m_toplevel);
        m_read.package = m_core.internNamespace(m_core.newNamespace(m_core.internStringLatin1(m_packageName),
                                                                    NamespaceKind::Public, m_core.currentApiMask()));
    }

    PlayerAvmCore& m_core;
    PlayerToplevel* m_toplevel;
    const AotModuleEntry& m_entry;
    const char* m_packageName;
    // The module's entry script and package, kept through a root of their own.
    struct Read {
        ScriptEnv* script = nullptr;
        Namespace* package = nullptr;
    } m_read;
    Gelmo::GCRoot m_root{m_core.gc(), &m_read, sizeof m_read};
};

} // namespace ovrik::test
