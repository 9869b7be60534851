// Bindings: dispatch numbering of methods and accessors, the override rules, slots in
// interfaces, interface methods answered by public ones, signature checks at
// resolution, the verbose dump and catch scopes.
#include "testsupport/TypesTestSupport.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/tests/illegal_ids.h"
#include "vm/abc/tests/types_ids.h"
#include "vm/core/Multiname.h"

#include <algorithm>
#include <string>

namespace ovrik::test {
namespace {

class TraitsBindingsTest : public TypesTest {
protected:
    TraitsBindingsTest() { loadBuiltin(); }
};

TEST(OverrideRules, FollowTheBaseBindingAndTheOverrideAttribute)
{
    using K = BindingKind;
    struct Case {
        K base;
        K category;
        bool overrideAttribute;
        bool legal;
    };
    const Case cases[] = {
        // Nothing inherited: new methods and accessors, never marked override; no slot.
        {K::None, K::Method, false, true},
        {K::None, K::Method, true, false},
        {K::None, K::Getter, false, true},
        {K::None, K::Setter, true, false},
        {K::None, K::None, false, false},
        // A method is overridden only by a method that says so.
        {K::Method, K::Method, true, true},
        {K::Method, K::Method, false, false},
        {K::Method, K::Getter, true, false},
        // Nothing may be declared over a slot.
        {K::Var, K::Method, true, false},
        {K::Var, K::Method, false, false},
        {K::Const, K::Getter, false, false},
        // The missing half of an inherited property needs no attribute.
        {K::Getter, K::Getter, true, true},
        {K::Getter, K::Getter, false, false},
        {K::Getter, K::Setter, false, true},
        {K::Getter, K::Setter, true, false},
        {K::Setter, K::Getter, false, true},
        {K::Setter, K::Method, true, false},
        {K::GetSet, K::Getter, true, true},
        {K::GetSet, K::Setter, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLegalOverride(c.base, c.category, c.overrideAttribute), c.legal)
            << "base " << int(c.base) << " category " << int(c.category) << " override " << c.overrideAttribute;
    }
}

TEST_F(TraitsBindingsTest, OverridesKeepTheBaseIndexAndNewMethodsTakeTheNext)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    Traits* base = defs["Base"];
    Traits* slots = defs["Slots"];
    const uint32_t baseMethods = getTraitsBindings(*base)->methodCount();
    // Object's three, then f, g, p (two), q (two), fixed.
    EXPECT_EQ(baseMethods, 3u + 1 + 1 + 2 + 2 + 1);

    struct Case {
        Traits* type;
        const char* name;
        BindingKind kind;
        uint32_t index;
        uint32_t generatorDispatchId;
    };
    const Case cases[] = {
        {base, "f", BindingKind::Method, 3, types_block::disp::Base_f},
        {base, "g", BindingKind::Method, 4, types_block::disp::Base_g},
        {base, "p", BindingKind::Getter, 5, types_block::disp::Base_get_p},
        {base, "q", BindingKind::GetSet, 7, types_block::disp::Base_get_q},
        {slots, "f", BindingKind::Method, 3, types_block::disp::Slots_f},
        {slots, "h", BindingKind::Method, baseMethods, types_block::disp::Slots_h},
        // A setter added to the inherited getter-only p: one property under p's index.
        {slots, "p", BindingKind::GetSet, 5, types_block::disp::Slots_set_p - 1},
        {slots, "r", BindingKind::GetSet, baseMethods + 1, types_block::disp::Slots_get_r},
    };
    for (const Case& c : cases) {
        const Binding b = bindingOf(c.type, c.name);
        EXPECT_EQ(bindingKind(b), c.kind) << utf8(c.type->name()) << "." << c.name;
        EXPECT_EQ(bindingIndex(b), c.index) << utf8(c.type->name()) << "." << c.name;
        EXPECT_EQ(bindingIndex(b) + 1, c.generatorDispatchId) << utf8(c.type->name()) << "." << c.name;
    }
    // A getter and setter pair: getter n, setter n + 1.
    EXPECT_EQ(setterIndex(bindingOf(slots, "r")) + 1, types_block::disp::Slots_set_r);
    EXPECT_EQ(getTraitsBindings(*slots)->methodCount(), baseMethods + 3);

