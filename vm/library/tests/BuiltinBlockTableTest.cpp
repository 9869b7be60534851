// The structure of the built-in block as the core reads it: class indices and names,
// what each script defines, native rows, activations, slots, dispatch ids, method flags
// and defaults, and the block's completeness figures.
#include "vm/library/tests/BuiltinToplevelFixture.h"

#include "vm/core/Binding.h"
#include "vm/abc/BindingTable.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/Namespace.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScopeChain.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ovrik;
using coretest::text;
namespace b = ovrik::builtin;

constexpr const char* kAS3 = "http://tarmo.invalid/AS3/2006/builtin";

std::string uriOf(const Namespace* ns)
{
    return ns && ns->getURI() ? text(ns->getURI()) : "";
}

std::string nameOf(const Traits* type)
{
    return type ? text(type->name()) : "*";
}

class BuiltinBlockTableTest : public test::BuiltinToplevelTest {
protected:
    Traits* classTraits(uint32_t index) const { return pool->classTraitsAt(index); }
    Traits* instanceTraits(uint32_t index) const { return classTraits(index)->itraits(); }

    // "pkg::Name" of class `index` as the core shows it (the bare name in the unnamed
    // package), read from its class traits, whose name is the class's with a trailing '$'.
    std::string qualifiedName(uint32_t index) const
    {
        std::string name = text(classTraits(index)->name());
        if (!name.empty() && name.back() == '$')
            name.pop_back();
        const std::string uri = uriOf(instanceTraits(index)->ns());
        return uri.empty() ? name : uri + "::" + name;
    }

    // The type of the slot `binding` names in `type`.
    static std::string slotTypeName(Traits* type, Binding binding)
    {
        TraitsBindings* bindings = getTraitsBindings(*type);
        if (!bindings->isFull())
            bindings = getTraitsBindings(*type, nullptr, true);
        return nameOf(bindings->slotType(bindingIndex(binding)));
    }

    // The binding of `name` in `type` or its bases; with a URI, only in a namespace of
    // that URI.
    static Binding find(Traits* type, const char* name, const char* uri = nullptr)
    {
        for (TraitsBindings* tb = getTraitsBindings(*type); tb; tb = tb->base()) {
            const BindingTable* table = tb->table();
            for (uint32_t i = table ? table->nextIndex(0) : 0; i != 0; i = table->nextIndex(i)) {
                const BindingTable::Entry& e = table->entryAt(i);
                if (e.name && e.name->equalsLatin1(name) && (!uri || uriOf(e.ns) == uri))
                    return e.value;
            }
        }
        return kBindingNone;
    }

    MethodInfo* method(uint32_t id) const { return pool->methodAt(id); }

    // Makes a toplevel and runs every script, so that every class is resolved.
    void defineEveryClass();
};

// Index order of the class table, with each class's package.
const char* const kClassNames[] = {
    "Object", "Class", "Function", "Namespace", "Boolean", "Number", "int", "uint", "String", "Array",
    "__AS3__.vec::Vector", "__AS3__.vec::Vector$object", "__AS3__.vec::Vector$int", "__AS3__.vec::Vector$uint",
    "__AS3__.vec::Vector$double", "MethodClosure", "Math", "Error", "DefinitionError", "EvalError", "RangeError",
    "ReferenceError", "SecurityError", "SyntaxError", "TypeError", "URIError", "VerifyError", "UninitializedError",
    "ArgumentError", "vello.errors::IOError", "vello.errors::MemoryError", "vello.errors::EOFError", "RegExp",
    "Date", "XML", "XMLList", "QName", "vello.utils::IDataInput", "vello.utils::IDataOutput",
    "vello.utils::CompressionAlgorithm", "vello.utils::ByteArray",
};

// The local name of class `index` in the block.
std::string localName(uint32_t index)
{
    const std::string qualified = kClassNames[index];
    const size_t colons = qualified.rfind("::");
    return colons == std::string::npos ? qualified : qualified.substr(colons + 2);
}

void BuiltinBlockTableTest::defineEveryClass()
{
    ScriptEnv* entry = core.createToplevel(abcEnv)->mainScriptEnv();
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        const Multiname name(instanceTraits(i)->ns(), core.internConstantString(localName(i).c_str()));
        ASSERT_NE(aotFindDefinition(entry, &name), nullptr) << kClassNames[i];
    }
}

