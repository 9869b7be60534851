// A connection and statements answering the receivers over plain records, and a fixture
// that runs operations the way the natives do: made while the movie's code runs, run at
// once for a synchronous connection or queued on a worker and completed when its
// completion is delivered. Outcomes, rows and schema rows are kept as text.
#pragma once

#include "storage/sql/BackgroundSQLOperation.h"
#include "storage/sql/BackgroundSQLWorkManager.h"
#include "storage/sql/GetSQLSchemaOperation.h"
#include "storage/sql/SQLRows.h"

#include "player/core/ArrayList.h"
#include "testsupport/Eventually.h"
#include "testsupport/PlayerApiTest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {

// A row's values as text: i:5, f:5.5, t:text, b:<hex bytes>, null.
inline std::string columnText(const SQLRow& row, int32_t column)
{
    char buffer[64];
    switch (row.type(column)) {
    case SQLColumnType::Integer:
        std::snprintf(buffer, sizeof buffer, "i:%.17g", row.number(column));
        return buffer;
    case SQLColumnType::Float:
        std::snprintf(buffer, sizeof buffer, "f:%.17g", row.number(column));
        return buffer;
    case SQLColumnType::Text: {
        size_t length = 0;
        const char16_t* text = row.text(column, length);
        std::string out = "t:";
        for (size_t i = 0; i < length; ++i)
            out += text[i] < 0x80 ? char(text[i]) : '?';
        return out;
    }
    case SQLColumnType::Blob: {
        size_t length = 0;
        const uint8_t* bytes = row.blob(column, length);
        std::string out = "b:";
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
            out += buffer;
        }
        return out;
    }
    default:
        return "null";
    }
}

inline std::string rowText(const SQLRow& row)
{
    std::string out;
    for (int32_t i = 0; i < row.columns->count(); ++i)
        out += (i ? " " : "") + row.columns->names[size_t(i)] + "=" + columnText(row, i);
    return out;
}

inline std::string failureText(const SQLFailure& failure)
{
    std::string out = std::string(failure.operationName) + " " + std::to_string(failure.resultCode) + " " +
                      std::to_string(failure.detailID);
    if (failure.details)
        out += " \"" + *failure.details + "\"";
    if (failure.arguments) {
        for (const std::string& argument : *failure.arguments)
            out += " [" + argument + "]";
    }
    return out;
}

class TestSQLStatement final : public Gelmo::RCObject, public SQLStatementReceiver {
public:
    TestSQLStatement(PlayerToplevel* toplevel, CodeContext* context)
        : m_toplevel(toplevel)
        , m_context(context)
    {
    }
    ~TestSQLStatement() { finalizeStatement(state); }

    Gelmo::RCObject* statementObject() override { return this; }
    PlayerToplevel* toplevel() override { return m_toplevel; }
    CodeContext* codeContext() override { return m_context; }
    SQLStatementState& statementState() override { return state; }
    void setRunningOperation(BackgroundSQLOperation* operation) override { running = operation; }
    void appendRows(vello::ArrayList* page) override
    {
        ++pages;
        for (int32_t i = 0; i < page->size(); ++i)
            take(static_cast<SQLRow*>(page->get(i)));
        while (page->size() > 0)
            page->removeAt(page->size() - 1);
    }
    void appendRow(SQLRow* row) override
    {
        EXPECT_TRUE(row->live);
        take(row);
    }
    void deliverStatementResult(int32_t code, double affected, double lastID, Gelmo::RCObject*) override
    {
        outcomes.push_back("result " + std::to_string(code));
        rowsAffected = affected;
        lastInsertRowID = lastID;
        state.complete = code != 100;
    }
    void dispatchStatementError(const SQLFailure& failure, Gelmo::RCObject*) override
    {
        outcomes.push_back("error " + failureText(failure));
        state.complete = true;
    }

    SQLStatementState state;
    BackgroundSQLOperation* running = nullptr;
    std::vector<std::string> rows;
    std::vector<std::string> outcomes;
    // What a received row does besides being recorded.
    std::function<void(SQLRow&)> onRow;
    int pages = 0;
    double rowsAffected = -1;
    double lastInsertRowID = -1;

private:
    void take(SQLRow* row)
    {
        std::unique_ptr<SQLRow> owned(row);
        if (rows.size() < 200)
            rows.push_back(rowText(*owned));
        ++rowCount;
        if (onRow)
            onRow(*owned);
    }

    PlayerToplevel* m_toplevel;
    CodeContext* m_context;

public:
    size_t rowCount = 0;
};

