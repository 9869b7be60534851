// The local database classes as a script sees them: the value classes with their
// substitutions and SQLError's text, the constant classes, SQLConnection's and
// SQLStatement's checks over in-memory databases of synchronous connections (each case:
// the error raised, or the statements the database ran, and none when an error is
// raised), the savepoint and transaction command texts, the update-listener count, and
// the EncryptedLocalStore this platform has no store behind.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/data/SQLConnectionObject.h"
#include "api/data/SQLStatementObject.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

// The statements the watched databases ran, as their texts, while a test runs: a
// connection collected after its test commits through the same handle.
std::vector<std::string>* g_executed = nullptr;

int recordStatement(unsigned, void*, void* statement, void*)
{
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (g_executed)
        g_executed->emplace_back(text ? text : "");
    return 0;
}

class SqlClassesTest : public PlayerApiTest {
protected:
    // The movie's code runs in the application sandbox, the only one the database classes
    // serve.
    SqlClassesTest()
    {
        movieContext = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
        recordings.context = movieContext;
        g_executed = &m_executed;
    }
    ~SqlClassesTest() override { g_executed = nullptr; }

    ClassClosure* playerClass(uint32_t cid) { return toplevel->getPlayerClass(cid); }
    Atom text(const char* value) { return stringAtom(str(value)); }
    std::string textOf(Atom value)
    {
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    ScriptObject* make(uint32_t cid, const char* signature, auto... values)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(playerClass(cid), signature, values...); }), nullptr)
            << signature;
        return made;
    }
    Atom property(Atom object, const char* name)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->getPublicProperty(object, str(name)); }), nullptr) << name;
        return result;
    }
    std::string read(ScriptObject* object, const char* name) { return textOf(property(object->atom(), name)); }
    std::string call(ScriptObject* object, const char* name)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->callPublicMethod(object->atom(), str(name), ""); }), nullptr);
        return textOf(result);
    }
    ScriptObject* bytes(uint32_t length)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->byteArrayClass(), ""); }), nullptr);
        static_cast<ByteArrayObject*>(made)->byteArray().setLength(length);
        return made;
    }
    // A connection, opened on an in-memory database when `connected`, with a transaction
    // begun when `inTransaction` (an immediate one, which holds its lock from the start);
    // the statements it runs from now on are recorded.
    SQLConnectionObject* connection(bool connected = false, bool inTransaction = false)
    {
        auto* made = static_cast<SQLConnectionObject*>(construct(pg::cid::SQLConnection));
        if (!connected)
            return made;
        EXPECT_EQ(asMovie([&] {
                      made->internalOpen(nullObjectAtom, str("create"), false, 1024, nullptr);
                      if (inTransaction)
                          made->internalBegin(str("begin immediate;"), nullptr);
                  }),
                  nullptr);
        watch(made);
        return made;
    }
    void watch(SQLConnectionObject* target)
    {
        if (target->database())
            sqlite3_trace_v2(target->database(), SQLITE_TRACE_STMT, recordStatement, nullptr);
    }
    void unwatch(SQLConnectionObject* target)
    {
        if (target->database())
            sqlite3_trace_v2(target->database(), 0, nullptr, nullptr);
    }

    // The error class and number of what was thrown: "ArgumentError 3102", "nothing".
    std::string raised(ExceptionRecord* thrown)
    {
        if (!thrown)
            return "nothing";
        const std::pair<const char*, ClassClosure*> classes[] = {
            {"IllegalOperationError", playerClass(pg::cid::IllegalOperationError)},
            {"SQLError", playerClass(pg::cid::SQLError)},
            {"ArgumentError", toplevel->argumentErrorClass()},
            {"SecurityError", toplevel->securityErrorClass()},
            {"TypeError", toplevel->typeErrorClass()},
            {"IOError", toplevel->ioErrorClass()},
        };
        const Atom error = thrown->atom();
        for (const auto& [name, cls] : classes) {
            if (isObject(error) && atomPtr<ScriptObject>(error)->vtable()->traits() == cls->ivtable()->traits())
                return std::string(name) + " " + std::to_string(errorIdOf(thrown));
        }
        return "another value";
    }
    std::string messageOf(ExceptionRecord* thrown) { return thrown ? textOf(property(thrown->atom(), "message")) : ""; }

    vello::test::TestSecurityContexts contexts{player};

    // The statements run since the last take.
    std::vector<std::string> takeCalls() { return std::exchange(m_executed, {}); }