TEST_F(BuiltinBlockTableTest, ClassesHaveTheirIndicesNamesAndFlags)
{
    ASSERT_EQ(pool->classCount(), std::size(kClassNames));
    // The core shows the vector specialisations by the names of their type expressions.
    const std::map<uint32_t, std::string> shown = {{b::cid::Vector_object, "__AS3__.vec::Vector.<*>"},
                                                   {b::cid::Vector_int, "__AS3__.vec::Vector.<int>"},
                                                   {b::cid::Vector_uint, "__AS3__.vec::Vector.<uint>"},
                                                   {b::cid::Vector_double, "__AS3__.vec::Vector.<Number>"}};
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        const auto renamed = shown.find(i);
        EXPECT_EQ(qualifiedName(i), renamed == shown.end() ? kClassNames[i] : renamed->second) << "class " << i;
        // The block's own name finds it.
        EXPECT_EQ(pool->namedTypeInAnyNamespace(core.internConstantString(localName(i).c_str())), instanceTraits(i))
            << kClassNames[i];
    }

    // Private to the block, and found by the type table all the same.
    EXPECT_EQ(instanceTraits(b::cid::MethodClosure)->ns()->getKind(), NamespaceKind::Private);
    EXPECT_EQ(core.builtinTypes()->type(BuiltinType::MethodClosure), instanceTraits(b::cid::MethodClosure));

    struct Flags {
        uint32_t cid;
        bool dynamic;
        bool final;
        bool interface;
    };
    const Flags flags[] = {
        {b::cid::MethodClosure, false, true, false}, {b::cid::Error, true, false, false},
        {b::cid::RangeError, true, false, false},    {b::cid::EOFError, true, false, false},
        {b::cid::RegExp, true, false, false},        {b::cid::Date, true, true, false},
        {b::cid::QName, false, true, false},         {b::cid::IDataInput, false, false, true},
        {b::cid::ByteArray, false, false, false},    {b::cid::CompressionAlgorithm, false, true, false},
        {b::cid::Vector, false, true, false},        {b::cid::Vector_double, false, true, false},
    };
    for (const Flags& f : flags) {
        Traits* t = instanceTraits(f.cid);
        EXPECT_EQ(t->isDynamic(), f.dynamic) << kClassNames[f.cid];
        EXPECT_EQ(t->isFinal(), f.final) << kClassNames[f.cid];
        EXPECT_EQ(t->isInterface(), f.interface) << kClassNames[f.cid];
    }
}

TEST_F(BuiltinBlockTableTest, EachScriptDefinesItsClassesInTraitOrder)
{
    const std::vector<std::vector<uint32_t>> scripts = {
        {b::cid::Math},
        {b::cid::Error, b::cid::DefinitionError, b::cid::EvalError, b::cid::RangeError, b::cid::ReferenceError,
         b::cid::SecurityError, b::cid::SyntaxError, b::cid::TypeError, b::cid::URIError, b::cid::VerifyError,
         b::cid::UninitializedError, b::cid::ArgumentError, b::cid::IOError, b::cid::EOFError, b::cid::MemoryError},
        {b::cid::RegExp},
        {b::cid::Date},
        {b::cid::XML, b::cid::XMLList, b::cid::QName},
        {b::cid::IDataInput},
        {b::cid::IDataOutput},
        {b::cid::ByteArray, b::cid::CompressionAlgorithm},
        {b::cid::Object, b::cid::Class, b::cid::Function, b::cid::MethodClosure, b::cid::Namespace, b::cid::Boolean,
         b::cid::Number, b::cid::int_, b::cid::uint, b::cid::String, b::cid::Array, b::cid::Vector,
         b::cid::Vector_object, b::cid::Vector_int, b::cid::Vector_uint, b::cid::Vector_double},
    };
    ASSERT_EQ(pool->scriptCount(), scripts.size());
    EXPECT_EQ(b::entryScript, pool->scriptCount() - 1);
    for (uint32_t s = 0; s < scripts.size(); ++s) {
        TraitsBindings* bindings = getTraitsBindings(*pool->scriptTraitsAt(s));
        uint32_t previous = 0;
        for (uint32_t cid : scripts[s]) {
            const Binding binding =
                bindings->findBinding(core.internConstantString(localName(cid).c_str()), instanceTraits(cid)->ns());
            ASSERT_TRUE(isSlotBinding(binding)) << kClassNames[cid] << " in script " << s;
            EXPECT_GE(bindingIndex(binding), previous) << kClassNames[cid] << " out of order in script " << s;
            previous = bindingIndex(binding);
        }
    }
}

