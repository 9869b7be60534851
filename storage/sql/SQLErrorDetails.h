// The engine's record of why a call on a connection failed: a detail id, a details text
// and the detail arguments. The operations copy it after a failing engine call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ovrik {

struct SQLEngineErrorDetails {
    // -1 when the engine names none.
    int32_t detailID = -1;
    std::optional<std::string> text;
    std::vector<std::string> arguments;
};

// The details of the last failure on `database`, or none: the layer's own detail when it
// recorded the failure (SQLEngine.h), otherwise the engine's message with no detail id.
std::optional<SQLEngineErrorDetails> sqlEngineErrorDetails(sqlite3* database);

} // namespace ovrik
