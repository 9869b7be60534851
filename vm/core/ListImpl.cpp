#include "vm/core/ListImpl.h"

namespace ovrik::detail {

void abortListTooLarge()
{
    Gelmo::GC::abortTooLarge();
}

} // namespace ovrik::detail
