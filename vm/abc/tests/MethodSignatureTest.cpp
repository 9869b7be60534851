#include "vm/abc/tests/AbcTestSupport.h"

#include "vm/abc/MethodSignature.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/PrintWriter.h"

#include <cmath>

namespace ovrik::test {
namespace {

// Strings and multinames share their indices 1 to 11: multiname k is the public
// qname of string k.
const char* const kNames[] = {"int", "Number", "String", "uint", "Boolean", "P", "", "void", "Missing", "s", "x"};
constexpr uint32_t kInt = 1, kNumber = 2, kString = 3, kUint = 4, kBoolean = 5, kP = 6, kVoid = 8, kMissing = 9,
                   kS = 10, kX = 11;

class MethodTest : public AbcTest {
protected:
    MethodTest()
    {
        intType = builtinType(BuiltinType::Int);
        pType = makeType("P", TraitsKind::Instance);
    }

    // A type of the built-in pool named `name` in the public namespace, known to the
    // domain.
    Traits* makeType(const char* name, TraitsKind kind)
    {
        const auto size = uint16_t(sizeof(ScriptObject));
        Traits* t = newTraits(&avmCore(), builtinPool, builtinType(BuiltinType::Object), size, size, nullptr,
                                      kind);
        t->m_name = interned(name);
        t->m_ns = publicNamespace();
        readDomain->addNamedType(t->m_name, t->m_ns, t);
        return t;
    }

    // A block whose one method has `record`, and `tail` after the metadata.
    MethodInfo* method(const Bytes& record, const Bytes& tail = {0, 0, 0, 0})
    {
        BlockBytes b;
        b.ints = {3, u30(3) + u30(uint32_t(-1))};
        b.doubles = {3, f64(3.5) + f64(4.0)};
        Bytes strings, names;
        for (uint32_t i = 0; i < std::size(kNames); ++i) {
            strings = strings + str(kNames[i]);
            names = names + u8(abc_kind::kQName) + u30(1) + u30(i + 1);
        }
        b.strings = {uint32_t(std::size(kNames)) + 1, strings};
        b.namespaces = {2, u8(abc_kind::kPackageNamespace) + u30(7)};
        b.multinames = {uint32_t(std::size(kNames)) + 1, names};
        b.methods = {1, record};
        b.tail = tail;
        PoolObject* pool = readOk(b.bytes());
        return pool ? pool->methodAt(0) : nullptr;
    }

    // The VerifyError resolving the method's types raises, 0 for none.
    ReadResult resolve(MethodInfo* m)
    {
        ReadResult result;
        AbcVerifyErrorThrower thrower;
        try {
            m->resolveTypes(&thrower);
        } catch (const AbcVerifyError& e) {
            result.error = e.errorId();
            for (const std::string& a : e.args())
                result.args.push_back(a);
        }
        return result;
    }

    Traits* intType = nullptr;
    Traits* pType = nullptr;
};

TEST_F(MethodTest, ArgumentAreaCountsNumbersTwice)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> params;
        const char* receiver;
        uint32_t area;
    };
    const Case cases[] = {
        {"(int, Number, String) on an int receiver", {kInt, kNumber, kString}, "int", 20},
        {"no parameters on an Object receiver", {}, nullptr, 4},
        {"(Number) on a Number receiver", {kNumber}, "Number", 16},
        {"untyped parameters", {0, 0, 0}, nullptr, 16},
    };
    for (const Case& c : cases) {
        MethodInfo* m = method(methodRecord(c.params, kNumber, 0, 0));
        ASSERT_NE(m, nullptr) << c.name;
        if (c.receiver) {
            Traits* receiver = types->findNamedType(*m->pool(), c.receiver == std::string("int") ? kInt : kNumber, nullptr);
            ASSERT_TRUE(m->bindToTraits(receiver)) << c.name;
        }
        ASSERT_EQ(resolve(m).error, 0) << c.name;
        const MethodSignature* sig = m->signature();
        EXPECT_EQ(sig->argAreaSize(), c.area) << c.name;
        EXPECT_EQ(sig->paramCount(), c.params.size()) << c.name;
        EXPECT_EQ(sig->returnType(), builtinType(BuiltinType::Number)) << c.name;
    }
}