TEST_F(BuiltinBlockTableTest, EveryClassButTheStreamErrorsAndTheByteArrayInterfacesHasANativeClassRow)
{
    const PoolBindingInfo& info = b::bindingInfo();
    const std::set<uint32_t> plain = {b::cid::IOError,    b::cid::MemoryError, b::cid::EOFError,
                                      b::cid::IDataInput, b::cid::IDataOutput, b::cid::CompressionAlgorithm};
    for (uint32_t i = 0; i < b::classCount; ++i) {
        const NativeClassEntry* row = info.nativeClassAt(i);
        EXPECT_EQ(row != nullptr, !plain.contains(i)) << kClassNames[i];
        if (row) {
            EXPECT_EQ(row->classId, int32_t(i)) << kClassNames[i];
        }
    }
}

TEST_F(BuiltinBlockTableTest, ThreeMethodsHaveActivationsAndThrowErrorsHoldsItsArguments)
{
    const std::set<uint32_t> expected = {b::mid::Object_static__init, b::mid::Function_static_emptyCtor,
                                         b::mid::Error_static_throwError};
    defineEveryClass();
    std::set<uint32_t> found;
    for (uint32_t id = 0; id < pool->methodCount(); ++id)
        if (method(id) && method(id)->hasFlag(method_flag::kNeedActivation))
            found.insert(id);
    EXPECT_EQ(found, expected);

    const uintptr_t word = method(b::mid::Error_static_throwError)->activation();
    ASSERT_NE(word, 0u);
    Traits* activation = (word & 1) ? reinterpret_cast<ScopeTypeChain*>(word & ~uintptr_t(1))->traits()
                                    : reinterpret_cast<Traits*>(word);
    struct Slot {
        const char* name;
        uint32_t id;
        const char* type;
    };
    const Slot slots[] = {{"type", b::slot::Error_static_throwError_type, "Class"},
                          {"index", b::slot::Error_static_throwError_index, "uint"},
                          {"rest", b::slot::Error_static_throwError_rest, "Array"},
                          {"i", b::slot::Error_static_throwError_i, "*"},
                          {"f", b::slot::Error_static_throwError_f, "*"}};
    for (uint32_t n = 0; n < std::size(slots); ++n) {
        const Slot& s = slots[n];
        EXPECT_EQ(s.id, n + 1) << s.name;
        const Binding binding = find(activation, s.name, "");
        ASSERT_TRUE(isSlotBinding(binding)) << s.name;
        EXPECT_EQ(bindingIndex(binding), s.id - 1) << s.name;
        EXPECT_EQ(slotTypeName(activation, binding), s.type) << s.name;
    }
    EXPECT_EQ(b::mid::Error_static_throwError_activationInit, b::methodCount);
}

