// The instance, class, script and body records and their trait records: the types they
// make, how they wire methods and names, and the VerifyErrors of broken records.
#include "vm/abc/tests/AbcTestSupport.h"
#include "testsupport/RecordBlocks.h"

#include "vm/abc/AbcFile.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/abc/TraitNames.h"
#include "vm/abc/tests/reader_ids.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik::test {
namespace {

using namespace names;
using instance_flags::kFinal;
using instance_flags::kInterface;
using instance_flags::kProtectedNs;
using instance_flags::kSealed;

constexpr uint8_t kGetter = 2, kSetter = 3;
constexpr uint8_t kTraitFinal = 0x10, kTraitOverride = 0x20;

void compiledStandIn() {}

// A binding record whose methods all have compiled code.
struct CompiledBinding {
    explicit CompiledBinding(uint32_t methodCount)
        : table(methodCount, &compiledStandIn)
    {
        binding.methodTable = table.data();
        binding.methodCount = methodCount;
    }
    std::vector<AotMethodCode> table;
    PoolBindingInfo binding;
};

struct BrokenRecords {
    const char* name;
    RecordBlock block;
    int32_t error;
    std::vector<std::string> args = {};
    // Read with compiled code for every method.
    bool compiled = false;
};

std::vector<BrokenRecords> brokenRecords()
{
    std::vector<BrokenRecords> cases;
    auto oneClass = [](uint32_t base, uint8_t flags = 0, std::vector<uint32_t> interfaces = {},
                       const Bytes& traits = noTraits()) {
        RecordBlock b;
        b.methods = plainMethods(2);
        b.instances = {instanceRecord(kA, base, flags, interfaces, 0, traits)};
        b.classes = {classRecord(1)};
        return b;
    };

    cases.push_back({"Function as base outside a native pool", oneClass(kFunction), 1103, {"A"}});
    cases.push_back({"Class as base", oneClass(kClass), 1103, {"A"}});
    cases.push_back({"final base", oneClass(kString), 1103, {"A"}});
    cases.push_back({"base that names no type", oneClass(kB), 1014, {"B"}});
    cases.push_back({"interface with a base", oneClass(kObject, kInterface), 1110, {"A", "Object"}});
    cases.push_back({"a class implementing a class", oneClass(kObject, 0, {kString}), 1111, {"A", "String"}});
    cases.push_back({"implementing the any type", oneClass(kObject, 0, {0}), 1111, {"A", "*"}});
    {
        RecordBlock b;
        b.methods = plainMethods(4);
        b.instances = {instanceRecord(kI, 0, kInterface, {}, 0), instanceRecord(kA, kI, 0, {}, 1)};
        b.classes = {classRecord(2), classRecord(3)};
        cases.push_back({"an interface as base", b, 1110, {"A", "I"}});
    }
    for (uint8_t kind : {5, 7, 15}) {
        cases.push_back({"trait kind outside the table", oneClass(kObject, 0, {}, traitsOf({u30(kX) + u8(kind)})), 1045,
                         {std::to_string(kind)}});
    }
    cases.push_back(
        {"class trait read before its class", oneClass(kObject, 0, {}, traitsOf({classTrait(kB, 0)})), 1059, {"0"}});
    {
        RecordBlock b;
        b.methods = plainMethods(7);
        b.instances = {instanceRecord(kA, kObject, 0, {}, 0), instanceRecord(kB, kObject, 0, {}, 1),
                       instanceRecord(kI, kObject, 0, {}, 2)};
        b.classes = {classRecord(3), classRecord(4), classRecord(5)};
        b.scripts = {scriptRecord(6, traitsOf({classTrait(kA, 3)}))};
        cases.push_back({"class trait past the class count", b, 1060, {"3", "3"}});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(3);
        b.instances = {instanceRecord(kA, kObject, 0, {}, 0), instanceRecord(kB, kObject, 0, {}, 0)};
        b.classes = {classRecord(1), classRecord(2)};
        cases.push_back({"one initialiser for two classes", b, 1071, {"A", "A"}});
    }
    {
        RecordBlock b = oneClass(kObject);
        b.scripts = {scriptRecord(0)};
        cases.push_back({"a class initialiser as script initialiser", b, 1071, {"A", "A"}});
    }
    {
        RecordBlock b = oneClass(kObject, 0, {}, traitsOf({methodTrait(kM, 1, 0)}));
        cases.push_back({"the instance initialiser also a method", b, 1071, {"A/m", "A"}});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(3);
        b.instances = {instanceRecord(kA, kObject, 0, {}, 0, traitsOf({methodTrait(kM, 1, 2), methodTrait(kX, 1, 2)}))};
        b.classes = {classRecord(1)};
        cases.push_back({"two traits of one type binding one method", b, 1107});
    }
    {
        // A slot whose metadata list names metadata 0 of a block without metadata.
        const Bytes slotWithMetadata = u30(kX) + u8(0x40) + u30(0) + u30(0) + u30(0) + u30(1) + u30(0);
        cases.push_back(
            {"metadata index past the metadata", oneClass(kObject, 0, {}, traitsOf({slotWithMetadata})), 1107});
    }
    {
        RecordBlock b = oneClass(kObject);
        b.instances = {instanceRecord(kA, kObject, 0, {}, 0, u30(400))};
        cases.push_back({"trait count larger than the bytes left", b, 1107});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(1);
        b.bodies = {bodyRecord(0, 0)};
        cases.push_back({"bytecode body without code", b, 1043, {"0"}});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(1);
        b.bodies = {bodyRecord(0, 1), bodyRecord(0, 1)};
        cases.push_back({"second body for a method", b, 1121, {"MethodInfo-0"}});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(3);
        b.instances = {instanceRecord(kI, 0, kInterface, {}, 0, traitsOf({methodTrait(kM, 1, 2)}))};
        b.classes = {classRecord(1)};
        b.bodies = {bodyRecord(2, 1)};
        cases.push_back({"body of an interface method", b, 1122, {"I/m"}});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(1);
        b.bodies = {bodyRecord(0, 1)};
        cases.push_back({"body of a compiled method without an activation", b, 1067, {"MethodInfo-0"}, true});
    }
    for (uint32_t length : {2, 50}) {
        // The code must be followed by the exception count.
        RecordBlock b;
        b.methods = plainMethods(1);
        b.bodies = {u30(0) + u30(1) + u30(1) + u30(0) + u30(1) + u30(length) + Bytes{0x47, 0x47}};
        b.end = {};
        cases.push_back({length == 2 ? "code up to the end of the block" : "code past the end of the block", b, 1107});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(1);
        b.bodies = {bodyRecord(0, 1, noTraits(), {u30(0) + u30(1) + u30(0) + u30(0) + u30(40)})};
        cases.push_back({"exception variable past the multinames", b, 1032, {"40", "12"}});
    }
    {
        RecordBlock b;
        b.methods = plainMethods(1);
        b.bodies = {u30(3)};
        cases.push_back({"body of a method past the method count", b, 1027, {"3", "1"}});
    }
    return cases;
}

TEST_F(AbcTest, BrokenRecordsRaiseTheirVerifyErrors)
{
    for (const BrokenRecords& c : brokenRecords()) {
        CompiledBinding compiled(uint32_t(c.block.methods.size()));
        const ReadResult r = read(c.block.bytes(), c.compiled ? &compiled.binding : nullptr);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.args, c.args) << c.name;
    }
}

