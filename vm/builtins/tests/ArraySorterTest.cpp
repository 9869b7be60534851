// Array's sort and sortOn: the argument rules, the options, where undefined values and
// holes go, the comparators, and the order the quicksort leaves equal keys in.
#include "vm/builtins/tests/ArrayTestFixture.h"

#include "vm/builtins/ArraySorter.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ovrik;
using test::ArrayTest;
using test::TestFunction;

constexpr int32_t kCaseInsensitive = ArrayClass::kCaseInsensitive;
constexpr int32_t kDescending = ArrayClass::kDescending;
constexpr int32_t kUniqueSort = ArrayClass::kUniqueSort;
constexpr int32_t kReturnIndexedArray = ArrayClass::kReturnIndexedArray;
constexpr int32_t kNumeric = ArrayClass::kNumeric;

class ArraySorterTest : public ArrayTest {
protected:
    Atom sort(ScriptObject* o, std::initializer_list<Atom> args) { return arrayClass->_sort(o->atom(), array(args)); }

    // The TypeError 1034 a call raises, or a failure.
    template <class Call>
    void expectCoercionError(Call call, const std::string& what)
    {
        try {
            call();
            ADD_FAILURE() << what << " raised nothing";
        } catch (const coretest::ScriptError& e) {
            EXPECT_EQ(e.kind, "TypeError") << what;
            EXPECT_EQ(e.id, 1034) << what;
        }
    }

    ScriptObject* record(std::initializer_list<std::pair<const char*, Atom>> fields)
    {
        ScriptObject* o = plainObject();
        for (const auto& [name, value] : fields)
            set(o, name, value);
        return o;
    }
    // The field `name` of each element ("-" for one that is not an object).
    std::string fieldOf(ScriptObject* a, const char* name)
    {
        std::string out;
        for (uint32_t k = 0; k < ArrayClass::objectLength(toplevel, a->atom()); ++k) {
            const Atom e = a->getUintProperty(k);
            out += (k ? "," : "") + (isObject(e) ? text(get(atomPtr<ScriptObject>(e), name)) : text(e));
        }
        return out;
    }
};

TEST_F(ArraySorterTest, OptionsAndWhereUndefinedValuesAndHolesGo)
{
    struct Case {
        std::vector<Atom> values;
        int32_t options;
        const char* sorted;
    };
    const Atom u = undefinedAtom;
    const Case cases[] = {
        {{i(3), i(1), i(2)}, 0, "1,2,3"},
        {{i(10), i(9), i(1)}, 0, "1,10,9"},
        {{i(10), i(9), i(1)}, kNumeric, "1,9,10"},
        {{i(10), i(9), i(1)}, kNumeric | kDescending, "10,9,1"},
        {{str("b"), u, str("a")}, 0, "a,b,undefined"},
        {{str("b"), kHole, u, str("a")}, 0, "a,b,undefined,_"},
        {{str("b"), kHole, u, str("A"), kHole}, kCaseInsensitive, "A,b,undefined,_,_"},
        {{str("b"), str("B"), str("a")}, kDescending, "b,a,B"},
        {{num(2.5), num(-1), num(NAN), i(0)}, kNumeric, "-1,0,2.5,NaN"},
    };
    for (const Case& c : cases) {
        ArrayObject* a = arrayWithHoles(c.values);
        const std::string before = elements(a);
        EXPECT_EQ(sort(a, {i(c.options)}), a->atom()) << before;
        EXPECT_EQ(elements(a), c.sorted) << before << " with " << c.options;
        EXPECT_EQ(a->getLength(), c.values.size());
        EXPECT_TRUE(a->checkInvariants());
    }
}