private:
    std::vector<std::string> m_executed;
};

// --- The value and constant classes ---

TEST_F(SqlClassesTest, ValueClassesSubstituteWhatTheyAreGivenAndReadItBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        std::function<ScriptObject*()> build;
        const char* reading;
        const char* expected;
    };
    const Case cases[] = {
        {"SQLError with only the operation", [&] { return make(pg::cid::SQLError, "s", "open"); },
         "details detailID errorID message operation", " -1 0  open"},
        {"SQLError with null details and detail id 0",
         [&] { return make(pg::cid::SQLError, "sSsii", "execute", nullptr, "m", 3115, 0); }, "details detailID errorID", " 0 3115"},
        {"new SQLResult()", [&] { return make(pg::cid::SQLResult, ""); },
         "data rowsAffected complete lastInsertRowID", "(null) 0 true 0"},
        {"SQLResult(null, -1)", [&] { return make(pg::cid::SQLResult, "on", nullptr, -1.0); }, "rowsAffected",
         "4294967295"},
        {"SQLResult(null, 2.9)", [&] { return make(pg::cid::SQLResult, "on", nullptr, 2.9); }, "rowsAffected", "2"},
        {"SQLResult(null, NaN, false, 7)", [&] { return make(pg::cid::SQLResult, "onbn", nullptr, nan, 0, 7.0); },
         "rowsAffected complete lastInsertRowID", "0 false 7"},
        {"SQLColumnSchema",
         [&] { return make(pg::cid::SQLColumnSchema, "sbbbss", "id", 1, 0, 1, "INTEGER", "binary"); },
         "name primaryKey allowNull autoIncrement dataType defaultCollationType", "id true false true INTEGER binary"},
        {"SQLIndexSchema", [&] { return make(pg::cid::SQLIndexSchema, "ssss", "main", "i1", "create index", "t1"); },
         "database name sql table", "main i1 create index t1"},
        {"SQLTriggerSchema", [&] { return make(pg::cid::SQLTriggerSchema, "ssss", "aux", "g", "create trigger", "t2"); },
         "database name sql table", "aux g create trigger t2"},
        {"SQLViewSchema with null columns",
         [&] { return make(pg::cid::SQLViewSchema, "ssso", "main", "v", "create view", nullptr); },
         "database name sql columns", "main v create view "},
    };
    for (const Case& c : cases) {
        ScriptObject* made = c.build();
        ASSERT_NE(made, nullptr) << c.label;
        std::string all;
        std::string names = c.reading;
        for (size_t start = 0; start <= names.size();) {
            const size_t end = std::min(names.find(' ', start), names.size());
            all += (start ? " " : "") + read(made, names.substr(start, end - start).c_str());
            start = end + 1;
        }
        EXPECT_EQ(all, c.expected) << c.label;
    }
}

TEST_F(SqlClassesTest, SQLErrorPrintsItsDetailIdUnlessItIsMinusOne)
{
    ScriptObject* plain = make(pg::cid::SQLError, "s", "open");
    EXPECT_EQ(call(plain, "toString"), "SQLError: '', details:'', operation:'open'");
    EXPECT_EQ(textOf(property(property(plain->atom(), "detailArguments"), "length")), "0");
    ScriptObject* detailed = make(pg::cid::SQLError, "sSsiio", "execute", nullptr, "m", 3115, 0, nullptr);
    EXPECT_EQ(call(detailed, "toString"), "SQLError: 'm', details:'', operation:'execute', detailID:'0'");
    ArrayObject* args = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    ScriptObject* full = make(pg::cid::SQLError, "sssiio", "attach", "no such table", "SQL Error.", 3115, 2013,
                              static_cast<ScriptObject*>(args));
    EXPECT_EQ(property(full->atom(), "detailArguments"), args->atom()) << "kept as given";
    EXPECT_EQ(call(full, "toString"),
              "SQLError: 'SQL Error.', details:'no such table', operation:'attach', detailID:'2013'");
}

