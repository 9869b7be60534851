// The verifier's rules for the instructions that type values, and for the name
// instructions that need no binding: what each one writes (coercions and null checks
// included) and the type it leaves on the stack.
#include "vm/abc/tests/VerifierTestSupport.h"

namespace ovrik::test {
namespace {

using names::kA;
using names::kB;
using names::kObject;
using names::kString;

// Passes everything on to a recording writer and notes the stack top after the
// instruction at `watched`: its type, "~" when it is known non-null.
class WatchingWriter final : public NullWriter {
public:
    explicit WatchingWriter(RecordingWriter* recording)
        : NullWriter(recording)
    {
    }
    void beginMethod(FrameState* state, const uint8_t* codeStart, CodegenDriver* driver) override
    {
        m_codeStart = codeStart;
        NullWriter::beginMethod(state, codeStart, driver);
    }
    void afterOp(FrameState* state, const uint8_t* pc, uint8_t opcode) override
    {
        if (pc - m_codeStart == watched) {
            top = state->stackDepth == 0 ? std::string("empty")
                                         : Verifier::typeName(state->top().type) + (state->top().nonNull ? "~" : "");
            afterWatched = state;
        }
        NullWriter::afterOp(state, pc, opcode);
    }

    int32_t watched = -1;
    std::string top;
    FrameState* afterWatched = nullptr;

private:
    const uint8_t* m_codeStart = nullptr;
};

// One instruction under test: the code before it, the instruction itself (bound to the
// label "op"), what the emit pass writes for it with "@" standing for its offset, and
// the stack top it leaves.
// What the script type's base is made for a case: its own (Object), none, or class A.
enum class ScriptBase { Own, None, A };

struct TypingCase {
    const char* name;
    BodyAssembler code;
    std::vector<std::string> written;
    const char* top;
    int32_t error = 0;
    std::vector<std::string> args = {};
    ScriptBase base = ScriptBase::Own;
};

class VerifierValueRulesTest : public VerifierTest {
protected:
    // Local 1 is untyped, local 2 a String, local 3 a B; local 0 the global object.
    static constexpr BodyFigures kFigures = {.maxStack = 4, .localCount = 4, .maxScopeDepth = 1};

    // A block with classes A and B (B extends A) and the string "int" named by
    // multiname `kInt`.
    static constexpr uint32_t kInt = uint32_t(std::size(kRecordNames)) + 1;
    // Multinames of x with a run-time namespace and name, with a run-time namespace,
    // and as an attribute.
    static constexpr uint32_t kRuntimeNamespaceAndName = kInt + 1;
    static constexpr uint32_t kRuntimeNamespace = kInt + 2;
    static constexpr uint32_t kAttributeX = kInt + 3;
    // Type applications: Vector.<int>, Vector.<A>, Vector.<*>, and A.<int>, which
    // applies a type that takes no parameter.
    static constexpr uint32_t kVectorOfInt = kInt + 5;
    static constexpr uint32_t kVectorOfA = kInt + 6;
    static constexpr uint32_t kVectorOfAny = kInt + 7;
    static constexpr uint32_t kAOfInt = kInt + 8;
    static RecordBlock classesAAndB()
    {
        RecordBlock block;
        block.methods = {methodRecord({}, 0, 0, 0), methodRecord({}, 0, 0, 0), methodRecord({}, 0, 0, 0),
                         methodRecord({}, 0, 0, 0)};
        // Method 0 is the script's initialiser, which `load` puts first.
        block.instances = {instanceRecord(kA, kObject, instance_flags::kSealed, {}, 1),
                           instanceRecord(kB, kA, instance_flags::kSealed, {}, 3)};
        block.classes = {classRecord(2), classRecord(4)};
        for (uint32_t i = 1; i <= 4; ++i)
            block.bodies.push_back(u30(i) + BodyAssembler().op(OP_returnvoid).body());
        const uint32_t strings = uint32_t(std::size(kRecordNames)) + 2;
        block.extraStrings = {"int", "Vector", "__AS3__.vec"};
        block.extraNamespaces = {u8(abc_kind::kPackageNamespace) + u30(strings + 2)};
        auto applied = [](uint32_t base, uint32_t parameter) {
            return u8(abc_kind::kTypeName) + u30(base) + u30(1) + u30(parameter);
        };
        const uint32_t vector = kInt + 4;
        block.extraMultinames = {u8(abc_kind::kQName) + u30(1) + u30(strings),
                                 u8(abc_kind::kRTQNameL),
                                 u8(abc_kind::kRTQName) + u30(names::kX),
                                 u8(abc_kind::kQNameA) + u30(1) + u30(names::kX),
                                 u8(abc_kind::kQName) + u30(2) + u30(strings + 1),
                                 applied(vector, kInt),
                                 applied(vector, kA),
                                 applied(vector, 0),
                                 applied(kA, kInt)};
        return block;
    }