TEST_F(BuiltinBlockTableTest, ClassAndInstanceSlotsHaveTheirNumbersAndTypes)
{
    struct Slot {
        uint32_t cid;
        bool isStatic;
        const char* name;
        uint32_t id;
        const char* type;
    };
    defineEveryClass();
    const Slot slots[] = {
        {b::cid::Array, true, "CASEINSENSITIVE", 1, "uint"},
        {b::cid::Array, true, "NUMERIC", 5, "uint"},
        {b::cid::Array, true, "length", 6, "int"},
        {b::cid::Number, true, "length", 1, "int"},
        {b::cid::Number, true, "DTOSTR_EXPONENTIAL", 9, "int"},
        {b::cid::int_, true, "length", 3, "int"},
        {b::cid::uint, true, "length", 3, "int"},
        {b::cid::Math, true, "PI", 6, "Number"},
        {b::cid::Math, true, "NegInfinity", 9, "Number"},
        {b::cid::Object, true, "length", 1, "int"},
        {b::cid::Class, true, "length", 1, "int"},
        {b::cid::Function, true, "length", 1, "int"},
        {b::cid::Boolean, true, "length", 1, "int"},
        {b::cid::String, true, "length", 1, "int"},
        {b::cid::RegExp, true, "length", 1, "int"},
        {b::cid::Namespace, true, "length", 1, "*"},
        {b::cid::Date, true, "length", 1, "int"},
        {b::cid::XML, true, "length", 1, "*"},
        {b::cid::XMLList, true, "length", 1, "*"},
        {b::cid::QName, true, "length", 1, "*"},
        {b::cid::Error, false, "message", 1, "*"},
        {b::cid::Error, false, "name", 2, "*"},
        {b::cid::Error, false, "_errorID", 3, "int"},
        {b::cid::Error, true, "length", 1, "int"},
        {b::cid::ArgumentError, true, "length", 1, "int"},
        {b::cid::CompressionAlgorithm, true, "ZLIB", 1, "String"},
        {b::cid::CompressionAlgorithm, true, "DEFLATE", 2, "String"},
        {b::cid::ByteArray, true, "_defaultObjectEncoding", 1, "uint"},
    };
    for (const Slot& s : slots) {
        Traits* t = s.isStatic ? classTraits(s.cid) : instanceTraits(s.cid);
        const Binding binding = find(t, s.name);
        ASSERT_TRUE(isSlotBinding(binding)) << kClassNames[s.cid] << "." << s.name;
        EXPECT_EQ(bindingIndex(binding) + 1, s.id) << kClassNames[s.cid] << "." << s.name;
        EXPECT_EQ(slotTypeName(t, binding), s.type)
            << kClassNames[s.cid] << "." << s.name;
    }

    // Classes whose Parts give them no length constant.
    for (uint32_t cid : {b::cid::IOError, b::cid::MemoryError, b::cid::EOFError, b::cid::Math, b::cid::IDataInput,
                         b::cid::IDataOutput, b::cid::CompressionAlgorithm})
        EXPECT_EQ(find(classTraits(cid), "length"), kBindingNone) << kClassNames[cid];
}

// The disp_ids of `names`, in order, must count up from `first`; an accessor takes two.
struct DispatchOrder {
    uint32_t cid;
    bool isStatic;
    const char* uri;
    uint32_t first;
    std::vector<const char*> names;
};

