// The method operation the core calls (a method's printable name for error messages),
// for the core's tests, which link no block reader.
#include "vm/abc/MethodInfo.h"
#include "vm/core/PrintWriter.h"

namespace ovrik {

// No test makes a method: its printable name is that of a method without one.
void MethodInfo::formatName(OutputStream& out)
{
    out.write("?()");
}

} // namespace ovrik
