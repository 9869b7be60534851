// The Array natives (id 252) through the native table: construction, the end and front
// operations, concat, slice, join, splice, reverse, both sorts with their options, a
// compare function that changes the array it sorts, and the change marking of a shared
// object's data.
#include "avm1/builtins/ArrayNatives.h"

#include "avm1/builtins/tests/BuiltinCallFixture.h"
#include "player/objects/OwnedObjectWatcher.h"

#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kArrayId = 252;
// The id whose dispatcher stands for the tests' compare functions.
constexpr uint32_t kCompareId = 107;

std::function<void(NativeCallInfo*)>* g_compare = nullptr;

void compareFunction(NativeCallInfo* call)
{
    if (*g_compare)
        (*g_compare)(call);
}

class ArrayNativesTest : public test::BuiltinCallFixture {
protected:
    ArrayNativesTest()
    {
        g_compare = &m_compare;
        installArrayNatives();
        replaceDispatcher(kCompareId, &compareFunction);
    }
    ~ArrayNativesTest() override { g_compare = nullptr; }

    ScriptAtom function()
    {
        ScriptAtom made;
        player().newNativeFunction(kCompareId, 0, false, made);
        return made;
    }
    ScriptObject* withN(int n)
    {
        ScriptObject* const o = player().newScriptObject();
        o->setMember(name("n"), number(n));
        return o;
    }
    // The "n" members of an array of objects, "-" for an object without one.
    std::string fieldsOf(ScriptObject* array)
    {
        std::string out;
        for (uint32_t i = 0; i < array->getLength(); ++i) {
            ScriptAtom element;
            array->getElementAt(int32_t(i), element);
            ScriptProperty* const n = element.object()->findMember(name("n"));
            out += n ? text(n->m_value) : "-";
        }
        return out;
    }

    std::function<void(NativeCallInfo*)> m_compare;
};

TEST_F(ArrayNativesTest, EdgeCases)
{
    const ScriptAtom a = text("a"), b = text("b"), c = text("c"), d = text("d");
    const struct {
        const char* what;
        std::function<ScriptAtom()> self;
        uint32_t index;
        std::vector<ScriptAtom> args;
        std::string result;
        std::string after;
    } cases[] = {
        {"as a function with 3 and 4", [] { return ScriptAtom(); }, 0, {number(3), number(4)}, "[3,4]", ""},
        {"push on empty", [&] { return array({}); }, 1, {a}, "1", "[a]"},
        {"pop on empty", [&] { return array({}); }, 2, {}, "undefined", "[]"},
        {"pop", [&] { return array({a, b}); }, 2, {}, "b", "[a]"},
        {"concat spreads one level", [&] { return array({number(1)}); }, 3,
         {number(2), array({number(3), array({number(4)})})}, "[1,2,3,[4]]", "[1]"},
        {"shift", [&] { return array({a, b, c}); }, 4, {}, "a", "[b,c]"},
        {"unshift", [&] { return array({c}); }, 5, {a, b}, "3", "[a,b,c]"},
        {"slice from -2", [&] { return array({a, b, c, d}); }, 6, {number(-2)}, "[c,d]", "[a,b,c,d]"},
        {"slice from 3 to 1", [&] { return array({a, b, c, d}); }, 6, {number(3), number(1)}, "[]", "[a,b,c,d]"},
        {"join", [&] { return array({number(1), number(2), number(3)}); }, 7, {}, "1,2,3", "[1,2,3]"},
        {"join with -", [&] { return array({number(1), number(2), number(3)}); }, 7, {text("-")}, "1-2-3", "[1,2,3]"},
        {"join with undefined", [&] { return array({number(1), number(2)}); }, 7, {ScriptAtom()}, "1undefined2", "[1,2]"},
        {"index 9 ignores its argument", [&] { return array({number(1), number(2), number(3)}); }, 9, {text("-")}, "1,2,3",
         "[1,2,3]"},
        {"splice 2 at 1 with x", [&] { return array({a, b, c, d}); }, 8, {number(1), number(2), text("x")}, "[b,c]", "[a,x,d]"},
        {"splice to the end", [&] { return array({a, b, c, d}); }, 8, {number(-1)}, "[d]", "[a,b,c]"},
        {"splice with count -1", [&] { return array({a, b, c, d}); }, 8, {number(1), number(-1)}, "undefined", "[a,b,c,d]"},
        {"reverse", [&] { return array({a, b, c}); }, 11, {}, "[c,b,a]", "[c,b,a]"},
        {"sort as text", [&] { return array({number(10), number(9), number(1)}); }, 10, {}, "[1,10,9]", "[1,10,9]"},
        {"sort numeric", [&] { return array({number(10), number(9), number(1)}); }, 10, {number(16)}, "[1,9,10]", "[1,9,10]"},
        {"sort numeric descending", [&] { return array({number(1), number(9), number(10)}); }, 10, {number(18)}, "[10,9,1]",
         "[10,9,1]"},
        {"sort ignoring case", [&] { return array({text("_"), a}); }, 10, {number(1)}, "[a,_]", "[a,_]"},
        {"sort with case", [&] { return array({a, text("_")}); }, 10, {}, "[_,a]", "[_,a]"},
        {"unique sort with equals", [&] { return array({b, a, b}); }, 10, {number(4)}, "0", "[b,a,b]"},
        {"indexes", [&] { return array({b, a, b}); }, 10, {number(8)}, "[1,0,2]", "[b,a,b]"},
        {"sort with a text argument does nothing", [&] { return array({b, a}); }, 10, {text("x")}, "undefined", "[b,a]"},
        {"an index past the end", [&] { return array({a}); }, 13, {}, "undefined", "[a]"},
        {"a method on no object", [] { return ScriptAtom(); }, 1, {number(1)}, "undefined", ""},
    };
    for (const auto& c : cases) {
        const ScriptAtom self = c.self();
        EXPECT_EQ(listOf(run(kArrayId, c.index, self, c.args)), c.result) << c.what;
        if (!c.after.empty()) {
            EXPECT_EQ(listOf(self), c.after) << c.what;
        }
    }
}