TEST_F(BuiltinBlockTableTest, DispatchIdsFollowTheDeclaredOrders)
{
    const DispatchOrder orders[] = {
        {b::cid::Array, false, kAS3, 6,
         {"join", "pop", "push", "reverse", "concat", "shift", "slice", "unshift", "splice", "sort", "sortOn",
          "indexOf", "lastIndexOf", "every", "filter", "forEach", "map", "some"}},
        {b::cid::Array, true, nullptr, 6,
         {"_join", "_pop", "_reverse", "_concat", "_shift", "_slice", "_unshift", "_splice", "_sort", "_sortOn",
          "_indexOf", "_lastIndexOf", "_every", "_filter", "_forEach", "_map", "_some"}},
        {b::cid::String, false, nullptr, 6,
         {"_indexOf", "indexOf", "_lastIndexOf", "lastIndexOf", "_charAt", "charAt", "charCodeAt", "concat",
          "localeCompare", "match", "replace", "search", "_slice", "slice", "split", "_substring", "substring",
          "_substr", "substr", "toLowerCase", "toLocaleLowerCase", "toUpperCase", "toLocaleUpperCase", "toString",
          "valueOf"}},
        {b::cid::RegExp, false, nullptr, 18, {"exec", "test"}},
        {b::cid::ByteArray, false, nullptr, 4,
         {"readBytes", "writeBytes", "writeBoolean", "writeByte", "writeShort", "writeInt", "writeUnsignedInt",
          "writeFloat", "writeDouble", "writeMultiByte", "writeUTF", "writeUTFBytes", "readBoolean", "readByte",
          "readUnsignedByte", "readShort", "readUnsignedShort", "readInt", "readUnsignedInt", "readFloat",
          "readDouble", "readMultiByte", "readUTF", "readUTFBytes"}},
        {b::cid::ByteArray, false, nullptr, 30,
         {"writeObject", "readObject", "deflate", "_compress", "inflate", "_uncompress", "toString", "_toString"}},
        {b::cid::ByteArray, false, nullptr, 46, {"clear", "compress", "uncompress"}},
    };
    for (const DispatchOrder& order : orders) {
        Traits* t = order.isStatic ? classTraits(order.cid) : instanceTraits(order.cid);
        uint32_t disp = order.first;
        for (const char* name : order.names) {
            const Binding binding = find(t, name, order.uri);
            ASSERT_TRUE(isMethodBinding(binding)) << kClassNames[order.cid] << "." << name;
            EXPECT_EQ(bindingIndex(binding) + 1, disp++) << kClassNames[order.cid] << "." << name;
        }
    }

    // Accessors: the getter's disp_id, its setter's one more.
    struct Accessor {
        uint32_t cid;
        const char* name;
        uint32_t getter;
    };
    const Accessor accessors[] = {
        {b::cid::Array, "length", 4},          {b::cid::String, "length", 4},
        {b::cid::RegExp, "source", 4},         {b::cid::RegExp, "global", 6},
        {b::cid::RegExp, "ignoreCase", 8},     {b::cid::RegExp, "multiline", 10},
        {b::cid::RegExp, "lastIndex", 12},     {b::cid::RegExp, "dotall", 14},
        {b::cid::RegExp, "extended", 16},      {b::cid::ByteArray, "length", 28},
        {b::cid::ByteArray, "bytesAvailable", 38}, {b::cid::ByteArray, "position", 40},
        {b::cid::ByteArray, "objectEncoding", 42}, {b::cid::ByteArray, "endian", 44},
    };
    for (const Accessor& a : accessors) {
        const Binding binding = find(instanceTraits(a.cid), a.name);
        ASSERT_TRUE(isAccessorBinding(binding)) << kClassNames[a.cid] << "." << a.name;
        EXPECT_EQ(getterIndex(binding) + 1, a.getter) << kClassNames[a.cid] << "." << a.name;
    }

    // ByteArray's versioned members are bound under the public URI, their version marker
    // taken off.
    for (const char* name : {"deflate", "inflate", "clear"})
        EXPECT_TRUE(isMethodBinding(find(instanceTraits(b::cid::ByteArray), name, ""))) << name;
}

TEST_F(BuiltinBlockTableTest, ByteArraysClassEntryMapsInterfaceMethodsToItsDispatchIds)
{
    const AotClassEntry* entries = b::moduleEntry.info.classEntries;
    const AotClassEntry entry = entries[b::cid::ByteArray];
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(0), 4);
    EXPECT_EQ(entry(13), 38);
    EXPECT_EQ(entry(30), 30);
    EXPECT_EQ(entry(35), -1);
    for (uint32_t cid = 0; cid < b::classCount; ++cid) {
        if (cid != b::cid::ByteArray) {
            EXPECT_EQ(entries[cid], nullptr) << kClassNames[cid];
        }
    }
    EXPECT_EQ(b::interfaceMethodEnd - b::firstInterfaceMethod, 35u);

    // Every interface method, IDataInput's then IDataOutput's, in declaration order:
    // the entry answers the dispatch id the core binds ByteArray's member to.
    enum Part { kMethod, kGetter, kSetter };
    const std::pair<const char*, Part> members[] = {
        {"readBytes", kMethod},          {"readBoolean", kMethod},       {"readByte", kMethod},
        {"readUnsignedByte", kMethod},   {"readShort", kMethod},         {"readUnsignedShort", kMethod},
        {"readInt", kMethod},            {"readUnsignedInt", kMethod},   {"readFloat", kMethod},
        {"readDouble", kMethod},         {"readMultiByte", kMethod},     {"readUTF", kMethod},
        {"readUTFBytes", kMethod},       {"bytesAvailable", kGetter},    {"readObject", kMethod},
        {"objectEncoding", kGetter},     {"objectEncoding", kSetter},    {"endian", kGetter},
        {"endian", kSetter},             {"writeBytes", kMethod},        {"writeBoolean", kMethod},
        {"writeByte", kMethod},          {"writeShort", kMethod},        {"writeInt", kMethod},
        {"writeUnsignedInt", kMethod},   {"writeFloat", kMethod},        {"writeDouble", kMethod},
        {"writeMultiByte", kMethod},     {"writeUTF", kMethod},          {"writeUTFBytes", kMethod},
        {"writeObject", kMethod},        {"objectEncoding", kGetter},    {"objectEncoding", kSetter},
        {"endian", kGetter},             {"endian", kSetter},
    };
    ASSERT_EQ(std::size(members), 35u);
    for (uint32_t i = 0; i < std::size(members); ++i) {
        const auto& [name, part] = members[i];
        const Binding binding = find(instanceTraits(b::cid::ByteArray), name, "");
        const uint32_t index = part == kMethod ? bindingIndex(binding)
                               : part == kGetter ? getterIndex(binding)
                                                 : setterIndex(binding);
        EXPECT_EQ(entry(i), int32_t(index + 1)) << "interface method " << i << " (" << name << ")";
    }
}