TEST_F(AbcTest, FunctionIsABaseOnlyInANativePool)
{
    RecordBlock b;
    b.methods = plainMethods(2);
    b.instances = {instanceRecord(kA, kFunction, 0, {}, 0)};
    b.classes = {classRecord(1)};
    const NativeMethodEntry* rows[1] = {};
    const PoolBindingInfo native{.nativeMethods = rows, .nativeMethodCount = 1};
    PoolObject* pool = readOk(b.bytes(), &native);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->classTraitsAt(0)->itraits()->base(), builtinType(BuiltinType::Function));
}

TEST_F(AbcTest, InstanceAndClassRecordsMakeTheirTypes)
{
    RecordBlock b;
    b.methods = plainMethods(8);
    b.instances = {
        instanceRecord(kI, 0, kInterface, {}, 0, traitsOf({methodTrait(kM, 1, 1)})),
        instanceRecord(kA, kObject, kSealed | kFinal | kProtectedNs, {kI}, 2,
                       traitsOf({methodTrait(kM, 1, 3, kTraitFinal), methodTrait(kX, kGetter, 4),
                                 methodTrait(kX, kSetter, 5)})),
    };
    b.classes = {classRecord(6), classRecord(7)};
    PoolObject* pool = readOk(b.bytes());
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->classCount(), 2u);

    Traits* iface = pool->classTraitsAt(0)->itraits();
    Traits* a = pool->classTraitsAt(1)->itraits();
    EXPECT_EQ(iface->kind(), TraitsKind::Interface);
    EXPECT_EQ(iface->base(), nullptr);
    EXPECT_TRUE(iface->isDynamic()) << "not sealed";
    EXPECT_EQ(a->kind(), TraitsKind::Instance);
    EXPECT_EQ(a->base(), builtinType(BuiltinType::Object));
    EXPECT_FALSE(a->isDynamic());
    EXPECT_TRUE(a->isFinal());
    EXPECT_TRUE(a->isSubtypeOf(iface));
    EXPECT_NE(a->protectedNamespace(), nullptr);
    EXPECT_EQ(a->ns(), publicNamespace());
    EXPECT_EQ(utf8(a->name()), "A");
    EXPECT_EQ(a->m_sizeofInstance, sizeof(ScriptObject));
    EXPECT_EQ(a->init(), pool->methodAt(2));
    EXPECT_EQ(pool->methodAt(2)->declaringTraits(), a);
    EXPECT_EQ(pool->namedType(interned("A"), publicNamespace()), a);

    Traits* aClass = pool->classTraitsAt(1);
    EXPECT_EQ(aClass->kind(), TraitsKind::Class);
    EXPECT_EQ(utf8(aClass->name()), "A$");
    EXPECT_EQ(aClass->base(), builtinType(BuiltinType::Class));
    EXPECT_EQ(aClass->itraits(), a);
    EXPECT_TRUE(aClass->isDynamic() && aClass->isFinal());
    EXPECT_EQ(aClass->protectedNamespace(), a->protectedNamespace());
    EXPECT_EQ(aClass->m_sizeofInstance, sizeof(ClassClosure));
    EXPECT_EQ(aClass->init(), pool->methodAt(7));
    EXPECT_TRUE(pool->methodAt(7)->hasFlag(method_flag::kInitialiser));
    EXPECT_FALSE(pool->methodAt(2)->hasFlag(method_flag::kInitialiser)) << "instance initialisers are not marked";

    struct Mark {
        uint32_t method;
        uint32_t flags;
        bool set;
    };
    const Mark marks[] = {
        {3, method_flag::kFinal, true},   {4, method_flag::kGetter, true}, {4, method_flag::kFinal, true},
        {5, method_flag::kSetter, true},  {1, method_flag::kFinal, false},
    };
    for (const Mark& m : marks)
        EXPECT_EQ(pool->methodAt(m.method)->hasFlag(m.flags), m.set) << "method " << m.method << " flag " << m.flags;
    EXPECT_EQ(pool->methodAt(4)->declaringTraits(), a);
    // Methods named by traits print by the trait's name.
    EXPECT_EQ(pool->methodNameReference(3), -int32_t(kM));
    EXPECT_EQ(utf8(pool->methodAt(4)->getName()), "A/get x");
}

