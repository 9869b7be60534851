// Operations on bindings: calls and constructs by the kind of binding a name has, with
// the errors of each kind; the compatibility switch that lets any object construct;
// type application; the virtual table of any value; coercion to the built-in types and
// to class types; and the lookup itself.
#include "BindopsTestSupport.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/library/builtin_ids.h"

#include "memory/WriteBarrier.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace ids = bindops_block;

// What reached the test's functions and methods, in order: "call/2/target" is a call
// with two arguments whose argv[0] was the target object.
std::vector<std::string>* g_received = nullptr;
std::function<std::string(Atom)> g_label;
// What the getter answers.
Atom g_getterResult = undefinedAtom;

void receive(const char* what, int32_t argc, const Atom* argv)
{
    g_received->push_back(std::string(what) + "/" + std::to_string(argc) + "/" + g_label(argv[0]));
}

// A function object: its type is Function, so it constructs whatever the calling code's
// switches say.
class RecordingFunction final : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    Atom call(int32_t argc, Atom* argv) override
    {
        receive("call", argc, argv);
        return makeIntAtom(11);
    }
    Atom construct(int32_t argc, Atom* argv) override
    {
        receive("construct", argc, argv);
        return makeIntAtom(22);
    }
    Atom applyTypeArgs(int32_t argc, Atom* argv) override
    {
        receive("apply", argc, argv);
        return makeIntAtom(33);
    }
};

Atom invokeRun(MethodEnv*, int32_t argc, Atom* argv)
{
    receive("run", argc, argv);
    return makeIntAtom(44);
}

Atom invokeGetter(MethodEnv*, int32_t argc, Atom* argv)
{
    receive("get", argc, argv);
    return g_getterResult;
}

class BindingOperationsTest : public BindopsClassesTest {
protected:
    BindingOperationsTest()
    {
        g_received = &received;
        g_label = [this](Atom a) { return label(a); };
        targetVT = linked(defs["Target"], objectVT);
        target = ScriptObject::create(gc(), targetVT, objectPrototype);
        method(ids::mid::Target_run)->m_invoker = invokeRun;
        method(ids::mid::Target_get_getter)->m_invoker = invokeGetter;
    }
    ~BindingOperationsTest() override
    {
        g_received = nullptr;
        g_label = nullptr;
        g_getterResult = undefinedAtom;
    }

    Atom function() { return (new (gc(), functionVT) RecordingFunction(functionVT, nullptr))->atom(); }
    Atom string(const char* text) { return stringAtom(interned(text)); }

    Multiname publicName(const char* name) { return Multiname(publicNamespace(), interned(name)); }

    // Stores `value` in the slot `name` of a Target object.
    void setSlot(const char* name, Atom value)
    {
        const Binding binding = bindingOf(defs["Target"], name);
        ASSERT_TRUE(isSlotBinding(binding)) << name;
        const uint32_t word = getTraitsBindings(*defs["Target"])->slotEntry(bindingIndex(binding)).word;
        char* slot = reinterpret_cast<char*>(target) + slotWordOffset(word);
        switch (slotWordStorage(word)) {
        case SlotStorage::Atom:
            atomWriteBarrier(gc(), target, reinterpret_cast<Atom*>(slot), value);
            break;
        case SlotStorage::Object:
            Gelmo::GC::writeBarrierRC(gc(), target, reinterpret_cast<ScriptObject**>(slot),
                                      isObject(value) ? atomPtr<ScriptObject>(value) : nullptr);
            break;
        case SlotStorage::Int:
            *reinterpret_cast<int32_t*>(slot) = atomGetInt(value);
            break;
        default:
            FAIL() << "no store for the storage of " << name;
        }
    }

    Atom callByName(Atom receiver, const char* name, Atom argument)
    {
        Multiname mn = publicName(name);
        VTable* vtable = isNullOrUndefined(receiver) ? targetVT : vtableOfAtom(toplevel, receiver);
        Atom argv[2] = {undefinedAtom, argument};
        return callPropertyByBinding(toplevel, receiver, &mn, 1, argv, vtable, getBinding(toplevel, vtable->traits(), &mn));
    }
    Atom constructByName(Atom receiver, const char* name)
    {
        Multiname mn = publicName(name);
        Atom argv[1] = {receiver};
        return constructProperty(toplevel, &mn, 0, argv, isNullOrUndefined(receiver) ? targetVT : vtableOfAtom(toplevel, receiver));
    }