TEST_F(ArraySorterTest, UniqueSortAndIndexedResults)
{
    ArrayObject* ones = array({i(1), i(1)});
    EXPECT_EQ(sort(ones, {i(kUniqueSort)}), zeroIntAtom);
    EXPECT_EQ(elements(ones), "1,1");
    EXPECT_EQ(sort(array({undefinedAtom, undefinedAtom}), {i(kUniqueSort)}), zeroIntAtom);
    ArrayObject* distinct = array({i(2), i(1)});
    EXPECT_EQ(sort(distinct, {i(kUniqueSort)}), distinct->atom());
    EXPECT_EQ(elements(distinct), "1,2");

    ArrayObject* letters = array({str("c"), str("a"), str("b")});
    const Atom indexes = sort(letters, {i(kReturnIndexedArray)});
    ASSERT_TRUE(isObject(indexes));
    EXPECT_EQ(elements(atomPtr<ScriptObject>(indexes)), "1,2,0");
    EXPECT_EQ(elements(letters), "c,a,b") << "the array changed";
    ArrayObject* empty = array({});
    EXPECT_EQ(sort(empty, {i(kReturnIndexedArray)}), empty->atom());
}

TEST_F(ArraySorterTest, ArgumentsThatAreNotAFunctionOrANumberAreRefused)
{
    TestFunction* f = function([](int32_t, Atom*) { return zeroIntAtom; });
    ArrayObject* a = array({i(2), i(1)});
    expectCoercionError([&] { sort(a, {undefinedAtom}); }, "sort(undefined)");
    expectCoercionError([&] { sort(a, {str("x")}); }, "sort(\"x\")");
    expectCoercionError([&] { sort(a, {f->atom(), str("2")}); }, "sort(f, \"2\")");
    expectCoercionError([&] { sort(a, {plainObject()->atom()}); }, "sort({})");
    expectCoercionError([&] { sort(array({i(3), undefinedAtom, i(1)}), {i(kNumeric)}); }, "undefined, NUMERIC");
    expectCoercionError([&] { sort(arrayWithHoles({i(3), kHole, i(1)}), {i(kNumeric)}); }, "a hole, NUMERIC");
    EXPECT_EQ(elements(a), "2,1");
    EXPECT_EQ(arrayClass->_sort(i(1), array({})), undefinedAtom);
}

TEST_F(ArraySorterTest, ACompareFunctionRunsWithTheTargetAsThisAndItsResultIsTruncated)
{
    ArrayObject* a = array({i(2), i(1), i(3)});
    TestFunction* descending = function([&](int32_t argc, Atom* argv) {
        EXPECT_EQ(argc, 2);
        EXPECT_EQ(argv[0], a->atom());
        return num(AvmCore::toNumber(argv[2]) - AvmCore::toNumber(argv[1]));
    });
    sort(a, {descending->atom()});
    EXPECT_EQ(elements(a), "3,2,1");

    TestFunction* half = function([&](int32_t, Atom*) { return num(0.5); });
    ArrayObject* pair = array({i(2), i(1)});
    EXPECT_EQ(sort(pair, {half->atom(), i(kUniqueSort)}), zeroIntAtom) << "0.5 counts as equal";
    EXPECT_EQ(elements(pair), "2,1");
}

TEST_F(ArraySorterTest, SortOnFields)
{
    ArrayObject* mixed = array({record({{"x", i(2)}})->atom(), i(5), record({{"x", i(1)}})->atom()});
    EXPECT_EQ(arrayClass->_sortOn(mixed->atom(), str("x"), zeroIntAtom), mixed->atom());
    EXPECT_EQ(fieldOf(mixed, "x"), "1,2,5");

    auto pairs = [&]() {
        return array({record({{"x", i(10)}, {"y", str("a")}})->atom(), record({{"x", i(9)}, {"y", str("b")}})->atom(),
                      record({{"x", i(10)}, {"y", str("c")}})->atom(), record({{"x", i(9)}, {"y", str("a")}})->atom()});
    };
    auto both = [&](ScriptObject* a) { return fieldOf(a, "x") + " " + fieldOf(a, "y"); };
    const Atom names = array({str("x"), str("y")})->atom();

    ArrayObject* numeric = pairs();
    arrayClass->_sortOn(numeric->atom(), names, array({i(kNumeric), i(kDescending)})->atom());
    EXPECT_EQ(both(numeric), "9,9,10,10 b,a,c,a");

    // Options of another length: every field and the call sort as strings, ascending.
    ArrayObject* plain = pairs();
    arrayClass->_sortOn(plain->atom(), names, array({i(kNumeric)})->atom());
    EXPECT_EQ(both(plain), "10,10,9,9 a,c,a,b");

    // One option value for every field.
    ArrayObject* descending = pairs();
    arrayClass->_sortOn(descending->atom(), names, i(kNumeric | kDescending));
    EXPECT_EQ(both(descending), "10,10,9,9 c,a,b,a");

    // Between fields: an element without the field sorts after one that has it as undefined.
    ArrayObject* missing =
        array({record({{"y", i(1)}})->atom(), record({{"x", undefinedAtom}})->atom(), record({{"x", i(0)}})->atom()});
    arrayClass->_sortOn(missing->atom(), array({str("x"), str("w")})->atom(), zeroIntAtom);
    EXPECT_EQ(fieldOf(missing, "y"), "undefined,undefined,1");
    EXPECT_EQ(fieldOf(missing, "x"), "0,undefined,undefined");
}