ClassClosure* factoryStandIn(VTable*) { return nullptr; }

// Native class rows give the sizes of their classes' objects and the class factory.
TEST_F(AbcTest, NativeClassRowsLayOutTheirTypes)
{
    RecordBlock b;
    b.methods = plainMethods(8);
    b.instances = {instanceRecord(kA, kObject, 0, {}, 0), instanceRecord(kB, kA, 0, {}, 1),
                   instanceRecord(kI, kObject, 0, {}, 2), instanceRecord(kM, kB, 0, {}, 3)};
    b.classes = {classRecord(4), classRecord(5), classRecord(6), classRecord(7)};
    const NativeClassEntry sized{.factory = &factoryStandIn,
                                 .classId = 0,
                                 .classSize = 48,
                                 .classSlotsOffset = 40,
                                 .instanceSize = 64,
                                 .instanceSlotsOffset = 56,
                                 .traitsFlag = 1};
    const NativeClassEntry unsized{.factory = &factoryStandIn, .classId = 2, .traitsFlag = 1};
    // Class 3 lies past the native class slots.
    const NativeClassEntry* rows[3] = {&sized, nullptr, &unsized};
    const PoolBindingInfo binding{.nativeClasses = rows, .nativeClassCount = 3};
    PoolObject* pool = readOk(b.bytes(), &binding);
    ASSERT_NE(pool, nullptr);

    const auto plain = uint16_t(sizeof(ScriptObject));
    const auto plainClass = uint16_t(sizeof(ClassClosure));
    struct Case {
        const char* name;
        uint32_t classIndex;
        uint16_t instanceSize, instanceSlots, classSize, classSlots;
        bool rowFlag;
        bool factory;
    };
    const Case cases[] = {
        {"a row with native sizes", 0, 64, 56, 48, 40, true, true},
        {"no row: the base's native size, slots after it", 1, 64, 64, plainClass, plainClass, false, false},
        {"a row without sizes: plain objects, the factory kept", 2, plain, plain, plainClass, plainClass, false, true},
        {"past the native classes, below a base with a native size", 3, 64, 64, plainClass, plainClass, false, false},
    };
    for (const Case& c : cases) {
        Traits* classType = pool->classTraitsAt(c.classIndex);
        Traits* instance = classType->itraits();
        EXPECT_EQ(instance->m_sizeofInstance, c.instanceSize) << c.name;
        EXPECT_EQ(instance->m_slotOffset, c.instanceSlots) << c.name;
        EXPECT_EQ(classType->m_sizeofInstance, c.classSize) << c.name;
        EXPECT_EQ(classType->m_slotOffset, c.classSlots) << c.name;
        EXPECT_EQ((classType->m_flags & kTraitsNativeRowFlag) != 0, c.rowFlag) << c.name;
        EXPECT_EQ(classType->m_nativeClassFactory != nullptr, c.factory) << c.name;
    }
}

