// The verifier's rules for the slot instructions, for property accesses through
// bindings and for name lookups, over a script whose first trait is a String variable.
#include "vm/abc/tests/VerifierTestSupport.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"

namespace ovrik::test {
namespace {

using names::kString;

struct SlotCase {
    const char* name;
    BodyAssembler code;
    int32_t error;
    // "@" stands for the script type's name.
    std::vector<std::string> args = {};
    bool withScope = false;
};

class VerifierSlotRulesTest : public VerifierTest {
protected:
    void run(std::span<const SlotCase> cases, RecordingWriter* writer = nullptr)
    {
        for (const SlotCase& c : cases) {
            BodyAssembler code;
            if (c.withScope)
                code.op(OP_getlocal0).op(OP_pushscope);
            code.raw(c.code.code()).op(OP_returnvoid);
            ASSERT_TRUE(load({{code.body({.maxStack = 3, .localCount = 2, .maxScopeDepth = 1})}}, {},
                             {slotTrait(names::kX, kString)}))
                << c.name;
            const VerifyOutcome outcome = verify(0u, writer);
            EXPECT_EQ(outcome.error, c.error) << c.name;
            std::vector<std::string> args;
            for (std::string arg : c.args)
                args.push_back(arg == "@" ? Verifier::typeName(script) : arg);
            if (outcome.error == c.error) {
                EXPECT_EQ(outcome.args, args) << c.name;
            }
        }
    }
};

TEST_F(VerifierSlotRulesTest, SlotsAreReachedOnlyThroughKnownTypes)
{
    const SlotCase cases[] = {
        {"getslot on an untyped value", BodyAssembler().op(OP_getlocal1).op(OP_getslot, 1), 1051, {"*"}},
        {"getslot past the slots", BodyAssembler().op(OP_getlocal0).op(OP_getslot, 2), 1026, {"2", "1", "@"}},
        {"getslot of slot id 0", BodyAssembler().op(OP_getlocal0).op(OP_getslot, 0), 1026, {"0", "1", "@"}},
        {"getslot", BodyAssembler().op(OP_getlocal0).op(OP_getslot, 1).op(OP_pop), 0},
        {"setslot on an untyped value", BodyAssembler().op(OP_getlocal1).op(OP_pushnull).op(OP_setslot, 1), 1051,
         {"*"}},
        {"setslot", BodyAssembler().op(OP_getlocal0).op(OP_pushnull).op(OP_setslot, 1), 0},
        {"getglobalslot without a global scope", BodyAssembler().op(OP_getglobalslot, 1), 1019, {"0"}},
        {"getglobalslot", BodyAssembler().op(OP_getglobalslot, 1).op(OP_pop), 0, {}, true},
        {"getglobalslot past the slots", BodyAssembler().op(OP_getglobalslot, 3), 1026, {"3", "1", "@"}, true},
        {"setglobalslot without a global scope", BodyAssembler().op(OP_pushnull).op(OP_setglobalslot, 1), 1114},
        {"setglobalslot", BodyAssembler().op(OP_pushnull).op(OP_setglobalslot, 1), 0, {}, true},
    };
    run(cases);
}

TEST_F(VerifierSlotRulesTest, SlotAccessesCarryTheSlotType)
{
    BodyAssembler code;
    code.op(OP_getlocal0).op(OP_getslot, 1).op(OP_getlocal1).op(OP_setglobalslot, 1).op(OP_getglobalslot, 1);
    code.op(OP_getlocal0).op(OP_swap).op(OP_setslot, 1);
    const SlotCase cases[] = {{"read, write and read again", code, 0, {}, true}};
    RecordingWriter writer;
    run(cases, &writer);
    // Code offsets count from the pushscope the case starts with; the stack starts at
    // slot 3 (two locals, one scope).
    EXPECT_EQ(writer.linesStartingWith("emit"), (std::vector<std::string>{
                                                    "emitOp 0 getlocal0 *",
                                                    "emitOpWithOperand 1 pushscope 2 *",
                                                    "emitOp 2 getlocal0 *",
                                                    "emitOp 3 getslot *",
                                                    "emitOp 5 getlocal1 *",
                                                    "emitCoercion 4 String",
                                                    "emitOpWithOperand 6 setglobalslot 0 String",
                                                    "emitOpWithOperand 8 getglobalslot 0 String",
                                                    "emitOp 10 getlocal0 *",
                                                    "emitOp 11 swap *",
                                                    "emitCoercion 5 String",
                                                    "emitOp 12 setslot *",
                                                    "emitOp 14 returnvoid *",
                                                }));
}

TEST_F(VerifierSlotRulesTest, ASlotIndexMayNotDependOnAnotherPoolsLayout)
{
    // A extends the built-in Error, whose variables come first in A's layout; B extends
    // Object, which has none, and declares a String variable.
    RecordBlock block;
    block.methods = plainMethods(4);
    block.extraStrings = {"Error"};
    block.extraMultinames = {u8(abc_kind::kQName) + u30(1) + u30(uint32_t(std::size(kRecordNames)) + 2)};
    const uint32_t kError = uint32_t(std::size(kRecordNames)) + 1;
    // Method 0 is the script's initialiser, which `load` puts first.
    block.instances = {instanceRecord(names::kA, kError, instance_flags::kSealed, {}, 1),
                       instanceRecord(names::kB, names::kObject, instance_flags::kSealed, {}, 3,
                                      traitsOf({slotTrait(names::kX, kString)}))};
    block.classes = {classRecord(2), classRecord(4)};
    for (uint32_t i = 1; i <= 4; ++i)
        block.bodies.push_back(u30(i) + BodyAssembler().op(OP_returnvoid).body());
    struct Case {
        const char* name;
        Opcode local;
        int32_t error;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a class over another pool's class with slots", OP_getlocal1, 1051, {"A"}},
        {"a class over Object", OP_getlocal2, 0, {}},
    };
    for (const Case& c : cases) {
        BodyAssembler code;
        code.op(c.local).op(OP_getslot, 1).op(OP_pop).op(OP_returnvoid);
        ASSERT_TRUE(load({{code.body({.maxStack = 1, .localCount = 3}), {names::kA, names::kB}}}, block,
                         {classTrait(names::kA, 0), classTrait(names::kB, 1)}))
            << c.name;
        const VerifyOutcome outcome = verify();
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.args, c.args) << c.name;
    }
}

TEST_F(VerifierSlotRulesTest, PropertiesBoundToSlotsAreWrittenAsSlotAccesses)
{
    struct Case {
        const char* name;
        BodyAssembler code;
        // "@" stands for the offset of the instruction under test, at label "op".
        std::vector<std::string> written;
        // The method under test is the script's initialiser.
        bool inInitialiser = false;
    };
    using names::kM;
    using names::kOther;
    using names::kX;
    const Case cases[] = {
        {"getproperty of a variable", BodyAssembler().op(OP_getlocal0).at("op").op(OP_getproperty, kX),
         {"emitOpWithOperand @ getslot 0 String"}},
        {"getproperty of a method", BodyAssembler().op(OP_getlocal0).at("op").op(OP_getproperty, kM),
         {"emitOpWithTwoOperands @ getproperty 8 1 *"}},
        {"getproperty of an untyped object", BodyAssembler().op(OP_getlocal1).at("op").op(OP_getproperty, kX),
         {"emitNullCheck 3", "emitOpWithTwoOperands @ getproperty 11 1 *"}},
        {"setproperty of a variable", BodyAssembler().op(OP_getlocal0).op(OP_pushnull).at("op").op(OP_setproperty, kX),
         {"emitCoercion 4 String", "emitOpWithTwoOperands @ setslot 0 3 String"}},
        {"setproperty of a constant", BodyAssembler().op(OP_getlocal0).op(OP_pushnull).at("op").op(OP_setproperty, kOther),
         {"emitOpWithTwoOperands @ setproperty 10 2 String"}},
        {"initproperty of a constant elsewhere",
         BodyAssembler().op(OP_getlocal0).op(OP_pushnull).at("op").op(OP_initproperty, kOther),
         {"emitOpWithTwoOperands @ initproperty 10 2 String"}},
        {"initproperty of a constant in its initialiser",
         BodyAssembler().op(OP_getlocal0).op(OP_pushnull).at("op").op(OP_initproperty, kOther),
         {"emitCoercion 4 String", "emitOpWithTwoOperands @ setslot 1 3 String"}, true},
        {"getsuper reads through the base", BodyAssembler().op(OP_getlocal0).at("op").op(OP_getsuper, kX),
         {"emitCoercion 3 Object", "emitOpWithTwoOperands @ getsuper 11 1 Object"}},
        {"callsuper", BodyAssembler().op(OP_getlocal0).op(OP_pushnull).at("op").op(OP_callsuper, kX, 1),
         {"emitCoercion 3 Object", "emitOpWithTwoOperands @ callsuper 11 1 Object"}},
    };
    for (const Case& c : cases) {
        BodyAssembler code = c.code;
        code.op(OP_returnvoid);
        ASSERT_TRUE(load({{code.body({.maxStack = 3, .localCount = 2, .maxScopeDepth = 1})}}, {},
                         {slotTrait(kX, kString), slotTrait(kOther, kString, 6)}))
            << c.name;
        if (c.inInitialiser)
            script->m_init = method();
        RecordingWriter writer;
        ASSERT_EQ(verify(0u, &writer).error, 0) << c.name;
        const int32_t at = code.labelOffset("op");
        std::vector<std::string> expected;
        for (std::string line : c.written) {
            if (const size_t mark = line.find('@'); mark != std::string::npos)
                line.replace(mark, 1, std::to_string(at));
            expected.push_back(line);
        }
        EXPECT_EQ(writer.linesOf(at), expected) << c.name;
    }
}

TEST_F(VerifierSlotRulesTest, ALookupFindsTheScopeOrScriptThatBindsTheName)
{
    struct Case {
        const char* name;
        BodyAssembler code;
        // "@" stands for the offset of the instruction under test, at label "op", "$"
        // for the script type's name.
        std::vector<std::string> written;
        int32_t error = 0;
    };
    using names::kOther;
    using names::kX;
    BodyAssembler scoped;
    scoped.op(OP_getlocal0).op(OP_pushscope);
    const Case cases[] = {
        {"a name no scope binds, that the script defines", BodyAssembler(scoped).at("op").op(OP_findpropstrict, kX),
         {"emitOpWithOperand @ finddef 11 $"}},
        {"a name nothing defines", BodyAssembler(scoped).at("op").op(OP_findpropstrict, kOther),
         {"emitOpWithOperand @ findpropglobalstrict 10 *"}},
        {"findproperty of a name nothing defines", BodyAssembler(scoped).at("op").op(OP_findproperty, kOther),
         {"emitOpWithOperand @ findpropglobal 10 *"}},
        {"a scope above the global one that binds it",
         BodyAssembler(scoped).op(OP_getlocal0).op(OP_pushscope).at("op").op(OP_findpropstrict, kX),
         {"emitOpWithOperand @ getscopeobject 1 *"}},
        {"inside a with", BodyAssembler(scoped).op(OP_pushstring, 1).op(OP_pushwith).at("op").op(OP_findpropstrict, kX),
         {"emitOpWithOperand @ findpropstrict 11 Object"}},
        {"without any scope", BodyAssembler().at("op").op(OP_findpropstrict, kX), {}, 1013},
        {"getlex of a name nothing defines", BodyAssembler(scoped).at("op").op(OP_getlex, kOther),
         {"emitOpWithOperand @ findpropglobalstrict 10 *", "emitOpWithTwoOperands @ getproperty 10 1 *"}},
        {"getlex of the script's variable", BodyAssembler(scoped).at("op").op(OP_getlex, kX),
         {"emitOpWithOperand @ finddef 11 $", "emitOpWithOperand @ getslot 0 String"}},
        {"finddef", BodyAssembler(scoped).at("op").op(OP_finddef, kX), {"emitOpWithOperand @ finddef 11 $"}},
        {"finddef of a name nothing defines", BodyAssembler(scoped).at("op").op(OP_finddef, kOther),
         {"emitOpWithOperand @ finddef 10 Object"}},
    };
    for (const Case& c : cases) {
        BodyAssembler code = c.code;
        code.op(OP_returnvoid);
        ASSERT_TRUE(load({{code.body({.maxStack = 2, .localCount = 2, .maxScopeDepth = 2})}}, {},
                         {slotTrait(kX, kString)}))
            << c.name;
        RecordingWriter writer;
        ASSERT_EQ(verify(0u, &writer).error, c.error) << c.name;
        if (c.error)
            continue;
        const int32_t at = code.labelOffset("op");
        std::vector<std::string> expected;
        for (std::string line : c.written) {
            if (const size_t mark = line.find('@'); mark != std::string::npos)
                line.replace(mark, 1, std::to_string(at));
            if (const size_t mark = line.find('$'); mark != std::string::npos)
                line.replace(mark, 1, Verifier::typeName(script));
            expected.push_back(line);
        }
        EXPECT_EQ(writer.linesOf(at), expected) << c.name;
    }
}

// Calls and elements of the built-in types: a call of a primitive type's class is a
// conversion, Math's and String's methods are called as their typed variants when the
// arguments fit them, and the elements of Vector.<int> are ints.
TEST_F(VerifierSlotRulesTest, BuiltinTypesGiveCallsAndElementsTheirTypedForms)
{
    const uint32_t s = uint32_t(std::size(kRecordNames)) + 2;
    const uint32_t m = uint32_t(std::size(kRecordNames)) + 1;
    const uint32_t kInt = m, kMath = m + 1, kMin = m + 2, kCharAt = m + 3, kVectorOfInt = m + 5, kPublicIndex = m + 6,
                   kVectorNsIndex = m + 7;
    RecordBlock block;
    block.extraStrings
        = {"int", "Math", "min", "charAt", "Vector", "__AS3__.vec", "http://tarmo.invalid/AS3/2006/builtin"};
    block.extraNamespaces = {u8(abc_kind::kPackageNamespace) + u30(s + 5), u8(abc_kind::kNamespace) + u30(s + 6)};
    block.namespaceSets = {u30(1) + u30(1), u30(1) + u30(2)};
    block.extraMultinames = {
        u8(abc_kind::kQName) + u30(1) + u30(s), // int
        u8(abc_kind::kQName) + u30(1) + u30(s + 1), // Math
        u8(abc_kind::kQName) + u30(1) + u30(s + 2), // min
        u8(abc_kind::kQName) + u30(3) + u30(s + 3), // AS3::charAt
        u8(abc_kind::kQName) + u30(2) + u30(s + 4), // __AS3__.vec::Vector
        u8(abc_kind::kTypeName) + u30(m + 4) + u30(1) + u30(kInt), // Vector.<int>
        u8(abc_kind::kMultinameL) + u30(1), // [] in the public namespace
        u8(abc_kind::kMultinameL) + u30(2), // [] in the vector package
    };

    struct Case {
        const char* name;
        BodyAssembler code;
        // "@" stands for the offset of the instruction under test, at label "op"; "min",
        // "_min", "charAt" and "_charAt" in a direct call for the dispatch index of that
        // method.
        std::vector<std::string> written;
    };
    // Local 1 is a Vector.<int>, local 2 a String, local 3 untyped; the stack starts at
    // slot 5, after one scope.
    BodyAssembler math;
    math.op(OP_getlex, kMath);
    const Case cases[] = {
        {"int of one value",
            BodyAssembler().op(OP_findpropstrict, kInt).op(OP_getlocal3).at("op").op(OP_callproperty, kInt, 1),
            {"emitOp @ convert_i int", "emitDropSecond @"}},
        {"int of two values",
            BodyAssembler()
                .op(OP_findpropstrict, kInt)
                .op(OP_getlocal3)
                .op(OP_getlocal3)
                .at("op")
                .op(OP_callproperty, kInt, 2),
            {"emitOpWithTwoOperands @ callproperty 12 2 *"}},
        {"Math.min of two Numbers",
            BodyAssembler(math).op(OP_pushnan).op(OP_pushbyte, 1).at("op").op(OP_callproperty, kMin, 2),
            {"emitNullCheck 5", "emitCoercion 7 Number", "emitCoercion 6 Number", "emitCoercion 5 Math$",
                "emitMethodCall @ callmethod _min 2 Number"}},
        {"Math.min of an untyped value",
            BodyAssembler(math).op(OP_getlocal3).op(OP_pushnan).at("op").op(OP_callproperty, kMin, 2),
            {"emitNullCheck 5", "emitCoercion 7 Number", "emitCoercion 6 Number", "emitCoercion 5 Math$",
                "emitMethodCall @ callmethod min 2 Number"}},
        {"Math.min of three Numbers",
            BodyAssembler(math).op(OP_pushnan).op(OP_pushnan).op(OP_pushnan).at("op").op(OP_callproperty, kMin, 3),
            {"emitNullCheck 5", "emitCoercion 8 *", "emitCoercion 7 Number", "emitCoercion 6 Number",
                "emitCoercion 5 Math$", "emitMethodCall @ callmethod min 3 Number"}},
        {"charAt of an int",
            BodyAssembler().op(OP_getlocal2).op(OP_pushbyte, 1).at("op").op(OP_callproperty, kCharAt, 1),
            {"emitNullCheck 5", "emitCoercion 6 int", "emitCoercion 5 String",
                "emitMethodCall @ callmethod _charAt 1 String"}},
        {"charAt of a Number", BodyAssembler().op(OP_getlocal2).op(OP_pushnan).at("op").op(OP_callproperty, kCharAt, 1),
            {"emitNullCheck 5", "emitCoercion 6 Number", "emitCoercion 5 String",
                "emitMethodCall @ callmethod charAt 1 String"}},
        {"an element of a Vector.<int>",
            BodyAssembler().op(OP_getlocal1).op(OP_pushbyte, 0).at("op").op(OP_getproperty, kPublicIndex),
            {"emitNullCheck 5", "emitOpWithTwoOperands @ getproperty 18 2 int"}},
        {"a Vector.<int> indexed by a String",
            BodyAssembler().op(OP_getlocal1).op(OP_getlocal2).at("op").op(OP_getproperty, kPublicIndex),
            {"emitNullCheck 5", "emitOpWithTwoOperands @ getproperty 18 2 *"}},
        {"a Vector.<int> property in another namespace",
            BodyAssembler().op(OP_getlocal1).op(OP_pushbyte, 0).at("op").op(OP_getproperty, kVectorNsIndex),
            {"emitNullCheck 5", "emitOpWithTwoOperands @ getproperty 19 2 *"}},
        {"a write of an element of a Vector.<int>",
            BodyAssembler()
                .op(OP_getlocal1)
                .op(OP_pushbyte, 0)
                .op(OP_pushnan)
                .at("op")
                .op(OP_setproperty, kPublicIndex),
            {"emitNullCheck 5", "emitCoercion 7 int", "emitOpWithTwoOperands @ setproperty 18 3 *"}},
    };
    for (const Case& c : cases) {
        BodyAssembler code;
        code.op(OP_getlocal0).op(OP_pushscope).raw(c.code.code()).op(OP_returnvoid);
        // The label of the case's code, moved past the two instructions before it.
        const int32_t at = c.code.labelOffset("op") + 2;
        ASSERT_TRUE(load(
            {{code.body({.maxStack = 4, .localCount = 4, .maxScopeDepth = 1}), {kVectorOfInt, kString, 0}}}, block))
            << c.name;
        // The dispatch index of a method of Math's class object or of String.
        auto dispatchOf = [&](const std::string& method) {
            Traits* type = builtinType(BuiltinType::String);
            if (method.find("min") != std::string::npos) {
                for (uint32_t i = 0; i < builtinPool->classCount(); ++i) {
                    if (builtinPool->classTraitsAt(i)->itraits() == builtinType(BuiltinType::Math))
                        type = builtinPool->classTraitsAt(i);
                }
            }
            const Binding b = getTraitsBindings(*type)->table()->findAnyNamespace(interned(method.c_str()));
            return std::to_string(bindingIndex(b));
        };
        RecordingWriter recording;
        ASSERT_EQ(verify(0u, &recording).error, 0) << c.name;
        std::vector<std::string> expected;
        for (std::string line : c.written) {
            if (const size_t mark = line.find('@'); mark != std::string::npos)
                line.replace(mark, 1, std::to_string(at));
            for (const char* method : {"_min", "min", "_charAt", "charAt"}) {
                const std::string word = std::string(" ") + method + " ";
                if (const size_t found = line.find(word); found != std::string::npos) {
                    line.replace(found + 1, word.size() - 2, dispatchOf(method));
                    break;
                }
            }
            expected.push_back(line);
        }
        EXPECT_EQ(recording.linesOf(at), expected) << c.name;
    }
}

} // namespace
} // namespace ovrik::test