TEST_F(BuiltinBlockTableTest, OnlyTheFieldSettersAndNamespaceLookupsNeedTheirArguments)
{
    const std::set<uint32_t> expected = {
        b::mid::Date_setFullYear,           b::mid::Date_setMonth,
        b::mid::Date_setDate,               b::mid::Date_setHours,
        b::mid::Date_setMinutes,            b::mid::Date_setSeconds,
        b::mid::Date_setMilliseconds,       b::mid::Date_setUTCFullYear,
        b::mid::Date_setUTCMonth,           b::mid::Date_setUTCDate,
        b::mid::Date_setUTCHours,           b::mid::Date_setUTCMinutes,
        b::mid::Date_setUTCSeconds,         b::mid::Date_setUTCMilliseconds,
        b::mid::Date_cinit_setFullYear,     b::mid::Date_cinit_setMonth,
        b::mid::Date_cinit_setDate,         b::mid::Date_cinit_setHours,
        b::mid::Date_cinit_setMinutes,      b::mid::Date_cinit_setSeconds,
        b::mid::Date_cinit_setMilliseconds, b::mid::Date_cinit_setUTCFullYear,
        b::mid::Date_cinit_setUTCMonth,     b::mid::Date_cinit_setUTCDate,
        b::mid::Date_cinit_setUTCHours,     b::mid::Date_cinit_setUTCMinutes,
        b::mid::Date_cinit_setUTCSeconds,   b::mid::Date_cinit_setUTCMilliseconds,
        b::mid::XML_namespace,              b::mid::XMLList_namespace,
        b::mid::XML_cinit_namespace,        b::mid::XMLList_cinit_namespace,
    };
    std::set<uint32_t> found;
    for (uint32_t id = 0; id < pool->methodCount(); ++id)
        if (method(id) && method(id)->hasFlag(method_flag::kNeedArguments))
            found.insert(id);
    EXPECT_EQ(found, expected);

    for (uint32_t id : {b::mid::Array_concat, b::mid::Array_splice, b::mid::Array_sort, b::mid::Array_push,
                        b::mid::String_static_fromCharCode, b::mid::Math_static_max, b::mid::Error_static_throwError,
                        b::mid::Date_static_UTC, b::mid::Vector_double_push})
        EXPECT_TRUE(method(id)->hasFlag(method_flag::kNeedRest)) << "method " << id;
}

