#include "vm/library/BuiltinStartup.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ExecMgr.h"
#include "vm/library/builtin_module.h"

#include "memory/GC.h"

namespace ovrik {

namespace builtin {

// The toplevel keeps the built-in classes by these numbers: the block's class indices.
static_assert(classCount == uint32_t(BuiltinClassId::Count));
static_assert(cid::Object == uint32_t(BuiltinClassId::Object));
static_assert(cid::Class == uint32_t(BuiltinClassId::Class));
static_assert(cid::Function == uint32_t(BuiltinClassId::Function));
static_assert(cid::Namespace == uint32_t(BuiltinClassId::Namespace));
static_assert(cid::Boolean == uint32_t(BuiltinClassId::Boolean));
static_assert(cid::Number == uint32_t(BuiltinClassId::Number));
static_assert(cid::int_ == uint32_t(BuiltinClassId::Int));
static_assert(cid::uint == uint32_t(BuiltinClassId::Uint));
static_assert(cid::String == uint32_t(BuiltinClassId::String));
static_assert(cid::Array == uint32_t(BuiltinClassId::Array));
static_assert(cid::Vector == uint32_t(BuiltinClassId::Vector));
static_assert(cid::Vector_object == uint32_t(BuiltinClassId::VectorObject));
static_assert(cid::Vector_int == uint32_t(BuiltinClassId::VectorInt));
static_assert(cid::Vector_uint == uint32_t(BuiltinClassId::VectorUint));
static_assert(cid::Vector_double == uint32_t(BuiltinClassId::VectorDouble));
static_assert(cid::MethodClosure == uint32_t(BuiltinClassId::MethodClosure));
static_assert(cid::Math == uint32_t(BuiltinClassId::Math));
static_assert(cid::Error == uint32_t(BuiltinClassId::Error));
static_assert(cid::DefinitionError == uint32_t(BuiltinClassId::DefinitionError));
static_assert(cid::EvalError == uint32_t(BuiltinClassId::EvalError));
static_assert(cid::RangeError == uint32_t(BuiltinClassId::RangeError));
static_assert(cid::ReferenceError == uint32_t(BuiltinClassId::ReferenceError));
static_assert(cid::SecurityError == uint32_t(BuiltinClassId::SecurityError));
static_assert(cid::SyntaxError == uint32_t(BuiltinClassId::SyntaxError));
static_assert(cid::TypeError == uint32_t(BuiltinClassId::TypeError));
static_assert(cid::URIError == uint32_t(BuiltinClassId::URIError));
static_assert(cid::VerifyError == uint32_t(BuiltinClassId::VerifyError));
static_assert(cid::UninitializedError == uint32_t(BuiltinClassId::UninitializedError));
static_assert(cid::ArgumentError == uint32_t(BuiltinClassId::ArgumentError));
static_assert(cid::IOError == uint32_t(BuiltinClassId::IOError));
static_assert(cid::MemoryError == uint32_t(BuiltinClassId::MemoryError));
static_assert(cid::EOFError == uint32_t(BuiltinClassId::EOFError));
static_assert(cid::RegExp == uint32_t(BuiltinClassId::RegExp));
static_assert(cid::Date == uint32_t(BuiltinClassId::Date));
static_assert(cid::XML == uint32_t(BuiltinClassId::XML));
static_assert(cid::XMLList == uint32_t(BuiltinClassId::XMLList));
static_assert(cid::QName == uint32_t(BuiltinClassId::QName));
static_assert(cid::IDataInput == uint32_t(BuiltinClassId::IDataInput));
static_assert(cid::IDataOutput == uint32_t(BuiltinClassId::IDataOutput));
static_assert(cid::CompressionAlgorithm == uint32_t(BuiltinClassId::CompressionAlgorithm));
static_assert(cid::ByteArray == uint32_t(BuiltinClassId::ByteArray));

} // namespace builtin

BuiltinStartup prepareBuiltinLibrary(ExecCore& core)
{
    BuiltinStartup start;
    start.pool = core.initBuiltinPool(builtin::bindingInfo(), 0);
    // Invocation makes rest and `arguments` arrays and method closures through these.
    core.execMgr()->setClasses(&builtinExecClasses());
    start.domainEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
    start.codeContext = new (core.gc()) CodeContext(start.domainEnv, nullptr);
    start.abcEnv = AbcEnv::create(&core, start.pool, start.codeContext);
    return start;
}

BuiltinStartup startBuiltinLibrary(ExecCore& core)
{
    BuiltinStartup start = prepareBuiltinLibrary(core);
    start.toplevel = core.createToplevel(start.abcEnv);
    return start;
}

} // namespace ovrik
