// The Date natives (id 103) through the native table under two fixed zones, one of them
// east of Greenwich with daylight-saving time: the constructor's year rule, the setters'
// version rules (the SWF 7 day clamp of setMonth, the SWF 8 time of day before 1970),
// the hour's half millisecond, the short years, the zone offset and the text form.
#include "avm1/builtins/DateNatives.h"

#include "avm1/builtins/tests/BuiltinCallFixture.h"
#include "player/core/VelloString.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kDateId = 103;
constexpr uint32_t kUtc = 128;
constexpr uint32_t kConstructor = 256;
constexpr const char* kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"};

// The process's zone for the length of a scope.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* const saved = std::getenv("TZ"))
            m_saved = saved;
        m_hadZone = std::getenv("TZ") != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_hadZone)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_saved;
    bool m_hadZone = false;
};

class DateNativesTest : public test::BuiltinCallFixture {
protected:
    DateNativesTest() { installDateNatives(); }

    // new Date(args...) under `version`.
    ScriptAtom newDate(std::vector<ScriptAtom> args, int version = 10)
    {
        ScriptObject* const made = player().newScriptObject();
        run(kDateId, kConstructor, word(made), std::move(args), version, true);
        return word(made);
    }
    ScriptAtom newDate(std::initializer_list<double> fields, int version = 10)
    {
        std::vector<ScriptAtom> args;
        for (double field : fields)
            args.push_back(number(field));
        return newDate(args, version);
    }
    double get(const ScriptAtom& date, uint32_t index, int version = 10) { return numberOf(run(kDateId, index, date, {}, version)); }
    // A setter's stored result.
    double set(const ScriptAtom& date, uint32_t index, std::initializer_list<double> args, int version = 10)
    {
        std::vector<ScriptAtom> atoms;
        for (double arg : args)
            atoms.push_back(number(arg));
        return numberOf(run(kDateId, index, date, atoms, version));
    }
    // "year-month-date hour" of the local fields (month from 1).
    std::string local(const ScriptAtom& date)
    {
        if (std::isnan(get(date, 16)))
            return "invalid";
        return std::to_string(int(get(date, 0))) + "-" + std::to_string(int(get(date, 2)) + 1) + "-"
               + std::to_string(int(get(date, 3))) + " " + std::to_string(int(get(date, 5)));
    }
    std::string utcFields(const ScriptAtom& date)
    {
        return std::to_string(int(get(date, kUtc + 0))) + "-" + std::to_string(int(get(date, kUtc + 2)) + 1) + "-"
               + std::to_string(int(get(date, kUtc + 3))) + " " + std::to_string(int(get(date, kUtc + 5)));
    }
};

