// Types: subtype tests and their caches, slot layout and the property table, generated
// initialisers, clearing of slots and slot offsets by name.
#include "testsupport/TypesTestSupport.h"

#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/tests/types_ids.h"
#include "vm/core/AtomHashtable.h"
#include "vm/core/VTable.h"

#include "memory/RCObject.h"

#include <cstring>

namespace ovrik::test {
namespace {

class TraitsTest : public TypesTest {
protected:
    TraitsTest()
    {
        loadBuiltin();
        defs = read(types_block::abcData, types_block::abcLength);
    }

    // The byte offset of public slot `name` of a resolved type.
    uint32_t offsetOf(Traits* t, const char* name)
    {
        const Binding b = bindingOf(t, name);
        EXPECT_TRUE(isSlotBinding(b)) << name;
        return getTraitsBindings(*t)->slotOffset(bindingIndex(b));
    }

    BlockDefs defs;
};

TEST_F(TraitsTest, PrimaryDepthsStopAtSevenAndDeeperClassesUseTheSecondaryList)
{
    Traits* object = types->builtinType(uint8_t(BuiltinType::Object));
    EXPECT_EQ(object->primaryPosition(), 0);
    const char* chain[] = {"D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9"};
    for (int depth = 1; depth <= 9; ++depth) {
        Traits* t = defs[chain[depth - 1]];
        EXPECT_EQ(t->primaryPosition(), depth <= 7 ? depth : Traits::kNotPrimary) << chain[depth - 1];
        EXPECT_TRUE(t->isSubtypeOf(object)) << chain[depth - 1];
    }
    // The first class below depth 7 puts its base in front of its base's list.
    EXPECT_EQ(defs["D8"]->secondarySupertypes()[0], defs["D8"]);
    EXPECT_EQ(defs["D9"]->secondarySupertypes()[0], defs["D8"]);
}

TEST_F(TraitsTest, SubtypeTestsThroughANineDeepChainFillTheCaches)
{
    Traits* d7 = defs["D7"];
    Traits* d8 = defs["D8"];
    Traits* d9 = defs["D9"];
    Traits* other = defs["Holder"];

    struct Case {
        Traits* t;
        Traits* s;
        bool expected;
    };
    const Case cases[] = {
        {d9, d9, true},    {d9, d8, true},    {d9, d7, true}, {d9, defs["D1"], true},
        {d8, d9, false},   {d7, d8, false},   {other, d9, false}, {other, d8, false},
        {d9, other, false}, {d9, defs["Base"], false},
    };
    for (const Case& c : cases) {
        // Twice: the second answer of a deep supertype comes from a cache.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(c.t->isSubtypeOf(c.s), c.expected)
                << utf8(c.t->name()) << " <: " << utf8(c.s->name()) << " round " << round;
        }
    }