TEST_F(MethodTest, FrameFiguresComeFromTheBody)
{
    // max stack 3, 2 locals, init scope depth 1, max scope depth 2, no code; after the
    // empty class, script and body sections.
    const Bytes body = u30(3) + u30(2) + u30(1) + u30(2) + u30(0);
    MethodInfo* m = method(methodRecord({}, 0, 0, 0), Bytes{0, 0, 0} + body);
    ASSERT_NE(m, nullptr);
    m->setBodyPosition(m->pool()->blockEnd() - body.size(), m->pool()->blockEnd());
    ASSERT_EQ(resolve(m).error, 0);
    const MethodSignature* sig = m->signature();
    EXPECT_EQ(sig->maxStack(), 3u);
    EXPECT_EQ(sig->localCount(), 2u);
    EXPECT_EQ(sig->scopeDepth(), 1);
    EXPECT_EQ(sig->frameSize(), 6);
    EXPECT_EQ(sig->codeStart(), m->pool()->blockEnd());
    EXPECT_TRUE(m->hasFlag(method_flag::kAllParamsUntyped));
    EXPECT_TRUE(m->hasFlag(method_flag::kTypesResolved));
    EXPECT_EQ(binder.resolved, std::vector<int32_t>{0});
}

TEST_F(MethodTest, NegativeScopeDepthIsCorrupt)
{
    const Bytes body = u30(1) + u30(1) + u30(3) + u30(2) + u30(0);
    MethodInfo* m = method(methodRecord({}, 0, 0, 0), Bytes{0, 0, 0} + body);
    ASSERT_NE(m, nullptr);
    m->setBodyPosition(m->pool()->blockEnd() - body.size(), m->pool()->blockEnd());
    EXPECT_EQ(resolve(m).error, 1107);
    EXPECT_FALSE(m->hasFlag(method_flag::kTypesResolved));
}

TEST_F(MethodTest, TypeNamesMustResolve)
{
    struct Case {
        const char* name;
        Bytes record;
        int32_t error;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"void result", methodRecord({}, kVoid, 0, 0), 0, {}},
        {"void parameter", methodRecord({kVoid}, 0, 0, 0), 1022, {}},
        {"unknown parameter type", methodRecord({kMissing}, 0, 0, 0), 1014, {"Missing"}},
        {"unknown result type", methodRecord({}, kMissing, 0, 0), 1014, {"Missing"}},
    };
    for (const Case& c : cases) {
        MethodInfo* m = method(c.record);
        ASSERT_NE(m, nullptr) << c.name;
        const ReadResult r = resolve(m);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.args, c.args) << c.name;
    }
    // Without a thrower an unknown type leaves the parameter untyped.
    MethodInfo* m = method(methodRecord({kMissing}, 0, 0, 0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->signature()->paramType(1), nullptr);
}

