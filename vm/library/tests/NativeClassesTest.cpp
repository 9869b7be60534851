// The class objects the built-in block's native class rows make, and the instances of
// the Error classes: each factory's first state, the error object classes, their null
// fields, their stack traces with and without a debugger, what destroying one releases,
// and room for the slots a type adds.
#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/CoreClasses.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListClass.h"
#include "vm/builtins/QNameClass.h"
#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/builtins/NamespaceClass.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/NativeErrorClass.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/Debugger.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "vm/library/BuiltinStartup.h"
#include "vm/library/builtin_module.h"

#include "memory/GCRoot.h"

#include <cmath>
#include <typeinfo>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;

class NativeClassesTest : public ChosenCoreTest {
protected:
    explicit NativeClassesTest(bool withDebugger = false)
        : ChosenCoreTest(withDebugger)
    {
    }

    // A class object made by its row's factory alone, over the VTable of `cls`.
    static ClassClosure* madeByFactory(ClassClosure* cls, uint32_t classId)
    {
        const NativeClassEntry* row = b::bindingInfo().nativeClassAt(classId);
        return row ? row->factory(cls->vtable()) : nullptr;
    }

    ScriptObject* objectPrototype() const { return toplevel->objectClass()->prototypePtr(); }

    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

class NativeClassesWithDebuggerTest : public NativeClassesTest {
protected:
    NativeClassesWithDebuggerTest()
        : NativeClassesTest(true)
    {
    }
};

struct Defined {
    const char* package;
    const char* name;
    uint32_t slotId;
    uint32_t classId;
    const std::type_info& type;
};

#define TARMO_ERROR_CASE(Name) {"", #Name, b::slot::Name, b::cid::Name, typeid(Name##Class)},
const Defined kErrorClasses[] = {{"", "Error", b::slot::Error, b::cid::Error, typeid(ErrorClass)},
                                 TARMO_NATIVE_ERRORS(TARMO_ERROR_CASE)};
#undef TARMO_ERROR_CASE

// The object class each error class makes, in the order of kErrorClasses.
#define TARMO_ERROR_OBJECT(Name) &typeid(Name##Object),
const std::type_info* const kErrorObjects[] = {&typeid(ErrorObject), TARMO_NATIVE_ERRORS(TARMO_ERROR_OBJECT)};
#undef TARMO_ERROR_OBJECT

TEST_F(NativeClassesTest, EachFactoryMakesItsClassObjectWithAPlainPrototypeAndItsFirstSlots)
{
    struct Made : Defined {
        // The class slot `length` reads 1 when not 0.
        uint32_t lengthSlot;
    };
    std::vector<Made> cases = {
        {{"", "RegExp", b::slot::RegExp, b::cid::RegExp, typeid(RegExpClass)}, 0},
        {{"", "Date", b::slot::Date, b::cid::Date, typeid(DateClass)}, 0},
        {{"vello.utils", "ByteArray", b::slot::ByteArray, b::cid::ByteArray, typeid(ByteArrayClass)}, 0},
        {{"", "XML", b::slot::XML, b::cid::XML, typeid(XMLClass)}, b::slot::XML_static_length},
        {{"", "XMLList", b::slot::XMLList, b::cid::XMLList, typeid(XMLListClass)}, b::slot::XMLList_static_length},
        {{"", "QName", b::slot::QName, b::cid::QName, typeid(QNameClass)}, b::slot::QName_static_length},
    };
    for (const Defined& d : kErrorClasses)
        cases.push_back({d, 0});

    for (const Made& c : cases) {
        ClassClosure* defined = definedClass(c.package, c.name, c.slotId);
        ASSERT_NE(defined, nullptr) << c.name;
        EXPECT_TRUE(typeid(*defined) == c.type) << c.name << " was defined as " << typeid(*defined).name();

        ClassClosure* made = madeByFactory(defined, c.classId);
        ASSERT_NE(made, nullptr) << c.name << " has no row";
        EXPECT_TRUE(typeid(*made) == c.type) << c.name;
        EXPECT_EQ(made->vtable(), defined->vtable()) << c.name;
        ScriptObject* prototype = made->prototypePtr();
        ASSERT_NE(prototype, nullptr) << c.name;
        EXPECT_EQ(prototype->getDelegate(), objectPrototype()) << c.name;
        // Error's prototype is an Error itself, RegExp's a RegExp and Date's a Date; every
        // other one is a plain Object.
        if (c.type == typeid(ErrorClass)) {
            EXPECT_TRUE(typeid(*prototype) == typeid(ErrorObject));
            EXPECT_EQ(prototype->vtable(), made->ivtable());
        } else if (c.type == typeid(RegExpClass)) {
            EXPECT_TRUE(typeid(*prototype) == typeid(RegExpObject));
            EXPECT_EQ(prototype->vtable(), made->ivtable());
        } else if (c.type == typeid(DateClass)) {
            EXPECT_TRUE(typeid(*prototype) == typeid(DateObject));
            EXPECT_EQ(prototype->vtable(), made->ivtable());
            EXPECT_TRUE(std::isnan(static_cast<DateObject*>(prototype)->valueOf())) << "an invalid date";
        } else {
            EXPECT_EQ(prototype->vtable(), toplevel->objectClass()->ivtable()) << c.name << ": not a plain Object";
        }
        if (c.lengthSlot) {
            EXPECT_EQ(getSlotAtom(made, c.lengthSlot - 1), makeIntAtom(1)) << c.name;
        }
    }
}

TEST_F(NativeClassesTest, XMLStartsWithEverySettingOnAndAnIndentOfTwo)
{
    auto* xml = static_cast<XMLClass*>(definedClass("", "XML", b::slot::XML));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->m_prettyIndent, 2);
    EXPECT_EQ(xml->m_settings, 0x0F);
}

