// The player's virtual machine core, and what native code reaches the player through.
//
// `PlayerAvmCore` is the concrete core of a player: it reads blocks and runs their code
// as `ExecCore` does, and adds the player-side fields the API natives and the runtime ask
// for (the player, the stage, the application's ids and object, the security callout,
// the uncaught-error listener count). Its console writes through
// `PlayerConsoleOutputStream`, which turns everything the virtual machine prints into
// the player's trace lines. So far only these fields and their accessors exist; the
// start-up that fills them comes with the rest of the player's core.
#pragma once

#include "vm/core/CodeContext.h"
#include "vm/core/PrintWriter.h"
#include "vm/exec/ExecCore.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vello {
class CorePlayer;
class ScriptPlayer;
class SecurityContext;
} // namespace vello

namespace ovrik {

class ClassClosure;
class DomainEnv;
class PlayerAvmCore;
class ScriptObject;
class String;
class Toplevel;

// Where the console's completed lines go: the player's trace output.
class TraceOutput {
public:
    virtual ~TraceOutput() = default;
    // One line, without its newline, NUL-terminated (empty for an empty line).
    virtual void traceLine(const char* line) = 0;
};

// The core's console stream: the bytes the virtual machine writes are gathered into a
// line, and each newline hands the line to the core's trace output. A NUL byte ends a
// write; what follows it is dropped.
class PlayerConsoleOutputStream : public OutputStream {
public:
    explicit PlayerConsoleOutputStream(PlayerAvmCore* core)
        : m_core(core)
    {
    }

    void write(const char* text) override;
    void write(const char* bytes, size_t count) override;

    // The text waiting for its newline.
    const std::string& pendingLine() const { return m_line; }

private:
    // The console line routine: the bytes in order, up to `count` or a NUL.
    void writeLine(const char* bytes, size_t count);

    PlayerAvmCore* m_core;
    std::string m_line;
};

class PlayerAvmCore : public ExecCore {
public:
    // What the runtime answers about the running application, asked by the natives of
    // the file and application classes.
    class SecurityCallout {
    public:
        virtual ~SecurityCallout() = default;
        virtual String* applicationId() = 0;
        virtual String* publisherId(int32_t kind) = 0;
        // The native path of the application's directory.
        virtual String* applicationDirectory() = 0;
    };

    PlayerAvmCore(Gelmo::GC* gc, vello::CorePlayer* player);
    ~PlayerAvmCore() override;

    vello::CorePlayer* player() const { return m_player; }

    // Null until the first toplevel of the core is made.
    ScriptObject* getStage() const { return m_stage; }
    String* applicationId() const { return m_applicationId; }
    String* publisherId() const { return m_publisherId; }
    // The native application object, or null before the runtime asked for it.
    ScriptObject* getApplicationRuntime() const { return m_nativeApplication; }

    // A plain store: the callout is the runtime's, installed once at its start.
    void setSecurityCallout(SecurityCallout* callout) { m_securityCallout = callout; }
    SecurityCallout* securityCallout() const { return m_securityCallout; }
    // The callout's answers, unchanged; null when no callout is installed.
    String* calloutApplicationId();
    String* calloutPublisherId(int32_t kind);
    String* calloutApplicationDirectory();

    // Registrations of "uncaughtError" listeners on the dispatchers of this core.
    void addUncaughtErrorListener() { ++m_uncaughtErrorListeners; }
    void removeUncaughtErrorListener() { --m_uncaughtErrorListeners; }
    bool hasUncaughtErrorListeners() const { return m_uncaughtErrorListeners > 0; }

    PlayerConsoleOutputStream& consoleStream() { return m_consoleStream; }
    // Where completed console lines go; without one they are dropped.
    TraceOutput* traceOutput() const { return m_traceOutput; }
    void setTraceOutput(TraceOutput* output) { m_traceOutput = output; }

private:
    vello::CorePlayer* m_player;
    ScriptObject* m_stage = nullptr;
    String* m_applicationId = nullptr;
    String* m_publisherId = nullptr;
    ScriptObject* m_nativeApplication = nullptr;
    SecurityCallout* m_securityCallout = nullptr;
    int32_t m_uncaughtErrorListeners = 0;
    PlayerConsoleOutputStream m_consoleStream{this};
    TraceOutput* m_traceOutput = nullptr;
};

// The player behind a script object or a class object: the player of the core of its
// type. Callers pass an object; a null one gives null rather than a crash.
vello::CorePlayer* getCorePlayerOfObject(const ScriptObject* object);
vello::CorePlayer* getCorePlayerOfClass(const ClassClosure* cls);

// The code context the player calls ActionScript with on behalf of a security context:
// the domain environment, the toplevel, the security context and its movie.
class PlayerCodeContext : public CodeContext {
public:
    PlayerCodeContext(DomainEnv* domainEnv, Toplevel* toplevel, vello::SecurityContext* securityContext);

    Toplevel* toplevel() const { return m_toplevel; }
    vello::SecurityContext* securityContext() const { return m_securityContext; }
    vello::ScriptPlayer* player() const { return m_player; }

private:
    Toplevel* m_toplevel;
    vello::SecurityContext* m_securityContext;
    vello::ScriptPlayer* m_player;
};

} // namespace ovrik
