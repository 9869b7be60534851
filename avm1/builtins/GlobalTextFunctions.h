// The global functions of the older engine that turn one text into another or into a
// number (id 100 of the native table): escape, unescape, parseInt, parseFloat, the log
// output and the escaping of XML's special characters.
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 100, by method index, each on the text of its first argument: 0 escape, 1 unescape,
// 2 parseInt (with an optional radix), 3 parseFloat, 4 the log output, 5 the XML escape;
// above 5 the text is only made. Without an argument nothing happens.
void globalTextFunctions(NativeCallInfo* call);

// Puts it into the native table.
void installGlobalTextFunctions();

} // namespace vello
