#include "ExecTestSupport.h"

#include "vm/abc/TraitsBindings.h"
#include "vm/exec/ExecErrors.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/QNameObject.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

using exectest::TestErrorObject;
using ovrik::Atom;
using ovrik::BuiltinClassId;
using ovrik::ClassClosure;
using ovrik::ExceptionRecord;
using ovrik::Multiname;
using ovrik::Namespace;
using ovrik::NamespaceKind;
using ovrik::NamespaceSet;
using ovrik::ScriptException;
using ovrik::String;
using ovrik::TryFrame;

struct ErrorName {
    BuiltinClassId id;
    const char* name;
};

constexpr ErrorName kErrorNames[] = {
    {BuiltinClassId::RangeError, "RangeError"},         {BuiltinClassId::ReferenceError, "ReferenceError"},
    {BuiltinClassId::SecurityError, "SecurityError"},   {BuiltinClassId::VerifyError, "VerifyError"},
    {BuiltinClassId::ArgumentError, "ArgumentError"},   {BuiltinClassId::IOError, "IOError"},
    {BuiltinClassId::MemoryError, "MemoryError"},       {BuiltinClassId::EOFError, "EOFError"},
};

// A toplevel whose error classes, and a QName class, come from its resolver; messages
// carry their texts, since the core has a debugger.
class ToplevelTest : public exectest::ErrorPathWithDebuggerTest {
public:
    ToplevelTest()
    {
        toplevel.resolver = [this](BuiltinClassId id) { return makeBuiltin(id); };
        ns = core.internNamespace(core.newNamespace(core.internStringLatin1("urn:a"), NamespaceKind::Public,
                                                    core.currentApiMask()));
        dxns = core.internNamespace(core.newNamespace(core.internStringLatin1("urn:default"),
                                                      NamespaceKind::Public, core.currentApiMask()));
    }

    ClassClosure* makeBuiltin(BuiltinClassId id)
    {
        if (id == BuiltinClassId::Error)
            return errorClass;
        if (id == BuiltinClassId::TypeError)
            return typeErrorClass;
        if (id == BuiltinClassId::QName) {
            ovrik::Traits* traits = traitsOf("QName", ovrik::BuiltinType::QName, nullptr);
            traits->m_sizeofInstance = uint16_t(sizeof(ovrik::QNameObject));
            traits->m_totalSize = uint32_t(sizeof(ovrik::QNameObject));
            return makeErrorClass("QName$", traits);
        }
        for (const ErrorName& e : kErrorNames) {
            if (e.id == id)
                return makeErrorClass(e.name, traitsOf(e.name, ovrik::BuiltinType::None, errorTraits));
        }
        return nullptr;
    }

    struct Caught {
        ExceptionRecord* exception = nullptr;
        std::string kind;
        std::string message;
    };

    // Runs `thrower` inside a try frame and answers what it raised.
    Caught caught(const std::function<void()>& thrower)
    {
        Caught result;
        TryFrame frame(&core);
        try {
            thrower();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const ScriptException&) {
            result.exception = frame.restoreForCatch();
            TestErrorObject* error = errorOfRecord(result.exception);
            result.kind = text(error->traits()->name());
            result.message = text(error->message());
        }
        return result;
    }

    Atom s(const char* t) { return ovrik::stringAtom(core.newStringUTF8(t)); }
    Atom qname(Namespace* qns, const char* local, bool attribute)
    {
        Multiname name(qns, local ? core.internStringLatin1(local) : nullptr);
        name.setAttr(attribute);
        return ovrik::QNameObject::create(toplevel.qnameClass(), name)->atom();
    }
    static const Multiname& multinameOf(Atom qnameAtom)
    {
        return ovrik::atomPtr<ovrik::QNameObject>(qnameAtom)->getMultiname();
    }

    Namespace* ns = nullptr;
    Namespace* dxns = nullptr;
};