    // The full build puts each method at its index.
    resolveSignatures(*slots, &thrower);
    TraitsBindings* full = getTraitsBindings(*slots);
    EXPECT_EQ(full->methodAt(3), defs.pool->methodAt(types_block::mid::Slots_f));
    EXPECT_EQ(full->methodAt(4), defs.pool->methodAt(types_block::mid::Base_g));
    EXPECT_EQ(full->methodAt(5), defs.pool->methodAt(types_block::mid::Base_get_p));
    EXPECT_EQ(full->methodAt(6), defs.pool->methodAt(types_block::mid::Slots_set_p));
    EXPECT_EQ(full->methodAt(baseMethods + 2), defs.pool->methodAt(types_block::mid::Slots_set_r));
}

TEST_F(TraitsBindingsTest, EveryDispatchIdAgreesWithTheGenerator)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    struct Case {
        const char* type;
        const char* name;
        bool setter;
        uint32_t expected;
    };
    const Case cases[] = {
        {"Base", "fixed", false, types_block::disp::Base_fixed},
        {"Base", "q", true, types_block::disp::Base_set_q},
        {"Square", "area", false, types_block::disp::Square_area},
        {"Square", "sides", false, types_block::disp::Square_get_sides},
        {"Square", "corners", false, types_block::disp::Square_corners},
        {"Shape", "area", false, types_block::disp::Shape_area},
        {"Polygon", "corners", false, types_block::disp::Polygon_corners},
    };
    for (const Case& c : cases) {
        // Interface methods are named in their interface's namespace.
        const Binding b = getTraitsBindings(*defs[c.type])->table()->findAnyNamespace(interned(c.name));
        ASSERT_NE(b, kBindingNone) << c.type << "." << c.name;
        EXPECT_EQ((c.setter ? setterIndex(b) : bindingIndex(b)) + 1, c.expected) << c.type << "." << c.name;
    }
    // Class-side methods number on from Class's.
    Traits* holderClass = defs.pool->classTraitsAt(types_block::cid::Holder);
    EXPECT_EQ(bindingIndex(bindingOf(holderClass, "plain")) + 1, types_block::disp::Holder_static_plain);
}

TEST_F(TraitsBindingsTest, IllegalDeclarationsRaiseTheirVerifyErrors)
{
    BlockDefs defs = read(illegal_block::abcData, illegal_block::abcLength);
    struct Case {
        const char* type;
        int32_t error;
        std::string firstArg;
    };
    const Case cases[] = {
        {"OverridesNothing", 1053, "nothing"},
        {"MethodOverVariable", 1053, "v"},
        {"MissingOverride", 1053, "m"},
        {"WithSlot", 1057, "WithSlot"},
        {"Parent", 0, ""},
    };
    for (const Case& c : cases) {
        Traits* t = defs[c.type];
        std::vector<std::string> args;
        EXPECT_EQ(errorOf([&] { getTraitsBindings(*t, &thrower, false); }, &args), c.error) << c.type;
        if (c.error) {
            ASSERT_FALSE(args.empty()) << c.type;
            EXPECT_EQ(args[0], c.firstArg) << c.type;
        }
        // Without a toplevel the build goes on; an illegal override is left unbound
        // as an override and numbered as a new name instead.
        EXPECT_EQ(errorOf([&] { getTraitsBindings(*t, nullptr, false); }), 0) << c.type;
    }
    EXPECT_EQ(bindingKind(bindingOf(defs["OverridesNothing"], "nothing")), BindingKind::Method);
}

TEST_F(TraitsBindingsTest, VerifyOnlyModePrintsIllegalOverrides)
{
    BlockDefs defs = read(illegal_block::abcData, illegal_block::abcLength);
    core().config().verifyOnly = true;
    getTraitsBindings(*defs["OverridesNothing"], nullptr, false);
    EXPECT_NE(console.view().find("illegal override in OverridesNothing: nothing\n"), std::string::npos)
        << console.view();
}