TEST_F(AbcTest, TraitAttributesAndMetadataMarkTheirMethods)
{
    RecordBlock b;
    b.methods = plainMethods(5);
    b.metadata = {"Other", "NeedsDxns"};
    b.instances = {instanceRecord(kA, kObject, 0, {}, 0,
                                  traitsOf({methodTrait(kM, 1, 1, kTraitOverride | kTraitFinal, {0}),
                                            methodTrait(kX, 1, 2, 0, {0, 1})}))};
    b.classes = {classRecord(3)};
    // A class trait with metadata 0.
    b.scripts = {scriptRecord(4, traitsOf({u30(kA) + u8(0x44) + u30(0) + u30(0) + u30(1) + u30(0)}))};
    // An override of nothing is an illegal binding, left unbound without a toplevel.
    PoolObject* pool = readOk(b.bytes());
    ASSERT_NE(pool, nullptr);
    MethodInfo* m = pool->methodAt(1);
    EXPECT_TRUE(m->hasFlag(method_flag::kOverride));
    EXPECT_TRUE(m->hasFlag(method_flag::kFinal));
    EXPECT_FALSE(m->hasFlag(method_flag::kNeedsDxns));
    EXPECT_TRUE(pool->methodAt(2)->hasFlag(method_flag::kNeedsDxns));
    EXPECT_FALSE(pool->methodAt(2)->hasFlag(method_flag::kOverride));
    // A class trait of a script records its metadata in the class's instance type.
    Traits* a = pool->classTraitsAt(0)->itraits();
    EXPECT_NE(a->m_classMetadataPos, nullptr);
    EXPECT_EQ(pool->classTraitsAt(0)->m_classMetadataPos, nullptr);

    // With a toplevel the same block fails while its bindings are built.
    AbcVerifyErrorThrower toplevel;
    EXPECT_EQ(read(b.bytes(), nullptr, false, &toplevel).error, 1053);
}