    void run(std::span<const TypingCase> cases)
    {
        for (const TypingCase& c : cases) {
            BodyAssembler code = c.code;
            code.op(OP_returnvoid);
            ASSERT_TRUE(load({{code.body(kFigures), {0, kString, kB}}}, classesAAndB(),
                             {classTrait(kA, 0), classTrait(kB, 1)}))
                << c.name;
            if (c.base == ScriptBase::None)
                script->m_base = nullptr;
            else if (c.base == ScriptBase::A)
                script->m_base = pool->classTraitsAt(0)->itraits();
            RecordingWriter recording;
            WatchingWriter writer(&recording);
            writer.watched = code.labelOffset("op");
            const VerifyOutcome outcome = verify(0u, &writer);
            EXPECT_EQ(outcome.error, c.error) << c.name;
            if (outcome.error == c.error && !c.args.empty()) {
                EXPECT_EQ(outcome.args, c.args) << c.name;
            }
            if (c.error != 0)
                continue;
            const std::string at = std::to_string(writer.watched);
            std::vector<std::string> expected;
            for (std::string line : c.written) {
                if (const size_t mark = line.find('@'); mark != std::string::npos)
                    line.replace(mark, 1, at);
                expected.push_back(line);
            }
            EXPECT_EQ(recording.linesOf(writer.watched), expected) << c.name;
            EXPECT_EQ(writer.top, c.top) << c.name;
        }
    }
};

BodyAssembler at(BodyAssembler code, Opcode opcode)
{
    code.at("op").op(opcode);
    return code;
}
BodyAssembler at(BodyAssembler code, Opcode opcode, uint32_t operand)
{
    code.at("op").op(opcode, operand);
    return code;
}
BodyAssembler at(BodyAssembler code, Opcode opcode, uint32_t operand1, uint32_t operand2)
{
    code.at("op").op(opcode, operand1, operand2);
    return code;
}

// The slots of the first two stack entries: four locals, then one scope.
constexpr const char* kFirst = "5";
constexpr const char* kSecond = "6";

std::string coercion(const char* slot, const char* type) { return std::string("emitCoercion ") + slot + " " + type; }

TEST_F(VerifierValueRulesTest, AddTypesItsResultByItsOperands)
{
    const TypingCase cases[] = {
        {"a non-null String and an untyped value", at(BodyAssembler().op(OP_pushstring, 1).op(OP_getlocal1), OP_add),
         {"emitOp @ add String"}, "String~"},
        {"an untyped value and a non-null String", at(BodyAssembler().op(OP_getlocal1).op(OP_pushstring, 1), OP_add),
         {"emitOp @ add String"}, "String~"},
        {"int and Number", at(BodyAssembler().op(OP_pushbyte, 1).op(OP_pushnan), OP_add), {"emitOp @ add Number"},
         "Number"},
        {"two untyped values", at(BodyAssembler().op(OP_getlocal1).op(OP_getlocal1), OP_add), {"emitOp @ add Object"},
         "Object~"},
        // A String that may be null makes no string concatenation.
        {"a String that may be null and an int", at(BodyAssembler().op(OP_getlocal2).op(OP_pushbyte, 1), OP_add),
         {"emitOp @ add Object"}, "Object~"},
        {"an int and an untyped value", at(BodyAssembler().op(OP_pushbyte, 1).op(OP_getlocal1), OP_add),
         {"emitOp @ add Object"}, "Object~"},
    };
    run(cases);
}

TEST_F(VerifierValueRulesTest, ArithmeticCoercesItsOperands)
{
    const TypingCase cases[] = {
        {"subtract coerces both to Number, the lower first",
         at(BodyAssembler().op(OP_pushtrue).op(OP_getlocal1), OP_subtract),
         {coercion(kFirst, "Number"), coercion(kSecond, "Number"), "emitOp @ subtract *"}, "Number"},
        {"multiply_i coerces both to int", at(BodyAssembler().op(OP_pushnan).op(OP_pushnan), OP_multiply_i),
         {coercion(kFirst, "int"), coercion(kSecond, "int"), "emitOp @ multiply_i *"}, "int"},
        {"urshift gives a uint", at(BodyAssembler().op(OP_pushbyte, 1).op(OP_pushbyte, 2), OP_urshift),
         {coercion(kFirst, "int"), coercion(kSecond, "int"), "emitOp @ urshift *"}, "uint"},
        {"bitnot keeps a non-null operand's mark", at(BodyAssembler().op(OP_pushnan), OP_bitnot),
         {coercion(kFirst, "int"), "emitOp @ bitnot *"}, "int~"},
        {"negate of an untyped value", at(BodyAssembler().op(OP_getlocal1), OP_negate),
         {coercion(kFirst, "Number"), "emitOp @ negate *"}, "Number"},
        {"increment_i", at(BodyAssembler().op(OP_getlocal1), OP_increment_i), {coercion(kFirst, "int"), "emitOp @ increment_i *"},
         "int"},
        {"not never knows its result non-null", at(BodyAssembler().op(OP_pushtrue), OP_not),
         {coercion(kFirst, "Boolean"), "emitOp @ not Boolean"}, "Boolean"},
        {"equals", at(BodyAssembler().op(OP_getlocal1).op(OP_pushbyte, 1), OP_equals), {"emitOp @ equals *"}, "Boolean"},
        {"in", at(BodyAssembler().op(OP_getlocal1).op(OP_getlocal0), OP_in), {"emitOp @ in *"}, "Boolean"},
    };
    run(cases);
}

TEST_F(VerifierValueRulesTest, ARelationalComparisonWithANumberComparesNumbers)
{
    const TypingCase cases[] = {
        {"a String left of an int", at(BodyAssembler().op(OP_pushstring, 1).op(OP_pushbyte, 1), OP_lessthan),
         {coercion(kFirst, "Number"), "emitOp @ lessthan Boolean"}, "Boolean"},
        {"an int left of a String", at(BodyAssembler().op(OP_pushbyte, 1).op(OP_pushstring, 1), OP_greaterequals),
         {coercion(kSecond, "Number"), "emitOp @ greaterequals Boolean"}, "Boolean"},
        {"an untyped value left of an int", at(BodyAssembler().op(OP_getlocal1).op(OP_pushbyte, 1), OP_lessequals),
         {"emitOp @ lessequals Boolean"}, "Boolean"},
        {"two Strings", at(BodyAssembler().op(OP_pushstring, 1).op(OP_getlocal2), OP_greaterthan),
         {"emitOp @ greaterthan Boolean"}, "Boolean"},
        {"a uint and a Number", at(BodyAssembler().op(OP_pushbyte, 1).op(OP_convert_u).op(OP_pushnan), OP_lessthan),
         {"emitOp @ lessthan Boolean"}, "Boolean"},
    };
    run(cases);
}

TEST_F(VerifierValueRulesTest, ConversionsTypeTheirResult)
{
    BodyAssembler scoped;
    scoped.op(OP_getlocal0).op(OP_pushscope);
    const TypingCase cases[] = {
        {"convert_i keeps a non-null mark", at(BodyAssembler().op(OP_pushstring, 1), OP_convert_i),
         {"emitOp @ convert_i int"}, "int~"},
        {"coerce_u of an untyped value", at(BodyAssembler().op(OP_getlocal1), OP_coerce_u), {"emitOp @ coerce_u uint"},
         "uint"},
        {"convert_d", at(BodyAssembler().op(OP_pushbyte, 1), OP_convert_d), {"emitOp @ convert_d Number"}, "Number~"},
        {"coerce_b", at(BodyAssembler().op(OP_getlocal1), OP_coerce_b), {"emitOp @ coerce_b Boolean"}, "Boolean"},
        {"coerce_s of null may stay null", at(BodyAssembler().op(OP_pushnull), OP_coerce_s), {"emitOp @ coerce_s String"},
         "String"},
        {"coerce_o", at(BodyAssembler().op(OP_getlocal0), OP_coerce_o), {"emitOp @ coerce_o Object"}, "Object~"},
        {"convert_s of null is a string", at(BodyAssembler().op(OP_pushnull), OP_convert_s), {"emitOp @ convert_s *"},
         "String~"},
        {"typeof", at(BodyAssembler().op(OP_getlocal1), OP_typeof), {"emitOp @ typeof *"}, "String~"},
        {"esc_xattr", at(BodyAssembler().op(OP_getlocal1), OP_esc_xattr), {"emitOp @ esc_xattr *"}, "String~"},
        {"convert_o checks for null", at(BodyAssembler().op(OP_getlocal2), OP_convert_o),
         {"emitNullCheck 5", "emitOp @ convert_o *"}, "String~"},
        {"checkfilter of a non-null value checks nothing", at(BodyAssembler().op(OP_pushstring, 1), OP_checkfilter),
         {"emitOp @ checkfilter *"}, "String~"},
        {"coerce_a forgets the type", at(BodyAssembler().op(OP_pushstring, 1), OP_coerce_a), {"emitOp @ coerce_a *"}, "*~"},
        {"coerce to a named type", at(BodyAssembler().op(OP_getlocal1), OP_coerce, kString), {"emitOp @ coerce String"},
         "String"},
        {"istype", at(BodyAssembler().op(OP_getlocal1), OP_istype, kB), {"emitOp @ istype B"}, "Boolean"},
        {"coerce to a name no type has", at(BodyAssembler().op(OP_getlocal1), OP_coerce, names::kOther), {}, "", 1014},
        {"coerce to multiname 0", at(BodyAssembler().op(OP_getlocal1), OP_coerce, 0), {}, "", 1032},
        {"astypelate of an untyped class", at(BodyAssembler().op(OP_getlocal1).op(OP_getlocal1), OP_astypelate),
         {"emitOp @ astypelate *"}, "*"},
        {"astypelate of a class", at(BodyAssembler(scoped).op(OP_getlocal1).op(OP_getlex, kA), OP_astypelate),
         {"emitOp @ astypelate A"}, "A"},
        // int's values are not objects the instruction can answer with as they are.
        {"astypelate of int's class", at(BodyAssembler(scoped).op(OP_getlocal1).op(OP_getlex, kInt), OP_astypelate),
         {"emitOp @ astypelate Object"}, "Object"},
        {"coerce to Vector.<int>", at(BodyAssembler().op(OP_getlocal1), OP_coerce, kVectorOfInt),
         {"emitOp @ coerce __AS3__.vec::Vector.<int>"}, "__AS3__.vec::Vector.<int>"},
        {"coerce to Vector.<A>", at(BodyAssembler().op(OP_getlocal1), OP_coerce, kVectorOfA),
         {"emitOp @ coerce __AS3__.vec::Vector.<A>"}, "__AS3__.vec::Vector.<A>"},
        {"coerce to Vector.<*>", at(BodyAssembler().op(OP_getlocal1), OP_coerce, kVectorOfAny),
         {"emitOp @ coerce __AS3__.vec::Vector.<*>"}, "__AS3__.vec::Vector.<*>"},
        {"coerce to a type that takes no parameter", at(BodyAssembler().op(OP_getlocal1), OP_coerce, kAOfInt), {}, "",
         1014},
    };
    run(cases);
}

TEST_F(VerifierValueRulesTest, AstypeWritesOnlyTheChecksItNeeds)
{
    const TypingCase cases[] = {
        {"a base class of the value's type", at(BodyAssembler().op(OP_getlocal3), OP_astype, kA), {}, "B"},
        {"the value's own type", at(BodyAssembler().op(OP_pushstring, 1), OP_astype, kString), {}, "String~"},
        {"int", at(BodyAssembler().op(OP_getlocal1), OP_astype, kInt), {"emitOp @ astype int"}, "Object"},
        {"a subclass of the value's type", at(BodyAssembler().op(OP_getlocal3).op(OP_coerce, kA), OP_astype, kB),
         {"emitOp @ astype B"}, "B"},
        {"a class on an untyped value", at(BodyAssembler().op(OP_getlocal1), OP_astype, kString),
         {"emitOp @ astype String"}, "String"},
        {"Object on a class", at(BodyAssembler().op(OP_getlocal3), OP_astype, kObject), {"emitOp @ astype Object"},
         "Object"},
        {"Object on an untyped value", at(BodyAssembler().op(OP_getlocal1), OP_astype, kObject),
         {"emitOp @ astype Object"}, "Object"},
        {"Object on Object", at(BodyAssembler().op(OP_getlocal0).op(OP_coerce_o), OP_astype, kObject), {}, "Object~"},
    };
    run(cases);
}

TEST_F(VerifierValueRulesTest, IterationNeedsAnIntIndex)
{
    const TypingCase cases[] = {
        {"nextname on an untyped index", at(BodyAssembler().op(OP_getlocal1).op(OP_getlocal1), OP_nextname), {}, "", 1058,
         {"*", "int"}},
        {"nextvalue on a Number index", at(BodyAssembler().op(OP_getlocal1).op(OP_pushnan), OP_nextvalue), {}, "", 1058,
         {"Number", "int"}},
        {"nextname", at(BodyAssembler().op(OP_getlocal1).op(OP_pushbyte, 0), OP_nextname), {"emitOp @ nextname *"}, "*"},
        {"hasnext", at(BodyAssembler().op(OP_getlocal1).op(OP_pushbyte, 0), OP_hasnext), {"emitOp @ hasnext *"}, "int"},
        {"hasnext2 with one register for both", at(BodyAssembler(), OP_hasnext2, 1, 1), {}, "", 1124},
        {"hasnext2 past the locals", at(BodyAssembler(), OP_hasnext2, 1, 4), {}, "", 1025, {"4"}},
        {"hasnext2 with an untyped index", at(BodyAssembler(), OP_hasnext2, 0, 1), {}, "", 1058, {"*", "int"}},
        {"hasnext2", at(BodyAssembler().op(OP_pushbyte, 0).op(OP_setlocal1), OP_hasnext2, 0, 1), {"emitOp @ hasnext2 *"},
         "Boolean"},
    };
    run(cases);
}

TEST_F(VerifierValueRulesTest, Hasnext2MayLeaveTheObjectRegisterNull)
{
    BodyAssembler code;
    code.op(OP_pushbyte, 0).op(OP_setlocal1).op(OP_hasnext2, 0, 1).op(OP_pop).at("op").op(OP_getlocal0);
    code.op(OP_returnvoid);
    ASSERT_TRUE(load({{code.body(kFigures)}}));
    RecordingWriter recording;
    WatchingWriter writer(&recording);
    writer.watched = code.labelOffset("op");
    ASSERT_EQ(verify(0u, &writer).error, 0);
    // Before hasnext2 the global object in local 0 is known non-null.
    EXPECT_EQ(writer.top, Verifier::typeName(script));
}

TEST_F(VerifierValueRulesTest, NamesThatNeedNoBinding)
{
    const TypingCase cases[] = {
        {"deleteproperty of an untyped object", at(BodyAssembler().op(OP_getlocal1), OP_deleteproperty, names::kX),
         {"emitNullCheck 5", "emitOp @ deleteproperty *"}, "Boolean"},
        {"getdescendants of the global object", at(BodyAssembler().op(OP_getlocal0), OP_getdescendants, names::kX),
         {"emitOp @ getdescendants *"}, "*"},
        {"deleteproperty of multiname 0", at(BodyAssembler().op(OP_getlocal1), OP_deleteproperty, 0), {}, "", 1032},
        // Without a scope nothing is looked at, not even the run-time operands.
        {"findproperty of a run-time name without any scope", at(BodyAssembler(), OP_findproperty,
            kRuntimeNamespaceAndName), {}, "", 1013},
        {"a run-time namespace and name",
         at(BodyAssembler().op(OP_getlocal1).op(OP_pushnamespace, 1).op(OP_pushstring, 1), OP_deleteproperty,
            kRuntimeNamespaceAndName),
         {"emitNullCheck 5", "emitOp @ deleteproperty *"}, "Boolean"},
        {"a run-time name that is no String",
         at(BodyAssembler().op(OP_getlocal1).op(OP_pushnamespace, 1).op(OP_pushbyte, 1), OP_getdescendants,
            kRuntimeNamespaceAndName),
         {}, "", 1058, {"int", "String"}},
        {"a run-time namespace that is no Namespace",
         at(BodyAssembler().op(OP_getlocal1).op(OP_pushstring, 1), OP_deleteproperty, kRuntimeNamespace), {}, "", 1058,
         {"String", "Namespace"}},
        {"setsuper", at(BodyAssembler().op(OP_getlocal0).op(OP_pushnull), OP_setsuper, names::kX),
         {coercion(kFirst, "Object"), "emitOpWithTwoOperands @ setsuper 11 2 Object"}, "empty"},
        {"setsuper of an untyped receiver", at(BodyAssembler().op(OP_getlocal1).op(OP_pushnull), OP_setsuper, names::kX),
         {coercion(kFirst, "Object"), "emitNullCheck 5", "emitOpWithTwoOperands @ setsuper 11 2 Object"}, "empty"},
        {"setsuper of an attribute", at(BodyAssembler().op(OP_getlocal0).op(OP_pushnull), OP_setsuper, kAttributeX), {},
         "", 1078},
        {"getsuper of an attribute", at(BodyAssembler().op(OP_getlocal0), OP_getsuper, kAttributeX), {}, "", 1078},
        {"callsuper of an attribute", at(BodyAssembler().op(OP_getlocal0), OP_callsuper, kAttributeX, 0), {}, "", 1078},
        {"getsuper without a base", at(BodyAssembler().op(OP_getlocal0), OP_getsuper, names::kX), {}, "", 1035, {},
         ScriptBase::None},
        {"setsuper without a base", at(BodyAssembler().op(OP_getlocal0).op(OP_pushnull), OP_setsuper, names::kX), {}, "",
         1035, {}, ScriptBase::None},
        {"constructprop of a class", at(BodyAssembler().op(OP_getlocal0), OP_constructprop, kA, 0),
         {"emitOpWithTwoOperands @ constructprop 5 0 A$"}, "A~"},
        {"constructprop of a name the object does not bind",
         at(BodyAssembler().op(OP_getlocal1).op(OP_pushnull), OP_constructprop, names::kOther, 1),
         {"emitNullCheck 5", "emitOpWithTwoOperands @ constructprop 10 1 *"}, "*"},
        {"constructprop of an attribute", at(BodyAssembler().op(OP_getlocal0), OP_constructprop, kAttributeX, 0), {}, "",
         1078},
        // The method under test, m, takes an untyped value, a String and a B; it has
        // dispatch index 3 in the global object's table.
        {"a call of a bound method",
         at(BodyAssembler().op(OP_getlocal0).op(OP_getlocal1).op(OP_getlocal2).op(OP_getlocal3), OP_callproperty,
            names::kM, 3),
         {"emitCoercion 8 B", "emitCoercion 7 String", "emitCoercion 6 *", "emitCoercion 5 global",
          "emitMethodCall @ callmethod 3 3 *"},
         "*"},
        {"callpropvoid of a bound method",
         at(BodyAssembler().op(OP_getlocal0).op(OP_getlocal1).op(OP_getlocal2).op(OP_getlocal3), OP_callpropvoid,
            names::kM, 3),
         {"emitCoercion 8 B", "emitCoercion 7 String", "emitCoercion 6 *", "emitCoercion 5 global",
          "emitMethodCall @ callmethod 3 3 *", "emitOp @ pop *"},
         "empty"},
        {"a call of a bound method with too few arguments",
         at(BodyAssembler().op(OP_getlocal0).op(OP_pushnull), OP_callproperty, names::kM, 1),
         {"emitOpWithTwoOperands @ callproperty 8 1 *"}, "*"},
        {"a call of a script class with one argument",
         at(BodyAssembler().op(OP_getlocal0).op(OP_getlocal1), OP_callproperty, kA, 1),
         {"emitOp @ coerce A", "emitDropSecond @"}, "A"},
        {"callpropvoid of a script class", at(BodyAssembler().op(OP_getlocal0).op(OP_getlocal1), OP_callpropvoid, kA, 1),
         {"emitOp @ coerce A", "emitOp @ pop *", "emitOp @ pop *"}, "empty"},
        {"a call of a script class with two arguments",
         at(BodyAssembler().op(OP_getlocal0).op(OP_getlocal1).op(OP_getlocal1), OP_callproperty, kA, 2),
         {"emitOpWithTwoOperands @ callproperty 5 2 *"}, "*"},
        {"a call of an attribute", at(BodyAssembler().op(OP_getlocal0), OP_callproperty, kAttributeX, 0), {}, "", 1078},
        // The tests verify without an environment, which holds the method table.
        {"callstatic of a method no environment holds", at(BodyAssembler().op(OP_getlocal0), OP_callstatic, 1, 0), {},
         "", 1107},
        {"callstatic past the methods", at(BodyAssembler().op(OP_getlocal0), OP_callstatic, 99, 0), {}, "", 1107},
        {"constructsuper without a base", at(BodyAssembler().op(OP_getlocal0), OP_constructsuper, 0), {}, "", 1035, {},
         ScriptBase::None},
        {"constructsuper of A's initialiser",
         at(BodyAssembler().op(OP_getlocal0), OP_constructsuper, 0), {coercion(kFirst, "A"), coercion(kFirst, "A"),
          "emitOpWithTwoOperands @ constructsuper 0 0 A"}, "empty", 0, {}, ScriptBase::A},
        {"constructsuper with more arguments than A's initialiser takes",
         at(BodyAssembler().op(OP_getlocal0).op(OP_pushnull), OP_constructsuper, 1), {}, "", 1063, {}, ScriptBase::A},
    };
    run(cases);
}

TEST_F(VerifierValueRulesTest, CallstaticCallsAMethodOfTheEnvironmentWithItsReceiver)
{
    // The caller (method 1) calls method 2, a method of the script that takes a String;
    // method 3, which belongs to nothing and was resolved without a type system, so
    // that it has no receiver type; or method 4, which the environment does not hold.
    struct Case {
        const char* name;
        uint32_t callee;
        uint32_t argc;
        std::vector<std::string> written;
        int32_t error = 0;
        // "@" stands for the callee's name, "$" for the caller's.
        std::vector<std::string> args = {};
    };
    const Case cases[] = {
        {"a method with a receiver", 2, 1,
         {"emitCoercion 3 String", "emitCoercion 2 global", "emitOpWithTwoOperands @ callstatic 2 1 String"}},
        {"too many arguments", 2, 2, {}, 1063, {"@", "1", "2"}},
        {"a method without a receiver", 3, 0, {}, 1109, {"@", "$"}},
        {"a method the environment does not hold", 4, 0, {}, 1107},
    };
    for (const Case& c : cases) {
        BodyAssembler code;
        code.op(OP_getlocal0);
        for (uint32_t i = 0; i < c.argc; ++i)
            code.op(OP_pushnull);
        code.at("op").op(OP_callstatic, c.callee, c.argc).op(OP_pop).op(OP_returnvoid);
        const Bytes returns = BodyAssembler().op(OP_returnvoid).body({.maxStack = 1, .localCount = 2});
        ASSERT_TRUE(load({{code.body({.maxStack = 3, .localCount = 1})},
                          {returns, {kString}, 0, kString},
                          {returns, {}, 0, 0, false},
                          {returns}},
                         {}, {}, true, false))
            << c.name;
        method(0)->resolveTypes(&thrower);
        method(1)->resolveTypes(&thrower);
        AbcTypeSystem* types = pool->core().types;
        pool->core().types = nullptr;
        method(2)->resolveTypes(&thrower);
        pool->core().types = types;
        method(3)->resolveTypes(&thrower);
        // The environment holds the first four methods; the verifier only asks whether
        // it does.
        abcEnv = AbcEnv::create(&avmCore(), pool, nullptr);
        for (uint32_t id = 0; id < 4; ++id)
            abcEnv->setMethodEnv(id, reinterpret_cast<MethodEnv*>(pool));

        RecordingWriter writer;
        const VerifyOutcome outcome = verify(0u, &writer);
        abcEnv = nullptr;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        std::vector<std::string> args;
        for (std::string arg : c.args)
            args.push_back(arg == "@" ? name(pool->methodAt(c.callee)) : arg == "$" ? name(method(0)) : arg);
        if (c.error != 0) {
            if (!c.args.empty()) {
                EXPECT_EQ(outcome.args, args) << c.name;
            }
            continue;
        }
        const std::string at = std::to_string(code.labelOffset("op"));
        std::vector<std::string> expected;
        for (std::string line : c.written) {
            if (const size_t mark = line.find('@'); mark != std::string::npos)
                line.replace(mark, 1, at);
            expected.push_back(line);
        }
        EXPECT_EQ(writer.linesOf(code.labelOffset("op")), expected) << c.name;
    }
}

// A thrower that counts the stack checks it is asked for.
class StackCountingThrower final : public VerifyErrorThrower {
public:
    [[noreturn]] void throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args) override
    {
        AbcVerifyErrorThrower().throwVerifyErrorWithArgs(errorId, args);
    }
    void checkNativeStack() override { ++checks; }