TEST_F(SqlClassesTest, EveryEmptyListIsAnArrayOfItsOwn)
{
    ScriptObject* schema = make(pg::cid::SQLSchemaResult, "oooo", nullptr, nullptr, nullptr, nullptr);
    std::vector<Atom> lists;
    for (const char* name : {"tables", "views", "indices", "triggers"}) {
        const Atom list = property(schema->atom(), name);
        ASSERT_TRUE(isObject(list) && dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(list))) << name;
        EXPECT_EQ(textOf(property(list, "length")), "0") << name;
        for (Atom earlier : lists)
            EXPECT_NE(list, earlier) << name;
        lists.push_back(list);
    }
    ScriptObject* view = make(pg::cid::SQLViewSchema, "ssso", "main", "v", "create view v", nullptr);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(view->atom(), pg::cid::SQLTableSchema));
    EXPECT_EQ(textOf(property(property(view->atom(), "columns"), "length")), "0");
}

TEST_F(SqlClassesTest, TheConstantClassesHoldTheirTexts)
{
    struct Case {
        uint32_t cid;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {pg::cid::SQLMode, "CREATE", "create"},
        {pg::cid::SQLMode, "READ", "read"},
        {pg::cid::SQLMode, "UPDATE", "update"},
        {pg::cid::SQLColumnNameStyle, "DEFAULT", "default"},
        {pg::cid::SQLColumnNameStyle, "LONG", "long"},
        {pg::cid::SQLColumnNameStyle, "SHORT", "short"},
        {pg::cid::SQLTransactionLockType, "DEFERRED", "deferred"},
        {pg::cid::SQLTransactionLockType, "EXCLUSIVE", "exclusive"},
        {pg::cid::SQLTransactionLockType, "IMMEDIATE", "immediate"},
        {pg::cid::SQLCollationType, "BINARY", "binary"},
        {pg::cid::SQLCollationType, "NO_CASE", "noCase"},
        {pg::cid::SQLErrorOperation, "ANALYZE", "analyze"},
        {pg::cid::SQLErrorOperation, "ATTACH", "attach"},
        {pg::cid::SQLErrorOperation, "BEGIN", "begin"},
        {pg::cid::SQLErrorOperation, "COMPACT", "compact"},
        {pg::cid::SQLErrorOperation, "COMMIT", "commit"},
        {pg::cid::SQLErrorOperation, "CLOSE", "close"},
        {pg::cid::SQLErrorOperation, "DEANALYZE", "deanalyze"},
        {pg::cid::SQLErrorOperation, "DETACH", "detach"},
        {pg::cid::SQLErrorOperation, "EXECUTE", "execute"},
        {pg::cid::SQLErrorOperation, "OPEN", "open"},
        {pg::cid::SQLErrorOperation, "REENCRYPT", "reencrypt"},
        {pg::cid::SQLErrorOperation, "ROLLBACK", "rollback"},
        {pg::cid::SQLErrorOperation, "SCHEMA", "schema"},
        {pg::cid::SQLErrorOperation, "SET_SAVEPOINT", "setSavepoint"},
        {pg::cid::SQLErrorOperation, "RELEASE_SAVEPOINT", "releaseSavepoint"},
        {pg::cid::SQLErrorOperation, "ROLLBACK_TO_SAVEPOINT", "rollbackToSavepoint"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(property(playerClass(c.cid)->atom(), c.name)), c.value) << c.name;
}

// --- SQLConnection ---

TEST_F(SqlClassesTest, OnlyTheApplicationSandboxMakesConnectionsAndStatements)
{
    // The fixture's own movie context: remote content.
    auto* remoteCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, &context);
    for (uint32_t cid : {pg::cid::SQLConnection, pg::cid::SQLStatement}) {
        ExceptionRecord* thrown =
            core.callInFrame(remoteCode, [&] { toplevel->constructObject(playerClass(cid), ""); });
        EXPECT_EQ(raised(thrown), "SecurityError 3205") << cid;
        EXPECT_EQ(messageOf(thrown), "Error #3205: Only application-sandbox content can access this feature.");
    }
}

struct ConnectionCase {
    const char* label;
    bool connected;
    bool inTransaction;
    // Calls of the connection's methods, run as the movie's code; the first error ends them.
    std::function<void(SQLConnectionObject*)> steps;
    const char* raised;
    // The statements the database ran (a new handle's are its own).
    std::vector<std::string> calls;
};