TEST_F(ArrayNativesTest, TheConstructorTakesOneNumberAsTheLength)
{
    ScriptObject* const made = player().newScriptObject();
    run(kArrayId, 0, word(made), {number(3)}, 10, true);
    EXPECT_EQ(made->type(), ScriptObject::kTypeArray);
    EXPECT_EQ(made->getLength(), 3u);
    EXPECT_EQ(listOf(word(made)), "[undefined,undefined,undefined]");
    EXPECT_EQ(made->findMember(name("0")), nullptr) << "the elements are missing, not undefined members";

    ScriptObject* const texts = player().newScriptObject();
    run(kArrayId, 0, word(texts), {text("3")}, 10, true);
    EXPECT_EQ(listOf(word(texts)), "[3]") << "a text is an element";
    ScriptObject* const empty = player().newScriptObject();
    run(kArrayId, 0, word(empty), {}, 10, true);
    EXPECT_EQ(empty->getLength(), 0u);
    EXPECT_NE(empty->findMember(name("length")), nullptr);
}

TEST_F(ArrayNativesTest, SortOnComparesFieldsAndPlacesAMissingOneAsUndefined)
{
    ScriptObject* const objects = newArray({word(player().newScriptObject()), word(withN(2)), word(withN(10)), word(withN(1))});
    run(kArrayId, 12, word(objects), {text("n")});
    EXPECT_EQ(fieldsOf(objects), "1102-") << "as texts: 1, 10, 2, then undefined";
    run(kArrayId, 12, word(objects), {text("n"), number(16 | 2)});
    EXPECT_EQ(fieldsOf(objects), "-1021") << "numbers descending; undefined compares as text, above the digits";

    // Per-field options from an array of the fields' length; the second field decides ties.
    ScriptObject* const pairs = newArray({});
    for (const auto& [n, m] : std::vector<std::pair<int, int>>{{1, 1}, {2, 5}, {1, 3}}) {
        ScriptObject* const o = withN(n);
        o->setMember(name("m"), number(m));
        pairs->push(word(o), 0);
    }
    EXPECT_EQ(listOf(run(kArrayId, 12, word(pairs), {array({text("n"), text("m")}), array({number(16 | 8), number(16 | 2)})})),
              "[2,0,1]")
        << "n ascending, m descending, the first field's 8 gives the indexes";
    EXPECT_EQ(fieldsOf(pairs), "121") << "indexes leave the array as it was";
    run(kArrayId, 12, word(pairs), {array({text("n"), text("m")}), array({number(16 | 2)})});
    EXPECT_EQ(fieldsOf(pairs), "112") << "an options array of another length gives options 0";
    EXPECT_TRUE(run(kArrayId, 12, word(pairs), {}).isUndefined()) << "no field";
}