TEST_F(TraitsBindingsTest, ResolutionRefusesFinalOverridesAndChangedSignatures)
{
    BlockDefs defs = read(illegal_block::abcData, illegal_block::abcLength);
    struct Case {
        const char* type;
        const char* printed;
    };
    const Case cases[] = {
        {"OverridesFinal", ""},
        {"ReturnsOther", "return types dont match"},
    };
    for (const Case& c : cases) {
        console.clear();
        std::vector<std::string> args;
        EXPECT_EQ(errorOf([&] { resolveSignatures(*defs[c.type], &thrower); }, &args), 1053) << c.type;
        EXPECT_FALSE(defs[c.type]->isResolved()) << c.type;
        EXPECT_NE(console.view().find(c.printed), std::string::npos) << c.type << ": " << console.view();
    }
    EXPECT_EQ(errorOf([&] { resolveSignatures(*defs["Parent"], &thrower); }), 0);
}

TEST_F(TraitsBindingsTest, ClassesAnswerForTheirInterfacesThroughPublicMethods)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    Traits* square = defs["Square"];
    Traits* shape = defs["Shape"];
    EXPECT_EQ(errorOf([&] { resolveSignatures(*square, &thrower); }), 0) << console.view();
    ASSERT_TRUE(square->isResolved());
    TraitsBindings* bindings = getTraitsBindings(*square);
    TraitsBindings* shapeBindings = getTraitsBindings(*shape);

    // Every name of the interfaces, in their own namespaces, finds the class's method.
    const BindingTable* table = shapeBindings->table();
    uint32_t entries = 0;
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
        const BindingTable::Entry& e = table->entryAt(i);
        const Binding own = bindings->findBinding(e.name, e.ns);
        EXPECT_EQ(own, bindingOf(square, utf8(e.name).c_str())) << utf8(e.name);
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
    // The subclass inherits them.
    Traits* tile = defs["Tile"];
    resolveSignatures(*tile, &thrower);
    EXPECT_TRUE(tile->isResolved());
}

TEST_F(TraitsBindingsTest, AProtectedNameIsDeclaredByTheDeepestBaseThatBindsItSo)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    Traits* guarded = defs["Guarded"];
    Traits* guard = defs["Guard"];
    struct Case {
        const char* name;
        Namespace* ns;
        Traits* declarer;
    };
    const Case cases[] = {
        // Inherited, copied under the subclass's protected namespace.
        {"shared", guard->protectedNamespace(), guarded},
        // Overridden: the override keeps the base's binding, so the base declared it.
        {"replaced", guard->protectedNamespace(), guarded},
        {"marked", publicNamespace(), guarded},
        {"level", publicNamespace(), guard},
    };
    for (const Case& c : cases) {
        Traits* declarer = nullptr;
        const Binding b = getTraitsBindings(*guard)->findWithDeclarer(Multiname(c.ns, interned(c.name)), declarer);
        EXPECT_NE(b, kBindingNone) << c.name;
        EXPECT_EQ(declarer, c.declarer) << c.name;
    }
    Traits* declarer = guard;
    EXPECT_EQ(getTraitsBindings(*guard)->findWithDeclarer(Multiname(publicNamespace(), interned("none")), declarer),
              kBindingNone);
    EXPECT_EQ(declarer, nullptr);
}

TEST_F(TraitsBindingsTest, MetadataIsFoundByIndexAlongTheBaseChain)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    Traits* guard = defs["Guard"];
    TraitsMetadata* metadata = getTraitsMetadata(*guard);
    struct Case {
        const char* what;
        bool slot;
        uint32_t index;
        PoolObject* pool;
    };
    const Case cases[] = {
        {"inherited variable", true, types_block::slot::Guarded_tagged - 1, defs.pool},
        {"inherited method", false, types_block::disp::Guarded_marked - 1, defs.pool},
        {"own setter", false, types_block::disp::Guard_set_level - 1, defs.pool},
        {"method without metadata", false, types_block::disp::Guard_replaced - 1, nullptr},
        {"index past every table", false, 1000, nullptr},
    };
    for (const Case& c : cases) {
        PoolObject* pool = nullptr;
        const uint8_t* position =
            c.slot ? metadata->slotMetadata(c.index, pool) : metadata->methodMetadata(c.index, pool);
        EXPECT_EQ(pool, c.pool) << c.what;
        EXPECT_EQ(position != nullptr, c.pool != nullptr) << c.what;
        if (position) {
            EXPECT_EQ(*position, 1) << c.what << ": one metadata entry";
        }
    }
    EXPECT_EQ(getTraitsMetadata(*guard), metadata) << "kept while the cache holds it";
}