    std::string outcome(const std::function<Atom()>& action)
    {
        return outcomeOf(received, action, [this](Atom a) { return label(a); });
    }

    std::string label(Atom a)
    {
        if (a == target->atom())
            return "target";
        if (isUndefined(a))
            return "undefined";
        if (isNull(a))
            return "null";
        if (isInteger(a))
            return std::to_string(atomGetInt(a));
        if (isString(a))
            return "\"" + coretest::text(atomPtr<String>(a)) + "\"";
        return "object";
    }

    // Runs `action` with a content method running whose code was made for compatibility
    // `level`: 2 or later sets the switch that constructs any object, 0 clears it.
    template <class Action>
    auto underCompatibility(int32_t level, Action action)
    {
        auto* flags = CompatibilityFlags::create(gc(), level);
        auto* context = new (gc()) CodeContext(nullptr, flags);
        auto* contentEnv = new (gc()) AbcEnv();
        contentEnv->m_pool = defs.pool;
        contentEnv->m_codeContext = context;
        auto* env = new (gc()) MethodEnv();
        env->m_method = method(ids::mid::Target_run);
        env->m_scope = ScopeChain::create(gc(), targetVT, contentEnv,
                                          ScopeTypeChain::createEmpty(gc(), targetVT->traits()), nullptr, nullptr);
        MethodFrame frame;
        frame.enter(&core(), env);
        auto result = action();
        frame.exit(&core());
        return result;
    }

    std::vector<std::string> received;
    VTable* targetVT = nullptr;
    ScriptObject* target = nullptr;
};

TEST_F(BindingOperationsTest, CallsDispatchOnTheKindOfBinding)
{
    struct Case {
        const char* what;
        std::function<void()> setUp;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"a method gets the receiver as argument 0", [] {}, "run", "run/1/target -> 44"},
        {"a variable holding a function", [&] { setSlot("held", function()); }, "held", "call/1/undefined -> 11"},
        {"a variable holding null", [&] { setSlot("held", nullObjectAtom); }, "held", "TypeError 1006 value"},
        {"a variable holding a number", [&] { setSlot("held", makeIntAtom(5)); }, "held", "TypeError 1006 value"},
        {"an object-pointer slot holding null", [] {}, "typed", "TypeError 1006 value"},
        {"an int slot", [&] { setSlot("count", makeIntAtom(3)); }, "count", "TypeError 1006 value"},
        {"a constant holding a function", [&] { setSlot("fixed", function()); }, "fixed", "call/1/undefined -> 11"},
        {"a getter answering a function", [&] { g_getterResult = function(); }, "getter",
         "get/0/target call/1/undefined -> 11"},
        {"a getter answering null", [&] { g_getterResult = nullObjectAtom; }, "getter",
         "get/0/target TypeError 1006 value"},
        {"a setter alone", [] {}, "writeOnly", "ReferenceError 1077 writeOnly on Target"},
    };
    for (const Case& c : cases) {
        c.setUp();
        EXPECT_EQ(outcome([&] { return callByName(target->atom(), c.name, makeIntAtom(7)); }), c.expected) << c.what;
    }
}