TEST_F(ArrayNativesTest, ACompareFunctionSeesBothValuesAndMayGrowTheArray)
{
    ScriptObject* const values = newArray({number(3), number(1), number(2), number(5), number(4)});
    int calls = 0;
    m_compare = [&](NativeCallInfo* call) {
        ++calls;
        ASSERT_EQ(call->m_argc, 2);
        // The function pushes onto the array it sorts: the sort works on the values it
        // read first and writes them back in order.
        values->push(number(100 + calls), 0);
        call->m_result.setNumber(player(), numberOf(call->m_argv[0]) - numberOf(call->m_argv[1]));
    };
    const ScriptAtom function = this->function();
    EXPECT_EQ(run(kArrayId, 10, word(values), {function}).object(), values);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(values->getLength(), 5u + uint32_t(calls));
    const std::string sorted = listOf(word(values));
    EXPECT_EQ(sorted.substr(0, 10), "[1,2,3,4,5") << sorted;

    // The function's options: descending applies, numeric has no effect.
    ScriptObject* const texts = newArray({text("b"), text("c"), text("a")});
    m_compare = [&](NativeCallInfo* call) {
        call->m_result.setNumber(player(), text(call->m_argv[0]) < text(call->m_argv[1]) ? -1 : 1);
    };
    run(kArrayId, 10, word(texts), {function, number(2 | 16)});
    EXPECT_EQ(listOf(word(texts)), "[c,b,a]");
}

// Records the members an owner is told of.
class RecordingWatcher : public OwnedObjectWatcher {
public:
    void memberStored(ScriptObject*, ScriptProperty* record, const ScriptAtom&) override { stored.push_back(record->name()); }
    bool memberDeleting(ScriptObject*, ScriptProperty*) override { return false; }
    void objectDestroyed(ScriptObject*) override {}
    std::vector<StringRep16*> stored;
};

TEST_F(ArrayNativesTest, ChangingMethodsMarkEveryMemberOfASharedObjectsData)
{
    RecordingWatcher watcher;
    player().setOwnedObjectWatcher(&watcher);
    const struct {
        const char* what;
        uint32_t index;
        std::vector<ScriptAtom> args;
        bool tracked;
        size_t marked;
    } cases[] = {
        {"reverse of shared data", 11, {}, true, 3},
        {"sort of shared data", 10, {}, true, 3},
        {"push onto shared data: the members, then the element", 1, {text("c")}, true, 4},
        {"join changes nothing", 7, {}, true, 0},
        {"reverse of a plain array", 11, {}, false, 0},
    };
    for (const auto& c : cases) {
        ScriptObject* const data = newArray({text("b"), text("a")});
        if (c.tracked)
            data->setType(ScriptObject::kTypeSharedObjectData);
        watcher.stored.clear();
        run(kArrayId, c.index, word(data), c.args);
        EXPECT_EQ(watcher.stored.size(), c.marked) << c.what;
        if (c.marked) {
            EXPECT_EQ(watcher.stored.front(), name("length").stringRep()) << c.what << ": in slot order";
        }
        if (c.index == 1) {
            EXPECT_EQ(watcher.stored.back(), name("2").stringRep()) << c.what;
        }
    }
    player().setOwnedObjectWatcher(nullptr);
}

} // namespace
} // namespace vello