class SqlConnectionTest : public SqlClassesTest {
public:
    Atom on(SQLConnectionObject* target, uint32_t method, std::vector<Atom> args = {})
    {
        return callMethod(method, target, std::move(args));
    }
    Atom key(uint32_t length) { return bytes(length)->atom(); }
    void check(const std::vector<ConnectionCase>& cases)
    {
        for (const ConnectionCase& c : cases) {
            SQLConnectionObject* target = connection(c.connected, c.inTransaction);
            takeCalls();
            EXPECT_EQ(raised(asMovie([&] { c.steps(target); })), c.raised) << c.label;
            EXPECT_EQ(takeCalls(), c.calls) << c.label;
            // A case's connection is held by nothing after it: when a later case's work
            // collects it, its clean-up (committing an open transaction) is not that case's.
            unwatch(target);
        }
    }
};

TEST_F(SqlConnectionTest, EachMemberChecksInItsOrderBeforeItsStatements)
{
    namespace mid = pg::mid;
    const Atom null = nullObjectAtom;
    check({
        {"attach, null name, closed", false, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_attach, {null}); },
         "ArgumentError 3102", {}},
        {"attach, empty name, closed", false, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_attach, {text("")}); }, "ArgumentError 3102", {}},
        {"detach, null name, closed", false, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_detach, {null}); },
         "ArgumentError 3102", {}},
        {"detach, empty name, closed", false, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_detach, {text("")}); }, "ArgumentError 3102", {}},
        {"attach in a transaction", true, true,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_attach, {text("aux")}); }, "IllegalOperationError 3103", {}},
        {"attach with a key and no file", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_attach, {text("aux"), null, null, key(16)}); },
         "ArgumentError 3141", {}},
        {"attach", true, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_attach, {text("aux")}); }, "nothing",
         {"attach ? as ?;", "PRAGMA \"aux\".user_version = 200600"}},
        {"detach", true, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_attach, {text("aux")});
             on(c, mid::SQLConnection_detach, {text("aux")});
         },
         "nothing", {"attach ? as ?;", "PRAGMA \"aux\".user_version = 200600", "detach 'aux';"}},
        {"open twice, a bad key", true, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_open, {null, text("create"), falseAtom, makeIntAtom(1024), key(17)});
         },
         "IllegalOperationError 3101", {}},
        {"openAsync twice", true, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_openAsync); },
         "IllegalOperationError 3101", {}},
        {"open in memory with a key", false, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_open, {null, text("create"), falseAtom, makeIntAtom(1024), key(16)});
         },
         "ArgumentError 3141", {}},
        {"open a file with a 15-byte key", false, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_open, {bytes(0)->atom(), text("create"), falseAtom, makeIntAtom(1024),
                                               key(15)});
         },
         "ArgumentError 3140", {}},
        {"open in memory with a 17-byte key", false, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_open, {null, text("create"), falseAtom, makeIntAtom(1024), key(17)});
         },
         "ArgumentError 3140", {}},
        {"open with the defaults", false, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_open); }, "nothing",
         {}},
        {"openAsync with the defaults", false, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_openAsync); },
         "nothing", {}},
        {"reencrypt(null), open", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_reencrypt, {null}); }, "ArgumentError 2007", {}},
        {"reencrypt(null), closed", false, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_reencrypt, {null}); }, "IllegalOperationError 3104", {}},
        {"reencrypt, a short key", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_reencrypt, {key(8)}); }, "ArgumentError 3140", {}},
        {"reencrypt a plain database", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_reencrypt, {key(16)}); }, "SQLError 3143", {}},
        {"begin(\"\")", true, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_begin, {text("")}); },
         "ArgumentError 3112", {}},
        {"begin(\"IMMEDIATE\")", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_begin, {text("IMMEDIATE")}); }, "ArgumentError 3112", {}},
        {"begin(\"\") in a transaction", true, true,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_begin, {text("")}); }, "nothing", {}},
        {"begin(\"Deferred\") in a transaction", true, true,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_begin, {text("Deferred")}); }, "nothing", {}},
        {"begin, closed", false, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_begin); },
         "IllegalOperationError 3104", {}},
        {"begin()", true, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_begin); }, "nothing",
         {"begin ;"}},
        {"begin(\"immediate\")", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_begin, {text("immediate")}); }, "nothing",
         {"begin immediate;"}},
        {"begin() then commit(), before the transaction shows", true, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_begin);
             on(c, mid::SQLConnection_commit);
         },
         "nothing", {"begin ;", "commit;"}},
        {"commit without a transaction", true, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_commit); },
         "IllegalOperationError 3105", {}},
        {"commit clears what begin allowed", true, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_begin);
             on(c, mid::SQLConnection_commit);
             on(c, mid::SQLConnection_rollback);
         },
         "IllegalOperationError 3105",
         {"begin ;", "commit;"}},
        {"close, closed", false, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_close); }, "nothing",
         {}},
        {"close ends what begin allowed", true, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_begin);
             on(c, mid::SQLConnection_close);
             on(c, mid::SQLConnection_rollback);
         },
         "IllegalOperationError 3104", {"begin ;"}},
        {"rollback in a transaction", true, true, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_rollback); },
         "nothing", {"rollback;"}},
        {"made savepoints: two set, one released, one set again", true, true,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_setSavepoint);
             on(c, mid::SQLConnection_setSavepoint);
             on(c, mid::SQLConnection_releaseSavepoint);
             on(c, mid::SQLConnection_setSavepoint);
             on(c, mid::SQLConnection_rollbackToSavepoint);
         },
         "nothing",
         {"savepoint \"$tarmo_sp$0\";", "savepoint \"$tarmo_sp$1\";", "release savepoint \"$tarmo_sp$1\";",
          "savepoint \"$tarmo_sp$1\";", "rollback to \"$tarmo_sp$1\";"}},
        {"release with nothing made", true, true, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_releaseSavepoint); },
         "SQLError 3115", {"release savepoint \"\";"}},
        {"a named savepoint leaves the stack alone, outside a transaction", true, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_setSavepoint, {text("sp")});
             on(c, mid::SQLConnection_setSavepoint);
         },
         "nothing",
         {"savepoint \"sp\";", "savepoint \"$tarmo_sp$0\";"}},
        {"setSavepoint(\"\")", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_setSavepoint, {text("")}); }, "ArgumentError 3102", {}},
        {"releaseSavepoint without a transaction", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_releaseSavepoint); }, "IllegalOperationError 3105", {}},
        {"rollbackToSavepoint, closed", false, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_rollbackToSavepoint); }, "IllegalOperationError 3104", {}},
        {"loadSchema(SQLViewSchema)", true, false,
         [&](SQLConnectionObject* c) {
             on(c, mid::SQLConnection_loadSchema, {playerClass(pg::cid::SQLViewSchema)->atom()});
         },
         "SQLError 3115",
         {"select name, sql, tbl_name, type from \"main\".sqlite_master where type = ?2 and (tbl_name not like "
          "'%sqlite_%') and (name not like '%sqlite_%');"}},
        {"loadSchema() of every kind", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_loadSchema, {null, text("t1"), text("aux"), falseAtom}); },
         "SQLError 3115", {}},
        {"loadSchema(Object)", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_loadSchema, {toplevel->objectClass()->atom()}); },
         "ArgumentError 3111", {}},
        {"columnNameStyle set, closed", false, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_set_columnNameStyle, {text("long")}); },
         "IllegalOperationError 3104", {}},
        {"columnNameStyle set", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_set_columnNameStyle, {text("long")}); }, "nothing",
         {"PRAGMA short_column_names = 0", "PRAGMA full_column_names = 1"}},
        {"cacheSize set in a transaction", true, true,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_set_cacheSize, {makeIntAtom(2000)}); },
         "IllegalOperationError 3103", {}},
        {"cacheSize set", true, false,
         [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_set_cacheSize, {makeIntAtom(2000)}); }, "nothing",
         {"PRAGMA cache_size = 2000"}},
        {"compact in a transaction", true, true, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_compact); },
         "IllegalOperationError 3103", {}},
        {"deanalyze in a transaction", true, true, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_deanalyze); },
         "IllegalOperationError 3103", {}},
        {"analyze, closed", false, false, [&](SQLConnectionObject* c) { on(c, mid::SQLConnection_analyze); },
         "IllegalOperationError 3104", {}},
        {"analyze, compact, deanalyze, cancel", true, false,
         [&](SQLConnectionObject* c) {
             sqlite3_exec(c->database(), "create table t1 (a); create index i1 on t1 (a);", nullptr, nullptr, nullptr);
             on(c, mid::SQLConnection_analyze, {text("t1")});
             on(c, mid::SQLConnection_compact);
             on(c, mid::SQLConnection_deanalyze);
             on(c, mid::SQLConnection_cancel);
         },
         "nothing",
         {"create table t1 (a);", "create index i1 on t1 (a);", "analyze \"t1\";",
          "SELECT tbl,idx,stat FROM 'main'.sqlite_stat1", "vacuum;", "delete from sqlite_stat1;"}},
    });
}

