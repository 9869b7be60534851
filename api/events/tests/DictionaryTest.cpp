// Dictionaries as scripts meet them: object names kept by identity, every other name as
// on a dynamic object, the enumeration of what is stored, weak keys that go with their
// objects, and compiled property access handing an object name over as the object.
#include "testsupport/PlayerApiTest.h"

#include "api/events/DictionaryObject.h"

#include "vm/core/Multiname.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/glue/Aot.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class DictionaryTest : public PlayerApiTest {
protected:
    DictionaryObject* dictionary(bool weakKeys)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Dictionary), "b",
                                                       int(weakKeys));
                  }),
                  nullptr);
        return dynamic_cast<DictionaryObject*>(made);
    }
    ScriptObject* plainObject() { return toplevel->objectClass()->createInstance(); }
    // The names a for-in loop meets, as text ("[object]" for an object, "undefined"...).
    std::vector<std::string> names(ScriptObject* object)
    {
        std::vector<std::string> seen;
        for (int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i)) {
            const Atom name = object->nextName(i);
            seen.push_back(isObject(name) ? "[object]" : text(name));
        }
        return seen;
    }
    std::string text(Atom value)
    {
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    // Stores `value` under a new plain object nothing else holds.
    __attribute__((noinline)) void storeUnderUnheldKey(DictionaryObject* d, Atom value)
    {
        d->setAtomProperty(plainObject()->atom(), value);
    }
    // Stores `value` under a String made now, which nothing else holds or names.
    __attribute__((noinline)) void storeUnderUnheldName(DictionaryObject* d, Atom value)
    {
        d->setAtomProperty(stringAtom(core.newStringLatin1("made at run time")), value);
    }
    // An environment compiled code would run with, for the property access routines.
    MethodEnv* compiledEnv(ScriptObject* receiver)
    {
        MethodInfo* method = core.playerGlobalPool()->methodAt(pg::mid::Dictionary_iinit);
        ScopeChain* scope = ScopeChain::create(gc(), receiver->vtable(), toplevel->playerGlobalEnv(),
                                               ScopeTypeChain::createEmpty(gc(), receiver->traits()), nullptr,
                                               nullptr);
        return MethodEnv::create(gc(), method, scope);
    }
};

TEST_F(DictionaryTest, ObjectNamesAreKeysByIdentityAndOtherNamesGoTheDynamicWay)
{
    DictionaryObject* d = dictionary(false);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->traits()->isTableThroughPointer()) << "the class marks its instances";
    ScriptObject* a = plainObject();
    ScriptObject* b = plainObject();
    ASSERT_EQ(text(a->atom()), text(b->atom())) << "the same string form";
    d->setAtomProperty(a->atom(), makeIntAtom(1));
    d->setAtomProperty(b->atom(), makeIntAtom(2));
    d->setAtomProperty(stringAtom(str("[object Object]")), makeIntAtom(3));
    d->setAtomProperty(stringAtom(str("5")), makeIntAtom(4));
    struct Read {
        const char* what;
        Atom name;
        const char* value;
    };
    const Read reads[] = {
        {"the first object", a->atom(), "1"},
        {"the second object", b->atom(), "2"},
        {"their string form", stringAtom(str("[object Object]")), "3"},
        {"a number names what its text names", makeIntAtom(5), "4"},
        {"an object never stored", plainObject()->atom(), "undefined"},
        {"null goes the string way", nullObjectAtom, "undefined"},
    };
    for (const Read& r : reads)
        EXPECT_EQ(text(d->getAtomProperty(r.name)), r.value) << r.what;
    EXPECT_TRUE(d->hasAtomProperty(a->atom()));
    ScriptObject* absent = plainObject();
    EXPECT_FALSE(d->hasAtomProperty(absent->atom()));
    EXPECT_TRUE(d->deleteAtomProperty(absent->atom())) << "deleting an absent key";
    EXPECT_TRUE(d->deleteAtomProperty(a->atom()));
    EXPECT_FALSE(d->hasAtomProperty(a->atom()));
    EXPECT_EQ(text(d->getAtomProperty(b->atom())), "2") << "the other object's entry stays";

    Atom inB = falseAtom;
    ASSERT_EQ(asMovie([&] { inB = toplevel->inOperator(b->atom(), d->atom()); }), nullptr);
    EXPECT_EQ(inB, trueAtom) << "`in` asks the object key";
}

