// Date in a toplevel over the built-in block, with a debugger object and without one:
// construction and the call form, Date.UTC and Date.parse, the prototype's functions,
// the AS3 methods and natives through their typed entries, the accessors, and the
// process clock behind the present moment.
//
// Every expected value is written here, never computed by the test. ECMAScript values
// are worked out by hand from ECMA-262's algorithms (MakeDay, MakeTime, MakeDate,
// TimeClip, LocalTime, UTC), whose day counts are the proleptic Gregorian calendar's,
// with the zone's offsets and daylight flags read from `zdump -v` of the system's zone
// files. Where the runtime's rules differ from ECMAScript's (the year rule below 100 in
// every constructor, the text forms and the parser, the standard offset of the present
// moment, the setters' argument counts), the comment says so and the value follows
// those rules. Zone tests run on a virtual process clock standing at
// 2026-01-15T12:00:00Z.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PrintWriter.h"
#include "vm/exec/MachineTypes.h"

#include "vm/library/builtin_ids.h"

#include "vm/builtins/tests/ZoneScope.h"
#include "platform/Clock.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class CompiledDateTest : public CompiledLibraryTest {
protected:
    DateClass* dateClass() { return static_cast<DateClass*>(toplevel->builtinClass(BuiltinClassId::Date)); }
    Atom datePrototype() { return prototypeOf(dateClass()); }

    Atom number(double value) { return core.doubleToAtom(value); }
    double numberOf(Atom value) { return AvmCore::toNumber(value); }
    // new Date(arguments...).
    Atom newDate(std::initializer_list<Atom> arguments = {}) { return construct(dateClass(), arguments); }
    Atom dateAt(double t) { return newDate({number(t)}); }
    double timeOf(Atom date)
    {
        DateObject* object = DateObject::as(date);
        EXPECT_NE(object, nullptr) << "not a Date";
        return object ? object->valueOf() : -1;
    }
    // Date.UTC(arguments...), through the class's property.
    Atom utc(std::initializer_list<Atom> arguments) { return callMethod(dateClass()->atom(), "UTC", arguments); }

    // The method at dispatch id `disp` of Date's instances, typed.
    ArgWord callTyped(uint32_t disp, Atom date, std::vector<ArgWord> args = {})
    {
        std::vector<ArgWord> argv = {wordOfPointer(DateObject::as(date))};
        argv.insert(argv.end(), args.begin(), args.end());
        return dateClass()->ivtable()->methodEnv(disp - 1)->callTyped(int32_t(args.size()), argv.data());
    }

    // An Array of three elements whose valueOf is Array.prototype.pop: converting it to
    // a number takes an element away, so its length tells whether it was converted.
    Atom convertibleWitness()
    {
        ArrayObject* array = newArray({number(1), number(2), number(3)});
        set(array->atom(), "valueOf", get(prototypeOf(toplevel->arrayClass()), "pop"));
        return array->atom();
    }
    double lengthOf(Atom array) { return numberOf(get(array, "length")); }
};

TEST_P(CompiledDateTest, ConstructionFromOneValue)
{
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        const char* what;
        Atom argument;
        double t;
    };
    const Row rows[] = {
        {"0", number(0), 0},
        {"-0 is stored as +0", number(-0.0), 0},
        {"8.64e15 is valid", number(8.64e15), 8.64e15},
        {"8.64e15 + 1 is not", number(8.64e15 + 1), NaN},
        {"1.9 truncates", number(1.9), 1},
        {"true is 1", trueAtom, 1},
        {"null is 0", nullObjectAtom, 0},
        {"undefined is invalid", undefinedAtom, NaN},
        {"the text Jan 1 2000 UTC", str("Jan 1 2000 UTC"), 946684800000},
        {"the text 2000 has no month", str("2000"), NaN},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(sameValue(timeOf(newDate({r.argument})), r.t)) << r.what;

    // A Date converts through its valueOf; an object whose value is a string gives the
    // number of that string, not a parsed date.
    EXPECT_TRUE(sameValue(timeOf(newDate({dateAt(1e12)})), 1e12));
    ArrayObject* digits = newArray({str("86400000")});
    EXPECT_TRUE(sameValue(timeOf(newDate({digits->atom()})), 86400000));
    ArrayObject* text = newArray({str("Jan 1 2000 UTC")});
    EXPECT_TRUE(sameValue(timeOf(newDate({text->atom()})), NaN));
}

