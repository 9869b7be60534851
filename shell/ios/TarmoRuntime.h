// The runtime object: the one object that ties the application shell to the player
// core. It owns the runtime's collector and holds the player, the virtual machine core,
// the root script player, the toplevel, the application sandbox and the working
// directory; it makes them at start in a fixed order and tears them down in a fixed
// order. `Runtime` is the platform-neutral base, `TarmoRuntime` this host's runtime,
// reached through its singleton.
#pragma once

#include "player/movie/PlayerRuntime.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Gelmo {
class GC;
class GCRoot;
} // namespace Gelmo

namespace ovrik {
class ApplicationObject;
class ClassClosure;
class Domain;
class DomainEnv;
class PlayerAvmCore;
class PlayerCodeContext;
class PlayerToplevel;
class PoolObject;
class String;
} // namespace ovrik

namespace vello {
class CorePlayer;
class ScriptPlayer;
class SecurityContext;
class VelloFileString;
} // namespace vello

namespace runtime {

class Deleteable;
class SecurityManagerCallout;
class SWFPlayer;

// The application delegate as the runtime's exit operations reach it, through the
// shared application.
class RuntimeExitDelegate {
public:
    virtual void setExitCode(int32_t code) = 0;
    virtual void setInSystemInitiatedExitSequence(bool inSequence) = 0;

protected:
    ~RuntimeExitDelegate() = default;
};

class Runtime : public vello::PlayerRuntime {
public:
    static constexpr const char* kVersionText = "2.6.0.19120";
    static constexpr int32_t kBuildNumber = 19120;
    // The SWF version of the runtime's own content and of the content until the
    // application start sets the descriptor's.
    static constexpr int32_t kInitialContentSwfVersion = 10;
    // The origin of the runtime's own content: a URL the security context table classes
    // as the application sandbox.
    static constexpr const char* kRuntimeOriginUrl = "app:/TarmoRuntime";

    virtual ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The two directories are NUL-terminated UTF-16 texts; the debugger text may be
    // null; `spare` is not read.
    virtual void start(const char16_t* workingDirectory, const char16_t* applicationDirectory, bool debuggerMode,
                       bool debugBuiltin, const char16_t* debuggerString, const void* spare) = 0;
    // Run at the end of initialisation inside an ActionScript exception frame.
    virtual void initializationHook(bool debuggerMode, bool debugBuiltin) = 0;
    // Two operations whose roles are not the runtime's to settle: both forward to the
    // exit operation.
    void forwardExitA(int32_t code, int32_t detail) { exitApplication(code, detail); }
    void forwardExitB(int32_t code, int32_t detail) { exitApplication(code, detail); }
    // Records the exit code with the delegate, which ends the process later; does not
    // end it here.
    virtual void exitApplication(int32_t code, int32_t detail) = 0;
    // A cancelled exit: the delegate leaves its exit sequence.
    virtual void cancelExit() = 0;
    virtual bool runtimeQueryA() const { return true; }
    virtual bool runtimeQueryB() const { return true; }

    // Called by `start`: the player, then the root script player, the core, the
    // application sandbox, the toplevel, the working directory and the resources
    // directory, then the hook.
    void initialize(const char16_t* workingDirectory, const char16_t* applicationDirectory, bool debuggerMode,
                    bool debugBuiltin, const char16_t* debuggerString, vello::CorePlayer* player);

    // The application's identity in the core, and the application object made with
    // the runtime's version.
    void setApplicationIdentity(ovrik::PlayerToplevel* toplevel, ovrik::String* applicationId,
                                ovrik::String* publisherId);
    // The security context of the initial content at `url`, given the toplevel.
    void createContentSandbox(const char* url, ovrik::PlayerToplevel* toplevel);

    // The runtime's resources directory: set once, released at teardown.
    static void setResourcesDirectory(const char16_t* path);
    static void ReleaseResourcesDirectory();
    static const vello::VelloFileString* resourcesDirectory();
    // Whether initialisation has run to its end (cleared at teardown).
    static bool initialized();
    // Set when a runtime's teardown begins.
    static bool shuttingDown();

    // A newly allocated NUL-terminated UTF-16 copy of a UTF-8 text, or null when the
    // text does not convert whole; freed with `freeString`.
    static char16_t* copyString(const char* utf8, size_t length);
    static void freeString(char16_t* units);

