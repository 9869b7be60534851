// Stand-in for the namespace query of XML objects until the rest of their namespace
// methods land: it records what `namespace()` passed on and answers undefined.
#include "vm/builtins/XMLObject.h"

namespace ovrik {

XMLNamespaceCallsStandIn& xmlNamespaceCallsStandIn()
{
    static XMLNamespaceCallsStandIn calls;
    return calls;
}

Atom XMLObject::_namespace(Atom prefix, int32_t hasPrefix)
{
    XMLNamespaceCallsStandIn& calls = xmlNamespaceCallsStandIn();
    ++calls.calls;
    calls.prefix = prefix;
    calls.hasPrefix = hasPrefix;
    return undefinedAtom;
}

} // namespace ovrik