TEST_P(CompiledDateTest, ConstructionFromFieldsIsLocalTime)
{
    // Los Angeles: -8 in winter, PDT (-7) from 2026-03-08T10:00Z; the years below 100 get
    // 1900 added (ECMAScript too, for these).
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        const char* what;
        std::vector<double> fields;
        double t;
    };
    const Row rows[] = {
        {"new Date(2000, 0): the date defaults to 1", {2000, 0}, 946713600000},
        {"new Date(99, 0) is 1999", {99, 0}, 915177600000},
        {"new Date(-1, 0, 1) is 1899", {-1, 0, 1}, -2240496000000},
        {"new Date(99.5, 0) is 1999", {99.5, 0}, 915177600000},
        {"02:30 on the spring-forward day reads as 03:30", {2026, 2, 8, 2, 30}, 1772965800000},
        {"01:30 of the repeated autumn hour is the later instant", {2026, 10, 1, 1, 30}, 1793525400000},
        {"months out of range roll the year", {2000, 12, 1}, 978336000000},
        {"day 0 is the last of the month before", {2000, 0, 0}, 946627200000},
        {"beyond the clip", {275761, 0}, NaN},
        {"a NaN field", {2000, NaN}, NaN},
    };
    for (const Row& r : rows) {
        std::vector<Atom> argv{nullObjectAtom};
        for (double f : r.fields)
            argv.push_back(number(f));
        EXPECT_TRUE(sameValue(timeOf(dateClass()->construct(int32_t(r.fields.size()), argv.data())), r.t)) << r.what;
    }
    // Arguments past the seventh are not even converted.
    const Atom unused = convertibleWitness();
    const Atom used = convertibleWitness();
    newDate({number(2000), number(0), number(1), number(0), number(0), number(0), number(0), unused});
    EXPECT_EQ(lengthOf(unused), 3);
    newDate({number(2000), number(0), number(1), number(0), number(0), number(0), used});
    EXPECT_EQ(lengthOf(used), 2);
    // The spring-forward date shows 03:30 in its local fields.
    const Atom skipped = newDate({number(2026), number(2), number(8), number(2), number(30)});
    EXPECT_TRUE(sameValue(numberOf(get(skipped, "hours")), 3));
    EXPECT_TRUE(sameValue(numberOf(get(skipped, "minutes")), 30));
}