TEST_F(MethodTest, DefaultValuesMustSuitTheirParameterType)
{
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t valueIndex;
        uint8_t kind;
        int32_t error;
        std::vector<std::string> args = {};
    };
    const Case cases[] = {
        {"int 3 for Number", kNumber, 1, abc_kind::kInt, 0},
        {"true for int", kInt, 1, abc_kind::kTrue, 1102, {"int"}},
        {"double 3.5 for int", kInt, 1, abc_kind::kDouble, 1102, {"int"}},
        {"int -1 for uint", kUint, 2, abc_kind::kInt, 1102, {"uint"}},
        {"double 4.0 for uint", kUint, 2, abc_kind::kDouble, 0},
        {"int -1 for int", kInt, 2, abc_kind::kInt, 0},
        {"string for String", kString, kS, abc_kind::kUtf8, 0},
        {"null for String", kString, 1, abc_kind::kNull, 0},
        {"false for Boolean", kBoolean, 1, abc_kind::kFalse, 0},
        {"int for Boolean", kBoolean, 1, abc_kind::kInt, 1102, {"Boolean"}},
        {"null for a class type", kP, 1, abc_kind::kNull, 0},
        {"string for a class type", kP, kS, abc_kind::kUtf8, 1102, {"P"}},
        {"anything for an untyped parameter", 0, 1, abc_kind::kDouble, 0},
        {"unknown kind for an untyped parameter", 0, 1, 0x02, 1107},
        {"int index past the pool", kNumber, 7, abc_kind::kInt, 1032, {"7", "3"}},
    };
    for (const Case& c : cases) {
        const Bytes options = u30(1) + u30(c.valueIndex) + u8(c.kind);
        MethodInfo* m = method(methodRecord({c.type}, 0, 0, method_flag::kHasOptional, options));
        ASSERT_NE(m, nullptr) << c.name;
        const ReadResult r = resolve(m);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.args, c.args) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(m->signature()->optionalCount(), 1u) << c.name;
        }
    }
}

TEST_F(MethodTest, DefaultAtomsAndNaturalDefaults)
{
    MethodInfo* m = method(methodRecord({kInt, kNumber, kString}, 0, 0, method_flag::kHasOptional,
                                        u30(2) + u30(1) + u8(abc_kind::kDouble) + u30(kS) + u8(abc_kind::kUtf8)));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(resolve(m).error, 0);
    const MethodSignature* sig = m->signature();
    EXPECT_EQ(sig->requiredCount(), 1u);
    EXPECT_TRUE(isDouble(sig->defaultValue(0)));
    EXPECT_EQ(*reinterpret_cast<const double*>(atomPtrBits(sig->defaultValue(0))), 3.5);
    ASSERT_TRUE(isString(sig->defaultValue(1)));
    EXPECT_EQ(utf8(reinterpret_cast<const String*>(atomPtrBits(sig->defaultValue(1)))), "s");

    PoolObject* pool = m->pool();
    auto natural = [&](const char* type) {
        return pool->defaultValueAtom(nullptr, 0, 0, types->findNamedType(*pool, type == std::string("Number") ? kNumber
                                                                                  : type == std::string("Boolean") ? kBoolean
                                                                                  : type == std::string("int")   ? kInt
                                                                                  : type == std::string("String") ? kString
                                                                                                                  : kP,
                                                                         nullptr));
    };
    const Atom nan = natural("Number");
    ASSERT_TRUE(isDouble(nan));
    EXPECT_TRUE(std::isnan(*reinterpret_cast<const double*>(atomPtrBits(nan))));
    EXPECT_EQ(natural("Boolean"), falseAtom);
    EXPECT_EQ(natural("int"), zeroIntAtom);
    EXPECT_EQ(natural("String"), nullStringAtom);
    EXPECT_EQ(natural("P"), nullObjectAtom);
    EXPECT_EQ(pool->defaultValueAtom(nullptr, 0, 0, nullptr), undefinedAtom);
    // The same int constant gives the same atom; an illegal one without a thrower gives
    // undefined.
    EXPECT_EQ(pool->defaultValueAtom(nullptr, 1, abc_kind::kInt, nullptr), makeIntAtom(3));
    EXPECT_EQ(pool->defaultValueAtom(nullptr, 1, abc_kind::kTrue, intType), undefinedAtom);
}

