#include "vm/abc/TraitNames.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/NamespaceTable.h"

#include "platform/Assert.h"

namespace ovrik {
namespace {

NamespaceTable& namespacesOf(PoolObject& pool)
{
    TARMO_ASSERT(pool.core().namespaces);
    return *pool.core().namespaces;
}

// The versions that see a name of `ns`: those compatible with its own.
ApiMask compatibleVersions(const NamespaceTable& table, const Namespace* ns)
{
    const ApiVersions& versions = table.apiVersions();
    if (versions.count() == 0)
        return ns->getApiMask();
    return versions.compatibilityMask(versions.versionIndex(ns->getApiMask()));
}

} // namespace

bool readTraitName(PoolObject& pool, uint32_t index, VerifyErrorThrower* toplevel, TraitName& out)
{
    MultinameRecord record;
    pool.parseTraitName(index, record, toplevel);
    if (!record.name || record.isRuntime() || record.isAttribute())
        return false;
    NamespaceTable& table = namespacesOf(pool);
    Namespace* first = nullptr;
    ApiMask api = 0;
    if (record.isNamespaceSet()) {
        if (record.namespaceSetIndex == 0)
            return false;
        NamespaceSet* set = pool.getNamespaceSet(record.namespaceSetIndex);
        if (set->count() == 0)
            return false;
        first = set->namespaceAt(0);
        for (uint32_t i = 0; i < set->count(); ++i)
            api |= compatibleVersions(table, set->namespaceAt(i));
    } else {
        first = pool.getNamespace(record.namespaceIndex);
        if (!first)
            return false;
        api = compatibleVersions(table, first);
    }
    out.name = record.name;
    out.ns = table.getVersionedNamespace(first, api);
    return true;
}

Namespace* bindingNamespace(PoolObject& pool, Namespace* ns)
{
    NamespaceTable& table = namespacesOf(pool);
    return table.getVersionedNamespace(ns, compatibleVersions(table, ns));
}

Namespace* publicNamespaceFor(PoolObject& pool)
{
    return namespacesOf(pool).publicNamespaceForMask(pool.apiMask());
}

Traits* classTypeOf(PoolObject& pool, uint32_t classIndex)
{
    return pool.classTraitsAt(classIndex);
}

} // namespace ovrik
