#include "player/objects/ScriptAtom.h"

#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include "memory/RCObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace vello;
using vello::test::ScriptPlayerTest;

class ScriptAtomTest : public ScriptPlayerTest {};

TEST_F(ScriptAtomTest, IntegersKeepTwentyNineBitsAndOtherNumbersAreBoxed)
{
    const struct {
        int32_t value;
        bool boxed;
    } ints[] = {{268435455, false}, {268435456, true}, {-268435456, false}, {-268435457, true}, {0, false}};
    for (const auto& c : ints) {
        ScriptAtom atom;
        atom.setInt(c.value, player());
        EXPECT_EQ(atom.tag(), c.boxed ? ScriptAtom::kNumber : ScriptAtom::kInteger) << c.value;
        if (c.boxed)
            EXPECT_EQ(atom.numberValue(), double(c.value)) << c.value;
        else
            EXPECT_EQ(atom.intValue(), c.value) << c.value;
    }

    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        bool boxed;
    } numbers[] = {{3.0, false}, {3.5, true}, {-0.0, false}, {std::nan(""), true}, {inf, true}, {-inf, true},
        {1e300, true}, {-1e300, true}, {4294967296.0, true}, {268435456.0, true}, {-268435456.0, false}};
    for (const auto& c : numbers) {
        ScriptAtom atom;
        atom.setNumber(player(), c.value);
        EXPECT_EQ(atom.tag(), c.boxed ? ScriptAtom::kNumber : ScriptAtom::kInteger) << c.value;
        if (c.boxed) {
            const double stored = atom.numberValue();
            EXPECT_TRUE(stored == c.value || (std::isnan(stored) && std::isnan(c.value))) << c.value;
        }
    }
    ScriptAtom three;
    three.setNumber(player(), 3.0);
    EXPECT_EQ(three.word(), 24u);
    ScriptAtom negativeZero;
    negativeZero.setNumber(player(), -0.0);
    EXPECT_EQ(negativeZero.word(), 0u);
}

TEST_F(ScriptAtomTest, KindsFollowBoxesAndFoldSpecials)
{
    ScriptAtom t;
    t.setBoolean(true);
    ScriptAtom f;
    f.setBoolean(false);
    EXPECT_EQ(t.kind(), ScriptAtom::kKindBoolean);
    EXPECT_EQ(f.kind(), ScriptAtom::kKindBoolean);
    ScriptAtom n;
    n.setNull();
    EXPECT_EQ(n.kind(), ScriptAtom::kNull);
    EXPECT_EQ(ScriptAtom().kind(), ScriptAtom::kUndefined);

    auto* box = new (gc()) ScriptBox();
    box->m_value.setBoolean(true);
    box->m_second = name("tf");
    ScriptAtom boxed;
    boxed.setWord(uintptr_t(box) | ScriptAtom::kBox);
    EXPECT_EQ(boxed.kind(), ScriptAtom::kKindBoolean);
    EXPECT_EQ(boxed.boxedValue(), name("tf"));
    EXPECT_TRUE(t.boxedValue().isUndefined());
}

TEST_F(ScriptAtomTest, AVariablesBoxTakesOverItsValueAndStoresKeepTheBinding)
{
    // The value's reference moves into the box; the atom holds the box.
    ScriptObject* value = ScriptObject::create(player(), 0);
    ScriptAtom held;
    held.assignObject(value);
    held.boxForVariable(player(), name("_level0:v"));
    EXPECT_EQ(held.tag(), ScriptAtom::kBox);
    EXPECT_EQ(held.kind(), ScriptAtom::kObject);
    EXPECT_EQ(held.untaggedPointer(), value);
    EXPECT_EQ(held.boxedValue(), name("_level0:v"));
    EXPECT_EQ(value->refCount(), 1u);
    EXPECT_EQ(static_cast<ScriptBox*>(held.pointer())->refCount(), 1u);

    // A store into a member holding such a box boxes the new value for the same
    // variable; a plain member takes the value itself.
    ScriptObject* owner = ScriptObject::create(player(), 0);
    ScriptProperty* bound = owner->setMember(name("v"), held);
    ScriptProperty* plain = owner->setMember(name("w"), ScriptAtom());
    ScriptAtom typed;
    typed.setInt(5, player());
    owner->storeSlotValue(bound, typed);
    owner->storeSlotValue(plain, typed);
    EXPECT_EQ(bound->m_value.tag(), ScriptAtom::kBox);
    EXPECT_NE(bound->m_value, held) << "a new box";
    EXPECT_EQ(bound->m_value.boxedValue(), name("_level0:v"));
    EXPECT_EQ(bound->m_value.kind(), ScriptAtom::kInteger);
    EXPECT_EQ(plain->m_value, typed);
    held.release();
}