TEST_F(TraitsBindingsTest, TheTypeOfABindingIsItsSlotsOrItsGettersType)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    Traits* base = defs["Base"];
    resolveSignatures(*base, &thrower);
    Traits* intType = types->builtinType(uint8_t(BuiltinType::Int));
    EXPECT_EQ(typeOfBinding(*base, bindingOf(base, "x")), intType);
    EXPECT_EQ(typeOfBinding(*base, bindingOf(base, "y")), types->builtinType(uint8_t(BuiltinType::Number)));
    EXPECT_EQ(typeOfBinding(*base, bindingOf(base, "p")), intType);
    EXPECT_EQ(typeOfBinding(*base, bindingOf(base, "f")), nullptr);
    EXPECT_EQ(typeOfBinding(*base, kBindingNone), nullptr);
}

TEST_F(TraitsBindingsTest, TheVerboseDumpPrintsEachEntry)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength, kVerboseTraits);
    console.clear();
    getTraitsBindings(*defs["Slots"], &thrower, false);
    const std::string_view out = console.view();
    EXPECT_NE(out.find("Generate TraitsBindings for Slots\n"), std::string_view::npos) << out;
    EXPECT_NE(out.find("Slots bindings\n"), std::string_view::npos) << out;
    // Slot indexes 2 to 6 after Base's two: a variable at index 3 is 3 << 3 | 2.
    EXPECT_NE(out.find("b:26\n"), std::string_view::npos) << out;
    EXPECT_NE(out.find("h:" + std::to_string(makeBinding(BindingKind::Method, types_block::disp::Slots_h - 1)) + "\n"),
              std::string_view::npos)
        << out;
    EXPECT_NE(out.find("Slots end bindings \n"), std::string_view::npos) << out;
}

TEST_F(TraitsBindingsTest, ACatchScopeHasOneVariable)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    // Any byte of the block that holds the multiname index of "String" serves as the
    // catch record's type field.
    uint32_t stringIndex = 0;
    for (uint32_t i = 1; i < defs.pool->multinameCount() && !stringIndex; ++i) {
        MultinameRecord name;
        defs.pool->parseMultiname(i, name);
        if (name.name && utf8(name.name) == "String" && !name.isNamespaceSet())
            stringIndex = i;
    }
    ASSERT_TRUE(stringIndex > 0 && stringIndex < 0x80);
    const uint8_t* start = defs.pool->blockStart();
    const uint8_t* typeField = std::find(start + 4, defs.pool->blockEnd(), uint8_t(stringIndex));
    ASSERT_NE(typeField, defs.pool->blockEnd());

    Traits* scope = newCatchTraits(&thrower, &core(), defs.pool, typeField, interned("e"), publicNamespace());
    EXPECT_EQ(scope->kind(), TraitsKind::Catch);
    EXPECT_TRUE(scope->isResolved());
    EXPECT_TRUE(scope->isFinal());
    TraitsBindings* bindings = getTraitsBindings(*scope);
    EXPECT_EQ(bindings->table()->size(), 1u);
    EXPECT_EQ(bindingOf(scope, "e"), makeBinding(BindingKind::Var, 0));
    EXPECT_EQ(bindings->slotType(0), types->builtinType(uint8_t(BuiltinType::String)));
    EXPECT_EQ(bindings->slotOffset(0), scope->m_sizeofInstance);
    EXPECT_EQ(scope->m_totalSize, uint32_t(scope->m_sizeofInstance) + kReferenceSlotSize);
}

TEST_F(TraitsBindingsTest, BindingsAreRebuiltAfterTheCollectorTakesThem)
{
    BlockDefs defs = read(types_block::abcData, types_block::abcLength);
    Traits* slots = defs["Slots"];
    const Binding before = bindingOf(slots, "r");
    core().bindingsCache().flush();
    core().gc()->collect();
    EXPECT_EQ(bindingOf(slots, "r"), before);
    EXPECT_EQ(getTraitsBindings(*slots)->methodCount(), methodCount(*slots));
}

} // namespace
} // namespace ovrik::test
