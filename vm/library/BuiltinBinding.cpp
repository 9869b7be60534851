#include "vm/library/BuiltinBinding.h"

#include "vm/abc/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"

#include "vm/library/builtin_module.h"

#include <vector>

namespace ovrik::builtin {
namespace {

// The generated tables list their rows in id order, ended by a -1 row; the reader looks
// rows up by id, so they are spread into arrays with a null entry for every id without one.
struct Binding {
    std::vector<const NativeMethodEntry*> methodRows = std::vector<const NativeMethodEntry*>(methodCount);
    std::vector<const NativeClassEntry*> classRows = std::vector<const NativeClassEntry*>(classCount);
    PoolBindingInfo info;

    Binding()
    {
        for (const NativeMethodEntry* row = nativeMethods; row->methodId != -1; ++row)
            methodRows.at(size_t(row->methodId)) = row;
        for (const NativeClassEntry* row = nativeClasses; row->classId != -1; ++row)
            classRows.at(size_t(row->classId)) = row;
        info = PoolBindingInfo{.abcData = abcData,
                               .abcLength = abcLength,
                               .nativeMethods = methodRows.data(),
                               .nativeClasses = classRows.data(),
                               .nativeMethodCount = uint32_t(methodRows.size()),
                               .nativeClassCount = uint32_t(classRows.size()),
                               .module = &moduleEntry,
                               .methodTable = moduleEntry.info.methodTable,
                               .methodCount = moduleEntry.info.methodCount};
    }
};

} // namespace

const PoolBindingInfo& bindingInfo()
{
    static const Binding binding;
    return binding.info;
}

} // namespace ovrik::builtin
