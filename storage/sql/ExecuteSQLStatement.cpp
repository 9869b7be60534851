#include "storage/sql/ExecuteSQLStatement.h"

#include "storage/sql/BackgroundSQLWorkManager.h"
#include "storage/sql/SQLEngine.h"

#include "player/core/ArrayList.h"
#include "platform/Utf8.h"

#include "vm/builtins/Date.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

namespace ovrik {

// ---- The statement's engine state.

void finalizeStatement(SQLStatementState& state)
{
    if (state.preparedStatement)
        sqlite3_finalize(state.preparedStatement);
    state.cancelRequested = false;
    state.preparedStatement = nullptr;
    state.complete = true;
    state.statementKind = -1;
}

void recordStatementKind(SQLStatementState& state, int32_t actionCode)
{
    if (state.statementKind == -1)
        state.statementKind = actionCode;
}

// ---- Statement operations.

BackgroundSQLStatementOperation::BackgroundSQLStatementOperation(SQLConnectionReceiver* connection,
                                                                 SQLStatementReceiver* statement,
                                                                 Gelmo::RCObject* responder)
    : BackgroundSQLOperation(connection, responder, true)
    , m_statement(statement->statementObject())
    , m_statementCalls(statement)
{
    set(this, sizeof(*this));
}

void BackgroundSQLStatementOperation::attachToConnection()
{
    BackgroundSQLOperation::attachToConnection();
    if (m_statement)
        m_statementCalls->setRunningOperation(this);
}

void BackgroundSQLStatementOperation::detachFromConnection()
{
    BackgroundSQLOperation::detachFromConnection();
    if (m_statement)
        m_statementCalls->setRunningOperation(nullptr);
}

void BackgroundSQLStatementOperation::releaseReferences()
{
    BackgroundSQLOperation::releaseReferences();
    if (m_statement)
        m_statementCalls->setRunningOperation(nullptr);
    dropStatement();
}

void BackgroundSQLStatementOperation::dropStatement()
{
    m_statement.clear();
}

// ---- Execution.

namespace {

constexpr int kindInsert = SQLITE_INSERT;
constexpr int kindUpdate = SQLITE_UPDATE;
constexpr int kindDelete = SQLITE_DELETE;
constexpr int kindSelect = SQLITE_SELECT;

void recordKind(void* context, int32_t actionCode)
{
    recordStatementKind(*static_cast<SQLStatementState*>(context), actionCode);
}

// Names joined as 'a', 'b' and 'c'.
std::string joinQuoted(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += "'" + names[i] + "'";
    }
    return text;
}

// The julian day of the local calendar fields of a time value; NaN stays NaN.
double localJulianDay(double time)
{
    if (!std::isfinite(time) || std::fabs(time) > Date::kClipLimit)
        return std::nan("");
    const Date date(std::trunc(time));
    SQLCalendarFields fields;
    fields.year = int(date.getTimeField(8));
    fields.month = int(date.getTimeField(9)) + 1;
    fields.day = int(date.getTimeField(10));
    fields.hours = int(date.getTimeField(12));
    fields.minutes = int(date.getTimeField(13));
    fields.seconds = date.getTimeField(14) + date.getTimeField(15) / 1000.0;
    return sqlJulianDay(fields);
}

} // namespace

ExecuteSQLStatement::ExecuteSQLStatement(SQLConnectionReceiver* connection, SQLStatementReceiver* statement,
                                         Gelmo::RCObject* responder, std::optional<std::u16string> statementText,
                                         int32_t rows, bool finalize)
    : BackgroundSQLStatementOperation(connection, statement, responder)
    , text(std::move(statementText))
    , prefetch(rows)
    , finalizeFirst(finalize)
{
}

ExecuteSQLStatement::~ExecuteSQLStatement() = default;

bool ExecuteSQLStatement::isCancelled()
{
    if (!hasStatement() || statementCalls()->statementState().cancelRequested)
        return true;
    return BackgroundSQLStatementOperation::isCancelled();
}

void ExecuteSQLStatement::finalizeAndFree()
{
    finalizeStatement(statementCalls()->statementState());
    parameters.reset();
}