TEST_F(DictionaryTest, EnumerationHandsOverTheKeysAsStored)
{
    DictionaryObject* empty = dictionary(false);
    EXPECT_EQ(empty->nextNameIndex(0), 0) << "an empty dictionary enumerates nothing";
    DictionaryObject* d = dictionary(false);
    ScriptObject* key = plainObject();
    d->setAtomProperty(key->atom(), stringAtom(str("o")));
    d->setAtomProperty(stringAtom(str("name")), stringAtom(str("s")));
    d->setAtomProperty(makeIntAtom(7), stringAtom(str("i")));
    std::vector<Atom> keys;
    std::vector<std::string> values;
    for (int32_t i = d->nextNameIndex(0); i != 0; i = d->nextNameIndex(i)) {
        keys.push_back(d->nextName(i));
        values.push_back(text(d->nextValue(i)));
    }
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_NE(std::find(keys.begin(), keys.end(), key->atom()), keys.end()) << "the object itself";
    EXPECT_NE(std::find(keys.begin(), keys.end(), makeIntAtom(7)), keys.end()) << "an int stays an int";
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"i", "o", "s"}));
    EXPECT_EQ(d->nextName(0), nullStringAtom) << "no position";
    EXPECT_EQ(d->nextValue(-1), nullStringAtom);
}

TEST_F(DictionaryTest, AWeakKeyGoesWithItsObjectAndAStrongOneKeepsIt)
{
    DictionaryObject* weak = dictionary(true);
    DictionaryObject* strong = dictionary(false);
    ASSERT_NE(weak, nullptr);
    ASSERT_NE(strong, nullptr);
    ScriptObject* kept = plainObject();
    weak->setAtomProperty(kept->atom(), makeIntAtom(1));
    storeUnderUnheldKey(weak, makeIntAtom(2));
    storeUnderUnheldKey(strong, makeIntAtom(3));
    storeUnderUnheldName(weak, makeIntAtom(4));
    coretest::collectWithCleanStack(gc());
    std::vector<std::string> found = names(weak);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"[object]", "made at run time"}))
        << "the object key still held, and a name, which only objects' keys are not";
    EXPECT_EQ(weak->getAtomProperty(kept->atom()), makeIntAtom(1));
    EXPECT_EQ(names(strong), std::vector<std::string>{"[object]"}) << "a plain table keeps its key";
}

TEST_F(DictionaryTest, CompiledAccessHandsAnObjectNameToADictionaryAsTheObject)
{
    DictionaryObject* d = dictionary(false);
    ScriptObject* plain = plainObject();
    ScriptObject* key = plainObject();
    MethodEnv* env = compiledEnv(d);
    Multiname fallback;
    const Multiname* name = aotStaticTemplate(nullptr, fallback, env);
    ASSERT_EQ(asMovie([&] {
                  aotSetIndexByAtomEntry(env, name, key->atom(), d->atom(), makeIntAtom(8));
                  aotSetIndexByAtomEntry(env, name, key->atom(), plain->atom(), makeIntAtom(9));
              }),
              nullptr);
    EXPECT_EQ(d->getAtomProperty(key->atom()), makeIntAtom(8));
    EXPECT_EQ(d->getAtomProperty(stringAtom(str("[object Object]"))), undefinedAtom) << "not under its text";
    EXPECT_EQ(plain->getAtomProperty(stringAtom(str("[object Object]"))), makeIntAtom(9))
        << "another object takes the name's text";
    Atom read = undefinedAtom;
    ASSERT_EQ(asMovie([&] { read = aotGetIndexByAtom(env, name, key->atom(), d->atom()); }), nullptr);
    EXPECT_EQ(read, makeIntAtom(8));
}

} // namespace
} // namespace ovrik::test