TEST_P(CompiledDateTest, TheProcessClockIsThePresentMoment)
{
    ZoneScope zone("UTC", 1'700'000'000'000'000);
    const Atom first = newDate();
    EXPECT_TRUE(sameValue(numberOf(get(first, "time")), 1'700'000'000'000));
    EXPECT_TRUE(sameValue(timeOf(newDate()), timeOf(first))) << "two Dates in one millisecond";
    zone.clock().advanceBy(1'500'000'000);
    EXPECT_TRUE(sameValue(numberOf(get(newDate(), "time")), 1'700'000'001'500));

    // The call form ignores its arguments and gives the text of the present moment.
    Atom argv[] = {undefinedAtom, number(1), number(2), number(3)};
    EXPECT_EQ(text(dateClass()->call(3, argv)), "Tue Nov 14 22:13:21 GMT+0000 2023");
}

TEST_P(CompiledDateTest, UtcComposesFieldsWithDefaults)
{
    struct Row {
        const char* what;
        std::vector<double> fields;
        double t;
    };
    const Row rows[] = {
        {"Date.UTC(2000, 0)", {2000, 0}, 946684800000},
        {"Date.UTC(70, 0) is 1970", {70, 0}, 0},
        {"Date.UTC(275761, 0) is beyond the clip", {275761, 0}, NaN},
        {"month 12", {2000, 12}, 978307200000},
        {"month -1", {2000, -1}, 944006400000},
        {"day 0", {2000, 0, 0}, 946598400000},
        {"fractions truncate", {2000.9, 0.9, 1.9, 1.5}, 946688400000},
        {"all seven and a rest value", {2000, 0, 1, 1, 2, 3, 4, 5}, 946688523004},
        {"-1 is 1899", {-1, 0}, -2240524800000},
        {"NaN", {2000, NaN}, NaN},
    };
    for (const Row& r : rows) {
        std::vector<Atom> argv{dateClass()->atom()};
        for (double f : r.fields)
            argv.push_back(number(f));
        const Multiname name = publicName("UTC");
        const Atom t = toplevel->callProperty(dateClass()->atom(), &name, int32_t(r.fields.size()), argv.data(),
                                              aotReceiverVTable(toplevel, dateClass()->atom()));
        EXPECT_TRUE(sameValue(numberOf(t), r.t)) << r.what;
    }
    const Raised raisedError = raised([&] { utc({number(2000)}); });
    EXPECT_EQ(raisedError.id, 1063) << "Date.UTC(2000) misses a required argument";
}

TEST_P(CompiledDateTest, ParseReadsTextAndConvertsOtherValues)
{
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        const char* what;
        Atom value;
        double t;
    };
    const Row rows[] = {
        {"Jan 1 2000 UTC", str("Jan 1 2000 UTC"), 946684800000},
        {"Jan 1 2000 GMT is local", str("Jan 1 2000 GMT"), 946713600000},
        {"1/2/03 is 1903", str("1/2/03"), -2114265600000},
        {"2006-05-12 is no form", str("2006-05-12"), NaN},
        {"a number's text has no month", number(12345), NaN},
        {"undefined is too long a word", undefinedAtom, NaN},
        {"null is a word of four letters", nullObjectAtom, NaN},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(sameValue(numberOf(callMethod(dateClass()->atom(), "parse", {r.value})), r.t)) << r.what;
}

TEST_P(CompiledDateTest, ThePrototypeHoldsFortyOneHiddenFunctions)
{
    EXPECT_EQ(numberOf(get(dateClass()->atom(), "length")), 7);
    const char* const names[] = {
        "setTime", "valueOf", "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString",
        "toLocaleTimeString", "toUTCString", "getUTCFullYear", "getUTCMonth", "getUTCDate", "getUTCDay",
        "getUTCHours", "getUTCMinutes", "getUTCSeconds", "getUTCMilliseconds", "getFullYear", "getMonth", "getDate",
        "getDay", "getHours", "getMinutes", "getSeconds", "getMilliseconds", "getTimezoneOffset", "getTime",
        "setFullYear", "setMonth", "setDate", "setHours", "setMinutes", "setSeconds", "setMilliseconds",
        "setUTCFullYear", "setUTCMonth", "setUTCDate", "setUTCHours", "setUTCMinutes", "setUTCSeconds",
        "setUTCMilliseconds",
    };
    ASSERT_EQ(std::size(names), 41u);
    ScriptObject* prototype = atomPtr<ScriptObject>(datePrototype());
    for (const char* name : names) {
        const Atom function = get(datePrototype(), name);
        EXPECT_TRUE(isObject(function) && AvmCore::istype(function, toplevel->functionClass()->ivtable()->traits()))
            << name;
        EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(str(name))) << name;
    }
    EXPECT_EQ(prototype->nextNameIndex(0), 0) << "for ... in lists nothing";
    EXPECT_TRUE(sameValue(numberOf(callMethod(datePrototype(), "valueOf")), NaN)) << "the prototype is invalid";
    EXPECT_EQ(text(callMethod(datePrototype(), "toString")), "Invalid Date");
}

TEST_P(CompiledDateTest, PrototypeFunctionsCoerceTheirReceiver)
{
    const Atom getTime = get(datePrototype(), "getTime");
    EXPECT_EQ(raised([&] { call(getTime, newObject()->atom()); }).id, 1034);
    // A null receiver becomes the global object, which is no Date either.
    EXPECT_EQ(raised([&] { call(getTime, nullObjectAtom); }).id, 1034);
    EXPECT_EQ(raised([&] { call(get(datePrototype(), "setTime"), newObject()->atom(), {number(0)}); }).id, 1034);

    // Called with null itself as receiver (not through a function call, which would put
    // the global object there): TypeError 1009; setTime converts its argument first, so
    // a conversion that throws is what comes out.
    auto invokeWithNull = [&](const char* name, std::vector<Atom> arguments) {
        std::vector<Atom> argv{nullObjectAtom};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        MethodEnv* closureEnv = atomPtr<ScriptObject>(get(datePrototype(), name))->getCallMethodEnv();
        return closureEnv->invokeAtoms(int32_t(arguments.size()), argv.data());
    };
    EXPECT_EQ(raised([&] { invokeWithNull("getTime", {}); }).id, 1009);
    EXPECT_EQ(raised([&] { invokeWithNull("setTime", {number(0)}); }).id, 1009);
    ScriptObject* unconvertible = newObject();
    set(unconvertible->atom(), "valueOf", getTime);
    EXPECT_EQ(raised([&] { invokeWithNull("setTime", {unconvertible->atom()}); }).id, 1034);

    // valueOf answers an int atom for small integral times, a double atom otherwise.
    const Atom zero = call(get(datePrototype(), "valueOf"), dateAt(0));
    EXPECT_TRUE(isInteger(zero));
    EXPECT_EQ(numberOf(zero), 0);
    const Atom large = call(get(datePrototype(), "valueOf"), dateAt(1e12));
    EXPECT_TRUE(isDouble(large));
    EXPECT_EQ(numberOf(large), 1e12);
}

TEST_P(CompiledDateTest, TextMethodsWriteTheSevenForms)
{
    // 1,000,000,000,000 is 2001-09-09T01:46:40Z, 18:46:40 on the 8th in PDT. The forms are
    // the runtime's own, not ECMAScript's implementation-defined ones.
    ZoneScope zone("America/Los_Angeles");
    const Atom d = dateAt(1e12);
    struct Row {
        const char* method;
        const char* expected;
    };
    const Row rows[] = {
        {"toString", "Sat Sep 8 18:46:40 GMT-0700 2001"},
        {"toDateString", "Sat Sep 8 2001"},
        {"toTimeString", "18:46:40 GMT-0700"},
        {"toLocaleString", "Sat Sep 8 2001 06:46:40 PM"},
        {"toLocaleDateString", "Sat Sep 8 2001"},
        {"toLocaleTimeString", "06:46:40 PM"},
        {"toUTCString", "Sun Sep 9 01:46:40 2001 UTC"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(text(callMethod(d, r.method)), r.expected) << r.method;
        EXPECT_EQ(text(call(get(datePrototype(), r.method), d)), r.expected) << "prototype " << r.method;
    }
    EXPECT_EQ(coretest::text(pointerOfWord<String>(callTyped(b::disp::Date_toUTCString, d))), "Sun Sep 9 01:46:40 2001 UTC");
    EXPECT_EQ(coretest::text(pointerOfWord<String>(callTyped(b::disp::Date__toString, d, {wordOfInt(3)}))), "Sat Sep 8 2001 06:46:40 PM");
    EXPECT_EQ(coretest::text(pointerOfWord<String>(callTyped(b::disp::Date__toString, d, {wordOfInt(7)}))), "");
    // Years 0, -1 and 10000 have no padding; an invalid date has one text.
    EXPECT_EQ(text(callMethod(dateAt(-62167219200000), "toUTCString")), "Sat Jan 1 00:00:00 0 UTC");
    EXPECT_EQ(text(callMethod(dateAt(-62198755200000), "toUTCString")), "Fri Jan 1 00:00:00 -1 UTC");
    EXPECT_EQ(text(callMethod(dateAt(253402300800000), "toUTCString")), "Sat Jan 1 00:00:00 10000 UTC");
    EXPECT_EQ(text(callMethod(dateAt(NaN), "toLocaleTimeString")), "Invalid Date");
}

TEST_P(CompiledDateTest, GettersNativesAndAccessorsAgree)
{
    ZoneScope zone("America/Los_Angeles");
    const Atom d = dateAt(1e12);
    struct Row {
        const char* method;
        const char* accessor; // null: none
        uint32_t index;       // of _get
        double value;
    };
    const Row rows[] = {
        {"getUTCFullYear", "fullYearUTC", 0, 2001}, {"getUTCMonth", "monthUTC", 1, 8},
        {"getUTCDate", "dateUTC", 2, 9},            {"getUTCDay", "dayUTC", 3, 0},
        {"getUTCHours", "hoursUTC", 4, 1},          {"getUTCMinutes", "minutesUTC", 5, 46},
        {"getUTCSeconds", "secondsUTC", 6, 40},     {"getUTCMilliseconds", "millisecondsUTC", 7, 0},
        {"getFullYear", "fullYear", 8, 2001},       {"getMonth", "month", 9, 8},
        {"getDate", "date", 10, 8},                 {"getDay", "day", 11, 6},
        {"getHours", "hours", 12, 18},              {"getMinutes", "minutes", 13, 46},
        {"getSeconds", "seconds", 14, 40},          {"getMilliseconds", "milliseconds", 15, 0},
        {"getTimezoneOffset", "timezoneOffset", 16, 420}, {"getTime", "time", 17, 1e12},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(sameValue(numberOf(callMethod(d, r.method)), r.value)) << r.method;
        EXPECT_TRUE(sameValue(numberOf(get(d, r.accessor)), r.value)) << r.accessor;
        EXPECT_TRUE(sameValue(doubleOfWord(callTyped(b::disp::Date__get, d, {wordOfInt(int32_t(r.index))})), r.value))
            << "_get(" << r.index << ")";
    }
    EXPECT_TRUE(sameValue(doubleOfWord(callTyped(b::disp::Date__get, d, {wordOfInt(99)})), 0));
    EXPECT_TRUE(sameValue(doubleOfWord(callTyped(b::disp::Date__get, dateAt(NaN), {wordOfInt(99)})), NaN));
    EXPECT_TRUE(sameValue(doubleOfWord(callTyped(b::disp::Date_valueOf, d)), 1e12));
}

TEST_P(CompiledDateTest, SettersTakeTheArgumentsTheyAreGiven)
{
    // ECMAScript's setters, in Los Angeles (1,000,000,000,000 is 18:46:40 PDT on
    // 2001-09-08), except where the count of arguments decides: an argument past the
    // setter's fields still reaches the ones after them, so a NaN there invalidates.
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        const char* what;
        double start;
        const char* method;
        std::vector<Atom> arguments;
        double t;
    };
    const Row rows[] = {
        {"setHours() changes nothing", 1e12, "setHours", {}, 1e12},
        {"setHours(undefined) invalidates", 1e12, "setHours", {undefinedAtom}, NaN},
        {"setHours(5)", 1e12, "setHours", {number(5)}, 999953200000},
        {"setHours(5, 0) keeps seconds and milliseconds", 1e12, "setHours", {number(5), number(0)}, 999950440000},
        {"setHours(Infinity) invalidates", 1e12, "setHours", {number(INFINITY)}, NaN},
        {"setMinutes(1, 2, 3)", 1e12, "setMinutes", {number(1), number(2), number(3)}, 999997262003},
        {"setMilliseconds(5, NaN): nothing follows milliseconds", 1e12, "setMilliseconds", {number(5), number(NaN)},
         1e12 + 5},
        {"setFullYear(2000, 1, 2, NaN): the fourth value reaches the hours", 1e12, "setFullYear",
         {number(2000), number(1), number(2), number(NaN)}, NaN},
        {"setFullYear(2000, 5)", 1e12, "setFullYear", {number(2000), number(5)}, 960515200000},
        {"setMonth(5) on an invalid date", NaN, "setMonth", {number(5)}, NaN},
        {"setFullYear(2000) on an invalid date: local midnight", NaN, "setFullYear", {number(2000)}, 946713600000},
        {"setUTCFullYear(2000) on an invalid date", NaN, "setUTCFullYear", {number(2000)}, 946684800000},
        {"setUTCDate(1)", 1e12, "setUTCDate", {number(1)}, 999308800000},
        {"setUTCHours(3, 0)", 1e12, "setUTCHours", {number(3), number(0)}, 1000004440000},
        {"setDate(31) of September is October 1", 1e12, "setDate", {number(31)}, 1001987200000},
        {"setTime() invalidates", 1e12, "setTime", {}, NaN},
        {"setTime(\"86400000\") stores a day", 1e12, "setTime", {str("86400000")}, 86400000},
    };
    for (const Row& r : rows) {
        const Atom d = dateAt(r.start);
        std::vector<Atom> argv{d};
        argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
        const Multiname name = publicName(r.method);
        const Atom result = toplevel->callProperty(d, &name, int32_t(r.arguments.size()), argv.data(),
                                                   aotReceiverVTable(toplevel, d));
        EXPECT_TRUE(sameValue(timeOf(d), r.t)) << r.what;
        EXPECT_TRUE(sameValue(numberOf(result), r.t)) << r.what << ": the result";

        // The AS3 method of the same name, typed, does the same with the same arguments.
        const Atom twin = dateAt(r.start);
        std::vector<Atom> twinArgv{twin};
        twinArgv.insert(twinArgv.end(), r.arguments.begin(), r.arguments.end());
        Namespace* as3 = core.internNamespace(
            core.newNamespace(core.internStringLatin1(b::uri::AS3), NamespaceKind::Public, core.currentApiMask()));
        const Multiname as3Name(as3, core.internStringLatin1(r.method), true);
        toplevel->callProperty(twin, &as3Name, int32_t(r.arguments.size()), twinArgv.data(),
                               aotReceiverVTable(toplevel, twin));
        EXPECT_TRUE(sameValue(timeOf(twin), r.t)) << "AS3 " << r.what;
    }

    // Date.prototype.setFullYear.call(d, 2000, 5) goes through d's AS3 setFullYear.
    const Atom d = dateAt(1e12);
    call(get(datePrototype(), "setFullYear"), d, {number(2000), number(5)});
    EXPECT_TRUE(sameValue(timeOf(d), 960515200000));

    // The conversion stops at the first value that is not finite: a later one is not
    // converted, and one converted before a throw leaves the date as it was.
    const Atom witness = convertibleWitness();
    callMethod(dateAt(1e12), "setFullYear", {number(2000), number(NaN), witness});
    EXPECT_EQ(lengthOf(witness), 3);
    // An object whose valueOf is Date's getTime cannot be converted: TypeError 1034.
    ScriptObject* unconvertible = newObject();
    set(unconvertible->atom(), "valueOf", get(datePrototype(), "getTime"));
    const Atom kept = dateAt(1e12);
    EXPECT_EQ(raised([&] { callMethod(kept, "setHours", {number(5), unconvertible->atom()}); }).id, 1034);
    EXPECT_TRUE(sameValue(timeOf(kept), 1e12)) << "a throwing conversion changes nothing";
}

TEST_P(CompiledDateTest, AccessorSettersCallTheSettersWithOneValue)
{
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        const char* accessor;
        const char* method;
        double value;
    };
    const Row rows[] = {
        {"fullYear", "setFullYear", 1999}, {"month", "setMonth", 13},       {"date", "setDate", 0},
        {"hours", "setHours", 5},          {"minutes", "setMinutes", 61},   {"seconds", "setSeconds", -1},
        {"milliseconds", "setMilliseconds", 1.5}, {"fullYearUTC", "setUTCFullYear", 2000},
        {"monthUTC", "setUTCMonth", 1},    {"dateUTC", "setUTCDate", 29},   {"hoursUTC", "setUTCHours", 25},
        {"minutesUTC", "setUTCMinutes", 0}, {"secondsUTC", "setUTCSeconds", 59},
        {"millisecondsUTC", "setUTCMilliseconds", 999}, {"time", "setTime", 0},
        {"hours", "setHours", NaN},
    };
    for (const Row& r : rows) {
        const Atom byAccessor = dateAt(1e12);
        set(byAccessor, r.accessor, number(r.value));
        const Atom byMethod = dateAt(1e12);
        callMethod(byMethod, r.method, {number(r.value)});
        EXPECT_TRUE(sameValue(timeOf(byAccessor), timeOf(byMethod))) << r.accessor << " = " << r.value;
    }
    const Atom hours = dateAt(1e12);
    set(hours, "hours", number(5));
    EXPECT_TRUE(sameValue(timeOf(hours), 999953200000));
}