TEST_F(DateNativesTest, LocalFieldsAndSettersInBothZones)
{
    for (const char* zone : kZones) {
        const ZoneScope inZone(zone);
        const struct {
            const char* what;
            std::function<ScriptAtom()> date;
            std::string fields;
        } cases[] = {
            {"(2000, 0)", [&] { return newDate({2000, 0}); }, "2000-1-1 0"},
            {"(99, 11, 31)", [&] { return newDate({99, 11, 31}); }, "1999-12-31 0"},
            {"(-1, 0)", [&] { return newDate({-1, 0}); }, "1899-1-1 0"},
            {"(2000, 0, 1, 13, 30) stops at an undefined argument",
             [&] { return newDate({number(2000), number(0), number(1), number(13), ScriptAtom(), number(30)}); },
             "2000-1-1 13"},
            {"a date string", [&] { return newDate({text("Sat Dec 12 2026")}); }, "invalid"},
            {"setMonth(1) on 31 January, SWF 7: the end of February",
             [&] {
                 const ScriptAtom d = newDate({2000, 0, 31, 10});
                 set(d, 10, {1}, 7);
                 return d;
             },
             "2000-2-29 10"},
            {"setMonth(1) on 31 January, SWF 6: into March",
             [&] {
                 const ScriptAtom d = newDate({2000, 0, 31, 10});
                 set(d, 10, {1}, 6);
                 return d;
             },
             "2000-3-2 10"},
            {"setMonth(1, 31), SWF 7: the given date rolls over",
             [&] {
                 const ScriptAtom d = newDate({2001, 0, 31});
                 set(d, 10, {1, 31}, 7);
                 return d;
             },
             "2001-3-3 0"},
            {"setMonth(NaN): January",
             [&] {
                 const ScriptAtom d = newDate({2000, 5, 3});
                 set(d, 10, {NAN});
                 return d;
             },
             "2000-1-3 0"},
            {"setMinutes(NaN): invalid",
             [&] {
                 const ScriptAtom d = newDate({2000, 5, 3});
                 set(d, 13, {NAN});
                 return d;
             },
             "invalid"},
            {"setHours(25) rolls into the next day",
             [&] {
                 const ScriptAtom d = newDate({2000, 5, 3});
                 set(d, 12, {25});
                 return d;
             },
             "2000-6-4 1"},
            {"setShortYear(5)",
             [&] {
                 const ScriptAtom d = newDate({2000, 5, 3});
                 set(d, 20, {5});
                 return d;
             },
             "1905-6-3 0"},
            {"setShortYear(100)",
             [&] {
                 const ScriptAtom d = newDate({2000, 5, 3});
                 set(d, 20, {100});
                 return d;
             },
             "100-6-3 0"},
            {"setFullYear(5)",
             [&] {
                 const ScriptAtom d = newDate({2000, 5, 3});
                 set(d, 9, {5});
                 return d;
             },
             "5-6-3 0"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(local(c.date()), c.fields) << zone << ": " << c.what;
        EXPECT_EQ(get(newDate({2000, 5, 3}), 1), 100) << zone << ": member 1 in 2000";
    }
}

TEST_F(DateNativesTest, TheTimeOfDayBefore1970AndTheHoursHalfMillisecond)
{
    const ZoneScope inZone(kZones[1]);
    // 31 December 1969, 12:00 UTC.
    const struct {
        int version;
        std::string fields;
    } cases[] = {{8, "1960-12-31 12"}, {7, "1960-12-30 12"}};
    for (const auto& c : cases) {
        const ScriptAtom d = newDate({number(-43200000)}, c.version);
        set(d, kUtc + 9, {1960}, c.version);
        EXPECT_EQ(utcFields(d), c.fields) << "SWF " << c.version;
    }
    const ScriptAtom nearTheHour = newDate({number(3599999.6)});
    EXPECT_EQ(get(nearTheHour, kUtc + 5), 1);
    EXPECT_EQ(get(nearTheHour, kUtc + 6), 59) << "the minutes take no half millisecond";
    EXPECT_EQ(get(nearTheHour, 16), 3599999.6) << "one argument is stored unclipped";
    EXPECT_EQ(get(nearTheHour, kUtc + 16), 3599999) << "the other indexes store the clipped time";
    EXPECT_EQ(get(nearTheHour, 16), 3599999);
}

TEST_F(DateNativesTest, TheZoneOffsetAndTheTextForm)
{
    {
        const ZoneScope inZone(kZones[1]);
        EXPECT_EQ(get(newDate({2020, 6, 1, 12}), 18), -120) << "east of Greenwich in summer";
        EXPECT_EQ(get(newDate({2020, 0, 1, 12}), 18), -60);
        EXPECT_EQ(text(run(kDateId, 19, newDate({2026, 11, 12, 2, 20, 3}), {})), "Sat Dec 12 02:20:03 GMT+0100 2026");
        EXPECT_EQ(dateTimezoneOffset(0), -60);
    }
    const ZoneScope inZone(kZones[0]);
    EXPECT_EQ(get(newDate({2020, 6, 1, 12}), 18), 0);
    EXPECT_EQ(text(run(kDateId, kUtc + 19, newDate({2026, 11, 12, 2, 20, 3}), {})), "Sat Dec 12 02:20:03 GMT+0000 2026");
    EXPECT_EQ(text(run(kDateId, 19, newDate({text("x")}), {})), "Invalid Date");
    const std::string now = text(run(kDateId, kConstructor, ScriptAtom(), {number(2000)}));
    EXPECT_TRUE(std::regex_match(now, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d+ \\d\\d:\\d\\d:\\d\\d GMT\\+0000 \\d+"))) << now;

    EXPECT_EQ(numberOf(run(kDateId, 257, ScriptAtom(), {number(2000), number(0)})), 946684800000.0);
    EXPECT_TRUE(run(kDateId, 257, ScriptAtom(), {number(2000)}).isUndefined()) << "UTC needs two arguments";
    EXPECT_TRUE(run(kDateId, 0, word(player().newScriptObject()), {}).isUndefined()) << "not a date";
    EXPECT_TRUE(std::isnan(numberOf(run(kDateId, 17, newDate({2000, 0}), {})))) << "setTime without argument";

    ScriptObject* const instance = player().newScriptObject();
    instance->setNativeKind(40, nullptr);
    run(kDateId, kConstructor, word(instance), {number(1)}, 10, true);
    EXPECT_NE(instance->type(), 8) << "an object with another native instance keeps it";
}

} // namespace
} // namespace vello