TEST_F(ToplevelTest, EveryThrowerRaisesItsClassWithItsMessage)
{
    ovrik::Traits* fooTraits = traitsOf("Foo", ovrik::BuiltinType::None, nullptr);
    const Multiname x(core.findPublicNamespace(), core.internStringLatin1("x"));
    const Multiname qualified(ns, core.internStringLatin1("y"));
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* kind;
        const char* message;
    };
    const Case cases[] = {
        {"throwVerifyError", [&] { toplevel.throwVerifyError(1107); }, "VerifyError",
         "Error #1107: The ABC data is corrupt, attempt to read out of bounds."},
        {"throwVerifyErrorWith1", [&] { toplevel.throwVerifyErrorWith1(1014, str("Foo")); }, "VerifyError",
         "Error #1014: Class Foo could not be found."},
        {"throwVerifyErrorWith2", [&] { toplevel.throwVerifyErrorWith2(1030, str("1"), str("2")); }, "VerifyError",
         "Error #1030: Stack depth is unbalanced. 1 != 2."},
        {"throwVerifyErrorWith3", [&] { toplevel.throwVerifyErrorWith3(1011, str("f"), str("255"), str("4")); },
         "VerifyError", "Error #1011: Method f contained illegal opcode 255 at offset 4."},
        {"throwTypeError", [&] { toplevel.throwTypeError(1034, str("\"x\""), str("Foo")); }, "TypeError",
         "Error #1034: Type Coercion failed: cannot convert \"x\" to Foo."},
        {"throwTypeErrorWithArgs", [&] { toplevel.throwTypeErrorWithArgs(1034, str("1"), str("Bar")); }, "TypeError",
         "Error #1034: Type Coercion failed: cannot convert 1 to Bar."},
        {"throwTypeErrorWithName", [&] { toplevel.throwTypeErrorWithName(1006, "value"); }, "TypeError",
         "Error #1006: value is not a function."},
        {"throwNullArgumentError", [&] { toplevel.throwNullArgumentError("listener"); }, "TypeError",
         "Error #2007: Parameter listener must be non-null."},
        {"throwReferenceError by multiname", [&] { toplevel.throwReferenceError(1069, &x, fooTraits); },
         "ReferenceError", "Error #1069: Property x not found on Foo and there is no default value."},
        {"throwReferenceError of a qualified name", [&] { toplevel.throwReferenceError(1056, &qualified, fooTraits); },
         "ReferenceError", "Error #1056: Cannot create property urn:a::y on Foo."},
        {"throwReferenceError by String", [&] { toplevel.throwReferenceError(1056, str("z"), fooTraits); },
         "ReferenceError", "Error #1056: Cannot create property z on Foo."},
        {"throwReferenceErrorWithName", [&] { toplevel.throwReferenceErrorWithName(1065, &x); }, "ReferenceError",
         "Error #1065: Variable x is not defined."},
        {"throwRangeError", [&] { toplevel.throwRangeError(1126); }, "RangeError",
         "Error #1126: Cannot change the length of a fixed Vector."},
        {"throwRangeErrorWithArg", [&] { toplevel.throwRangeErrorWithArg(1003, str("40")); }, "RangeError",
         "Error #1003: The radix argument must be between 2 and 36; got 40."},
        {"throwRangeErrorWithArgs", [&] { toplevel.throwRangeErrorWithArgs(1125, str("5"), str("3")); }, "RangeError",
         "Error #1125: The index 5 is out of range 3."},
        {"throwRangeErrorWithThreeArgs",
         [&] { toplevel.throwRangeErrorWithThreeArgs(1063, str("g()"), str("1"), str("0")); }, "RangeError",
         "Error #1063: Argument count mismatch on g(). Expected 1, got 0."},
        {"throwArgumentError", [&] { toplevel.throwArgumentError(1508, str("mode")); }, "ArgumentError",
         "Error #1508: The value specified for argument mode is invalid."},
        {"throwArgumentErrorWithName", [&] { toplevel.throwArgumentErrorWithName(1508, "f"); }, "ArgumentError",
         "Error #1508: The value specified for argument f is invalid."},
        {"throwArgumentErrorWithName of null", [&] { toplevel.throwArgumentErrorWithName(1508, nullptr); },
         "ArgumentError", "Error #1508: The value specified for argument  is invalid."},
        {"throwMemoryError", [&] { toplevel.throwMemoryError(1000); }, "MemoryError",
         "Error #1000: The system is out of memory."},
        {"throwEOFError", [&] { toplevel.throwEOFError(2030); }, "EOFError",
         "Error #2030: End of file was encountered."},
        {"throwIOError", [&] { toplevel.throwIOError(2058); }, "IOError",
         "Error #2058: There was an error decompressing the data."},
        {"throwError", [&] { toplevel.throwError(1023); }, "Error", "Error #1023: Stack overflow occurred."},
        {"readObject", [&] { toplevel.readObject(3, nullptr); }, "ArgumentError",
         "Error #1508: The value specified for argument objectEncoding is invalid."},
        {"writeObject", [&] { toplevel.writeObject(0, nullptr, ovrik::undefinedAtom); }, "ArgumentError",
         "Error #1508: The value specified for argument objectEncoding is invalid."},
    };
    for (const Case& c : cases) {
        const Caught result = caught(c.thrower);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        ASSERT_NE(result.exception, nullptr) << c.name;
        EXPECT_TRUE(result.exception->hasFlag(ovrik::kExceptionFromThrower)) << c.name;
    }
}

