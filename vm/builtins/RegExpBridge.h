// What String's natives ask of regular expressions: whether a value is one, making one
// from a pattern text, and the four operations String forwards to it.
// RegExpBridgeStandIn.cpp defines them: regular expressions are not available and no
// value is one.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class ScriptObject;
class String;
class Toplevel;

// Whether regular expressions can be made and run at all.
bool regexpAvailable();
// Whether `value` is an instance of the toplevel's RegExp class.
bool isRegExp(Toplevel* toplevel, Atom value);
// A new RegExp of the toplevel's RegExp class with `source` and the empty flags (so a
// slash-delimited text with trailing letters is taken literally).
ScriptObject* regexpFromString(Toplevel* toplevel, String* source);
// `subject` split by the expression, at most `limit` pieces (4294967295: no limit).
ArrayObject* regexpSplit(Toplevel* toplevel, ScriptObject* regexp, String* subject, uint32_t limit);
// The position of the first match from position 0, -1 when none.
int32_t regexpSearch(Toplevel* toplevel, ScriptObject* regexp, String* subject);
// Every match when the expression is global, else the match from position 0; null when
// nothing matches.
ArrayObject* regexpMatch(Toplevel* toplevel, ScriptObject* regexp, String* subject);
// `subject` with the matches replaced by what `function` returns when it is not null,
// else by `replacement` with its "$" substitutions.
String* regexpReplace(Toplevel* toplevel, ScriptObject* regexp, String* subject, ScriptObject* function,
                      String* replacement);

} // namespace ovrik