void ExecuteSQLStatement::execute(SQLHandleSlot* database)
{
    sqlite3* db = *database;
    const bool hooked = updateHook && db;
    if (hooked)
        sqlite3_update_hook(db, updateHook, updateHookArgument);
    SQLStatementState& state = statementCalls()->statementState();
    // The steps up to the counts; each failure ends the work.
    [&] {
        if (isCancelled() || !db) {
            resultCode = SQLITE_ABORT;
            collectDetails = false;
            finalizeAndFree();
            return;
        }
        if (finalizeFirst)
            finalizeStatement(state);
        if (!state.preparedStatement) {
            resultCode = text ? sqlPrepareRestricted(db, text->c_str(), &state.preparedStatement, recordKind, &state)
                              : SQLITE_MISUSE;
            if (resultCode != SQLITE_OK) {
                finalizeAndFree();
                collectEngineDetails(db, resultCode);
                return;
            }
            state.complete = false;
        }
        if (state.complete) {
            resultCode = sqlite3_reset(state.preparedStatement);
            state.complete = resultCode != SQLITE_OK;
        }
        if (resultCode != SQLITE_OK)
            return;
        if (text) {
            bindParameters(db, state.preparedStatement);
            if (resultCode != SQLITE_OK)
                return;
        }
        collectRows(state.preparedStatement);
        if (isCancelled()) {
            finalizeAndFree();
            resultCode = SQLITE_ABORT;
            collectDetails = false;
            return;
        }
        collectEngineDetails(db, resultCode);
        rowsAffected = 0;
        const int32_t kind = state.statementKind;
        if (kind == kindInsert || kind == kindUpdate || kind == kindDelete)
            rowsAffected = sqlite3_changes(db);
        if (kind == kindInsert)
            lastInsertRowID = double(sqlite3_last_insert_rowid(db));
        if (resultCode == SQLITE_ROW || resultCode == SQLITE_DONE) {
            const bool keeps = kind == kindInsert || kind == kindUpdate || kind == kindDelete || kind == kindSelect;
            if (resultCode == SQLITE_DONE && !keeps)
                finalizeStatement(state);
        } else {
            finalizeAndFree();
        }
    }();
    if (hooked)
        sqlite3_update_hook(db, nullptr, nullptr);
}

void ExecuteSQLStatement::failCheck(SQLDetail detail, const std::string& message,
                                    const std::vector<std::string>& arguments)
{
    setDetails(message.c_str());
    for (const std::string& argument : arguments)
        addDetailArgument(argument.c_str());
    detailID = int32_t(detail);
    resultCode = SQLITE_ERROR;
    parameters.reset();
}

void ExecuteSQLStatement::checkParameters(sqlite3_stmt* statement)
{
    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected == 0 && !parameters)
        return;
    const int given = parameters ? int(parameters->size()) : 0;
    if (expected > 0 && given != expected) {
        char head[160];
        std::snprintf(head, sizeof head,
                      "Mismatch in parameter count. Found %d in SQL specified and %d value(s) set in parameters "
                      "property.\n",
                      expected, given);
        std::string message = head;
        std::vector<std::string> names;
        for (int i = 1; i <= expected; ++i) {
            const char* name = sqlite3_bind_parameter_name(statement, i);
            if (!name)
                continue;
            if (i == 1)
                message += "Expecting values for ";
            message += i == 1 ? "'" : (i < expected ? ", '" : " and '");
            message += name;
            message += "'";
            names.emplace_back(name);
        }
        names.insert(names.begin(), {std::to_string(expected), std::to_string(given)});
        failCheck(SQLDetail::ParameterCountMismatch, message, names);
        return;
    }
    std::vector<std::string> unknown;
    if (parameters) {
        for (SQLParameter& parameter : *parameters) {
            if (parameter.name) {
                const std::string name = 
                    platform::utf16ToUtf8(*parameter.name, platform::UnpairedSurrogates::replacedBy(0xFFFD));
                parameter.index = sqlite3_bind_parameter_index(statement, name.c_str());
                if (parameter.index == 0)
                    unknown.push_back(name);
            } else {
                parameter.index += 1;
            }
        }
    }
    if (!unknown.empty()) {
        const std::string message =
            joinQuoted(unknown) + " parameter name(s) found in parameters property but not in the SQL specified.";
        failCheck(SQLDetail::ParameterNameNotInSQL, message, unknown);
        return;
    }
    resultCode = SQLITE_OK;
}