TEST_F(ArraySorterTest, TheCompatibilityFlagsChooseTheNumericComparator)
{
    struct Case {
        int32_t level;
        const char* sorted;
    };
    // The legacy comparator's 32-bit difference has the wrong sign for these two.
    const Case cases[] = {{0, "268435455,-268435456"}, {CompatibilityFlags::kCurrentLevel, "-268435456,268435455"}};
    for (const Case& c : cases) {
        ArrayObject* a = array({i(268435455), i(-268435456)});
        CodeContext* context = new (gc()) CodeContext(nullptr, CompatibilityFlags::create(gc(), c.level));
        MethodFrame frame;
        frame.enter(&core, context);
        sort(a, {i(kNumeric)});
        frame.exit(&core);
        EXPECT_EQ(elements(a), c.sorted) << "level " << c.level;
    }
}

// Random arrays with duplicates, undefined values and holes, sorted with each
// comparator: a permutation, in order, with undefined values and then holes last.
TEST_F(ArraySorterTest, RandomArraysComeOutOrderedWithTheRestBehind)
{
    std::mt19937 random(1214);
    TestFunction* byNumber = function([](int32_t, Atom* argv) {
        const double x = AvmCore::toNumber(argv[1]);
        const double y = AvmCore::toNumber(argv[2]);
        return makeIntAtom(x < y ? -1 : x > y ? 1 : 0);
    });
    struct Mode {
        const char* name;
        std::vector<Atom> args;
        bool numeric;
        bool descending;
    };
    const Mode modes[] = {
        {"strings", {}, false, false},
        {"case-insensitive", {i(kCaseInsensitive)}, false, false},
        {"descending", {i(kDescending)}, false, true},
        {"numeric", {i(kNumeric)}, true, false},
        {"numeric descending", {i(kNumeric | kDescending)}, true, true},
        {"function", {byNumber->atom()}, true, false},
    };
    const char* words[] = {"a", "B", "b", "ab", "Ab", "", "z"};
    for (const Mode& mode : modes) {
        for (const uint32_t size : {0u, 1u, 2u, 3u, 4u, 17u, 300u, 2000u}) {
            const bool legacy = random() % 2 == 0;
            std::vector<Atom> values;
            for (uint32_t k = 0; k < size; ++k) {
                const uint32_t kind = random() % 10;
                if (mode.numeric) {
                    // Numbers only: an undefined value or a hole is refused in a numeric sort.
                    values.push_back(kind < 6 ? i(int32_t(random() % 50) - 25) : num((random() % 1000) / 8.0 - 60));
                } else if (kind == 0) {
                    values.push_back(undefinedAtom);
                } else if (kind == 1) {
                    values.push_back(kHole);
                } else {
                    values.push_back(kind < 6 ? str(words[random() % 7]) : i(int32_t(random() % 30)));
                }
            }
            if (mode.name == std::string("function")) {
                std::erase(values, undefinedAtom);
                std::erase(values, kHole);
            }
            ArrayObject* a = arrayWithHoles(values);
            CodeContext* context = new (gc()) CodeContext(nullptr, CompatibilityFlags::create(gc(), legacy ? 0 : 2));
            MethodFrame frame;
            frame.enter(&core, context);
            arrayClass->_sort(a->atom(), arrayClass->newArrayFromAtoms(mode.args.data(), uint32_t(mode.args.size())));
            frame.exit(&core);

            const std::string at = std::string(mode.name) + " size " + std::to_string(size);
            ASSERT_EQ(a->getLength(), size) << at;
            std::vector<Atom> sorted;
            uint32_t undefinedCount = 0;
            uint32_t holes = 0;
            for (uint32_t k = 0; k < size; ++k) {
                if (!a->hasUintProperty(k)) {
                    ++holes;
                    continue;
                }
                ASSERT_EQ(holes, 0u) << at << ": an element after a hole at " << k;
                const Atom value = a->getUintProperty(k);
                if (value == undefinedAtom) {
                    ++undefinedCount;
                    continue;
                }
                ASSERT_EQ(undefinedCount, 0u) << at << ": a value after an undefined one at " << k;
                sorted.push_back(value);
            }
            // The same values, each as often.
            auto key = [&](Atom v) { return v == kHole ? std::string("<hole>") : text(v) + "/" + std::to_string(atomKind(v)); };
            std::vector<std::string> before, after;
            for (const Atom v : values)
                before.push_back(key(v));
            for (const Atom v : sorted)
                after.push_back(key(v));
            for (uint32_t k = 0; k < undefinedCount; ++k)
                after.push_back(key(undefinedAtom));
            for (uint32_t k = 0; k < holes; ++k)
                after.push_back(key(kHole));
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            if (before != after) {
                std::vector<std::string> missing, extra;
                std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(missing));
                std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(extra));
                std::string m, e;
                for (auto& x : missing) m += x + " ";
                for (auto& x : extra) e += x + " ";
                FAIL() << at << ": not a permutation; missing " << m << "extra " << e;
            }
            // Each neighbour pair in order.
            for (size_t k = 1; k < sorted.size(); ++k) {
                int order = 0;
                if (mode.numeric) {
                    const double x = AvmCore::toNumber(sorted[k - 1]);
                    const double y = AvmCore::toNumber(sorted[k]);
                    order = x < y ? -1 : x > y ? 1 : 0;
                } else {
                    std::string x = text(sorted[k - 1]);
                    std::string y = text(sorted[k]);
                    if (mode.args.size() && AvmCore::toInt32(mode.args[0]) == kCaseInsensitive) {
                        std::transform(x.begin(), x.end(), x.begin(), ::tolower);
                        std::transform(y.begin(), y.end(), y.begin(), ::tolower);
                    }
                    order = x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
                }
                if (mode.descending)
                    order = -order;
                ASSERT_LE(order, 0) << at << ": " << text(sorted[k - 1]) << " before " << text(sorted[k]);
            }
        }
    }
}

