// The engine's record of why a call on a connection failed: a detail id, a details text
// and the detail arguments. The operations copy it after a failing engine call.
#pragma once

#include <cstddef>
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

// Messages longer than this keep their text and no detail id.
inline constexpr size_t kLongestMappedMessage = 4096;

// The details of the last failure on `database`, or none: the layer's own detail when it
// recorded the failure (SQLEngine.h), otherwise the engine's message mapped.
std::optional<SQLEngineErrorDetails> sqlEngineErrorDetails(sqlite3* database);

// An engine message in the form scripts see: a form of the engine's table gives its detail
// id, its text with the names in apostrophes and the names as arguments; any other
// message keeps its text with detail id -1.
SQLEngineErrorDetails mapEngineMessage(const char* message);

} // namespace ovrik
