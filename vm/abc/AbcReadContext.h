// The core's services that reading a block and using its pool need.
//
// The core owns one of these for its life: its collector, its string table, its
// execution manager, its type system and its settings. Pools keep a pointer to it.
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/core/VerboseFlags.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Gelmo {
class GC;
}

namespace ovrik {

class AbcTypeSystem;
class AvmCore;
class MethodBinder;
class NamespaceTable;
class PoolObject;
class PrintWriter;
class StringTable;

// The pools of one core that the collector has not finalised yet, in the order they
// were made. A pool enters when it is constructed and leaves when it is finalised. The
// list is plain memory, which the collector does not scan, so being listed keeps no
// pool alive; a list destroyed before its pools (the core goes before its collector)
// lets them go without leaving.
class LivePoolList {
public:
    LivePoolList() = default;
    LivePoolList(const LivePoolList&) = delete;
    LivePoolList& operator=(const LivePoolList&) = delete;
    ~LivePoolList();

    std::span<PoolObject* const> pools() const { return m_pools; }
    bool contains(const PoolObject* pool) const;

private:
    friend class PoolObject;
    void add(PoolObject* pool) { m_pools.push_back(pool); }
    void remove(PoolObject* pool);

    std::vector<PoolObject*> m_pools;
};

struct AbcReadContext {
    // The core the types of a block are made for; a block that defines classes or
    // scripts needs one.
    AvmCore* avmCore = nullptr;
    Gelmo::GC* gc = nullptr;
    StringTable* strings = nullptr;
    // The execution manager; every method read is bound through it.
    MethodBinder* binder = nullptr;
    // The core's namespaces; the pool makes its namespace objects through them.
    NamespaceTable* namespaces = nullptr;
    // Null while no type system exists: every type name then stays unresolved.
    AbcTypeSystem* types = nullptr;
    // Verbose output; nothing is printed without a console.
    PrintWriter* console = nullptr;
    uint32_t verboseFlags = 0;
    bool keepMethodNames = true;
    // Substitute "Vector$int" and its kin for the printed names of the specialised
    // Vector types in method names.
    bool internalVectorNames = true;
    // Natives without a row are accepted instead of refused.
    bool verifyOnly = false;
    // API versions: a namespace URI ending in the character 0xE000 + apiFirstVersion + k
    // (k from 0 to apiVersionCount) belongs to version k alone. The defaults are the
    // player's; the current mask is the newest version.
    uint32_t apiFirstVersion = 660;
    uint32_t apiVersionCount = 14;
    uint32_t currentApiMask = 1u << 13;
    // The API versions of the pools read so far.
    uint32_t apiVersionsInUse = 0;
    LivePoolList livePools;
    // The compiled modules a stub is matched against.
    std::span<const AotModuleEntry> modules = aotModuleTable;
};

} // namespace ovrik