// Records sorted by a numeric key after each arrival: equal keys stay in the order the
// quicksort's partition steps leave them, which the game's play depends on. The
// expected order comes from a separate model of the algorithm (pivot at lo + size / 2,
// the networks for 2 and 3 positions, the larger part pushed).
TEST_F(ArraySorterTest, EqualKeysKeepTheQuicksortsOrder)
{
    const int32_t keys[] = {5, 3, 5, 1, 4, 3, 2, 5, 1, 0, 4, 2, 3, 5, 1, 4, 0, 2, 3, 1};
    const char* expectedIds = "10,17,4,9,15,20,12,18,7,6,2,19,13,16,11,5,14,8,3,1";
    ArrayObject* records = arrayClass->newArray();
    int32_t id = 0;
    for (const int32_t key : keys) {
        const Atom r = record({{"id", i(++id)}, {"key", i(key)}})->atom();
        records->push(&r, 1);
        arrayClass->_sortOn(records->atom(), str("key"), i(kNumeric));
        std::vector<int32_t> ids;
        int32_t previous = -1;
        for (uint32_t k = 0; k < records->getLength(); ++k) {
            auto* element = atomPtr<ScriptObject>(records->getUintProperty(k));
            const int32_t recordKey = atomGetInt(get(element, "key"));
            ASSERT_GE(recordKey, previous) << "after record " << id;
            previous = recordKey;
            ids.push_back(atomGetInt(get(element, "id")));
        }
        std::sort(ids.begin(), ids.end());
        for (int32_t k = 0; k < id; ++k)
            ASSERT_EQ(ids[size_t(k)], k + 1) << "after record " << id;
    }
    EXPECT_EQ(fieldOf(records, "id"), expectedIds);
}

} // namespace