TEST_F(SqlConnectionTest, AQuoteInASavepointNameCannotEndTheCommand)
{
    SQLConnectionObject* target = connection(true, true);
    const char* hostile = "\"; attach 'x' as y; --";
    EXPECT_EQ(asMovie([&] {
                  on(target, pg::mid::SQLConnection_setSavepoint, {text(hostile)});
                  on(target, pg::mid::SQLConnection_releaseSavepoint, {text(hostile)});
                  on(target, pg::mid::SQLConnection_setSavepoint, {text("a\"\"b")});
                  on(target, pg::mid::SQLConnection_rollbackToSavepoint, {text("a\"\"b")});
              }),
              nullptr);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                               "savepoint \"\"\"; attach 'x' as y; --\";",
                               "release savepoint \"\"\"; attach 'x' as y; --\";",
                               "savepoint \"a\"\"\"\"b\";",
                               "rollback to \"a\"\"\"\"b\";",
                           }));
    sqlite3_stmt* list = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(target->database(), "select count(*) from pragma_database_list", -1, &list, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(list), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(list, 0), 1) << "nothing attached";
    sqlite3_finalize(list);
}

TEST_F(SqlConnectionTest, ReencryptNamesItsNullKeyInTheMessage)
{
    SQLConnectionObject* target = connection(true);
    ExceptionRecord* thrown = asMovie([&] { on(target, pg::mid::SQLConnection_reencrypt, {nullObjectAtom}); });
    EXPECT_EQ(messageOf(thrown), "Error #2007: Parameter newEncryptionKey must be non-null.");
}

