// Loading and sending of variables and XML documents (id 301 of the native table): the
// receiving object gives the data text (its string conversion), the content type (its
// `contentType`) and extra request headers (its `_customHeaders`, names and values
// alternating); a load's target gets the progress members and, through the player's
// request processing, the response in its `onData`.
//
// Script headers pass the shared checks of the request header block: a refused name,
// value or content type is left out without a word, so no script text can add a header
// line or replace what the transport sets itself.
#pragma once

#include <string>

namespace vello {

class ScriptObject;
struct NativeCallInfo;

// Id 301: 0 load(url), 1 send(url, window, method), 2 sendAndLoad(url, target, method),
// 3 decode(text) into `this`.
void loadVarsNative(NativeCallInfo* call);

// The header text of a request for `contentType` (null or empty: the form-encoded type)
// and `headers` (an array of alternating names and values, or null): pairs that are not
// two non-empty strings, or that the checks refuse, are skipped. `contentTypeGiven` is
// cleared, then set when the text carries a content type of the arguments or headers.
std::string buildRequestHeaderText(const char* contentType, ScriptObject* headers, bool* contentTypeGiven = nullptr);

// Puts id 301 into the native table.
void installLoadVarsNatives();

} // namespace vello
