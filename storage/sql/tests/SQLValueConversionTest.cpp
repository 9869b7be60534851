// Result columns into ActionScript values by engine type and column affinity, copied and
// live, rows into row objects (a failing column left unset, the others set), and a
// parameters object into parameter records, a Date's local fields surviving a round trip
// through a date column.
#include "storage/sql/tests/SQLOperationTest.h"

#include "storage/sql/ExecuteSQLStatement.h"
#include "storage/sql/SQLConnectionOperations.h"
#include "storage/sql/SQLValueConversion.h"

#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/StringHolders.h"

#include <algorithm>
#include <cmath>

namespace ovrik::test {
namespace {

std::string textOf(Atom value)
{
    const Utf8StringHolder held(atomPtr<String>(value));
    return held.c_str() ? held.c_str() : "";
}

// The kind of the named record, whatever order the object enumerated its properties in;
// Null when there is none.
SQLParameterKind kindOf(const std::vector<SQLParameter>& parameters, const std::u16string& name)
{
    const auto found = std::find_if(parameters.begin(), parameters.end(), [&](const SQLParameter& parameter) {
        return parameter.name == name && parameter.index == -1;
    });
    EXPECT_NE(found, parameters.end());
    return found == parameters.end() ? SQLParameterKind::Null : found->kind;
}

class SQLValueConversionTest : public SQLOperationTest {
protected:
    SQLValueConversionTest()
    {
        runSynchronously(make<OpenSQLConnection>(connection, nullptr, true, std::string(":memory:"), false,
                                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, 4096));
        statement = newStatement();
        statement->onRow = [this](SQLRow& row) {
            ScriptObject* object = nullptr;
            EXPECT_EQ(asMovie([&] {
                          object = toplevel->constructObject(toplevel->objectClass(), "");
                          fillRowObject(row, object, toplevel);
                      }),
                      nullptr);
            rowObjects.push_back(object ? object->atom() : nullObjectAtom);
        };
    }
    ~SQLValueConversionTest() override { rowObjects.clear(); }

    // The row objects of `sql`, selected synchronously (live rows) or as copied rows.
    void select(const char16_t* sql, bool live, std::optional<std::vector<SQLParameter>> parameters = std::nullopt)
    {
        rowObjects.clear();
        finalizeStatement(statement->state);
        auto* execute = make<ExecuteSQLStatement>(connection, statement, nullptr, std::u16string(sql), -1, false);
        execute->parameters = std::move(parameters);
        if (live) {
            runSynchronously(execute);
        } else {
            const size_t before = statement->outcomes.size();
            runOnWorker(execute, [&] { return statement->outcomes.size() > before; });
        }
    }
    Atom property(size_t row, const char* name)
    {
        return toplevel->getPublicProperty(rowObjects.at(row), str(name));
    }
    bool has(size_t row, const char* name)
    {
        return atomPtr<ScriptObject>(rowObjects.at(row))->hasAtomProperty(stringAtom(str(name)));
    }