TEST_F(SqlConnectionTest, AClosedConnectionReadsTheDefaultStyleAndRowZero)
{
    SQLConnectionObject* target = connection();
    EXPECT_EQ(read(target, "columnNameStyle"), "default");
    EXPECT_EQ(read(target, "lastInsertRowID"), "0");
    target = connection(true);
    EXPECT_EQ(read(target, "columnNameStyle"), "default");
    EXPECT_EQ(read(target, "lastInsertRowID"), "0");
    EXPECT_TRUE(takeCalls().empty()) << "read without a statement";
}

TEST_F(SqlConnectionTest, RowChangeListenersAreCountedAroundEachRegistration)
{
    SQLConnectionObject* target = connection(true);
    ScriptObject* update = function("update");
    ScriptObject* insert = function("insert");
    ScriptObject* other = function("other");
    auto add = [&](const char* type, ScriptObject* listener) {
        EXPECT_EQ(asMovie([&] { on(target, pg::mid::SQLConnection_addEventListener, {text(type), listener->atom()}); }),
                  nullptr);
        return target->updateListenerCount();
    };
    auto remove = [&](const char* type, ScriptObject* listener) {
        EXPECT_EQ(asMovie([&] {
                      on(target, pg::mid::SQLConnection_removeEventListener, {text(type), listener->atom()});
                  }),
                  nullptr);
        return target->updateListenerCount();
    };
    EXPECT_EQ(add("update", update), 1);
    EXPECT_EQ(add("update", update), 2) << "the same listener again counts again";
    EXPECT_EQ(add("open", other), 2) << "another type";
    EXPECT_EQ(add("insert", insert), 3);
    EXPECT_EQ(remove("insert", other), 2) << "never added, but an insert listener is there";
    EXPECT_EQ(remove("insert", insert), 1);
    EXPECT_EQ(remove("insert", insert), 1) << "no insert listener left";
    EXPECT_EQ(remove("update", update), 0);
    EXPECT_EQ(remove("delete", other), 0);
    EXPECT_FALSE(target->hasEventListener(str("update")));

    // A count the natives dropped to zero stays there.
    EXPECT_EQ(add("delete", other), 1);
    target->unregisterUpdateNotification();
    EXPECT_EQ(remove("delete", other), 0);
}

TEST_F(SqlConnectionTest, ANullReceiverRaisesTypeError1009)
{
    SQLConnectionObject* target = connection(true, true);
    for (uint32_t method : {pg::mid::SQLConnection_begin, pg::mid::SQLConnection_close,
                            pg::mid::SQLConnection_setSavepoint}) {
        PoolObject* pool = core.playerGlobalPool();
        ToplevelVerifyErrors thrower(toplevel);
        MethodInfo* info = pool->methodAt(method);
        info->resolveTypes(&thrower);
        ScopeChain* scope =
            ScopeChain::create(gc(), target->vtable(), toplevel->playerGlobalEnv(),
                               ScopeTypeChain::createEmpty(gc(), target->vtable()->traits()), nullptr, nullptr);
        MethodEnv* env = MethodEnv::create(gc(), info, scope);
        Atom args[] = {nullObjectAtom};
        EXPECT_EQ(raised(asMovie([&] { env->invokeAtoms(0, args); })), "TypeError 1009") << method;
    }
}

