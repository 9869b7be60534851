// The engine's messages in the forms scripts see: each form the engine writes (names
// bare or in double quotes) matched against a table that gives its detail id, its text
// with the names in apostrophes, and the names as arguments.
#include "storage/sql/SQLErrorDetails.h"

#include <cstring>
#include <string_view>

namespace ovrik {

namespace {

// `engine` is the engine's form, '*' standing for one value (as short as the literal text
// after it allows; the last runs to the end). `shown` is the form scripts get, each "%s"
// filled with the next value. With `dotted`, one value is split at its dots into up to
// three names, each an argument of its own, shown as written ("'main.t'").
struct MessageForm {
    const char* engine;
    int32_t detailID;
    const char* shown;
    bool dotted = false;
};

const MessageForm kForms[] = {
    {"parser stack overflow", 2001, "parser stack overflow"},
    {"near \"*\": syntax error", 2003, "near '%s': syntax error"},
    {"RIGHT and FULL OUTER JOINs are not currently supported", 2008,
     "RIGHT and FULL OUTER JOINs are not currently supported"},
    {"a NATURAL join may not have an ON or USING clause", 2009, "a NATURAL join may not have an ON or USING clause"},
    {"cannot have both ON and USING clauses in the same join", 2010,
     "cannot have both ON and USING clauses in the same join"},
    {"cannot join using column * - column not present in both tables", 2011,
     "cannot join using column '%s' - column not present in both tables"},
    {"only a single result allowed for a SELECT that is part of an expression", 2012,
     "only a single result allowed for a SELECT that is part of an expression"},
    {"no such table: *", 2013, "no such table: '%s'", true},
    {"too many columns in result set", 2015, "too many columns in result set"},
    {"too many columns in *", 2015, "too many columns in '%s'"},
    {"too many columns on *", 2015, "too many columns on '%s'"},
    {"* * BY term out of range - should be between 1 and *", 2016,
     "%s %s BY term out of range - should be between 1 and %s"},
    {"too many terms in ORDER BY clause", 2017, "too many terms in ORDER BY clause"},
    {"* ORDER BY term does not match any column in the result set", 2019,
     "%s ORDER BY term does not match any column in the result set"},
    {"a GROUP BY clause is required before HAVING", 2023, "a GROUP BY clause is required before HAVING"},
    {"aggregate functions are not allowed in the GROUP BY clause", 2024,
     "aggregate functions are not allowed in the GROUP BY clause"},
    {"DISTINCT aggregates must have exactly one argument", 2025, "DISTINCT aggregates must have exactly one argument"},
    {"too many terms in compound SELECT", 2026, "too many terms in compound SELECT"},
    {"too many terms in * BY clause", 2027, "too many terms in %s BY clause"},
    {"temporary trigger may not have qualified name", 2028, "temporary trigger may not have qualified name"},
    {"cannot create triggers on virtual tables", 2029, "cannot create triggers on virtual tables"},
    {"trigger * already exists", 2030, "trigger '%s' already exists"},
    {"cannot create trigger on system table", 2031, "cannot create trigger on system table"},
    {"cannot create INSTEAD OF trigger on table: *", 2033, "cannot create INSTEAD OF trigger on table: '%s'"},
    {"cannot create * trigger on view: *", 2032, "cannot create %s trigger on view: '%s'"},
    {"no such trigger: *", 2034, "no such trigger: '%s'"},
    {"no such table column: *.*", 2036, "no such table column: '%s.%s'"},
    {"no such column: *", 2036, "no such column: '%s'", true},
    {"at most * tables in a join", 2044, "at most %s tables in a join"},
    {"table * may not be altered", 2045, "table '%s' may not be altered"},
    {"Cannot add a PRIMARY KEY column", 2046, "Cannot add a PRIMARY KEY column"},
    {"Cannot add a UNIQUE column", 2047, "Cannot add a UNIQUE column"},
    {"Cannot add a NOT NULL column with default value NULL", 2048,
     "Cannot add a NOT NULL column with default value NULL"},
    {"Cannot add a column with non-constant default", 2049, "Cannot add a column with non-constant default"},
    {"Cannot add a column to a view", 2050, "Cannot add a column to a view"},
    {"not authorized to use function: *", 2405, "not authorized to use function '%s'"},
    {"not authorized", 2056, "not authorized"},
    {"no such view: *", 2058, "no such view: '%s'", true},
    {"temporary table name must be unqualified", 2060, "temporary table name must be unqualified"},
    {"table * already exists", 2061, "table '%s' already exists"},
    {"index * already exists", 2062, "index '%s' already exists"},
    {"duplicate column name: *", 2064, "column '%s' already exists"},
    {"table \"*\" has more than one primary key", 2065, "table '%s' has more than one primary key"},
    {"AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY", 2066,
     "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY"},
    {"no such collation sequence: *", 2067, "no such collation sequence: '%s'"},
    {"parameters are not allowed in views", 2068, "parameters are not allowed in views"},
    {"view * is circularly defined", 2069, "view '%s' is circularly defined"},
    {"table * may not be dropped", 2070, "table '%s' may not be dropped"},
    {"use DROP VIEW to delete view *", 2071, "use DROP VIEW to delete view '%s'"},
    {"use DROP TABLE to delete table *", 2072, "use DROP TABLE to delete table '%s'"},
    {"foreign key on * should reference only one column of table *", 2073,
     "foreign key on '%s' should reference only one column of table '%s'"},
    {"number of columns in foreign key does not match the number of columns in the referenced table", 2074,
     "number of columns in foreign key does not match the number of columns in the referenced table"},
    {"unknown column \"*\" in foreign key definition", 2075, "unknown column '%s' in foreign key definition"},
    {"table * may not be indexed", 2076, "table '%s' may not be indexed"},
    {"views may not be indexed", 2077, "views may not be indexed"},
    {"virtual tables may not be indexed", 2078, "virtual tables may not be indexed"},
    {"conflicting ON CONFLICT clauses specified", 2080, "conflicting ON CONFLICT clauses specified"},
    {"no such index: *", 2081, "no such index: '%s'"},
    {"index associated with UNIQUE or PRIMARY KEY constraint cannot be dropped", 2082,
     "index associated with UNIQUE or PRIMARY KEY constraint cannot be dropped"},
    {"unable to identify the object to be reindexed", 2087, "unable to identify the object to be reindexed"},
    {"table * may not be modified", 2088, "table '%s' may not be modified"},
    {"cannot modify * because it is a view", 2089, "cannot modify '%s' because it is a view"},
    {"variable number must be between ?1 and ?*", 2090, "variable number must be between ?1 and ?%s"},
    {"too many SQL variables", 2091, "too many SQL variables"},
    {"misuse of aliased aggregate *", 2092, "misuse of aliased aggregate '%s'"},
    {"ambiguous column name: *", 2093, "ambiguous column name: '%s'", true},
    {"no such function: *", 2094, "no such function: '%s'"},
    {"wrong number of arguments to function *()", 2095, "wrong number of arguments to function '%s'"},
    {"wrong number of arguments to function *", 2095, "wrong number of arguments to function '%s'"},
    {"subqueries prohibited in CHECK constraints", 2096, "subqueries prohibited in CHECK constraints"},
    {"parameters prohibited in CHECK constraints", 2097, "parameters prohibited in CHECK constraints"},
    {"RAISE() may only be used within a trigger-program", 2099, "RAISE() may only be used within a trigger-program"},
    {"table * has * columns but * values were supplied", 2100, "table '%s' has %s columns but %s values were supplied"},
    {"* values for * columns", 2100, "%s values for %s columns"},
    {"database schema is locked: *", 2101, "database schema is locked: '%s'"},
    {"statement too long", 2102, "statement too long"},
    {"too many attached databases - max *", 2104, "too many attached databases - max %s"},
    {"cannot ATTACH database within transaction", 2105, "cannot ATTACH database within transaction"},
    {"database * is already in use", 2106, "database '%s' is already in use"},
    {"out of memory", 2200, "out of memory"},
    {"unable to open database", 2201, "unable to open database"},
    {"cannot DETACH database within transaction", 2202, "cannot DETACH database within transaction"},
    {"cannot detach database *", 2203, "cannot detach database: '%s'"},
    {"database * is locked", 2204, "database '%s' is locked"},
    {"malformed database schema (*)", 2207, "malformed database schema (%s)"},
    {"unsupported file format", 2208, "unsupported file format"},
    {"unrecognized token: \"*\"", 2209, "unrecognized token: '%s'"},
    {"database table is locked: *", 2305, "database table is locked: '%s'"},
    {"object name reserved for internal use: *", 2402, "object name reserved for internal use: '%s'"},
    {"view * may not be altered", 2403, "view '%s' may not be altered"},
    {"default value of column [*] is not constant", 2404, "default value of column '%s' is not constant"},
    {"misuse of aggregate: *()", 2407, "misuse of aggregate: '%s'"},
    {"misuse of aggregate function *()", 2407, "misuse of aggregate: '%s'"},
    {"no such database: *", 2408, "no such database: '%s'"},
    {"table * has no column named *", 2409, "table '%s' has no column named '%s'"},
    {"no such module: *", 2501, "no such module: %s"},
    {"virtual tables may not be altered", 2503, "virtual tables may not be altered"},
    {"vtable constructor failed: *", 2504, "vtable constructor failed: %s"},
    {"vtable constructor did not declare schema: *", 2505, "vtable constructor did not declare schema: %s"},
};

// Matches `text` against `pattern`; the values land in `values`. A '*' followed by more
// literal text takes the text up to that literal's first occurrence; the last '*' takes
// what the pattern's end leaves. Each value is one character at least. One pass, without
// backtracking: the names in a message are the script's, of any length.
bool match(std::string_view pattern, std::string_view text, std::vector<std::string>& values)
{
    size_t star = pattern.find('*');
    const std::string_view head = pattern.substr(0, star);
    if (text.substr(0, head.size()) != head)
        return false;
    if (star == std::string_view::npos)
        return text.size() == head.size();
    size_t position = head.size();
    while (star != std::string_view::npos) {
        const size_t next = pattern.find('*', star + 1);
        const std::string_view literal =
            pattern.substr(star + 1, next == std::string_view::npos ? std::string_view::npos : next - star - 1);
        size_t end;
        if (next == std::string_view::npos) {
            // The last value runs to where the pattern's tail starts.
            if (text.size() < position + 1 + literal.size() || text.substr(text.size() - literal.size()) != literal)
                return false;
            end = text.size() - literal.size();
        } else {
            end = text.find(literal, position + 1);
            if (end == std::string_view::npos)
                return false;
        }
        values.emplace_back(text.substr(position, end - position));
        position = end + literal.size();
        star = next;
    }
    return true;
}

std::string fill(const char* shown, const std::vector<std::string>& values)
{
    std::string text;
    size_t next = 0;
    for (const char* p = shown; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < values.size())
                text += values[next++];
            ++p;
            continue;
        }
        text += *p;
    }
    return text;
}

// A dotted name's parts, at most three: "main.t" is main and t.
std::vector<std::string> nameParts(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 2) {
        const size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            break;
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(name.substr(start));
    return parts;
}

} // namespace

SQLEngineErrorDetails mapEngineMessage(const char* message)
{
    SQLEngineErrorDetails details;
    if (!message)
        return details;
    details.text = message;
    // The engine's names are bounded by its own limits; a message past them is kept as
    // it is rather than matched.
    const std::string_view text(message);
    if (text.size() > kLongestMappedMessage)
        return details;
    for (const MessageForm& form : kForms) {
        std::vector<std::string> values;
        if (!match(form.engine, text, values))
            continue;
        details.detailID = form.detailID;
        details.text = fill(form.shown, values);
        details.arguments = form.dotted && values.size() == 1 ? nameParts(values.front()) : values;
        return details;
    }
    return details;
}

} // namespace ovrik
