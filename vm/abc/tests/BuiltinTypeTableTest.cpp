// The built-in type table: bound by name while the first block is read.
#include "vm/abc/tests/AbcTestSupport.h"
#include "testsupport/RecordBlocks.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/TraitNames.h"
#include "vm/abc/tests/smallbuiltin_ids.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/ScopeChain.h"

namespace ovrik::test {
namespace {

class BuiltinTypeTableTest : public AbcCoreTest {
protected:
    // The small built-in block, with a native row for every method.
    ReadResult readSmallBuiltin()
    {
        static const uint8_t kRow = 0;
        rows.assign(smallbuiltin_block::methodCount, reinterpret_cast<const NativeMethodEntry*>(&kRow));
        const PoolBindingInfo binding{.abcData = smallbuiltin_block::abcData,
                                      .abcLength = smallbuiltin_block::abcLength,
                                      .nativeMethods = rows.data(),
                                      .nativeMethodCount = uint32_t(rows.size())};
        ReadResult result;
        try {
            result.pool = parseBuiltinAbc(core, binding, readDomain);
        } catch (const AbcVerifyError& e) {
            result.error = e.errorId();
        }
        return result;
    }

    std::vector<const NativeMethodEntry*> rows;
};

TEST_F(BuiltinTypeTableTest, TheFirstBlockBindsTheCoreTypesByName)
{
    const ReadResult r = readSmallBuiltin();
    ASSERT_EQ(r.error, 0);
    PoolObject* pool = r.pool;
    BuiltinTypeTable& table = builtins();

    struct Case {
        BuiltinType type;
        const char* name;
        uint32_t classIndex;
    };
    namespace cid = smallbuiltin_block::cid;
    const Case cases[] = {
        {BuiltinType::Array, "Array", cid::Array},
        {BuiltinType::Boolean, "Boolean", cid::Boolean},
        {BuiltinType::Class, "Class", cid::Class},
        {BuiltinType::Date, "Date", cid::Date},
        {BuiltinType::Error, "Error", cid::Error},
        {BuiltinType::Function, "Function", cid::Function},
        {BuiltinType::Int, "int", cid::int_},
        {BuiltinType::Math, "Math", cid::Math},
        {BuiltinType::MethodClosure, "MethodClosure", cid::MethodClosure},
        {BuiltinType::Namespace, "Namespace", cid::Namespace},
        {BuiltinType::Number, "Number", cid::Number},
        {BuiltinType::Object, "Object", cid::Object},
        {BuiltinType::QName, "QName", cid::QName},
        {BuiltinType::RegExp, "RegExp", cid::RegExp},
        {BuiltinType::String, "String", cid::String},
        {BuiltinType::Uint, "uint", cid::uint},
        {BuiltinType::Vector, "Vector", cid::Vector},
        // The specialisations are renamed after their type expressions.
        {BuiltinType::VectorDouble, "Vector.<Number>", cid::Vector_double},
        {BuiltinType::VectorInt, "Vector.<int>", cid::Vector_int},
        {BuiltinType::VectorObject, "Vector.<*>", cid::Vector_object},
        {BuiltinType::VectorUint, "Vector.<uint>", cid::Vector_uint},
        {BuiltinType::XMLList, "XMLList", cid::XMLList},
        {BuiltinType::XML, "XML", cid::XML},
    };
    for (const Case& c : cases) {
        Traits* t = table.type(c.type);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t, table.m_types[uint32_t(c.type) - 1]) << c.name;
        EXPECT_EQ(t->builtinType(), c.type) << c.name;
        EXPECT_EQ(utf8(t->name()), c.name) << c.name;
        EXPECT_EQ(t, pool->classTraitsAt(c.classIndex)->itraits()) << c.name;
    }
    EXPECT_EQ(table.type(BuiltinType::Object), pool->classTraitsAt(0)->itraits()) << "the first base-less class";
    EXPECT_EQ(table.type(BuiltinType::VectorDouble)->ns(), pool->classTraitsAt(cid::Vector_double)->itraits()->ns());

    // Declared dynamic, but XML values never take dynamic properties.
    EXPECT_FALSE(table.type(BuiltinType::XML)->isDynamic());
    EXPECT_FALSE(table.type(BuiltinType::XMLList)->isDynamic());
    EXPECT_TRUE(table.type(BuiltinType::Array)->isDynamic());

    // Null and void are made, final and resolved, in the first public namespace.
    for (auto [type, name] : {std::pair{BuiltinType::Null, "null"}, {BuiltinType::Void, "void"}}) {
        Traits* t = table.type(type);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(utf8(t->name()), name);
        EXPECT_EQ(t->kind(), TraitsKind::Singleton) << name;
        EXPECT_EQ(t->builtinType(), type) << name;
        EXPECT_TRUE(t->isFinal()) << name;
        EXPECT_TRUE(t->isResolved()) << name;
        EXPECT_EQ(t->ns(), avmCore().namespaces().publicNamespace(0)) << name;
    }
    // Scripts find void by name in the domain.
    Namespace* voidNs = bindingNamespace(*pool, avmCore().namespaces().publicNamespace(0));
    EXPECT_EQ(types->lookupName(readDomain, interned("void"), voidNs), table.type(BuiltinType::Void));