TEST_F(ScriptAtomTest, NameStoresBoxTheSlotAndOrdinaryStoresUnboxIt)
{
    // A box over `inner` with `second`, held by nothing yet.
    const auto makeBox = [this](ScriptObject* inner, const ScriptAtom& second) {
        auto* box = new (gc()) ScriptBox();
        box->m_value.assignObject(inner);
        box->m_second.copy(second);
        return box;
    };
    const auto boxAtom = [](ScriptBox* box) { return ScriptAtom::fromWord(uintptr_t(box) | ScriptAtom::kBox); };
    ScriptAtom marker;
    marker.setInt(7, player());
    ScriptAtom plain;
    plain.setInt(5, player());

    ScriptObject* owner = ScriptObject::create(player(), 0);
    ScriptProperty* member = owner->setMember(name("slot"), ScriptAtom());
    ScriptAtom local;
    struct Path {
        const char* name;
        ScriptAtom* slot;
        void (*store)(ScriptAtom*, ObjectHost&, const ScriptAtom&);
    } const paths[] = {{"slot", &member->m_value, &ScriptBox::storeIntoSlot},
                       {"local", &local, &ScriptBox::storeIntoLocal}};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        ScriptAtom& slot = *path.slot;
        ScriptObject* inner = ScriptObject::create(player(), 0);

        // A name into a boxed slot: the new box stands for the old box's value, not for
        // the old box, which its count releases.
        ScriptBox* old = makeBox(inner, marker);
        slot.copy(boxAtom(old));
        path.store(&slot, player(), name("_level0:v"));
        ASSERT_EQ(slot.tag(), ScriptAtom::kBox);
        auto* box = static_cast<ScriptBox*>(slot.pointer());
        EXPECT_NE(box, old);
        EXPECT_EQ(box->m_value.object(), inner);
        EXPECT_EQ(box->m_second, name("_level0:v"));
        EXPECT_EQ(box->refCount(), 1u);
        EXPECT_FALSE(box->isInZeroCountTable());
        EXPECT_EQ(old->refCount(), 0u);
        EXPECT_TRUE(old->isInZeroCountTable());

        // The same value again rewrites neither word.
        const uintptr_t words[2] = {box->m_value.word(), box->m_second.word()};
        box->assignInner(ScriptAtom::fromWord(uintptr_t(inner) | ScriptAtom::kObject));
        box->assignInner(slot);
        EXPECT_EQ(box->m_value.word(), words[0]);
        EXPECT_EQ(box->m_second.word(), words[1]);
        EXPECT_EQ(inner->refCount(), 2u) << "held by both boxes until the old one is reaped";

        // An ordinary value: a bound variable's box stays for the store that rebinds it;
        // any other box is unboxed, released by its count.
        path.store(&slot, player(), plain);
        EXPECT_EQ(slot.pointer(), box) << "a variable's box keeps its slot";
        ScriptBox* other = makeBox(inner, marker);
        slot.copy(boxAtom(other));
        EXPECT_EQ(box->refCount(), 0u);
        path.store(&slot, player(), plain);
        EXPECT_EQ(slot.tag(), ScriptAtom::kObject);
        EXPECT_EQ(slot.object(), inner);
        EXPECT_EQ(other->refCount(), 0u);
        EXPECT_TRUE(other->isInZeroCountTable());
        path.store(&slot, player(), plain);
        EXPECT_EQ(slot.object(), inner) << "a plain slot is left to the caller's store";
        slot.release();
    }
}

TEST_F(ScriptAtomTest, CountingFollowsStoresAndTheZeroCountTable)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    ScriptAtom a;
    a.assignObject(object);
    EXPECT_EQ(object->refCount(), 1u);
    EXPECT_FALSE(object->isInZeroCountTable());

    a.copy(a);
    EXPECT_EQ(object->refCount(), 1u) << "a copy onto itself changes no count";
    ScriptAtom b;
    b.copy(a);
    EXPECT_EQ(object->refCount(), 2u);
    b.release();
    EXPECT_TRUE(b.isUndefined());

    a.release();
    EXPECT_TRUE(a.isUndefined());
    EXPECT_EQ(object->refCount(), 0u);
    EXPECT_TRUE(object->isInZeroCountTable());
    a.assignObject(object);
    EXPECT_FALSE(object->isInZeroCountTable()) << "a new reference takes it out again";
    a.release();

    ScriptAtom none;
    none.setObject(nullptr);
    EXPECT_TRUE(none.isUndefined());
}