TEST_F(NativeClassesTest, NamespacesLengthIsOneUntilItsClassInitialiserRuns)
{
    ClassClosure* namespaceClass = toplevel->namespaceClass();
    EXPECT_TRUE(typeid(*namespaceClass) == typeid(NamespaceClass));
    EXPECT_EQ(AvmCore::toNumber(getSlotAtom(namespaceClass, b::slot::Namespace_static_length - 1)), 2);

    ClassClosure* made = madeByFactory(namespaceClass, b::cid::Namespace);
    EXPECT_EQ(getSlotAtom(made, b::slot::Namespace_static_length - 1), makeIntAtom(1));
    EXPECT_EQ(toplevel->namespaceClass(), made) << "the factory registers the class";
    toplevel->setBuiltinClass(BuiltinClassId::Namespace, namespaceClass);
}

TEST_F(NativeClassesTest, EachErrorClassMakesItsOwnObjectsWithNullFieldsAndNoTrace)
{
    for (size_t i = 0; i < std::size(kErrorClasses); ++i) {
        const Defined& c = kErrorClasses[i];
        ClassClosure* cls = definedClass(c.package, c.name, c.slotId);
        ASSERT_NE(cls, nullptr) << c.name;
        ScriptObject* instance = cls->createInstance(cls->ivtable(), cls->prototypePtr());
        EXPECT_TRUE(typeid(*instance) == *kErrorObjects[i]) << c.name << " made " << typeid(*instance).name();
        auto* error = dynamic_cast<ErrorObject*>(instance);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->vtable(), cls->ivtable()) << c.name;
        EXPECT_EQ(error->getDelegate(), cls->prototypePtr()) << c.name;
        EXPECT_EQ(error->m_slots.message, nullObjectAtom) << c.name;
        EXPECT_EQ(error->m_slots.name, nullObjectAtom) << c.name;
        EXPECT_EQ(error->m_slots._errorID, 0) << c.name;
        EXPECT_EQ(error->getStackTrace(), nullptr) << c.name << ": a trace without a debugger";
        // The slots the type declares read the fields the object holds.
        EXPECT_EQ(getSlotAtom(error, b::slot::Error_message - 1), nullObjectAtom) << c.name;
    }
}

TEST_F(NativeClassesWithDebuggerTest, WithADebuggerEveryErrorObjectHasATrace)
{
    for (const Defined& c : kErrorClasses) {
        ClassClosure* cls = definedClass(c.package, c.name, c.slotId);
        ASSERT_NE(cls, nullptr) << c.name;
        auto* error = static_cast<ErrorObject*>(cls->createInstance(cls->ivtable(), cls->prototypePtr()));
        EXPECT_NE(error->getStackTrace(), nullptr) << c.name;
    }
}

TEST_F(NativeClassesTest, DestroyingAnErrorObjectReleasesItsMessageAndName)
{
    ClassClosure* cls = definedClass("", "RangeError", b::slot::RangeError);
    ASSERT_NE(cls, nullptr);
    auto* error = static_cast<ErrorObject*>(cls->createInstance(cls->ivtable(), cls->prototypePtr()));
    ScriptObject* message = toplevel->objectClass()->createInstance();
    String* name = core.newStringLatin1("a name");
    atomWriteBarrier(gc(), error, &error->m_slots.message, message->atom());
    atomWriteBarrier(gc(), error, &error->m_slots.name, stringAtom(name));
    EXPECT_EQ(message->refCount(), 1u);
    EXPECT_EQ(name->refCount(), 1u);

    delete error;
    EXPECT_EQ(message->refCount(), 0u);
    EXPECT_EQ(name->refCount(), 0u);
}

TEST_F(NativeClassesTest, AnErrorObjectHasRoomForTheSlotsItsTypeAddsBeyondError)
{
    ClassClosure* cls = definedClass("", "RangeError", b::slot::RangeError);
    ASSERT_NE(cls, nullptr);
    VTable* ivtable = cls->ivtable();
    Traits* rangeError = ivtable->traits();
    ASSERT_EQ(rangeError->m_sizeofInstance, sizeof(ErrorObject));

    // A subtype whose slots take 64 bytes beyond RangeError's objects.
    constexpr uint32_t kAdded = 64;
    const auto native = uint16_t(sizeof(ErrorObject));
    Traits* wide = newTraits(&core, nullptr, rangeError, native, native, nullptr, TraitsKind::Instance);
    wide->m_totalSize = rangeError->m_totalSize + kAdded;
    VTable* wideVTable = VTable::create(gc(), wide, 0, ivtable, toplevel);

    ScriptObject* plain = cls->createInstance(ivtable, cls->prototypePtr());
    ScriptObject* wider = cls->createInstance(wideVTable, cls->prototypePtr());
    EXPECT_TRUE(typeid(*wider) == typeid(RangeErrorObject));
    EXPECT_GE(Gelmo::GC::itemSize(plain), rangeError->m_totalSize);
    EXPECT_LT(Gelmo::GC::itemSize(plain), rangeError->m_totalSize + kAdded) << "no room for the added slots";
    EXPECT_GE(Gelmo::GC::itemSize(wider), rangeError->m_totalSize + kAdded);
}

} // namespace
} // namespace ovrik::test
