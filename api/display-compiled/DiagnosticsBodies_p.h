// What the compiled bodies of the diagnostics and unavailable services keep to
// themselves and their tests.
#pragma once

namespace ovrik {
class MethodEnv;
class ScriptObject;
class String;
} // namespace ovrik

namespace ovrik::playerglobal::compiled::detail {

// The caption ProductManager.download hands on: null for a null caption, else each
// file name and then the caption, each checked by the manager's validate (which throws
// on a character it refuses, TypeError 1009 for a null or undefined name), the names
// each followed by "/".
String* downloadCaption(MethodEnv* env, ScriptObject* self, String* caption, ScriptObject* fileNames);

} // namespace ovrik::playerglobal::compiled::detail