TEST_F(BuiltinBlockTableTest, DefaultsReadBackThroughTheSignatures)
{
    struct Default {
        const char* what;
        uint32_t methodId;
        uint32_t paramCount;
        uint32_t optionalCount;
        std::vector<double> numbers;    // the optional parameters' defaults, when numeric
        std::vector<const char*> texts; // when strings
    };
    const Default defaults[] = {
        {"Array.slice", b::mid::Array_slice, 2, 2, {0, 4294967295.0}, {}},
        {"Array.lastIndexOf", b::mid::Array_lastIndexOf, 2, 1, {2147483647}, {}},
        {"String.split", b::mid::String_split, 2, 2, {}, {}},
        {"String.slice", b::mid::String_slice, 2, 2, {0, 2147483647}, {}},
        {"Number.toString", b::mid::Number_toString, 1, 1, {10}, {}},
        {"parseInt", b::mid::parseInt, 2, 2, {}, {}},
        {"escape", b::mid::escape, 1, 1, {}, {"undefined"}},
        {"Date.UTC", b::mid::Date_static_UTC, 7, 5, {1, 0, 0, 0, 0}, {}},
        {"XML.descendants", b::mid::XML_descendants, 1, 1, {}, {"*"}},
        {"XML.elements", b::mid::XML_elements, 1, 1, {}, {"*"}},
        {"XML.processingInstructions", b::mid::XML_processingInstructions, 1, 1, {}, {"*"}},
        {"XMLList.descendants", b::mid::XMLList_descendants, 1, 1, {}, {"*"}},
        {"XMLList.elements", b::mid::XMLList_elements, 1, 1, {}, {"*"}},
        {"XMLList.processingInstructions", b::mid::XMLList_processingInstructions, 1, 1, {}, {"*"}},
    };
    for (const Default& d : defaults) {
        MethodSignature* signature = method(d.methodId)->signature();
        ASSERT_NE(signature, nullptr) << d.what;
        EXPECT_EQ(signature->paramCount(), d.paramCount) << d.what;
        EXPECT_EQ(signature->optionalCount(), d.optionalCount) << d.what;
        for (uint32_t i = 0; i < d.numbers.size(); ++i)
            EXPECT_EQ(AvmCore::toNumber(signature->defaultValue(i)), d.numbers[i]) << d.what << " default " << i;
        for (uint32_t i = 0; i < d.texts.size(); ++i) {
            const Atom value = signature->defaultValue(i);
            ASSERT_TRUE(isString(value)) << d.what;
            EXPECT_EQ(text(atomPtr<String>(value)), d.texts[i]) << d.what;
        }
    }

    // Mixed defaults: a limit after an untyped pattern, a radix after a text.
    MethodSignature* split = method(b::mid::String_split)->signature();
    EXPECT_EQ(split->defaultValue(0), undefinedAtom);
    EXPECT_EQ(AvmCore::toNumber(split->defaultValue(1)), 4294967295.0);
    MethodSignature* parse = method(b::mid::parseInt)->signature();
    EXPECT_EQ(text(atomPtr<String>(parse->defaultValue(0))), "NaN");
    EXPECT_EQ(AvmCore::toNumber(parse->defaultValue(1)), 0);
    EXPECT_EQ(method(b::mid::Date_static_UTC)->signature()->requiredCount(), 2u);
    EXPECT_TRUE(method(b::mid::Date_static_UTC)->hasFlag(method_flag::kNeedRest));
}

TEST_F(BuiltinBlockTableTest, CompletenessFigures)
{
    uint32_t nativeRows = 0;
    for (const NativeMethodEntry* row = b::nativeMethods; row->methodId != -1; ++row)
        ++nativeRows;
    uint32_t classRows = 0;
    for (const NativeClassEntry* row = b::nativeClasses; row->classId != -1; ++row)
        ++classRows;
    std::printf("built-in block: %u method records + %u activation initialiser, %u classes, %u scripts, "
                "%u native class rows, %u native method rows\n",
                b::methodCount, b::methodSlotCount - b::methodCount, b::classCount, b::scriptCount, classRows,
                nativeRows);
    EXPECT_EQ(b::methodCount, 953u);
    EXPECT_EQ(b::methodSlotCount, 954u);
    EXPECT_EQ(pool->methodCount(), b::methodCount);
    EXPECT_EQ(b::classCount, 41u);
    EXPECT_EQ(b::scriptCount, 9u);
    EXPECT_EQ(classRows, 35u);
    EXPECT_EQ(nativeRows, 335u);

    // Each row is the row of a native method.
    for (const NativeMethodEntry* row = b::nativeMethods; row->methodId != -1; ++row)
        EXPECT_TRUE(method(uint32_t(row->methodId))->isNative()) << "method " << row->methodId;
}

} // namespace
