#include "storage/sql/SQLEngine.h"

#include "storage/sql/SQLErrorDetails.h"
#include "storage/sql/SQLTypedAffinity.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace ovrik {
namespace {

struct HandleState {
    int32_t level = 0;
    // The layer's own detail of the last refusal, and the engine's message when it was
    // recorded: it stands while the handle's message is still that one.
    bool hasDetail = false;
    int32_t detailID = -1;
    std::optional<std::string> text;
    std::vector<std::string> arguments;
    std::string engineMessage;
};

std::mutex g_statesLock;
std::unordered_map<sqlite3*, std::unique_ptr<HandleState>> g_states;

struct StateOwner {
    sqlite3* database;
};

void forgetHandle(void* owner)
{
    auto* record = static_cast<StateOwner*>(owner);
    {
        std::lock_guard<std::mutex> guard(g_statesLock);
        g_states.erase(record->database);
    }
    delete record;
}

int neverCompared(void*, int, const void*, int, const void*)
{
    return 0;
}

// The handle's record, made on first use; the engine drops it with the handle. Null when
// the engine refused the collation that carries its lifetime.
HandleState* stateOf(sqlite3* database)
{
    {
        std::lock_guard<std::mutex> guard(g_statesLock);
        auto found = g_states.find(database);
        if (found != g_states.end())
            return found->second.get();
    }
    auto* owner = new StateOwner{database};
    if (sqlite3_create_collation_v2(database, "tarmo_handle_state", SQLITE_UTF8, owner, neverCompared, forgetHandle) !=
        SQLITE_OK) {
        delete owner;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_statesLock);
    auto& slot = g_states[database];
    slot = std::make_unique<HandleState>();
    return slot.get();
}

HandleState* existingStateOf(sqlite3* database)
{
    std::lock_guard<std::mutex> guard(g_statesLock);
    auto found = g_states.find(database);
    return found == g_states.end() ? nullptr : found->second.get();
}

// ---- Restricted mode.

struct Refusal {
    SQLDetail id;
    const char* text;
    const char* argument = nullptr;
};

struct RestrictedPrepare {
    SQLKindRecorder recorder;
    void* context;
    std::optional<Refusal> refusal;
};

std::optional<Refusal> refusalOf(int action, const char* operation)
{
    const std::string op = operation ? operation : "";
    switch (action) {
    case SQLITE_TRANSACTION:
        if (op == "BEGIN")
            return Refusal{SQLDetail::BeginNotAllowed, "BEGIN is not allowed in SQL."};
        if (op == "COMMIT")
            return Refusal{SQLDetail::CommitNotAllowed, "COMMIT is not allowed in SQL."};
        return Refusal{SQLDetail::RollbackNotAllowed, "ROLLBACK is not allowed in SQL."};
    case SQLITE_SAVEPOINT:
        if (op == "BEGIN")
            return Refusal{SQLDetail::SavepointNotAllowed, "%s is not allowed in SQL.", "SAVEPOINT"};
        if (op == "RELEASE")
            return Refusal{SQLDetail::ReleaseNotAllowed, "%s is not allowed in SQL.", "RELEASE"};
        return Refusal{SQLDetail::RollbackNotAllowed, "%s is not allowed in SQL.", "ROLLBACK"};
    case SQLITE_ATTACH:
        return Refusal{SQLDetail::AttachNotAllowed, "ATTACH is not allowed from SQL."};
    case SQLITE_PRAGMA:
        return Refusal{SQLDetail::PragmaNotAllowed, "PRAGMA is not allowed in SQL."};
    case SQLITE_ANALYZE:
        return Refusal{SQLDetail::AnalyzeNotAllowed, "ANALYZE is not allowed in SQL."};
    case SQLITE_CREATE_VTABLE:
        return Refusal{SQLDetail::CreateVirtualTableNotAllowed, "CREATE VIRTUAL TABLE is not allowed in SQL."};
    default:
        return std::nullopt;
    }
}

int restrictedAuthorizer(void* context, int action, const char* first, const char*, const char*, const char*)
{
    auto* prepare = static_cast<RestrictedPrepare*>(context);
    if (prepare->recorder)
        prepare->recorder(prepare->context, action);
    if (std::optional<Refusal> refusal = refusalOf(action, first)) {
        if (!prepare->refusal)
            prepare->refusal = refusal;
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

char16_t lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether the first keyword of the text, past blanks, comments and empty statements, is
// `keyword` (lower case): VACUUM reports no action code, and ANALYZE reports one per table
// only, none on a database without tables.
bool startsWithKeyword(const char16_t* text, std::u16string_view keyword)
{
    const char16_t* p = text;
    for (;;) {
        while (*p && (isSpace(*p) || *p == u';'))
            ++p;
        if (p[0] == u'-' && p[1] == u'-') {
            while (*p && *p != u'\n')
                ++p;
            continue;
        }
        if (p[0] == u'/' && p[1] == u'*') {
            p += 2;
            while (*p && !(p[0] == u'*' && p[1] == u'/'))
                ++p;
            if (*p)
                p += 2;
            continue;
        }
        break;
    }
    for (size_t i = 0; i < keyword.size(); ++i) {
        if (lower(p[i]) != keyword[i])
            return false;
    }
    const char16_t next = p[keyword.size()];
    const bool identifierChar = (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') ||
                                (next >= u'0' && next <= u'9') || next == u'_' || next == u'$' || next > 0x7f;
    return !identifierChar;
}

void recordRefusal(sqlite3* database, const Refusal& refusal)
{
    std::vector<std::string> arguments;
    std::string text = refusal.text;
    if (refusal.argument) {
        text.replace(text.find("%s"), 2, refusal.argument);
        arguments.emplace_back(refusal.argument);
    }
    sqlSetErrorDetail(database, int32_t(refusal.id), text.c_str(), std::move(arguments));
}

void recordDetail(sqlite3* database, HandleState& state, int32_t detailID, const char* text,
                  std::vector<std::string> arguments)
{
    state.hasDetail = true;
    state.detailID = detailID;
    state.text = text ? std::optional<std::string>(text) : std::nullopt;
    state.arguments = std::move(arguments);
    state.engineMessage = sqlite3_errmsg(database);
}

// A typed conversion refused a value while the engine runs a statement: the handle's
// record exists (made at open), and none is made here.
void onTypedAffinityFailure(sqlite3* database, int detailID, const char*)
{
    if (HandleState* state = existingStateOf(database))
        recordDetail(database, *state, detailID, nullptr, {});
}

int pragmaIntCallback(void* out, int columns, char** values, char**)
{
    int64_t value = 0;
    if (columns > 0 && values[0]) {
        const char* p = values[0];
        const bool negative = *p == '-';
        if (negative)
            ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + (*p - '0');
        if (negative)
            value = -value;
    }
    *static_cast<int32_t*>(out) = int32_t(value);
    return 0;
}

} // namespace

void sqlSetCompatibilityLevel(sqlite3* database, int32_t level)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] { sqlSetTypedAffinityFailureHook(onTypedAffinityFailure); });
    if (HandleState* state = stateOf(database))
        state->level = level;
    const int legacy = level <= sqlLastLegacyQuotingLevel ? 1 : 0;
    sqlite3_db_config(database, SQLITE_DBCONFIG_DQS_DML, legacy, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_DQS_DDL, legacy, nullptr);
}