TEST_P(CompiledDateTest, ZonesReadTodaysStandardOffset)
{
    // Moscow was +4 (standard, MSK) in 2012 and is +3 now: 2012-07-01T00:00Z reads with
    // +3, where ECMAScript would use the offset of 2012.
    ZoneScope zone("Europe/Moscow");
    const Atom d = dateAt(1341100800000);
    EXPECT_TRUE(sameValue(numberOf(get(d, "hours")), 3));
    EXPECT_TRUE(sameValue(numberOf(callMethod(d, "getTimezoneOffset")), -180));
    EXPECT_EQ(text(callMethod(d, "toString")), "Sun Jul 1 03:00:00 GMT+0300 2012");
}

TEST_P(CompiledDateTest, PrintShowsTheTextAndTheAtom)
{
    ZoneScope zone("UTC");
    const Atom d = dateAt(0);
    StringBuffer out;
    atomPtr<ScriptObject>(d)->print(out);
    char expected[96];
    std::snprintf(expected, sizeof expected, "<Thu Jan 1 00:00:00 GMT+0000 1970>@%" PRIxPTR, uintptr_t(d));
    EXPECT_EQ(std::string(out.view()), expected);
    StringBuffer invalid;
    atomPtr<ScriptObject>(datePrototype())->print(invalid);
    EXPECT_EQ(std::string(invalid.view()).substr(0, 15), "<Invalid Date>@");
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledDateTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