class TestSQLConnection final : public Gelmo::RCObject, public SQLConnectionReceiver {
public:
    TestSQLConnection(PlayerToplevel* toplevel, CodeContext* context)
        : m_toplevel(toplevel)
        , m_context(context)
    {
    }
    Gelmo::RCObject* connectionObject() override { return this; }
    PlayerToplevel* toplevel() override { return m_toplevel; }
    CodeContext* codeContext() override { return m_context; }
    SQLHandleSlot* databaseSlot() override { return &db; }
    void setRunningOperation(BackgroundSQLOperation*) override {}
    void appendSchemaRows(vello::ArrayList* page, const char* databaseName, bool final) override
    {
        ++schemaPages;
        finalPages += final ? 1 : 0;
        for (int32_t i = 0; i < page->size(); ++i)
            take(static_cast<SQLSchemaRow*>(page->get(i)), databaseName);
        while (page->size() > 0)
            page->removeAt(page->size() - 1);
    }
    void appendSchemaRow(SQLSchemaRow* row, const char* databaseName) override
    {
        EXPECT_TRUE(row->live);
        take(row, databaseName);
    }
    void deliverUpdateMessage(int32_t, double, const char*, const char*) override {}
    void deliverCancel(Gelmo::RCObject*) override {}
    void dispatchSQLSuccess(const char* operationName, Gelmo::RCObject*) override
    {
        outcomes.push_back(std::string("success ") + operationName);
    }
    void dispatchSQLError(const SQLFailure& failure, Gelmo::RCObject*) override
    {
        outcomes.push_back("error " + failureText(failure));
    }
    void deliverSchemaCompletion(const SQLFailure& outcome, Gelmo::RCObject*) override
    {
        outcomes.push_back("schema " + failureText(outcome));
    }
    void clearClosePending() override { outcomes.push_back("close pending cleared"); }
    void finalizeAllStatements() override
    {
        for (TestSQLStatement* statement : statements)
            finalizeStatement(statement->state);
    }
    void rollbackIfInTransaction() override {}

    SQLHandleSlot db = nullptr;
    std::vector<TestSQLStatement*> statements;
    std::vector<std::string> outcomes;
    // "type name" of each schema row, then its columns when it has them.
    std::vector<std::string> schemaRows;
    int schemaPages = 0;
    int finalPages = 0;

private:
    void take(SQLSchemaRow* row, const char*)
    {
        std::unique_ptr<SQLSchemaRow> owned(row);
        std::string text = columnText(*owned, 3).substr(2) + " " + columnText(*owned, 0).substr(2);
        std::vector<SQLColumnDetail> details;
        if (owned->live && owned->includeColumnSchema) {
            const std::string type = columnText(*owned, 3).substr(2);
            if (type == "table" || type == "view")
                details = loadColumnDetails(owned->handle, columnText(*owned, 2).substr(2), owned->databaseName,
                                            type == "view");
        } else if (owned->columnDetails) {
            details = *owned->columnDetails;
        }
        for (const SQLColumnDetail& detail : details) {
            text += " (" + detail.name + " " + (detail.dataType ? *detail.dataType : "-") + " " + detail.collation +
                    (detail.primaryKey ? " pk" : "") + (detail.allowNull ? " null" : "") +
                    (detail.autoIncrement ? " auto" : "") + ")";
        }
        schemaRows.push_back(text);
    }

    PlayerToplevel* m_toplevel;
    CodeContext* m_context;
};

class SQLOperationTest : public PlayerApiTest {
protected:
    SQLOperationTest()
    {
        queue().setWake([](vello::NetworkASync&) {});
        connection = new (gc()) TestSQLConnection(toplevel, movieContext);
        connection->incrementRef();
        // Outside a running test (a benchmark's machine) the directory is the process's.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_directory = std::filesystem::temp_directory_path() /
                      ("tarmo-sql-" + std::to_string(::getpid()) + "-" + (test ? test->name() : "machine"));
        std::filesystem::create_directories(m_directory);
    }
    ~SQLOperationTest() override
    {
        if (m_manager) {
            m_manager->shutdown();
            m_manager->stop();
        }
        queue().processMessages(100000);
        queue().reapClients(&player);
        for (TestSQLStatement* statement : m_statements) {
            finalizeStatement(statement->state);
            statement->decrementRef();
        }
        if (connection->db)
            sqlite3_close(connection->db);
        connection->decrementRef();
        std::filesystem::remove_all(m_directory);
    }

    vello::ASyncManager& queue() { return player.messageManager(); }
    std::string path(const char* name) const { return (m_directory / name).string(); }

    TestSQLStatement* newStatement()
    {
        auto* statement = new (gc()) TestSQLStatement(toplevel, movieContext);
        statement->incrementRef();
        m_statements.push_back(statement);
        connection->statements.push_back(statement);
        return statement;
    }

    // Made while the movie's code runs.
    template <typename Operation, typename... Args>
    Operation* make(Args&&... args)
    {
        Operation* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = new Operation(std::forward<Args>(args)...); }), nullptr);
        return made;
    }

    void runSynchronously(BackgroundSQLOperation* operation)
    {
        std::unique_ptr<BackgroundSQLOperation> owned(operation);
        operation->synchronous = true;
        operation->runSynchronously();
        operation->completeSynchronously();
    }

    BackgroundSQLWorkManager* manager()
    {
        if (!m_manager) {
            m_manager = new BackgroundSQLWorkManager(queue(), &player);
            m_manager->setIdleTimeoutMsForTesting(vello::BackgroundWorkManager::kNoIdleTimeout);
            m_manager->startThread();
        }
        return m_manager;
    }

    // Queues the operation and delivers messages until `done` holds.
    void runOnWorker(BackgroundSQLOperation* operation, const std::function<bool()>& done)
    {
        operation->manager = manager();
        manager()->queueWork(operation);
        EXPECT_TRUE(testsupport::eventually([&] {
            queue().processMessages(100000);
            return done();
        }));
    }

    // Runs SQL on the connection's handle and fails the test on an error.
    void exec(const char* sql)
    {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(connection->db, sql, nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
    }
    int64_t queryInt(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(connection->db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
        int64_t value = -1;
        if (statement && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    TestSQLConnection* connection = nullptr;

private:
    std::filesystem::path m_directory;
    BackgroundSQLWorkManager* m_manager = nullptr;
    std::vector<TestSQLStatement*> m_statements;
};

} // namespace ovrik::test