int32_t sqlCompatibilityLevel(sqlite3* database)
{
    HandleState* state = existingStateOf(database);
    return state ? state->level : 0;
}

void sqlSetErrorDetail(sqlite3* database, int32_t detailID, const char* text, std::vector<std::string> arguments)
{
    if (HandleState* state = stateOf(database))
        recordDetail(database, *state, detailID, text, std::move(arguments));
}

std::optional<SQLEngineErrorDetails> sqlEngineErrorDetails(sqlite3* database)
{
    if (!database)
        return std::nullopt;
    const char* message = sqlite3_errmsg(database);
    SQLEngineErrorDetails details = mapEngineMessage(message);
    HandleState* state = existingStateOf(database);
    if (state && state->hasDetail && message && state->engineMessage == message) {
        details.detailID = state->detailID;
        details.text = state->text ? *state->text : std::string(message);
        details.arguments = state->arguments;
    }
    return details;
}

int sqlPrepareRestricted(sqlite3* database, const char16_t* text, sqlite3_stmt** statement, SQLKindRecorder recorder,
                         void* context)
{
    RestrictedPrepare prepare{recorder, context, std::nullopt};
    sqlite3_set_authorizer(database, restrictedAuthorizer, &prepare);
    int code = sqlite3_prepare16_v2(database, text, -1, statement, nullptr);
    sqlite3_set_authorizer(database, nullptr, nullptr);
    if (code == SQLITE_OK && *statement) {
        if (startsWithKeyword(text, u"vacuum"))
            prepare.refusal = Refusal{SQLDetail::VacuumNotAllowed, "VACUUM is not allowed from SQL."};
        else if (startsWithKeyword(text, u"analyze"))
            prepare.refusal = refusalOf(SQLITE_ANALYZE, nullptr);
        if (prepare.refusal) {
            sqlite3_finalize(*statement);
            *statement = nullptr;
            code = SQLITE_AUTH;
        }
    }
    if (code == SQLITE_AUTH && prepare.refusal) {
        recordRefusal(database, *prepare.refusal);
        return SQLITE_ERROR;
    }
    return code;
}

int execPragmaSet(sqlite3* database, const char* name, int32_t value)
{
    const std::string text = "PRAGMA " + std::string(name) + " = " + std::to_string(value);
    return sqlite3_exec(database, text.c_str(), nullptr, nullptr, nullptr);
}

int queryPragmaInt(sqlite3* database, const char* name, int32_t& value)
{
    value = 0;
    const std::string text = "PRAGMA " + std::string(name);
    return sqlite3_exec(database, text.c_str(), pragmaIntCallback, &value, nullptr);
}

int setUserVersion(sqlite3* database, const char* databaseName, int32_t value)
{
    const std::string name = sqlQuoteIdentifier(databaseName ? databaseName : "main") + ".user_version";
    return execPragmaSet(database, name.c_str(), value);
}

bool dbHasOpenTransaction(sqlite3* database)
{
    return database && sqlite3_txn_state(database, nullptr) != SQLITE_TXN_NONE;
}

std::string sqlQuoteIdentifier(const char* name)
{
    std::string quoted = "\"";
    for (const char* p = name; *p; ++p) {
        if (*p == '"')
            quoted += '"';
        quoted += *p;
    }
    quoted += '"';
    return quoted;
}

} // namespace ovrik
