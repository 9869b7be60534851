// The older engine's flat XML token list (id 300 of the native table): the tokens of a
// text as plain objects in an output array, for a class library that builds its own
// tree.
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 300, any index: (text, output array, ignore-white flag), exactly three arguments,
// the second an object. Each token becomes an object with "type" (the token kind),
// "value" (its text), "empty" (an element written as an empty element) and "attrs" (a
// plain object, one string member per attribute in the tokenizer's order), stored
// under 0, 1, 2, ... The result is 0 when the text was read to its end, else the
// tokenizer's error code; tokens before an error stay.
void xmlTokenArrayNative(NativeCallInfo* call);

// Puts id 300 into the native table.
void installXMLTokenArray();

} // namespace vello