TEST_F(AbcTest, ScriptsRegisterTheirNamesAndClasses)
{
    RecordBlock b;
    b.methods = plainMethods(4);
    b.instances = {instanceRecord(kA, kObject, 0, {}, 0)};
    b.classes = {classRecord(1)};
    b.scripts = {scriptRecord(3, traitsOf({classTrait(kA, 0), methodTrait(kM, 1, 2), slotTrait(kX)}))};
    const uint32_t scriptsBefore = readDomain->namedScriptCount();
    PoolObject* pool = readOk(b.bytes());
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->scriptCount(), 1u);
    Traits* script = pool->scriptTraitsAt(0);
    EXPECT_EQ(script->kind(), TraitsKind::Script);
    EXPECT_EQ(utf8(script->name()), "global");
    EXPECT_EQ(script->base(), builtinType(BuiltinType::Object));
    EXPECT_EQ(script->ns(), publicNamespaceFor(*pool));
    EXPECT_TRUE(script->isDynamic() && script->isFinal());
    EXPECT_EQ(script->init(), pool->methodAt(3));
    EXPECT_TRUE(pool->methodAt(3)->hasFlag(method_flag::kInitialiser));
    EXPECT_EQ(utf8(pool->methodAt(3)->getName()), "global$init");

    // Every name points at the script's initialiser; the class is a type of the domain.
    for (const char* name : {"A", "m", "x"})
        EXPECT_EQ(readDomain->namedScript(interned(name), publicNamespace()), pool->methodAt(3)) << name;
    EXPECT_EQ(readDomain->namedScriptCount(), scriptsBefore + 3);
    Traits* a = pool->classTraitsAt(0)->itraits();
    EXPECT_EQ(readDomain->namedType(interned("A"), publicNamespace()), a);
    EXPECT_EQ(readDomain->namedType(interned("m"), publicNamespace()), nullptr);
}

TEST_F(AbcTest, TheFirstDefinitionOfANameWins)
{
    RecordBlock first;
    first.methods = plainMethods(3);
    first.instances = {instanceRecord(kA, kObject, 0, {}, 0)};
    first.classes = {classRecord(1)};
    first.scripts = {scriptRecord(2, traitsOf({classTrait(kA, 0)}))};
    PoolObject* one = readOk(first.bytes());
    PoolObject* two = readOk(first.bytes());
    ASSERT_TRUE(one && two);
    Traits* firstA = one->classTraitsAt(0)->itraits();
    EXPECT_EQ(readDomain->namedType(interned("A"), publicNamespace()), firstA);
    // The second block's A is not entered: the name already resolves through the domain.
    EXPECT_EQ(two->namedType(interned("A"), publicNamespace()), nullptr);
    EXPECT_EQ(two->namedTypeCount(), 0u);
}

TEST_F(AbcTest, BodiesOfCompiledMethodsDescribeTheirActivations)
{
    RecordBlock b;
    b.methods = {methodRecord({}, 0, kM, method_flag::kNeedActivation), methodRecord({}, 0, 0, 0),
                 methodRecord({}, 0, 0, method_flag::kNeedActivation)};
    b.bodies = {bodyRecord(0, 0, traitsOf({slotTrait(kX, kObject)})),
                bodyRecord(1, 2, noTraits(), {u30(0) + u30(1) + u30(1) + u30(kString) + u30(kX)}),
                bodyRecord(2, 3, traitsOf({slotTrait(kA)}))};
    const Bytes bytes = b.bytes();

    Traits* activations[3] = {};
    AotModuleEntry module;
    module.info.activationTraits = activations;
    AotMethodCode table[3] = {&compiledStandIn, nullptr, nullptr};
    const PoolBindingInfo binding{.module = &module, .methodTable = table, .methodCount = 3};
    PoolObject* pool = readOk(bytes, &binding);
    ASSERT_NE(pool, nullptr);

    // The compiled method's activation goes to the module's table too.
    MethodInfo* compiled = pool->methodAt(0);
    auto* activation = reinterpret_cast<Traits*>(compiled->activation());
    ASSERT_NE(activation, nullptr);
    EXPECT_EQ(activations[0], activation);
    EXPECT_EQ(activation->kind(), TraitsKind::Activation);
    EXPECT_EQ(activation->base(), nullptr);
    EXPECT_TRUE(activation->isFinal());
    EXPECT_EQ(utf8(activation->name()), "m");
    EXPECT_EQ(activation->ns(), publicNamespaceFor(*pool));
    EXPECT_EQ(compiled->bodyPosition(), nullptr) << "a compiled method keeps no body";

    // A bytecode method records its body; one without an activation and without traits
    // gets no activation type; exception handlers mark it.
    MethodInfo* plain = pool->methodAt(1);
    EXPECT_NE(plain->bodyPosition(), nullptr);
    EXPECT_EQ(plain->activation(), 0u);
    EXPECT_TRUE(plain->hasFlag(method_flag::kHasExceptions));
    EXPECT_FALSE(compiled->hasFlag(method_flag::kHasExceptions));

    MethodInfo* withActivation = pool->methodAt(2);
    EXPECT_NE(withActivation->activation(), 0u);
    EXPECT_EQ(activations[2], nullptr) << "only methods with an entry fill the module's table";
}