    int checks = 0;
};

TEST_F(VerifierValueRulesTest, ATypeApplicationChecksTheStackFirst)
{
    struct Case {
        const char* name;
        uint32_t type;
        int checks;
    };
    // The first pass applies the type, checking the stack before it reads the
    // parameter; the second finds the application the first made.
    const Case cases[] = {{"a plain type name", kString, 0}, {"Vector.<A>", kVectorOfA, 1}};
    for (const Case& c : cases) {
        BodyAssembler code;
        code.op(OP_getlocal1).op(OP_coerce, c.type).op(OP_pop).op(OP_returnvoid);
        ASSERT_TRUE(load({{code.body(kFigures), {0, kString, kB}}}, classesAAndB(),
                         {classTrait(kA, 0), classTrait(kB, 1)}))
            << c.name;
        StackCountingThrower counting;
        CodeWriter plain;
        verifyMethodBody(method(), method()->signature(), &counting, nullptr, &plain);
        EXPECT_EQ(counting.checks, c.checks) << c.name;
    }
}

TEST_F(VerifierValueRulesTest, MemoryInstructionsTakeIntAddresses)
{
    const TypingCase cases[] = {
        {"li8 followed by sxi8", at(BodyAssembler().op(OP_pushbyte, 0), OP_li8).op(OP_sxi8),
         {coercion(kFirst, "int"), "emitOp @ lix8 *"}, "int"},
        {"li16 followed by sxi16", at(BodyAssembler().op(OP_pushbyte, 0), OP_li16).op(OP_sxi16),
         {coercion(kFirst, "int"), "emitOp @ lix16 *"}, "int"},
        {"li8 followed by a wider extension", at(BodyAssembler().op(OP_pushbyte, 0), OP_li8).op(OP_sxi16),
         {coercion(kFirst, "int"), "emitOp @ li8 *"}, "int"},
        {"li16 followed by a narrower one", at(BodyAssembler().op(OP_pushbyte, 0), OP_li16).op(OP_sxi8),
         {coercion(kFirst, "int"), "emitOp @ li16 *"}, "int"},
        {"the extension after lix8", at(BodyAssembler().op(OP_pushbyte, 0).op(OP_li8), OP_sxi8),
         {coercion(kFirst, "int"), "emitOp @ sxi8 *"}, "int"},
        {"li32 of an untyped address", at(BodyAssembler().op(OP_getlocal1), OP_li32),
         {coercion(kFirst, "int"), "emitOp @ li32 *"}, "int"},
        {"lf64", at(BodyAssembler().op(OP_pushbyte, 0), OP_lf64), {coercion(kFirst, "int"), "emitOp @ lf64 *"}, "Number"},
        {"si8 coerces the value, then the address",
         at(BodyAssembler().op(OP_pushnan).op(OP_getlocal1), OP_si8),
         {coercion(kFirst, "int"), coercion(kSecond, "int"), "emitOp @ si8 *"}, "empty"},
        {"sf64 stores a Number", at(BodyAssembler().op(OP_getlocal1).op(OP_pushnan), OP_sf64),
         {coercion(kFirst, "Number"), coercion(kSecond, "int"), "emitOp @ sf64 *"}, "empty"},
        {"sxi1 of a non-null Number", at(BodyAssembler().op(OP_pushnan), OP_sxi1), {coercion(kFirst, "int"), "emitOp @ sxi1 *"},
         "int"},
        {"li8 needs an address", at(BodyAssembler(), OP_li8), {}, "", 1024},
    };
    run(cases);
}

} // namespace
} // namespace ovrik::test
