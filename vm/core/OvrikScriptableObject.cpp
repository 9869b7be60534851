#include "vm/core/OvrikScriptableObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Sampler.h"
#include "vm/core/VTable.h"

namespace ovrik {

OvrikScriptableObject::OvrikScriptableObject(const VTable* vtable)
{
    if (Sampler* sampler = vtable->traits()->core()->sampler()) [[unlikely]]
        sampler->completeObjectSample(this, reinterpret_cast<uintptr_t>(vtable));
}

} // namespace ovrik