void ExecuteSQLStatement::bindParameters(sqlite3* database, sqlite3_stmt* statement)
{
    checkParameters(statement);
    if (resultCode != SQLITE_OK)
        return;
    if (parameters) {
        for (SQLParameter& parameter : *parameters) {
            if (resultCode != SQLITE_OK)
                break;
            const int at = parameter.index;
            switch (parameter.kind) {
            case SQLParameterKind::Integer:
            case SQLParameterKind::Boolean:
                resultCode = sqlite3_bind_int(statement, at, std::get<int32_t>(parameter.value));
                break;
            case SQLParameterKind::Double:
                resultCode = sqlite3_bind_double(statement, at, std::get<double>(parameter.value));
                break;
            case SQLParameterKind::Date:
                resultCode = sqlite3_bind_double(statement, at, localJulianDay(std::get<double>(parameter.value)));
                break;
            case SQLParameterKind::String:
            case SQLParameterKind::XML:
            case SQLParameterKind::XMLList: {
                const auto& value = std::get<std::u16string>(parameter.value);
                resultCode = sqlite3_bind_text16(statement, at, value.data(), int(value.size() * 2), SQLITE_TRANSIENT);
                break;
            }
            case SQLParameterKind::Object: {
                const auto& value = std::get<SQLBytes>(parameter.value);
                resultCode = sqlite3_bind_blob(statement, at, value.data(), int(value.size()), SQLITE_TRANSIENT);
                break;
            }
            case SQLParameterKind::Null:
                resultCode = sqlite3_bind_null(statement, at);
                break;
            }
        }
    }
    parameters.reset();
    collectEngineDetails(database, resultCode);
}

void ExecuteSQLStatement::postPage(std::unique_ptr<vello::ArrayList>& page)
{
    manager->postMessage(new BackgroundSQLWorkManager::DataResultMessage(statementCalls(), std::move(page)));
    page = std::make_unique<vello::ArrayList>();
}

void ExecuteSQLStatement::collectRows(sqlite3_stmt* statement)
{
    int32_t rows = 0;
    int32_t bytes = 0;
    std::unique_ptr<vello::ArrayList> page;
    while (prefetch == -1 || rows < prefetch) {
        if (isCancelled())
            break;
        resultCode = sqlite3_step(statement);
        if (resultCode != SQLITE_ROW)
            break;
        if (!page) {
            page = std::make_unique<vello::ArrayList>();
            if (!columns) {
                columns = std::make_unique<ResultColumns>();
                buildResultColumns(*columns, statement, false);
            }
        }
        if (synchronous) {
            statementCalls()->appendRow(SQLRow::liveRow(columns.get(), statement).release());
        } else {
            std::unique_ptr<SQLRow> row = SQLRow::copied(columns.get(), statement);
            bytes += row->size;
            page->add(row.release());
            if (bytes >= pageBytes && !isCancelled()) {
                postPage(page);
                bytes = 0;
            }
        }
        ++rows;
    }
    if (page) {
        if (synchronous) {
            statementCalls()->appendRows(page.get());
        } else if (bytes > 0 && !isCancelled()) {
            postPage(page);
        } else {
            freeRows(*page);
        }
    }
    if (isCancelled()) {
        finalizeAndFree();
        resultCode = SQLITE_ABORT;
        collectDetails = false;
    }
}

void ExecuteSQLStatement::dispatchResult()
{
    const bool cancelled = isCancelled();
    SQLStatementState& state = statementCalls()->statementState();
    state.executing = false;
    state.cancelRequested = false;
    if (!cancelled && (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE)) {
        statementCalls()->deliverStatementResult(resultCode, rowsAffected, lastInsertRowID, responder());
    } else {
        if (resultCode == SQLITE_INTERRUPT || cancelled)
            resultCode = SQLITE_ABORT;
        statementCalls()->dispatchStatementError(
            SQLFailure{resultCode, "EXECUTE", details(), detailID, detailArguments()}, responder());
    }
    columns.reset();
    dropStatement();
}

} // namespace ovrik