    // The one-entry caches hold the last deep answers.
    Traits* fresh = defs["D6"];
    EXPECT_FALSE(fresh->isSubtypeOf(d9));
    EXPECT_EQ(fresh->negativeCache(), d9);
    EXPECT_EQ(fresh->positiveCache(), nullptr);
    EXPECT_TRUE(d9->isSubtypeOf(d8));
    EXPECT_EQ(d9->positiveCache(), d8);
}

TEST_F(TraitsTest, InterfacesAreFoundThroughTheSecondaryListThenTheCache)
{
    Traits* shape = defs["Shape"];
    Traits* polygon = defs["Polygon"];
    Traits* square = defs["Square"];
    Traits* tile = defs["Tile"];
    EXPECT_EQ(shape->primaryPosition(), Traits::kNotPrimary);
    EXPECT_EQ(polygon->primaryPosition(), Traits::kNotPrimary);

    EXPECT_TRUE(square->isSubtypeOf(polygon));
    EXPECT_TRUE(square->isSubtypeOf(shape)) << "an interface an interface extends";
    EXPECT_EQ(square->positiveCache(), shape);
    EXPECT_TRUE(square->isSubtypeOf(shape));
    EXPECT_TRUE(tile->isSubtypeOf(shape)) << "through the base class";
    EXPECT_TRUE(polygon->isSubtypeOf(shape));
    EXPECT_FALSE(shape->isSubtypeOf(polygon));
    EXPECT_FALSE(defs["Base"]->isSubtypeOf(shape));
}

TEST_F(TraitsTest, SlotsAreGroupedAfterTheBaseSlotsThenThePropertyTable)
{
    Traits* slots = defs["Slots"];
    Traits* base = defs["Base"];
    resolveSignatures(*slots, &thrower);
    ASSERT_TRUE(slots->isResolved());
    ASSERT_TRUE(base->isResolved()) << "bases resolve first";

    const uint32_t header = sizeof(ScriptObject);
    // Base: x (32-bit), then y (a double) on the next 8-byte boundary.
    EXPECT_EQ(offsetOf(base, "x"), header);
    EXPECT_EQ(offsetOf(base, "y"), header + 8);
    EXPECT_EQ(base->m_totalSize, header + 16);
    EXPECT_FALSE(base->needsHashtable()) << "a sealed class below Object";

    struct Case {
        const char* name;
        uint32_t offset;
    };
    // After the base's slots: the 32-bit group (a, d), the references (b, e), the
    // doubles (c), each in trait order.
    const Case cases[] = {
        {"a", header + 16}, {"d", header + 20}, {"b", header + 24}, {"e", header + 32}, {"c", header + 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsetOf(slots, c.name), c.offset) << c.name;

    TraitsBindings* bindings = getTraitsBindings(*slots);
    EXPECT_EQ(slotWordStorage(bindings->slotEntry(bindingIndex(bindingOf(slots, "b"))).word), SlotStorage::Atom);
    EXPECT_EQ(slotWordStorage(bindings->slotEntry(bindingIndex(bindingOf(slots, "e"))).word), SlotStorage::String);
    EXPECT_EQ(slotWordStorage(bindings->slotEntry(bindingIndex(bindingOf(slots, "d"))).word), SlotStorage::Boolean);
    EXPECT_EQ(bindings->slotAreaSize(), 48u);

    // The dynamic class keeps its property table after every slot.
    EXPECT_EQ(slots->m_hashTableOffset, header + 48);
    EXPECT_EQ(slots->m_totalSize, header + 48 + uint32_t(sizeof(AtomHashtable)));

    // Slot indices agree with the generator's numbering.
    EXPECT_EQ(bindingIndex(bindingOf(slots, "a")) + 1, types_block::slot::Slots_a);
    EXPECT_EQ(bindingIndex(bindingOf(slots, "e")) + 1, types_block::slot::Slots_e);
    EXPECT_EQ(bindingIndex(bindingOf(base, "y")) + 1, types_block::slot::Base_y);
}

TEST_F(TraitsTest, ActivationsGetAnInitialiserOnlyWhenASlotNeedsAValue)
{
    struct Case {
        uint32_t method;
        bool generated;
    };
    const Case cases[] = {
        {types_block::mid::Holder_static_plain, false},
        {types_block::mid::Holder_static_untyped, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defs.activations.count(c.method)) << c.method;
        Traits* activation = newTraits(&core(), defs.pool, nullptr, uint16_t(sizeof(ScriptObject)),
                                               uint16_t(sizeof(ScriptObject)), defs.activations[c.method],
                                               TraitsKind::Activation);
        resolveSignatures(*activation, &thrower);
        EXPECT_EQ(activation->init() != nullptr, c.generated) << c.method;
        if (activation->init()) {
            EXPECT_EQ(activation->init()->methodId(), MethodInfo::kSynthesisedId);
            EXPECT_TRUE(activation->init()->hasFlag(method_flag::kNoImplementation));
            EXPECT_EQ(activation->init()->declaringTraits(), activation);
        }
    }
}

TEST_F(TraitsTest, ClearingReleasesTheReferencesOfTheSlotsAndZeroesThem)
{
    Traits* slots = defs["Slots"];
    resolveSignatures(*slots, &thrower);
    const uint32_t eOffset = offsetOf(slots, "e");
    const uint32_t bOffset = offsetOf(slots, "b");
    const uint32_t aOffset = offsetOf(slots, "a");

    auto* object = static_cast<uint8_t*>(gc()->alloc(slots->m_totalSize, Gelmo::GCAllocFlags::Zero));
    String* text = core().newStringLatin1("held by a slot");
    String* atomText = core().newStringLatin1("held by an atom slot");
    text->incrementRef();
    atomText->incrementRef();
    const uint32_t textCount = text->refCount();
    const uint32_t atomCount = atomText->refCount();
    std::memcpy(object + eOffset, &text, sizeof text);
    const Atom atom = stringAtom(atomText);
    std::memcpy(object + bOffset, &atom, sizeof atom);
    const int32_t number = 42;
    std::memcpy(object + aOffset, &number, sizeof number);

    slots->clearInstanceSlots(reinterpret_cast<ScriptObject*>(object));
    EXPECT_EQ(text->refCount(), textCount - 1);
    EXPECT_EQ(atomText->refCount(), atomCount - 1);
    for (uint32_t i = sizeof(ScriptObject); i < slots->m_hashTableOffset; ++i)
        ASSERT_EQ(object[i], 0) << "byte " << i;
}

TEST_F(TraitsTest, SlotOffsetsByNameComeFromTheTypeOrItsBases)
{
    Traits* slots = defs["Slots"];
    resolveSignatures(*slots, &thrower);
    VTable* vtable = VTable::create(gc(), slots, methodCount(*slots), nullptr, nullptr);
    uint32_t stored = 0;
    EXPECT_EQ(slotOffsetByName(&stored, vtable, "c"), offsetOf(slots, "c"));
    EXPECT_EQ(stored, offsetOf(slots, "c"));
    EXPECT_EQ(slotOffsetByName(nullptr, vtable, "x"), offsetOf(defs["Base"], "x"));
}

TEST_F(TraitsTest, AskingTheOffsetOfANameThatIsNoSlotIsFatal)
{
    Traits* slots = defs["Slots"];
    resolveSignatures(*slots, &thrower);
    VTable* vtable = VTable::create(gc(), slots, methodCount(*slots), nullptr, nullptr);
    EXPECT_DEATH(slotOffsetByName(nullptr, vtable, "h"), "no variable \"h\"");
    EXPECT_DEATH(slotOffsetByName(nullptr, vtable, "missing"), "no variable \"missing\"");
}

TEST_F(TraitsTest, TypesPrintTheirNamesAndKinds)
{
    Traits* slots = defs["Slots"];
    EXPECT_EQ(utf8(slots->formatClassName()), "Slots");
    EXPECT_EQ(utf8(defs.classes[0]->formatClassName()), "Base") << "the class side drops its $";
    StringBuffer text;
    printLong(*slots, text);
    EXPECT_EQ(text.view().substr(0, 25), "::Slots, type:instance,do");
    Traits* anonymous = newTraits(&core(), nullptr, nullptr, 16, 16, nullptr, TraitsKind::Singleton);
    StringBuffer address;
    anonymous->print(address);
    EXPECT_EQ(address.view().substr(0, 7), "Traits@");
}

} // namespace
} // namespace ovrik::test
