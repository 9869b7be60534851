// Stand-in for the regular-expression side of String: no RegExp can be made (its
// constructor has no body), so no value is one, and
// String's natives raise VerifyError 1001 before they would need one. The operations
// are never reached.
#include "vm/builtins/RegExpBridge.h"

#include "platform/Assert.h"

namespace ovrik {

bool regexpAvailable()
{
    return false;
}

bool isRegExp(Toplevel*, Atom)
{
    return false;
}

ScriptObject* regexpFromString(Toplevel*, String*)
{
    TARMO_FATAL("regular expressions are not available");
}

ArrayObject* regexpSplit(Toplevel*, ScriptObject*, String*, uint32_t)
{
    TARMO_FATAL("regular expressions are not available");
}

int32_t regexpSearch(Toplevel*, ScriptObject*, String*)
{
    TARMO_FATAL("regular expressions are not available");
}

ArrayObject* regexpMatch(Toplevel*, ScriptObject*, String*)
{
    TARMO_FATAL("regular expressions are not available");
}

String* regexpReplace(Toplevel*, ScriptObject*, String*, ScriptObject*, String*)
{
    TARMO_FATAL("regular expressions are not available");
}

} // namespace ovrik