    Gelmo::GC* collector() const { return m_gc; }
    vello::CorePlayer* player() const { return m_player; }
    ovrik::PlayerAvmCore* core() const { return m_core; }
    vello::ScriptPlayer* rootScriptPlayer() const { return m_rootScriptPlayer; }
    ovrik::PlayerToplevel* toplevel() const { return m_toplevel; }
    ovrik::DomainEnv* domainEnvironment() const { return m_domainEnv; }
    ovrik::PlayerCodeContext* codeContext() const { return m_codeContext; }
    // The runtime's own movie as code, made with the application's identity; null before.
    ovrik::PlayerCodeContext* applicationCodeContext() const { return m_applicationCodeContext; }
    // The core's application object; null until the application has its identity.
    ovrik::ApplicationObject* applicationObject() const;
    // The callout the core asks, from the initialisation on.
    SecurityManagerCallout* securityCallout() const { return m_callout.get(); }
    vello::SecurityContext* applicationSandbox() const { return m_applicationSandbox; }
    vello::SecurityContext* contentSandbox() const { return m_contentSandbox; }
    ovrik::String* workingDirectory() const { return m_workingDirectory; }
    int32_t contentSwfVersion() const override { return m_contentSwfVersion; }
    void setContentSwfVersion(int32_t version) { m_contentSwfVersion = version; }
    SWFPlayer* playerObject() const { return m_playerObject; }

protected:
    Runtime() = default;

    // The teardown's step 2: every field the start set, cleared.
    void reset();

    ovrik::ClassClosure* m_classClosure = nullptr;
    Gelmo::GC* m_gc = nullptr;
    Gelmo::GCRoot* m_root = nullptr;
    ovrik::PlayerToplevel* m_toplevel = nullptr;
    ovrik::PlayerToplevel* m_secondToplevel = nullptr;
    Gelmo::RCPtr<ovrik::String> m_workingDirectory;
    // Copied into the application object at identity time.
    bool m_applicationFlag = false;
    ovrik::Domain* m_domain = nullptr;
    ovrik::DomainEnv* m_domainEnv = nullptr;
    ovrik::PlayerCodeContext* m_codeContext = nullptr;
    // The runtime's own movie in the application sandbox, as code: the application
    // object is made, and its script constructor runs, in its name.
    ovrik::PlayerCodeContext* m_applicationCodeContext = nullptr;
    vello::SecurityContext* m_applicationSandbox = nullptr;
    vello::SecurityContext* m_contentSandbox = nullptr;
    vello::CorePlayer* m_player = nullptr;
    ovrik::PlayerAvmCore* m_core = nullptr;
    vello::ScriptPlayer* m_rootScriptPlayer = nullptr;
    ovrik::PoolObject* m_pools[2] = {};
    bool m_reservedFlags[3] = {};
    int32_t m_contentSwfVersion = 0;
    bool m_debuggerMode = false;
    bool m_startFlag = false;
    SWFPlayer* m_playerObject = nullptr;
    std::unique_ptr<std::vector<Deleteable*>> m_deleteables;
    // Deleted where their classes are known, so that the header needs neither.
    struct DeleteCallout {
        void operator()(SecurityManagerCallout* callout) const;
    };
    std::unique_ptr<SecurityManagerCallout, DeleteCallout> m_callout;
};

class TarmoRuntime : public Runtime {
public:
    // The singleton, made on first use (again after a teardown); its teardown runs
    // once, from the delegate's termination or at process exit.
    static TarmoRuntime* instance();
    // The singleton as it is, without making one.
    static TarmoRuntime* current();
    // Tears the singleton down unless that already ran; true when this call ran it.
    static bool tearDown();
    // How many exit handlers the singleton registered: one per process, at its first
    // creation.
    static int exitHandlerRegistrations();

    void start(const char16_t* workingDirectory, const char16_t* applicationDirectory, bool debuggerMode,
               bool debugBuiltin, const char16_t* debuggerString, const void* spare) override;
    void initializationHook(bool, bool) override {}
    void exitApplication(int32_t code, int32_t detail) override;
    void cancelExit() override;

    // Whether teardown destroys the process heap (its last step): the host that made
    // the heap for the runtime says so.
    void setDestroysHeap(bool destroys) { m_destroysHeap = destroys; }

private:
    friend struct RuntimeStorage;

    TarmoRuntime();
    ~TarmoRuntime() override;

    bool m_destroysHeap = true;
};

} // namespace runtime
