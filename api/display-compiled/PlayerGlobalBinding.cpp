#include "api/display-compiled/PlayerGlobalBinding.h"

#include "vm/exec/glue/NativeTables.h"

#include "api/display-compiled/playerglobal_module.h"

namespace ovrik::playerglobal {

const PoolBindingInfo& bindingInfo()
{
    static const glue::NativeRowIndex rows(glue::NativeTables{.methodRows = nativeMethods,
                                                              .methodCount = methodCount,
                                                              .classRows = nativeClasses,
                                                              .classCount = classCount});
    static const PoolBindingInfo info = rows.bind({.abcData = abcData,
                                                   .abcLength = abcLength,
                                                   .module = &moduleEntry,
                                                   .methodTable = moduleEntry.info.methodTable,
                                                   .methodCount = moduleEntry.info.methodCount});
    return info;
}

} // namespace ovrik::playerglobal