// Reading a compiled module's block again points its script table at the new types.
TEST_F(AbcTest, ASecondReadOfAModuleUpdatesItsScriptTypes)
{
    Traits* scriptTraits[reader_block::scriptCount] = {};
    AotModuleEntry modules[1];
    std::memcpy(modules[0].digest, reader_block::abcDigest, kAotDigestSize);
    modules[0].info.abcData = reader_block::abcData;
    modules[0].info.abcLength = reader_block::abcLength;
    modules[0].info.scriptTraits = scriptTraits;
    core.modules = modules;
    const Bytes stub = Bytes(4, 0) + Bytes(reader_block::abcDigest, reader_block::abcDigest + kAotDigestSize);

    const ReadResult first = read(stub, nullptr, true);
    ASSERT_EQ(first.error, 0);
    Traits* firstScript = first.pool->scriptTraitsAt(reader_block::entryScript);
    EXPECT_EQ(scriptTraits[reader_block::entryScript], firstScript);

    const ReadResult second = read(stub, nullptr, true);
    ASSERT_EQ(second.error, 0);
    Traits* secondScript = second.pool->scriptTraitsAt(reader_block::entryScript);
    EXPECT_NE(secondScript, firstScript);
    EXPECT_EQ(scriptTraits[reader_block::entryScript], secondScript);
    EXPECT_EQ(secondScript->pool(), second.pool);
}

TEST_F(AbcTest, GeneratedBlockTypesMatchTheGeneratorsNumbers)
{
    PoolObject* pool = readOk(Bytes(reader_block::abcData, reader_block::abcData + reader_block::abcLength));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->classCount(), reader_block::classCount);
    EXPECT_EQ(pool->scriptCount(), reader_block::scriptCount);
    Traits* p = pool->classTraitsAt(reader_block::cid::P)->itraits();
    EXPECT_EQ(utf8(p->name()), "P");
    EXPECT_EQ(p->init(), pool->methodAt(reader_block::mid::P_iinit));
    EXPECT_EQ(pool->classTraitsAt(reader_block::cid::P)->init(), pool->methodAt(reader_block::mid::P_cinit));
    EXPECT_EQ(pool->methodAt(reader_block::mid::P_get_x)->declaringTraits(), p);
    EXPECT_EQ(pool->methodAt(reader_block::mid::helper)->declaringTraits(), pool->scriptTraitsAt(reader_block::entryScript));
    EXPECT_EQ(utf8(pool->methodAt(reader_block::mid::P_scale)->getName()), "P/scale");
}

TEST_F(AbcTest, WithADebuggerEveryMethodHasAnEntryAndBytecodeBodiesFillTheirs)
{
    RecordBlock b;
    b.methods = {methodRecord({}, 0, kM, method_flag::kNeedActivation), methodRecord({}, 0, 0, 0),
                 methodRecord({}, 0, 0, 0)};
    b.bodies = {bodyRecord(0, 0, traitsOf({slotTrait(kX, kObject)})), bodyRecord(1, 5)};
    const Bytes bytes = b.bytes();
    AotMethodCode table[3] = {&compiledStandIn, nullptr, nullptr};
    const PoolBindingInfo binding{.methodTable = table, .methodCount = 3};

    PoolObject* quiet = readOk(bytes, &binding);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->debuggerInfoCount(), 0u) << "no list without a debugger";

    addDebugger();
    PoolObject* pool = readOk(bytes, &binding);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->debuggerInfoCount(), 3u);
    EXPECT_EQ(pool->debuggerInfoAt(0), nullptr) << "a compiled body describes no code";
    EXPECT_EQ(pool->debuggerInfoAt(2), nullptr) << "a method without a body";
    // The body record: one local, scopes from 0 to 1, five bytes of code.
    const DebuggerMethodInfo* info = pool->debuggerInfoAt(1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->localCount(), 1);
    EXPECT_EQ(info->codeSize(), 5);
    EXPECT_EQ(info->maxScopeDepth(), 1);
    EXPECT_EQ(info->file(), nullptr);
    EXPECT_EQ(info->localName(0), nullptr);
}

} // namespace
} // namespace ovrik::test