TEST_F(BindingOperationsTest, NamesWithoutABindingAreCalledDynamically)
{
    ScriptObject* dynamic = atomPtr<ScriptObject>(plainObject());
    dynamic->setAtomProperty(string("greet"), function());
    prototypeOf(BuiltinClassId::String)->setAtomProperty(string("shout"), function());
    prototypeOf(BuiltinClassId::Number)->setAtomProperty(string("twice"), function());

    struct Case {
        const char* what;
        Atom receiver;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"an object's dynamic property, itself as argument 0", dynamic->atom(), "greet", "call/1/object -> 11"},
        {"a string through String.prototype", string("abc"), "shout", "call/1/\"abc\" -> 11"},
        {"an int through Number.prototype", makeIntAtom(9), "twice", "call/1/9 -> 11"},
        {"a string without the property", string("abc"), "missing", "TypeError 1006 value"},
        {"null", nullObjectAtom, "greet", "TypeError 1009"},
        {"undefined", undefinedAtom, "greet", "TypeError 1010"},
    };
    for (const Case& c : cases) {
        const std::string result = outcome([&] {
            Multiname mn = publicName(c.name);
            // argv[0] stays what the caller passed: the primitive itself.
            Atom argv[2] = {c.receiver, makeIntAtom(1)};
            return callPropertyByBinding(toplevel, c.receiver, &mn, 1, argv, targetVT, kBindingNone);
        });
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST_F(BindingOperationsTest, ConstructsDispatchOnTheKindOfBinding)
{
    ScriptObject* dynamic = atomPtr<ScriptObject>(plainObject());
    prototypeOf(BuiltinClassId::Number)->setAtomProperty(string("Maker"), function());
    struct Case {
        const char* what;
        std::function<void()> setUp;
        Atom receiver;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"a method", [] {}, target->atom(), "run", "TypeError 1064 Target/run"},
        {"a variable holding a function", [&] { setSlot("held", function()); }, target->atom(), "held",
         "construct/0/target -> 22"},
        {"a getter answering a function", [&] { g_getterResult = function(); }, target->atom(), "getter",
         "get/0/target construct/0/target -> 22"},
        {"a getter answering null", [&] { g_getterResult = nullObjectAtom; }, target->atom(), "getter",
         "get/0/target TypeError 1007"},
        {"a setter alone", [] {}, target->atom(), "writeOnly", "ReferenceError 1077 writeOnly on Target"},
        {"an object's dynamic property", [] {}, dynamic->atom(), "Nothing", "TypeError 1007"},
        {"an int through Number.prototype", [] {}, makeIntAtom(4), "Maker", "construct/0/4 -> 22"},
        {"an int without the property", [] {}, makeIntAtom(4), "Missing", "TypeError 1007"},
        {"null", [] {}, nullObjectAtom, "Maker", "TypeError 1009"},
        {"undefined", [] {}, undefinedAtom, "Maker", "TypeError 1010"},
    };
    for (const Case& c : cases) {
        c.setUp();
        EXPECT_EQ(outcome([&] { return constructByName(c.receiver, c.name); }), c.expected) << c.what;
    }
}

