// Script globals for compiled code: a definition lives in the global object of the
// script that declares it, and a script runs the first time one of its definitions is
// needed.
#pragma once

namespace ovrik {

class MethodEnv;
class Multiname;
class ScriptEnv;
class ScriptObject;

// The global object of the script of the environment's domain that defines `name`,
// made and its initialiser run on the first lookup of any of its names; the object is
// stored before the initialiser runs, so a script whose initialiser threw is found
// again without running it twice. ReferenceError 1065 when no script defines the name,
// 1008 when it is ambiguous, both naming it.
ScriptObject* aotFindDefinition(MethodEnv* env, const Multiname* name);

// The global object of `script`, made (its table linked in the script's scope, the
// Object prototype its delegate) when it has none, without running the initialiser.
ScriptObject* aotInitScriptGlobal(ScriptEnv* script);

} // namespace ovrik
