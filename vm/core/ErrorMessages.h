// The virtual machine's error-message table and the formatting of error messages.
//
// Errors are raised by number. A message starts with "Error #" and the number; only a
// core with a debugger object appends ": " and the number's text, a template whose
// "%1" to "%3" are replaced by the thrower's arguments. Numbers the table does not know
// keep the bare "Error #N" form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovrik {

struct ErrorMessage {
    int32_t id = 0;
    const char* text = nullptr;
};

// The table, sorted by number, one entry per number.
std::span<const ErrorMessage> vmErrorMessages();

// The text template of a virtual-machine error number, or null when the table has none.
const char* vmErrorText(int32_t id);

// "Error #" and the decimal number, then ": " and `text` when `text` is not null.
std::string errorMessageTemplate(int32_t id, const char* text);

// Appends `templ` to `out` with each "%1" to "%N" (N = args.size(), at most 9) replaced
// by the matching argument; a missing (null) argument writes nothing. Every other
// character, a "%" not followed by such a digit included, is copied unchanged.
void substitutePlaceholders(std::string_view templ,
                            std::span<const std::optional<std::string_view>> args,
                            std::string& out);

namespace errors {
// Numbers the core raises itself.
inline constexpr int32_t kCorruptABC = 1107; // "The ABC data is corrupt, attempt to read out of bounds."
} // namespace errors

} // namespace ovrik