TEST_F(ScriptAtomTest, ClipScriptObjectsStoreTheirHandle)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext* const context = contexts.make(kSandboxRemote, 10);
    SObject* clip = displayObject(6, 10, context);
    ScriptAtom first;
    first.setMovieClip(clip);
    ASSERT_EQ(first.tag(), ScriptAtom::kMovieClip);
    ScriptObject* script = clip->getScriptObject();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->securityContext(), context);
    EXPECT_EQ(first.pointer(), script->getHandle());

    ScriptAtom second;
    second.setObject(script);
    EXPECT_EQ(second.tag(), ScriptAtom::kMovieClip);
    EXPECT_EQ(second.pointer(), first.pointer()) << "two stores give the same handle";
    EXPECT_EQ(second.toSObject(), clip);
    EXPECT_EQ(ScriptAtom().toSObject(), nullptr);

    // A clip's object is stored uncounted.
    ScriptAtom assigned;
    assigned.assignObject(script);
    EXPECT_EQ(assigned.tag(), ScriptAtom::kMovieClip);
    EXPECT_EQ(script->refCount(), 1u) << "only the display object's reference";
}

TEST_F(ScriptAtomTest, TextConversionsOfStringsAndNames)
{
    ScriptAtom zero;
    zero.setWord(ScriptAtom::kString);
    char* text = zero.toCString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    freeCString(text);

    ScriptAtom empty;
    empty.setStringRep(player().emptyString());
    EXPECT_EQ(empty.toCString(), nullptr);

    ScriptAtom hello;
    hello.setCString(player(), "h\xC3\xA9llo", 6);
    text = hello.toUTF8CString();
    EXPECT_STREQ(text, "h\xC3\xA9llo");
    freeCString(text);

    ScriptAtom untouched;
    untouched.setCString(player(), nullptr, 5);
    EXPECT_TRUE(untouched.isUndefined()) << "below SWF 6 a null text stores nothing";

    EXPECT_FALSE(hello.isNonEmptyName()) << "a string is not a name";
    EXPECT_TRUE(name("foo").isNonEmptyName());
    EXPECT_FALSE(player().scriptNames().names().m_emptyStringAtom.isNonEmptyName());
}

TEST_F(ScriptAtomTest, ResetAndBarrieredStores)
{
    // Atoms inside a collected block.
    auto* block = static_cast<ScriptAtom*>(gc()->alloc(4 * sizeof(ScriptAtom), Gelmo::GCAllocFlags::ContainsPointers));
    for (int i = 0; i < 4; ++i)
        block[i].setWord(ScriptAtom::kUndefined);
    block[0].reset();
    EXPECT_EQ(block[0].word(), 0u);

    ScriptObject* object = ScriptObject::create(player(), 0);
    block[1].assignObjectWB(object);
    EXPECT_EQ(object->refCount(), 1u);
    block[1].reset();
    EXPECT_EQ(block[1].word(), 0u);
    EXPECT_EQ(object->refCount(), 0u);

    block[2].assignNumberWB(player(), 2.5);
    EXPECT_EQ(block[2].numberValue(), 2.5);
    block[3].assignCStringWB(player(), "abc", 10);
    EXPECT_EQ(block[3].tag(), ScriptAtom::kString);
    EXPECT_EQ(ScriptAtom::objectOf(block, objectAtom(object)), object);
}

TEST_F(ScriptAtomTest, UnreachableObjectsStoreUndefined)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext* const current = contexts.make(kSandboxRemote, 10, "mine");
    SecurityContext* const other = contexts.make(kSandboxRemote, 10, "theirs");
    ScriptObject* object = ScriptObject::create(player(), 0);
    object->setSecurityContext(other);
    player().security().setCurrentContext(current);

    ScriptAtom refused;
    refused.assignObject(object);
    EXPECT_TRUE(refused.isUndefined());
    EXPECT_EQ(object->refCount(), 0u) << "a refused object takes no reference";

    // Once the other content allows every domain, it is reached.
    other->addAllowAll(false);
    ScriptAtom allowed;
    allowed.assignObject(object);
    EXPECT_EQ(allowed.tag(), ScriptAtom::kObject);
    allowed.release();
    player().security().setCurrentContext(nullptr);
}

} // namespace
