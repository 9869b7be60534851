// The start-up of a virtual machine over the built-in library: the built-in block read
// into the core's built-in domain with its compiled module and native tables, the
// libraries' domain environment and code context, the block's ABC environment and a
// toplevel, whose making runs the entry script that creates the core classes. The
// player's core goes on from here with the player-global block, in the same domain
// environment and code context.
#pragma once

namespace ovrik {

class AbcEnv;
class CodeContext;
class DomainEnv;
class ExecCore;
class PoolObject;
class Toplevel;

struct BuiltinStartup {
    PoolObject* pool = nullptr;
    DomainEnv* domainEnv = nullptr;
    CodeContext* codeContext = nullptr;
    AbcEnv* abcEnv = nullptr;
    // Null until the toplevel is made.
    Toplevel* toplevel = nullptr;
};

// Reads the built-in block into `core` and makes its environments; no script runs.
BuiltinStartup prepareBuiltinLibrary(ExecCore& core);

// The same, then the toplevel (`ExecCore::createToplevel`). An error the entry script
// raises propagates as the `ScriptException` it is.
BuiltinStartup startBuiltinLibrary(ExecCore& core);

} // namespace ovrik
