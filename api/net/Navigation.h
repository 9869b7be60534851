// The two package functions of vello.net that leave the movie without loading anything
// into it: `navigateToURL`, which asks the host to open a URL in one of its windows, and
// `sendToURL`, which sends a request and drops its answer. Both run inside a script call
// on the player's thread and raise their refusals there; a request that needs a security
// decision (a multipart body that wants a user action, or headers of the script's own)
// waits for it, and a refusal then drops the request without a word.
#pragma once

namespace ovrik {

class PlayerToplevel;
class String;
class URLRequestObject;

// TypeError 2007 for a null request; SecurityError 2146 unless networking is "all";
// IOError 2042 for a digest; the scheme filter and the sandbox's navigation schemes
// (the filter's error, or 2193); 2157 for "asfunction:"; 2051 for a scripting URL, and
// 2137 for the movie's own window, when the page may not be scripted; IOError 2026 when
// the player refuses the request. A null window is "_blank".
void navigateToURL(PlayerToplevel* toplevel, URLRequestObject* request, String* window);
// TypeError 2007, IOError 2042, then the scheme filter's error; the stream is queued
// (after its decision when it has one) and its answer read and dropped.
void sendToURL(PlayerToplevel* toplevel, URLRequestObject* request);

} // namespace ovrik
