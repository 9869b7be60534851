// String tables in the strings-file format: entries `"key" = "value";`, a key alone
// (`"key";`) standing for itself, unquoted words for keys and values, `/* */` and `//`
// comments, and the escapes \" \\ \n \t \r, \U followed by four hexadecimal digits and
// three octal digits. The file is UTF-16 text, its byte order given by its byte-order
// mark (big-endian without one); a UTF-8 file with its mark is read too.
//
// The files come from the bundle, which is outside data: every read is bounded by the
// text, and a malformed file gives no table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// Keys and values in UTF-8.
using StringsTable = std::map<std::string, std::string, std::less<>>;

std::optional<StringsTable> parseStringsFile(std::span<const uint8_t> bytes);
std::optional<StringsTable> parseStrings(std::u16string_view text);

// The table as a file the parser reads back: UTF-16 little-endian with its mark, every
// key and value quoted.
std::vector<uint8_t> writeStringsFile(const StringsTable& table);

} // namespace runtime