TEST_F(BindingOperationsTest, AnyObjectConstructsOnlyWhenTheCallingCodesSwitchIsSet)
{
    // Switch 0x02 of the calling code's compatibility flags: clear for content made for
    // level 0, set from level 2. The running method's frame pins it.
    struct Case {
        const char* what;
        std::function<Atom()> held;
        int32_t level;
        const char* expected;
    };
    const Case cases[] = {
        {"a plain object, switch clear", [&] { return plainObject(); }, 0, "TypeError 1115 held"},
        {"a plain object, switch set: its own construct refuses", [&] { return plainObject(); }, 2,
         "TypeError 1007"},
        {"null, switch clear", [] { return nullObjectAtom; }, 0, "TypeError 1115 held"},
        {"null, switch set", [] { return nullObjectAtom; }, 2, "TypeError 1007"},
        {"a function, switch clear", [&] { return function(); }, 0, "construct/0/target -> 22"},
        {"a function, switch set", [&] { return function(); }, 2, "construct/0/target -> 22"},
    };
    for (const Case& c : cases) {
        setSlot("held", c.held());
        const std::string result =
            underCompatibility(c.level, [&] { return outcome([&] { return constructByName(target->atom(), "held"); }); });
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST_F(BindingOperationsTest, TheSwitchIsTheInnermostContentMethodsNotALibraryMethods)
{
    // A method of the built-in block (read with native tables) runs inside content made
    // for level 2: the content's switch still decides.
    setSlot("held", plainObject());
    const std::string result = underCompatibility(2, [&] {
        auto* libraryEnv = new (gc()) MethodEnv();
        libraryEnv->m_method = builtinDefs().pool->methodAt(0);
        libraryEnv->m_scope = scopeFor(objectVT);
        MethodFrame frame;
        frame.enter(&core(), libraryEnv);
        const std::string text = outcome([&] { return constructByName(target->atom(), "held"); });
        frame.exit(&core());
        return text;
    });
    EXPECT_EQ(result, "TypeError 1007");
}

TEST_F(BindingOperationsTest, TypeArgumentsApplyOnlyToObjects)
{
    Atom argv[2] = {undefinedAtom, makeIntAtom(1)};
    EXPECT_EQ(outcome([&] { return applyTypeArguments(toplevel, function(), 1, argv); }), "apply/1/undefined -> 33");
    EXPECT_EQ(outcome([&] { return applyTypeArguments(toplevel, plainObject(), 1, argv); }), "TypeError 1127");
    EXPECT_EQ(outcome([&] { return applyTypeArguments(toplevel, makeIntAtom(3), 1, argv); }), "TypeError 1127");
    EXPECT_EQ(outcome([&] { return applyTypeArguments(toplevel, nullObjectAtom, 1, argv); }), "TypeError 1127");
}

TEST_F(BindingOperationsTest, EveryValueHasTheVirtualTableOfItsClass)
{
    struct Case {
        const char* what;
        Atom value;
        VTable* expected;
    };
    const Case cases[] = {
        {"an object", target->atom(), targetVT},
        {"a string", string("s"), toplevel->stringClass()->ivtable()},
        {"an int", makeIntAtom(3), toplevel->numberClass()->ivtable()},
        {"a double", core().doubleToAtom(3.5), toplevel->numberClass()->ivtable()},
        {"a boolean", trueAtom, toplevel->booleanClass()->ivtable()},
        {"a namespace", reinterpret_cast<Atom>(publicNamespace()) | kNamespaceType,
         toplevel->namespaceClass()->ivtable()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vtableOfAtom(toplevel, c.value), c.expected) << c.what;
    EXPECT_EQ(outcome([&] { return Atom(vtableOfAtom(toplevel, nullObjectAtom) != nullptr); }), "TypeError 1009");
    EXPECT_EQ(outcome([&] { return Atom(vtableOfAtom(toplevel, undefinedAtom) != nullptr); }), "TypeError 1010");
}

TEST_F(BindingOperationsTest, CoercionConvertsToTheBuiltinTypesAndChecksClassTypes)
{
    VTable* threeVT = linked(defs["Three"], objectVT);
    VTable* overridesVT = linked(defs["OverridesOne"], threeVT);
    const Atom subclassObject = ScriptObject::create(gc(), overridesVT, objectPrototype)->atom();
    const Atom two28 = core().doubleToAtom(268435456.0);

    struct Case {
        const char* what;
        Atom value;
        BuiltinType builtinTarget; // None: the class type below
        Traits* classTarget;
        // The expected result, as a value to compare by `===` and kind.
        Atom expected;
        const char* error;
    };
    const Case cases[] = {
        {"2^28 to uint is a double", two28, BuiltinType::Uint, nullptr, two28, nullptr},
        {"2^28 - 1 to uint is an int atom", makeIntAtom(268435455), BuiltinType::Uint, nullptr,
         makeIntAtom(268435455), nullptr},
        {"-1 to uint wraps", makeIntAtom(-1), BuiltinType::Uint, nullptr, core().doubleToAtom(4294967295.0), nullptr},
        {"3.7 to int is 3", core().doubleToAtom(3.7), BuiltinType::Int, nullptr, makeIntAtom(3), nullptr},
        {"-3.7 to int is -3", core().doubleToAtom(-3.7), BuiltinType::Int, nullptr, makeIntAtom(-3), nullptr},
        {"2^31 to int wraps past the int atoms", core().doubleToAtom(2147483648.0), BuiltinType::Int, nullptr,
         core().doubleToAtom(-2147483648.0), nullptr},
        {"\"12\" to Number", string("12"), BuiltinType::Number, nullptr, makeIntAtom(12), nullptr},
        {"undefined to Number is NaN", undefinedAtom, BuiltinType::Number, nullptr, core().nanAtom(), nullptr},
        {"0 to Boolean", makeIntAtom(0), BuiltinType::Boolean, nullptr, falseAtom, nullptr},
        {"\"\" to Boolean", string(""), BuiltinType::Boolean, nullptr, falseAtom, nullptr},
        {"an object to Boolean", target->atom(), BuiltinType::Boolean, nullptr, trueAtom, nullptr},
        {"undefined to Object is null", undefinedAtom, BuiltinType::Object, nullptr, nullObjectAtom, nullptr},
        {"a string to Object is itself", string("s"), BuiltinType::Object, nullptr, string("s"), nullptr},
        {"undefined to String is the null string", undefinedAtom, BuiltinType::String, nullptr, nullStringAtom, nullptr},
        {"5 to String", makeIntAtom(5), BuiltinType::String, nullptr, string("5"), nullptr},
        {"undefined to void stays undefined", undefinedAtom, BuiltinType::Void, nullptr, undefinedAtom, nullptr},
        {"null to void is undefined", nullObjectAtom, BuiltinType::Void, nullptr, undefinedAtom, nullptr},
        {"undefined to a class is null", undefinedAtom, BuiltinType::None, defs["Three"], nullObjectAtom, nullptr},
        {"a subclass's object to its base", subclassObject, BuiltinType::None, defs["Three"], subclassObject, nullptr},
        {"an unrelated object", target->atom(), BuiltinType::None, defs["Three"], 0, "TypeError 1034"},
        {"a string to a class", string("s"), BuiltinType::None, defs["Three"], 0, "TypeError 1034"},
        {"an int to Number's subtype test", makeIntAtom(1), BuiltinType::None, defs["Three"], 0, "TypeError 1034"},
    };
    for (const Case& c : cases) {
        Traits* type = c.classTarget ? c.classTarget : builtin(c.builtinTarget);
        ASSERT_NE(type, nullptr) << c.what;
        Atom result = 0;
        const std::string text = outcome([&] { return result = coerceAtom(toplevel, c.value, type); });
        if (c.error) {
            EXPECT_EQ(text.substr(0, std::string(c.error).size()), c.error) << c.what;
            continue;
        }
        EXPECT_EQ(atomKind(result), atomKind(c.expected)) << c.what;
        if (c.expected == core().nanAtom())
            EXPECT_TRUE(std::isnan(AvmCore::toNumber(result))) << c.what;
        else
            EXPECT_EQ(AvmCore::strictEquals(result, c.expected), trueAtom) << c.what << ": " << label(result);
    }
    EXPECT_EQ(coerceAtom(toplevel, target->atom(), nullptr), target->atom()) << "the any type takes every value";
}

TEST_F(BindingOperationsTest, LookupFindsPublicNamesAndRefusesNamesItCannotBind)
{
    Traits* type = defs["Target"];
    Multiname run = publicName("run");
    EXPECT_TRUE(isMethodBinding(getBinding(toplevel, type, &run)));
    EXPECT_EQ(getBinding(toplevel, nullptr, &run), kBindingNone) << "no type";

    struct Case {
        const char* what;
        uint32_t flags;
    };
    const Case refused[] = {
        {"an attribute", Multiname::kAttribute},
        {"a runtime name", Multiname::kRuntimeName},
        {"a runtime namespace", Multiname::kRuntimeNamespace},
    };
    for (const Case& c : refused) {
        Multiname mn = publicName("run");
        mn.setFlags(c.flags);
        EXPECT_EQ(getBinding(toplevel, type, &mn), kBindingNone) << c.what;
    }
    Multiname anyName(publicNamespace(), nullptr);
    EXPECT_EQ(getBinding(toplevel, type, &anyName), kBindingNone) << "no local name";
    Multiname anyNamespace(static_cast<Namespace*>(nullptr), interned("run"));
    EXPECT_EQ(getBinding(toplevel, type, &anyNamespace), kBindingNone) << "no namespace";
}

TEST_F(BindingOperationsTest, ANamespaceSetThatBindsANameTwiceIsAmbiguous)
{
    // Target declares twin publicly and in the namespace `twins`, whose object the
    // type's own table holds.
    BindingTable* table = getTraitsBindings(*defs["Target"])->table();
    Namespace* twins = nullptr;
    for (uint32_t at = table->nextIndex(0); at != 0; at = table->nextIndex(at)) {
        const BindingTable::Entry& entry = table->entryAt(at);
        if (entry.name == interned("twin") && entry.ns != publicNamespace())
            twins = entry.ns;
    }
    ASSERT_NE(twins, nullptr);
    NamespaceSet* both = NamespaceSet::create(gc(), 2);
    both->setNamespaceAt(0, publicNamespace());
    both->setNamespaceAt(1, twins);
    Multiname twin(both, interned("twin"));
    EXPECT_EQ(outcome([&] { return Atom(getBinding(toplevel, defs["Target"], &twin)); }).substr(0, 14),
              "TypeError 1008");

    NamespaceSet* publicOnly = NamespaceSet::create(gc(), 1);
    publicOnly->setNamespaceAt(0, publicNamespace());
    Multiname one(publicOnly, interned("twin"));
    EXPECT_TRUE(isMethodBinding(getBinding(toplevel, defs["Target"], &one)));
}

} // namespace
} // namespace ovrik::test