// --- SQLStatement ---

class SqlStatementTest : public SqlClassesTest {
public:
    SqlStatementTest()
    {
        statement = static_cast<SQLStatementObject*>(construct(pg::cid::SQLStatement));
        database = connection(true);
    }
    Atom on(uint32_t method, std::vector<Atom> args = {}) { return callMethod(method, statement, std::move(args)); }
    void setText(const char* value) { on(pg::mid::SQLStatement_set_text, {text(value)}); }
    void bind() { on(pg::mid::SQLStatement_set_sqlConnection, {database->atom()}); }
    bool finalizes() const { return statement->m_slots._finalize != 0; }

    SQLStatementObject* statement = nullptr;
    SQLConnectionObject* database = nullptr;
    // The base's root covers the base's members only: the collector must see these too.
    Gelmo::GCRoot m_statementRoot{gc(), &statement, sizeof(statement)};
    Gelmo::GCRoot m_databaseRoot{gc(), &database, sizeof(database)};
};

TEST_F(SqlStatementTest, ExecuteChecksBeforeTheNativeCallAndExecutingFirst)
{
    struct Case {
        const char* label;
        std::function<void()> setUp;
        const char* raised;
    };
    const Case cases[] = {
        {"no text", [&] { bind(); }, "IllegalOperationError 3108"},
        {"no connection", [&] { setText("select 1"); }, "IllegalOperationError 3109"},
        {"a closed connection",
         [&] {
             setText("select 1");
             bind();
             database->internalClose(nullptr);
         },
         "IllegalOperationError 3104"},
        {"executing, with nothing else set", [&] { statement->state().executing = true; },
         "IllegalOperationError 3110"},
    };
    for (const Case& c : cases) {
        statement = static_cast<SQLStatementObject*>(construct(pg::cid::SQLStatement));
        database = connection(true);
        EXPECT_EQ(asMovie([&] { c.setUp(); }), nullptr) << c.label;
        takeCalls();
        EXPECT_EQ(raised(asMovie([&] { on(pg::mid::SQLStatement_execute); })), c.raised) << c.label;
        EXPECT_TRUE(takeCalls().empty()) << c.label;
    }
}

TEST_F(SqlStatementTest, ANewTextOnAPreparedStatementIsCompletedAndPreparedAgainOnce)
{
    EXPECT_EQ(asMovie([&] {
                  bind();
                  setText("select 1;");
                  on(pg::mid::SQLStatement_execute);
                  EXPECT_TRUE(statement->get_prepared());
                  setText("select 2");
                  EXPECT_TRUE(finalizes());
                  on(pg::mid::SQLStatement_execute);
                  on(pg::mid::SQLStatement_execute);
              }),
              nullptr);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"select 1;", "select 2;", "select 2;"}));
    EXPECT_EQ(read(statement, "text"), "select 2;") << "the stored text is completed";
    EXPECT_FALSE(finalizes());
}

TEST_F(SqlStatementTest, TheTextSetterComparesFirstAndMakesCarriageReturnsLineFeeds)
{
    EXPECT_EQ(read(statement, "text"), "");
    EXPECT_EQ(asMovie([&] { setText("select 1"); }), nullptr);
    statement->state().executing = true;
    EXPECT_EQ(raised(asMovie([&] { setText("select 1"); })), "nothing") << "the same text while executing";
    EXPECT_EQ(raised(asMovie([&] { setText("select 2"); })), "IllegalOperationError 3106");
    statement->state().executing = false;

    EXPECT_EQ(asMovie([&] {
                  bind();
                  on(pg::mid::SQLStatement_execute);
              }),
              nullptr);
    ASSERT_TRUE(statement->get_prepared());
    EXPECT_EQ(asMovie([&] { setText("select\r\n1\r"); }), nullptr);
    EXPECT_EQ(read(statement, "text"), "select\n\n1\n");
    EXPECT_TRUE(finalizes());
    statement->m_slots._finalize = false;
    EXPECT_EQ(asMovie([&] { setText("select\r\n1\r"); }), nullptr);
    EXPECT_TRUE(finalizes()) << "the text before its normalisation differs from the stored one";

    statement->m_slots._finalize = false;
    EXPECT_EQ(raised(asMovie([&] { on(pg::mid::SQLStatement_set_text, {nullObjectAtom}); })), "TypeError 1009");
    EXPECT_TRUE(finalizes()) << "set before the replacement fails";
    EXPECT_EQ(read(statement, "text"), "select\n\n1\n");
}