TEST_F(ToplevelTest, BuiltinClassesAreMadeOnFirstUseAndKept)
{
    EXPECT_EQ(toplevel.builtinClassIfMade(BuiltinClassId::RangeError), nullptr);
    ClassClosure* range = toplevel.rangeErrorClass();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(toplevel.rangeErrorClass(), range);
    EXPECT_EQ(toplevel.builtinClassIfMade(BuiltinClassId::RangeError), range);
    EXPECT_EQ(toplevel.resolved, std::vector<BuiltinClassId>{BuiltinClassId::RangeError});

    // A class the hook cannot make is asked for again next time.
    EXPECT_EQ(toplevel.dateClass(), nullptr);
    EXPECT_EQ(toplevel.dateClass(), nullptr);
    EXPECT_EQ(std::count(toplevel.resolved.begin(), toplevel.resolved.end(), BuiltinClassId::Date), 2);

    // A class recorded by its constructor is never resolved.
    toplevel.setBuiltinClass(BuiltinClassId::Array, errorClass);
    EXPECT_EQ(toplevel.arrayClass(), errorClass);
    EXPECT_EQ(toplevel.builtinClass(BuiltinClassId::Array), errorClass);
    EXPECT_EQ(std::count(toplevel.resolved.begin(), toplevel.resolved.end(), BuiltinClassId::Array), 0);
}

TEST_F(ToplevelTest, APlainToplevelHasNoCodePagesOrNativeText)
{
    EXPECT_EQ(toplevel.codePageFromCharSet(str("shift_jis")), 0);
    String* decoded = toplevel.decodeMultiByte(932, 10, nullptr);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEmpty());
    toplevel.encodeMultiByte(932, str("x"), nullptr);
    const uint8_t text[] = "abc";
    EXPECT_EQ(toplevel.stringFromNativeText(text, 3), nullptr);
    toplevel.byteArrayCreated(nullptr);
}

// Writes the console to standard error, where a death test looks.
class StderrStream final : public ovrik::OutputStream {
public:
    void write(const char* bytes, size_t count) override { std::fwrite(bytes, 1, count, stderr); }
};

TEST_F(ToplevelTest, VerifyOnlyModePrintsTheFailureAndExits)
{
    StderrStream stream;
    core.console().setOutputStream(&stream);
    core.config().verifyOnly = true;
    EXPECT_EXIT(toplevel.throwVerifyErrorWith1(1014, str("Foo")), ::testing::ExitedWithCode(1),
                "VERIFY FAILED: Error #1014: Class Foo could not be found.\n");
    core.config().verifyOnly = false;
    core.console().setOutputStream(nullptr);
}