    struct ClassSide {
        BuiltinTypeTable::ClassSlot slot;
        uint32_t classIndex;
    };
    const ClassSide classSides[] = {
        {BuiltinTypeTable::kMathClass, cid::Math},       {BuiltinTypeTable::kIntClass, cid::int_},
        {BuiltinTypeTable::kUintClass, cid::uint},       {BuiltinTypeTable::kNumberClass, cid::Number},
        {BuiltinTypeTable::kStringClass, cid::String},   {BuiltinTypeTable::kBooleanClass, cid::Boolean},
        {BuiltinTypeTable::kVectorClass, cid::Vector},
    };
    for (const ClassSide& c : classSides)
        EXPECT_EQ(table.classType(c.slot), pool->classTraitsAt(c.classIndex)) << c.slot;

    ASSERT_NE(table.m_objectScope, nullptr);
    ASSERT_NE(table.m_classScope, nullptr);
    EXPECT_EQ(table.m_objectScope->traits(), table.type(BuiltinType::Object));
    EXPECT_EQ(table.m_classScope->traits(), table.type(BuiltinType::Class));
    EXPECT_EQ(table.m_objectScope->size(), 0);

    // Class types of later blocks are made on the bound Class type.
    RecordBlock b;
    b.methods = plainMethods(2);
    b.instances = {instanceRecord(names::kA, names::kObject, 0, {}, 0)};
    b.classes = {classRecord(1)};
    PoolObject* later = readOk(b.bytes());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->classTraitsAt(0)->base(), table.type(BuiltinType::Class));
    EXPECT_EQ(table.type(BuiltinType::Object), pool->classTraitsAt(0)->itraits()) << "bound once";
}

TEST_F(BuiltinTypeTableTest, TheDebuggerIsToldOfStartUpBlocks)
{
    RecordingDebugger& debugger = addDebugger();
    const ReadResult r = readSmallBuiltin();
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(debugger.loaded.size(), 1u);
    EXPECT_EQ(debugger.loaded[0].first, r.pool);
    EXPECT_EQ(debugger.loaded[0].second->data(), smallbuiltin_block::abcData);
    EXPECT_EQ(debugger.loaded[0].second->length(), smallbuiltin_block::abcLength);
}

TEST_F(BuiltinTypeTableTest, AFirstBlockWithoutTheCoreClassesCannotStartTheCore)
{
    struct Case {
        const char* name;
        RecordBlock block;
        std::vector<std::string> args;
    };
    RecordBlock objectOnly;
    objectOnly.methods = plainMethods(2);
    objectOnly.instances = {instanceRecord(names::kObject, 0, 0, {}, 0)};
    objectOnly.classes = {classRecord(1)};
    const Case cases[] = {
        {"no class at all", RecordBlock{}, {"Object"}},
        {"only Object", objectOnly, {"Array"}},
    };
    for (const Case& c : cases) {
        const ReadResult r = read(c.block.bytes());
        EXPECT_EQ(r.error, 1014) << c.name;
        EXPECT_EQ(r.args, c.args) << c.name;
    }
}

TEST_F(BuiltinTypeTableTest, TheVerboseReadOfTheBuiltinBlockShowsItsRecords)
{
    core.verboseFlags = kVerboseParse;
    ASSERT_EQ(readSmallBuiltin().error, 0);
    const std::string_view out = consoleText.view();
    namespace mid = smallbuiltin_block::mid;
    const std::string expected[] = {
        "major=46 minor=16\n",
        "method_count=" + std::to_string(smallbuiltin_block::methodCount) + "\n",
        "class_count=" + std::to_string(smallbuiltin_block::classCount) + "\n",
        ":instance[0] Object interface_count=0 iinit_index=" + std::to_string(mid::Object_iinit) + "\n",
        "            method name=toString disp_id=" + std::to_string(smallbuiltin_block::disp::Object_toString) +
            " (ignored) method_index=" + std::to_string(mid::Object_toString) + " attr=virtual\n",
        ":instance[" + std::to_string(smallbuiltin_block::cid::MethodClosure) +
            "] MethodClosure extends Function interface_count=0",
        ":class[0] ::Object$ cinit_index=" + std::to_string(mid::Object_cinit) + "\n",
        "            const name=MAX_VALUE slot_id=0 value_index=1 type=Number\n",
        "script_count=1\n",
        "            class name=Object slot_id=0 type=Object$\n",
        "bodies_count=1\n",
        ":method[" + std::to_string(mid::Function_static_emptyCtor) +
            "] max_stack=0 local_count=1 init_scope_depth=0 max_scope_depth=0 code_length=0 exception_count=0\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(out.find(line), std::string_view::npos) << line << " in\n" << out;
}

TEST_F(AbcTest, TheBuiltinBlockFillsEveryTypeSlot)
{
    for (uint32_t slot = 0; slot < BuiltinTypeTable::kTypeSlotCount; ++slot)
        EXPECT_NE(builtins().m_types[slot], nullptr) << "slot " << slot;
    EXPECT_EQ(utf8(builtinType(BuiltinType::VectorDouble)->name()), "Vector.<Number>");
    EXPECT_EQ(builtinType(BuiltinType::VectorDouble)->builtinType(), BuiltinType::VectorDouble);
}

} // namespace
} // namespace ovrik::test
