#include "vm/core/Namespace.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/String.h"

#include <type_traits>

namespace ovrik {

// Atoms count their referents as RCObjects.
static_assert(std::is_base_of_v<Gelmo::RCObject, Namespace> && std::is_base_of_v<Gelmo::RCObject, String>);

Namespace* Namespace::create(Gelmo::GC* gc, Atom prefix, String* uri, NamespaceKind kind, ApiMask api)
{
    return new (gc) Namespace(prefix, uri, kind, api);
}

Namespace::Namespace(Atom prefix, String* uri, NamespaceKind kind, ApiMask api)
    : m_prefix(prefix)
    , m_uriAndKind(reinterpret_cast<uintptr_t>(uri) | uintptr_t(kind))
    , m_api(api)
{
    TARMO_ASSERT(uri && (reinterpret_cast<uintptr_t>(uri) & kAtomTagMask) == 0);
    TARMO_ASSERT(isUndefined(prefix) || isString(prefix));
    retainAtom(prefix);
    retainAtom(uriAtom());
}

Namespace::~Namespace()
{
    Gelmo::GC* const collector = gc();
    releaseAtomInTeardown(collector, m_prefix);
    releaseAtomInTeardown(collector, uriAtom());
    m_prefix = undefinedAtom;
}

bool Namespace::isPublic() const
{
    return getKind() == NamespaceKind::Public && getURI()->isEmpty();
}

bool Namespace::hasSameUriAndKind(const Namespace* other) const
{
    return getKind() == other->getKind() && getURI()->equals(other->getURI());
}

} // namespace ovrik
