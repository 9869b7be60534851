#include "api/display-compiled/PlayerGlobalBinding.h"

#include "api/display-compiled/playerglobal_module.h"

namespace ovrik::playerglobal {

// No native tables yet: every method the block declares is compiled or not built.
const PoolBindingInfo& bindingInfo()
{
    static const PoolBindingInfo info{.abcData = abcData,
                                      .abcLength = abcLength,
                                      .module = &moduleEntry,
                                      .methodTable = moduleEntry.info.methodTable,
                                      .methodCount = moduleEntry.info.methodCount};
    return info;
}

} // namespace ovrik::playerglobal