TEST_F(MethodTest, FunctionExpressionsAcceptOtherArgumentCounts)
{
    MethodInfo* none = method(methodRecord({}, 0, 0, 0));
    ASSERT_NE(none, nullptr);
    none->setFlags(method_flag::kFunctionExpression);
    ASSERT_EQ(resolve(none).error, 0);
    EXPECT_TRUE(none->hasFlag(method_flag::kIgnoreRest));
    EXPECT_TRUE(none->signature()->acceptsExtraArguments());

    MethodInfo* two = method(methodRecord({0, 0}, 0, 0, 0));
    ASSERT_NE(two, nullptr);
    two->setFlags(method_flag::kFunctionExpression);
    ASSERT_EQ(resolve(two).error, 0);
    const MethodSignature* sig = two->signature();
    EXPECT_EQ(sig->optionalCount(), 2u);
    EXPECT_EQ(sig->defaultValue(0), undefinedAtom);
    EXPECT_EQ(sig->defaultValue(1), undefinedAtom);
    EXPECT_TRUE(two->hasFlag(method_flag::kAllParamsOptional));

    // A typed one keeps its parameters required.
    MethodInfo* typed = method(methodRecord({kInt}, 0, 0, 0));
    ASSERT_NE(typed, nullptr);
    typed->setFlags(method_flag::kFunctionExpression);
    ASSERT_EQ(resolve(typed).error, 0);
    EXPECT_EQ(typed->signature()->optionalCount(), 0u);
}

TEST_F(MethodTest, PrintableNames)
{
    struct Case {
        const char* name;
        uint32_t ownName;
        uint32_t flags;
        const char* typeName;
        uint8_t kind;
        bool initialiser;
        const char* expected;
    };
    const Case cases[] = {
        {"getter", kX, method_flag::kGetter, "P", traits_kind::kInstance, false, "P/get x"},
        {"setter", kX, method_flag::kSetter, "P", traits_kind::kInstance, false, "P/set x"},
        {"method", kX, 0, "P", traits_kind::kInstance, false, "P/x"},
        {"class initialiser", 0, 0, "Foo$", traits_kind::kClass, true, "Foo$cinit"},
        {"script initialiser", 0, 0, "global", traits_kind::kScript, true, "global$init"},
        {"instance initialiser", kX, 0, "Foo", traits_kind::kInstance, true, "Foo"},
        {"method of a specialised Vector", kX, 0, "Vector.<int>", traits_kind::kInstance, false, "Vector$int/x"},
        {"method without a type", kX, 0, nullptr, 0, false, "x"},
        {"empty own name", 7, 0, nullptr, 0, false, "<anonymous>"},
        {"no name at all", 0, 0, nullptr, 0, false, "MethodInfo-0"},
    };
    for (const Case& c : cases) {
        MethodInfo* m = method(methodRecord({}, 0, c.ownName, 0));
        ASSERT_NE(m, nullptr) << c.name;
        m->setFlags(c.flags);
        if (c.typeName) {
            Traits* t = makeType(c.typeName, TraitsKind(c.kind));
            t->m_init = c.initialiser ? m : nullptr;
            ASSERT_TRUE(m->bindToTraits(t)) << c.name;
        }
        EXPECT_EQ(utf8(m->getName()), c.expected) << c.name;
    }

    MethodInfo* m = method(methodRecord({}, 0, kX, 0));
    ASSERT_NE(m, nullptr);
    core.keepMethodNames = false;
    EXPECT_EQ(utf8(m->getName()), "MethodInfo-0");
    core.internalVectorNames = false;
    ASSERT_TRUE(m->bindToTraits(makeType("Vector.<int>", TraitsKind::Instance)));
    EXPECT_EQ(utf8(m->getName()), "Vector.<int>");
    StringOutputStream out;
    m->formatName(out);
    EXPECT_EQ(out.view(), "Vector.<int>()");
}

TEST_F(MethodTest, BindingTwiceFailsWithAWarning)
{
    core.verboseFlags = kVerboseParse;
    MethodInfo* m = method(methodRecord({}, 0, kX, 0));
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->bindToTraits(pType));
    consoleText.clear();
    EXPECT_FALSE(m->bindToTraits(intType));
    EXPECT_EQ(consoleText.view(), "WARNING: method P/x() was already bound to P\n");
}

} // namespace
} // namespace ovrik::test