    TestSQLStatement* statement = nullptr;
    std::vector<Atom> rowObjects;
};

TEST_F(SQLValueConversionTest, ColumnsReadByTheirAffinity)
{
    // Values as a file written elsewhere holds them: stored under no affinity, then read
    // through the typed declarations.
    exec("create table v(d, b, n, s, x, l, i, o, plain)");
    struct Case {
        const char* column;
        const char* literal;
        std::function<bool(SQLValueConversionTest&, Atom)> check;
        const char* what;
    } cases[] = {
        {"d", "2451545.0",
         [](SQLValueConversionTest&, Atom value) {
             const DateObject* date = DateObject::as(value);
             return date && date->date().getTimeField(8) == 2000 && date->date().getTimeField(9) == 0 &&
                    date->date().getTimeField(10) == 1 && date->date().getTimeField(12) == 12 &&
                    date->date().getTimeField(13) == 0;
         },
         "julian noon is 12:00 local"},
        {"n", "'12abc'", [](SQLValueConversionTest& t, Atom value) { return isString(value) && textOf(value) == "12abc"; },
         "a text that is no number stays a String"},
        {"n", "'42'", [](SQLValueConversionTest&, Atom value) { return isNumber(value) && atomNumber(value) == 42; },
         "a numeric text is a Number"},
        {"n", "''", [](SQLValueConversionTest&, Atom value) { return isNumber(value) && atomNumber(value) == 0; },
         "the empty text is 0"},
        {"b", "0", [](SQLValueConversionTest&, Atom value) { return value == falseAtom; }, "0 is false"},
        {"b", "'x'", [](SQLValueConversionTest&, Atom value) { return value == trueAtom; }, "a text is true"},
        {"i", "9007199254740993",
         [](SQLValueConversionTest&, Atom value) { return atomNumber(value) == 9007199254740992.0; },
         "integers are read as doubles"},
        {"s", "5", [](SQLValueConversionTest& t, Atom value) { return isString(value) && textOf(value) == "5"; },
         "a number in a text column is its String"},
        {"x", "'<a><b/></a>'", [](SQLValueConversionTest&, Atom value) { return XMLObject::as(value) != nullptr; },
         "XML parses"},
        {"x", "'<a>'", [](SQLValueConversionTest& t, Atom value) { return isString(value) && textOf(value) == "<a>"; },
         "malformed XML stays a String"},
        {"l", "'<a/><b/>'", [](SQLValueConversionTest&, Atom value) { return isObject(value); }, "an XMLList"},
        {"plain", "2.5", [](SQLValueConversionTest&, Atom value) { return atomNumber(value) == 2.5; }, "a Number"},
        {"d", "NULL", [](SQLValueConversionTest&, Atom value) { return isNull(value); }, "null stays null"},
        {"b", "NULL", [](SQLValueConversionTest&, Atom value) { return isNull(value); }, "null stays null"},
    };
    for (const Case& c : cases)
        exec(("insert into v(" + std::string(c.column) + ") values (" + c.literal + ")").c_str());
    const int64_t version = queryInt("PRAGMA schema_version");
    exec(("PRAGMA writable_schema = ON; update sqlite_master set sql = 'create table v(d Date, b Boolean, n Number, "
          "s String, x XML, l XMLList, i int, o Object, plain)' where name = 'v'; PRAGMA writable_schema = OFF; "
          "PRAGMA schema_version = " + std::to_string(version + 1))
             .c_str());
    for (bool live : {true, false}) {
        select(u"select * from v order by rowid", live);
        ASSERT_EQ(rowObjects.size(), std::size(cases));
        for (size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[k];
            EXPECT_TRUE(c.check(*this, property(k, c.column))) << c.what << (live ? " (live)" : " (copied)");
        }
    }
}

TEST_F(SQLValueConversionTest, AColumnThatFailsIsLeftUnsetAndTheOthersAreSet)
{
    for (bool live : {true, false}) {
        select(u"select 1 as first, x'ff00' as bad, 'z' as last", live);
        ASSERT_EQ(rowObjects.size(), 1u);
        EXPECT_EQ(atomNumber(property(0, "first")), 1);
        EXPECT_FALSE(has(0, "bad")) << "a blob that is not AMF 3";
        EXPECT_EQ(textOf(property(0, "last")), "z");
    }
}

TEST_F(SQLValueConversionTest, AParametersObjectBecomesRecordsByKindAndADateKeepsItsLocalFields)
{
    exec("create table t(d Date, v)");
    ScriptObject* parameters = nullptr;
    Atom date = nullObjectAtom;
    ASSERT_EQ(asMovie([&] {
                  parameters = toplevel->constructObject(toplevel->objectClass(), "");
                  date = static_cast<DateClass*>(toplevel->dateClass())
                             ->newDate(Date(2024, 6, 15, 9, 41, 27, 500, false).getTime())
                             ->atom();
                  toplevel->setPublicProperty(parameters, str(":d"), date);
                  toplevel->setPublicProperty(parameters, str(":v"), core.doubleToAtom(5));
              }),
              nullptr);
    auto* execute = make<ExecuteSQLStatement>(connection, statement, nullptr,
                                              std::u16string(u"insert into t values (:d, :v)"), -1, false);
    ASSERT_EQ(asMovie([&] { captureParameters(*execute, parameters); }), nullptr);
    ASSERT_TRUE(execute->parameters);
    ASSERT_EQ(execute->parameters->size(), 2u);
    EXPECT_EQ(kindOf(*execute->parameters, u":d"), SQLParameterKind::Date);
    EXPECT_EQ(kindOf(*execute->parameters, u":v"), SQLParameterKind::Integer);
    runSynchronously(execute);
    ASSERT_EQ(statement->outcomes.back(), "result 101");
    select(u"select d from t", true);
    ASSERT_EQ(rowObjects.size(), 1u);
    const DateObject* read = DateObject::as(property(0, "d"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->valueOf(), DateObject::as(date)->valueOf());

    // Every kind.
    struct Case {
        const char* name;
        std::function<Atom()> value;
        SQLParameterKind kind;
    } cases[] = {
        {"a", [] { return makeIntAtom(7); }, SQLParameterKind::Integer},
        {"b", [&] { return core.doubleToAtom(7.5); }, SQLParameterKind::Double},
        {"c", [&] { return core.doubleToAtom(4294967296.0); }, SQLParameterKind::Double},
        {"d", [] { return trueAtom; }, SQLParameterKind::Boolean},
        {"e", [&] { return stringAtom(str("text")); }, SQLParameterKind::String},
        {"f", [] { return nullObjectAtom; }, SQLParameterKind::Null},
        {"g", [] { return undefinedAtom; }, SQLParameterKind::Null},
        {"h", [&] { return date; }, SQLParameterKind::Date},
    };
    ScriptObject* all = nullptr;
    ASSERT_EQ(asMovie([&] {
                  all = toplevel->constructObject(toplevel->objectClass(), "");
                  for (const Case& c : cases)
                      toplevel->setPublicProperty(all, str(c.name), c.value());
              }),
              nullptr);
    auto* capture = make<ExecuteSQLStatement>(connection, statement, nullptr, std::u16string(u"select 1"), -1, false);
    std::unique_ptr<ExecuteSQLStatement> owned(capture);
    ASSERT_EQ(asMovie([&] { captureParameters(*capture, all); }), nullptr);
    ASSERT_TRUE(capture->parameters);
    ASSERT_EQ(capture->parameters->size(), std::size(cases));
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(*capture->parameters, std::u16string(c.name, c.name + 1)), c.kind) << c.name;
    owned->releaseReferences();
}

} // namespace
} // namespace ovrik::test