TEST_F(ToplevelTest, TheStackCheckHandlesAPendingInterruptThenRaisesTheOverflow)
{
    // A request raises the limit: the next check finds it, and far from the minimum
    // nothing else happens; the limit is back at the minimum.
    core.setStackLimit(0);
    core.requestInterrupt(ovrik::InterruptReason::ScriptTimeout);
    EXPECT_TRUE(core.stackLimitRaised());
    core.stackCheck(&toplevel);
    EXPECT_EQ(core.interrupts, std::vector<ovrik::InterruptReason>{ovrik::InterruptReason::ScriptTimeout});
    EXPECT_EQ(core.stackLimit(), 0u);

    // A raised limit whose request was withdrawn raises nothing.
    core.requestInterrupt(ovrik::InterruptReason::ScriptTimeout);
    core.clearInterrupt();
    core.stackCheck(&toplevel);
    EXPECT_EQ(core.interrupts.size(), 1u);
    EXPECT_EQ(core.stackLimit(), 0u);

    // Every stack is below a minimum at the top of the address space.
    core.setMinStack(~uintptr_t(0));
    core.requestInterrupt(ovrik::InterruptReason::ScriptTimeout);
    const Caught overflow = caught([&] { core.stackCheck(&toplevel); });
    EXPECT_EQ(core.interrupts.size(), 2u);
    EXPECT_EQ(overflow.kind, "Error");
    EXPECT_EQ(overflow.message, "Error #1023: Stack overflow occurred.");

    // Without a pending interrupt only the overflow is raised.
    const Caught again = caught([&] { core.stackCheck(&toplevel); });
    EXPECT_EQ(core.interrupts.size(), 2u);
    EXPECT_EQ(again.message, "Error #1023: Stack overflow occurred.");
    // The block reader's and the verifier's check of nested type names is the same.
    ovrik::ToplevelVerifyErrors verifyErrors(&toplevel);
    EXPECT_EQ(caught([&] { verifyErrors.checkNativeStack(); }).message, "Error #1023: Stack overflow occurred.");
    core.setMinStack(0);
    core.setStackLimit(0);
    verifyErrors.checkNativeStack();
}

TEST_F(ToplevelTest, TheRegExpStackCheckActsOnlyWhileARegExpMatches)
{
    // Every stack is below a minimum at the top of the address space.
    core.setMinStack(~uintptr_t(0));
    core.requestInterrupt(ovrik::InterruptReason::ScriptTimeout);
    ovrik::AvmCore::regexpStackCheck();
    EXPECT_TRUE(core.interrupts.empty()) << "no RegExp matches on this thread";
    {
        ovrik::RegExpToplevelScope matching(&toplevel);
        const Caught overflow = caught([&] { ovrik::AvmCore::regexpStackCheck(); });
        EXPECT_EQ(core.interrupts, std::vector<ovrik::InterruptReason>{ovrik::InterruptReason::ScriptTimeout});
        EXPECT_EQ(overflow.message, "Error #1023: Stack overflow occurred.");
        core.setMinStack(0);
        core.setStackLimit(0);
        ovrik::AvmCore::regexpStackCheck();
        EXPECT_EQ(core.interrupts.size(), 1u) << "far from the limit nothing happens";
    }
    EXPECT_EQ(ovrik::RegExpToplevelScope::current(), nullptr);
}

TEST_F(ToplevelTest, AddAtoms)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto number = [](Atom a) { return ovrik::atomNumber(a); };
    // Numbers add.
    EXPECT_EQ(toplevel.addAtoms(ovrik::makeIntAtom(1), ovrik::makeIntAtom(2)), ovrik::makeIntAtom(3));
    const Atom big = toplevel.addAtoms(ovrik::makeIntAtom(ovrik::kAtomMaxInt), ovrik::makeIntAtom(1));
    ASSERT_TRUE(ovrik::isDouble(big));
    EXPECT_EQ(number(big), 268435456.0);
    EXPECT_EQ(number(toplevel.addAtoms(core.doubleToAtom(1.5), ovrik::makeIntAtom(1))), 2.5);
    EXPECT_EQ(number(toplevel.addAtoms(ovrik::trueAtom, ovrik::makeIntAtom(1))), 2);
    EXPECT_EQ(number(toplevel.addAtoms(ovrik::nullObjectAtom, ovrik::makeIntAtom(1))), 1);
    EXPECT_TRUE(std::isnan(number(toplevel.addAtoms(ovrik::undefinedAtom, ovrik::makeIntAtom(1)))));
    EXPECT_TRUE(std::isnan(number(toplevel.addAtoms(core.doubleToAtom(nan), ovrik::makeIntAtom(1)))));

    // A String on either side concatenates the string forms.
    struct Case {
        Atom left;
        Atom right;
        const char* text;
    };
    const Case cases[] = {
        {s("a"), ovrik::makeIntAtom(1), "a1"},
        {ovrik::makeIntAtom(1), s("a"), "1a"},
        {s("a"), ovrik::nullObjectAtom, "anull"},
        {ovrik::nullObjectAtom, s("a"), "nulla"},
        {ovrik::undefinedAtom, s("x"), "undefinedx"},
        {s(""), s(""), ""},
        {s("x"), core.doubleToAtom(0.5), "x0.5"},
        {ovrik::trueAtom, s("!"), "true!"},
        {core.newNamespace(core.internStringLatin1("urn:n"), NamespaceKind::Public, core.currentApiMask())->toAtom(),
         s("!"), "urn:n!"},
    };
    for (const Case& c : cases) {
        const Atom sum = toplevel.addAtoms(c.left, c.right);
        ASSERT_TRUE(ovrik::isString(sum)) << c.text;
        EXPECT_EQ(text(ovrik::atomPtr<String>(sum)), c.text);
    }
}

