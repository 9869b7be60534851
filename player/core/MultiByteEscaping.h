// URL escaping of text as bytes, the escapeMultiByte and unescapeMultiByte of scripts and
// the percent coding of form-encoded variables: letters and digits stay, every other byte
// is "%" and two upper-case hexadecimal digits, a space too (never "+"); unescaping turns
// each run of escapes back into its bytes and drops a "%" that does not start one.
//
// Texts are UTF-8. Under the player's code-page mode (System.useCodePage) the bytes are
// those of the system code page instead: escaping converts first from SWF 6 on;
// unescaping converts each run below SWF 10, and the whole result from SWF 10 on.
#pragma once

#include <string>
#include <string_view>

namespace vello {

struct MultiByteMode {
    // The SWF version of the code in force.
    int swfVersion = 10;
    bool useCodePage = false;
};

// Stops at a NUL byte, as the player's escaping of C texts does.
std::string escapeMultiByte(std::string_view utf8, const MultiByteMode& mode);
std::string unescapeMultiByte(std::string_view utf8, const MultiByteMode& mode);

} // namespace vello