TEST_F(SqlStatementTest, NextAndCancelGoToTheNativeOnlyWhileExecuting)
{
    ExceptionRecord* thrown = asMovie([&] { on(pg::mid::SQLStatement_next); });
    EXPECT_EQ(raised(thrown), "IllegalOperationError 3107");
    EXPECT_EQ(messageOf(thrown), "Error #3107: SQLStatement.next may not be called unless SQLResult.complete is false.");
    EXPECT_EQ(asMovie([&] { on(pg::mid::SQLStatement_cancel); }), nullptr);
    EXPECT_TRUE(takeCalls().empty());

    ASSERT_EQ(sqlite3_exec(database->database(), "create table n (v); insert into n values (1), (2), (3);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    takeCalls();
    // A result of one row leaves the statement executing until the rest is fetched.
    EXPECT_EQ(asMovie([&] {
                  setText("select v from n");
                  bind();
                  on(pg::mid::SQLStatement_execute, {makeIntAtom(1)});
              }),
              nullptr);
    EXPECT_EQ(read(statement, "executing"), "true");
    EXPECT_EQ(asMovie([&] { on(pg::mid::SQLStatement_next, {makeIntAtom(1)}); }), nullptr);
    EXPECT_EQ(read(statement, "executing"), "true");
    EXPECT_EQ(asMovie([&] { on(pg::mid::SQLStatement_cancel); }), nullptr);
    EXPECT_EQ(read(statement, "executing"), "false");
    EXPECT_FALSE(statement->get_prepared()) << "the cancel finalized it";
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"select v from n"}) << "next steps the same statement";
}

TEST_F(SqlStatementTest, EachStatementHasItsOwnParametersUntilTheyAreCleared)
{
    auto* other = construct(pg::cid::SQLStatement);
    const Atom first = property(statement->atom(), "parameters");
    ASSERT_TRUE(isObject(first));
    EXPECT_EQ(property(statement->atom(), "parameters"), first);
    EXPECT_NE(property(other->atom(), "parameters"), first);
    EXPECT_EQ(atomPtr<ScriptObject>(first)->nextNameIndex(0), 0) << "no properties";

    atomPtr<ScriptObject>(first)->setAtomProperty(text(":id"), makeIntAtom(7));
    EXPECT_EQ(asMovie([&] { on(pg::mid::SQLStatement_clearParameters); }), nullptr);
    const Atom second = property(statement->atom(), "parameters");
    EXPECT_NE(second, first);
    EXPECT_EQ(atomPtr<ScriptObject>(second)->nextNameIndex(0), 0) << "the old object's values stay behind";
}

// --- EncryptedLocalStore ---

TEST_F(SqlClassesTest, TheEncryptedLocalStoreStoresNothing)
{
    ClassClosure* store = playerClass(pg::cid::EncryptedLocalStore);
    EXPECT_EQ(property(store->atom(), "isSupported"), falseAtom);
    const std::vector<Atom> arguments[] = {{text("token"), bytes(4)->atom()}, {nullObjectAtom, nullObjectAtom}};
    for (const std::vector<Atom>& args : arguments) {
        ExceptionRecord* thrown = asMovie([&] { callMethod(pg::mid::EncryptedLocalStore_static_setItem, store, args); });
        EXPECT_EQ(raised(thrown), "IOError 0");
        EXPECT_EQ(messageOf(thrown), "EncryptedLocalStore is not supported on the current platform");
    }
    Atom item = undefinedAtom;
    EXPECT_EQ(asMovie([&] {
                  item = callMethod(pg::mid::EncryptedLocalStore_static_getItem, store, {text("token")});
                  callMethod(pg::mid::EncryptedLocalStore_static_removeItem, store, {text("token")});
                  callMethod(pg::mid::EncryptedLocalStore_static_reset, store);
              }),
              nullptr);
    EXPECT_TRUE(isNullOrUndefined(item));
}

} // namespace
} // namespace ovrik::test