TEST_F(ToplevelTest, InOperator)
{
    // A dynamic type, and an object of it with the property "own".
    ovrik::Traits* dynamic = traitsOf("Dynamic", ovrik::BuiltinType::None, nullptr);
    dynamic->m_flags |= ovrik::kTraitsDynamic;
    dynamic->m_sizeofInstance = uint16_t(sizeof(ovrik::ScriptObject));
    dynamic->m_hashTableOffset = uint32_t((sizeof(ovrik::ScriptObject) + 7) & ~size_t(7));
    dynamic->m_totalSize = dynamic->m_hashTableOffset + uint32_t(sizeof(ovrik::AtomHashtable));
    ovrik::VTable* dynamicVTable = newVTable(&core, dynamic, nullptr, &toplevel);
    const auto newDynamic = [&](ovrik::ScriptObject* delegate) {
        return ovrik::ScriptObject::create(gc(), dynamicVTable, delegate);
    };
    ovrik::ScriptObject* inherited = newDynamic(nullptr);
    inherited->setAtomProperty(s("inherited"), ovrik::trueAtom);
    ovrik::ScriptObject* object = newDynamic(inherited);
    object->setAtomProperty(s("own"), ovrik::trueAtom);

    // The classes of the primitives: their prototypes have the property "proto".
    ovrik::ScriptObject* prototype = newDynamic(nullptr);
    prototype->setAtomProperty(s("proto"), ovrik::trueAtom);
    for (const BuiltinClassId id : {BuiltinClassId::String, BuiltinClassId::Int, BuiltinClassId::Number,
                                    BuiltinClassId::Boolean, BuiltinClassId::Namespace}) {
        ClassClosure* cls = makeErrorClass("Primitive$", dynamic);
        cls->setPrototypePtr(prototype);
        toplevel.setBuiltinClass(id, cls);
    }
    toplevel.boundName = core.internStringLatin1("bound");

    struct Case {
        const char* name;
        Atom property;
        Atom value;
        bool in;
    };
    const Case cases[] = {
        {"own property", s("own"), object->atom(), true},
        {"inherited property", s("inherited"), object->atom(), true},
        {"missing property", s("proto"), object->atom(), false},
        {"bound name", s("bound"), object->atom(), true},
        {"name given as a number", ovrik::makeIntAtom(1), object->atom(), false},
        {"String", s("proto"), s("abc"), true},
        {"String without it", s("own"), s("abc"), false},
        {"int", s("proto"), ovrik::makeIntAtom(1), true},
        {"Number", s("proto"), core.doubleToAtom(0.5), true},
        {"Boolean", s("proto"), ovrik::falseAtom, true},
        {"Namespace", s("proto"), ns->toAtom(), true},
        {"bound name of a primitive", s("bound"), s("abc"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toplevel.inOperator(c.property, c.value), ovrik::booleanAtom(c.in)) << c.name;

    object->setAtomProperty(ovrik::makeIntAtom(1), ovrik::trueAtom);
    EXPECT_EQ(toplevel.inOperator(s("1"), object->atom()), ovrik::trueAtom);

    struct Nothing {
        const char* name;
        Atom value;
        const char* message;
    };
    const Nothing nothings[] = {
        {"null", ovrik::nullObjectAtom, "Error #1009: Cannot access a property or method of a null object reference."},
        {"undefined", ovrik::undefinedAtom, "Error #1010: A term is undefined and has no properties."},
    };
    for (const Nothing& n : nothings) {
        const Caught result = caught([&] { toplevel.inOperator(s("x"), n.value); });
        EXPECT_EQ(result.kind, "TypeError") << n.name;
        EXPECT_EQ(result.message, n.message) << n.name;
    }
}

TEST_F(ToplevelTest, ToXMLName)
{
    struct Case {
        const char* name;
        Atom value;
        const char* local; // null for the any name
        bool attribute;
        Namespace* expectedNamespace;
    };
    Namespace* pub = core.findPublicNamespace();
    const Case cases[] = {
        {"plain", s("a"), "a", false, pub},
        {"attribute", s("@a"), "a", true, pub},
        // The any name of every namespace.
        {"any", s("*"), nullptr, false, nullptr},
        {"any attribute", s("@*"), nullptr, true, nullptr},
        {"number", ovrik::makeIntAtom(5), "5", false, pub},
        {"QName", qname(ns, "q", false), "q", false, ns},
        {"attribute QName", qname(ns, "q", true), "q", true, ns},
        {"QName of any name", qname(ns, nullptr, false), nullptr, false, ns},
        {"QName in any namespace", qname(nullptr, "q", false), "q", false, nullptr},
    };
    for (const Case& c : cases) {
        Multiname name;
        toplevel.toXMLName(c.value, name);
        EXPECT_EQ(name.getName() ? text(name.getName()) : "(any)", c.local ? c.local : "(any)") << c.name;
        if (c.local) {
            EXPECT_TRUE(name.getName()->isInterned()) << c.name;
        }
        EXPECT_EQ(name.isAttr(), c.attribute) << c.name;
        ASSERT_FALSE(name.isNsset()) << c.name;
        if (c.expectedNamespace)
            ASSERT_TRUE(name.getNamespace() && name.getNamespace()->hasSameUriAndKind(c.expectedNamespace)) << c.name;
        else
            EXPECT_EQ(name.getNamespace(), nullptr) << c.name;
    }
    for (const Atom nothing : {ovrik::nullObjectAtom, ovrik::undefinedAtom}) {
        const Caught result = caught([&] {
            Multiname name;
            toplevel.toXMLName(nothing, name);
        });
        EXPECT_EQ(result.message, "Error #1010: A term is undefined and has no properties.");
    }
}

TEST_F(ToplevelTest, GetDefaultNamespaceFromTheFrameChainThenTheCore)
{
    // A core starts with the public namespace, whose URI is empty.
    ovrik::Namespace* initial = toplevel.getDefaultNamespace();
    EXPECT_EQ(initial, core.publicNamespaceForActiveApi());
    EXPECT_TRUE(initial->getURI()->isEmpty());

    core.setDefaultXmlNamespace(nullptr);
    const Caught none = caught([&] { toplevel.getDefaultNamespace(); });
    EXPECT_EQ(none.kind, "TypeError");
    EXPECT_EQ(none.message, "Error #1082: No default namespace has been set.");

    core.setDefaultXmlNamespace(dxns);
    EXPECT_EQ(toplevel.getDefaultNamespace(), dxns);
    {
        ovrik::MethodFrame outer;
        outer.enter(&core, static_cast<ovrik::CodeContext*>(nullptr), ns);
        ovrik::MethodFrame inner;
        inner.enter(&core, static_cast<ovrik::CodeContext*>(nullptr));
        // The innermost frame that has one decides.
        EXPECT_EQ(toplevel.getDefaultNamespace(), ns);
        inner.exit(&core);
        outer.exit(&core);
    }
    EXPECT_EQ(toplevel.getDefaultNamespace(), dxns);
}

TEST_F(ToplevelTest, CoerceE4XMultiname)
{
    core.setDefaultXmlNamespace(dxns);
    Namespace* pub = core.findPublicNamespace();
    String* a = core.internStringLatin1("a");
    NamespaceSet* pair = ovrik::NamespaceSet::create(gc(), 2);
    pair->setNamespaceAt(0, pub);
    pair->setNamespaceAt(1, ns);
    NamespaceSet* withDefault = ovrik::NamespaceSet::create(gc(), 2);
    withDefault->setNamespaceAt(0, ns);
    withDefault->setNamespaceAt(1, dxns);

    struct Case {
        const char* name;
        Multiname in;
        std::vector<Namespace*> namespaces; // empty for none
        const char* local;
        bool attribute;
    };
    Multiname attributeIn(ns, a);
    attributeIn.setAttr(true);
    const Case cases[] = {
        {"qualified keeps its namespace", Multiname(ns, a, true), {ns}, "a", false},
        {"one namespace gains the default", Multiname(ns, a), {ns, dxns}, "a", false},
        {"the default itself stays one", Multiname(dxns, a), {dxns}, "a", false},
        {"a set gains the default", Multiname(pair, a), {pub, ns, dxns}, "a", false},
        {"a set with the default stays", Multiname(withDefault, a), {ns, dxns}, "a", false},
        {"no namespace stays so", Multiname(static_cast<Namespace*>(nullptr), a), {}, "a", false},
        {"attribute flag copied", attributeIn, {ns, dxns}, "a", true},
        {"@ makes an attribute", Multiname(dxns, core.internStringLatin1("@b")), {dxns}, "b", true},
        {"* is the any name", Multiname(dxns, core.internStringLatin1("*")), {dxns}, nullptr, false},
        {"@* is the any attribute", Multiname(dxns, core.internStringLatin1("@*")), {dxns}, nullptr, true},
    };
    for (const Case& c : cases) {
        Multiname out;
        toplevel.coerceE4XMultiname(&c.in, out);
        EXPECT_EQ(out.getName() ? text(out.getName()) : "(any)", c.local ? c.local : "(any)") << c.name;
        EXPECT_EQ(out.isAttr(), c.attribute) << c.name;
        ASSERT_EQ(out.namespaceCount(), c.namespaces.size()) << c.name;
        EXPECT_EQ(out.isNsset(), c.namespaces.size() > 1) << c.name;
        for (size_t i = 0; i < c.namespaces.size(); ++i)
            EXPECT_TRUE(out.namespaceAt(uint32_t(i))->hasSameUriAndKind(c.namespaces[i])) << c.name << " " << i;
    }

    // A name that needs the default namespace fails without one; one that does not, not.
    core.setDefaultXmlNamespace(nullptr);
    Multiname out;
    const Multiname qualified(ns, a, true);
    toplevel.coerceE4XMultiname(&qualified, out);
    const Caught none = caught([&] {
        const Multiname in(ns, a);
        Multiname result;
        toplevel.coerceE4XMultiname(&in, result);
    });
    EXPECT_EQ(none.message, "Error #1082: No default namespace has been set.");
}

TEST_F(ToplevelTest, ToAttributeName)
{
    const Atom attribute = qname(ns, "q", true);
    EXPECT_EQ(toplevel.toAttributeName(attribute), attribute);

    const Atom element = qname(ns, "q", false);
    const Atom copy = toplevel.toAttributeName(element);
    ASSERT_NE(copy, element);
    EXPECT_TRUE(multinameOf(copy).isAttr());
    EXPECT_EQ(multinameOf(copy).getNamespace(), ns);
    EXPECT_EQ(text(multinameOf(copy).getName()), "q");
    EXPECT_FALSE(multinameOf(element).isAttr());

    struct Case {
        const char* name;
        Atom value;
        const char* local;
    };
    const Case cases[] = {
        {"String", s("x"), "x"},
        {"number", ovrik::makeIntAtom(7), "7"},
        {"Namespace gives its URI", ns->toAtom(), "urn:a"},
        {"*", s("*"), nullptr},
    };
    for (const Case& c : cases) {
        const Multiname& name = multinameOf(toplevel.toAttributeName(c.value));
        EXPECT_TRUE(name.isAttr()) << c.name;
        EXPECT_EQ(name.getName() ? text(name.getName()) : "(any)", c.local ? c.local : "(any)") << c.name;
        EXPECT_TRUE(name.getNamespace() && name.getNamespace()->isPublic()) << c.name;
    }
    const Caught none = caught([&] { toplevel.toAttributeName(ovrik::nullObjectAtom); });
    EXPECT_EQ(none.message, "Error #1010: A term is undefined and has no properties.");
}

} // namespace
