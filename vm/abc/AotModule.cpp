#include "vm/abc/AotModule.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ovrik {

// The executable's module table comes from the module generator, whose definition
// replaces this empty one at link time.
__attribute__((weak)) extern const std::span<const AotModuleEntry> aotModuleTable = {};

const AotModuleEntry* findAotModule(std::span<const AotModuleEntry> modules, const uint8_t* digest)
{
    for (const AotModuleEntry& entry : modules) {
        if (std::memcmp(entry.digest, digest, kAotDigestSize) == 0)
            return &entry;
    }
    return nullptr;
}

namespace {

std::vector<const AotModuleInfo*>& installedTables()
{
    static std::vector<const AotModuleInfo*> tables;
    return tables;
}

void emptyFirstWords(const AotModuleInfo& module)
{
    for (uint32_t i = 0; i < module.vectorSpecialisationCount; ++i)
        module.vectorSpecialisations[i].specialised = nullptr;
}

} // namespace

std::span<const AotModuleInfo* const> installedVectorSpecialisations()
{
    return installedTables();
}

void installVectorSpecialisations(const AotModuleInfo& module)
{
    if (!module.vectorSpecialisations)
        return;
    emptyFirstWords(module);
    std::vector<const AotModuleInfo*>& tables = installedTables();
    if (std::find(tables.begin(), tables.end(), &module) == tables.end())
        tables.push_back(&module);
}

void uninstallVectorSpecialisations(const AotModuleInfo& module)
{
    if (!module.vectorSpecialisations)
        return;
    emptyFirstWords(module);
    std::erase(installedTables(), &module);
}

} // namespace ovrik
