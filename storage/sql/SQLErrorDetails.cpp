#include "storage/sql/SQLErrorDetails.h"

#include <sqlite3.h>

namespace ovrik {

std::optional<SQLEngineErrorDetails> sqlEngineErrorDetails(sqlite3* database)
{
    if (!database)
        return std::nullopt;
    SQLEngineErrorDetails details;
    if (const char* message = sqlite3_errmsg(database))
        details.text = message;
    return details;
}

} // namespace ovrik
