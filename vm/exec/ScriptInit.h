// Running a script the first time one of its definitions is needed: its global object is
// made (its table linked in the script's scope, the Object prototype its delegate) and
// stored before its initialiser runs, so a script whose initialiser threw, or one still
// running, is found again without running twice.
#pragma once

namespace ovrik {

class ScriptEnv;
class ScriptObject;

// The global object of `script`, made when it has none, without running the initialiser.
ScriptObject* initScriptGlobal(ScriptEnv* script);

// The global object of `script`; the first call makes it and runs the initialiser.
ScriptObject* runScriptOnce(ScriptEnv* script);

} // namespace ovrik
