// The small families of the older engine's built-ins, one class or a few player queries
// each: Boolean (id 107), string case (102), the constructor-call query (2), the pointer
// visibility (5), the view query (1999), the signed-library cache (2401), the
// embedding-page query (2198), the host text hand-off (1066) and the input method (13).
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

// The type code of a Boolean object, whose native data is 0 or 1.
inline constexpr uint8_t kBooleanObjectType = 5;

// Id 107: 0 valueOf, 1 toString, 2 the constructor (with new) or the conversion function.
void booleanNatives(NativeCallInfo* call);
// Id 102: index 0 upper-cases this, any other index lower-cases it (ASCII letters only).
void stringCaseNatives(NativeCallInfo* call);
// Id 2: whether the running function was called with new.
void constructorCallQuery(NativeCallInfo* call);
// Id 5: 0 shows the pointer, 1 hides it; the previous visibility (1 visible, 0 hidden).
void pointerVisibilityNatives(NativeCallInfo* call);
// Id 1999, index 0: false when the calling timeline's display list shows on a view.
void viewQueryNatives(NativeCallInfo* call);
// Id 2401, for the player's own interface only: 206 trims the cache, 207 its size.
void signedLibraryNatives(NativeCallInfo* call);
// Id 2198, index 101, for the player's own interface only: true unless the host reports
// a security context for the embedding page.
void embeddingPageQuery(NativeCallInfo* call);
// Id 1066, index 0 with one argument: the text goes to the host for a trusted caller;
// any other caller gets security message 101 at level 3.
void hostTextNatives(NativeCallInfo* call);
// Id 13: 0 enabled, 1 enable, 2 conversion mode, 3 set it, 4 composition string, 5 the
// conversion query, all answered by the stage view's client ("UNKNOWN" and false
// without one).
void inputMethodNatives(NativeCallInfo* call);

// Puts the nine into the native table.
void installSmallFamilies();

} // namespace vello
