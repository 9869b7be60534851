// The native half of vello.desktop.NativeApplication: the one application object of a
// player, which the runtime makes at start-up (its script constructor runs then too).
// It answers the application's identity and this platform's fixed desktop values, and
// it is the shell's door into script: the invoke events, "exiting", the network changes.
//
// Every dispatch here runs in an exception frame of its own: an exception that escapes
// a listener is reported as uncaught and the operation answers false.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vello {
class Shell;
}

namespace ovrik {

class EventObject;

class ApplicationClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Natives ---
    bool get_supportsDefaultApplication() const { return false; }
    bool get_supportsStartAtLogin() const { return false; }
    // Stores the core's application object in `_instance`.
    void _createSingleton();
    bool initSupportsMenu() const { return false; }
    bool initSupportsDockIcon() const { return false; }
    bool initSupportsSystemTrayIcon() const { return false; }
    bool _hasBundleIdentifier() const { return false; }
    // The main bundle's path.
    String* initThisApplicationPath();

    playerglobal::slots::NativeApplication_class m_slots;
};

class ApplicationObject : public EventDispatcherObject {
public:
    // The edit commands' codes.
    static constexpr int32_t kEditClear = 6;
    static constexpr int32_t kEditCut = 9;
    static constexpr int32_t kEditCopy = 10;
    static constexpr int32_t kEditPaste = 11;
    static constexpr int32_t kEditSelectAll = 12;

    // The runtime's version and patch level, which the object answers.
    static constexpr const char* kRuntimeVersion = "2.6.0.19120";
    static constexpr uint32_t kRuntimePatchLevel = 19120;

    // Fails with error 2012 unless the player constructs it.
    ApplicationObject(VTable* vtable, ScriptObject* delegate);
    ~ApplicationObject() override;

    // --- Natives ---
    void exit(int32_t) {}
    String* get_runtimeVersion() const { return m_runtimeVersion; }
    uint32_t get_runtimePatchLevel() const { return m_runtimePatchLevel; }
    // The core's id; a missing or empty one writes a trace line on every read.
    String* get_applicationID();
    String* get_publisherID();
    ScriptObject* get_applicationDescriptor() const { return m_applicationDescriptor; }
    // No menu bar on this platform: null, and a menu set is ignored.
    ScriptObject* get_menu() const { return nullptr; }
    void set_menu(ScriptObject*) {}
    bool get_autoExit() const { return true; }
    void set_autoExit(bool) {}
    // An Object-typed answer: the null object.
    Atom get_icon() const { return m_icon ? m_icon->atom() : nullObjectAtom; }
    // SecurityError 3205 outside the application sandbox.
    String* get_systemIdleMode();
    // Also TypeError 2007 for null and ArgumentError 2008 for another text.
    void set_systemIdleMode(String* idleMode);
    bool get_startAtLogin() const { return false; }
    void set_startAtLogin(bool) {}
    void _activate(ScriptObject*) {}
    ScriptObject* get_activeWindow() const { return nullptr; }
    // A new empty Array on every read.
    ScriptObject* get_openedWindows();
    // Makes the shell when it is missing; this platform tracks no input time: -1.
    int32_t get_timeSinceLastUserInput();
    bool performKeyEquivalent(ScriptObject* event);
    bool copy() { return doEditCommand(kEditCopy); }
    bool cut() { return doEditCommand(kEditCut); }
    bool paste() { return doEditCommand(kEditPaste); }
    bool clear() { return doEditCommand(kEditClear); }
    bool selectAll() { return doEditCommand(kEditSelectAll); }
    String* _getDefaultApplication(String*) const { return nullptr; }
    bool _isSetAsDefaultApplication(String*, String*, String*) const { return false; }
    void _setAsDefaultApplication(String*, String*, String*, ScriptObject*) {}
    void _removeAsDefaultApplication(String*, String*, String*, ScriptObject*) {}
    void registerClosures(ScriptObject* networkChange);
    // Whole seconds since the last mouse or key event (the core's record of it).
    int32_t _timeSinceLastMouseOrKeyboardEvent();
    // The menu's own `performKeyEquivalent`; true only for a Boolean true answer, any
    // exception swallowed.
    bool _menuPerformKeyEquivalent(ScriptObject* menu, ScriptObject* event);

    // --- The shell's and the player's operations ---

    // One "invoke" (not cancelable) with the folder "/" and the arguments, through the
    // object's public `dispatchEvent`. Whether its default was prevented.
    bool dispatchInvokeEvent(const std::vector<std::string>& arguments);
    // A cancelable "exiting"; true when a listener prevented it.
    bool dispatchExiting();
    // A plain "exiting", not cancelable, as the termination sends it.
    bool dispatchPlainExiting();
    // A StatusEvent "status" (not bubbling, not cancelable).
    bool dispatchStatusEvent(const char* code, const char* level);
    // The registered network-change closure, with the object as receiver.
    void notifyNetworkChange();
    // Asks the active native window's stage to run the edit command: there is no active
    // native window on this platform, so none runs.
    bool doEditCommand(int32_t code);
    // The code of the last edit command asked for; 0 before any.
    int32_t lastEditCommand() const { return m_lastEditCommand; }
    // The base's registration; a "networkChange" listener starts the player's monitor.
    bool addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                     bool useWeakReference) override;
    virtual void listenerAdded(String* type);

    vello::Shell* getShell();
    // Puts `shell` in place of the player's (tests record the key equivalents asked of it).
    void setShell(vello::Shell* shell);

    void setApplicationDescriptor(ScriptObject* xml);
    void setApplicationVersion(String* version);
    String* getApplicationVersion() const { return m_applicationVersion; }
    void setApplicationDirectoryFile(ScriptObject* file);
    ScriptObject* getApplicationDirectoryFile() const { return m_applicationDirectoryFile; }
    // The native path of the directory that holds the initial content, which the
    // security callout answers.
    void setApplicationDirectory(String* path);
    String* applicationDirectory() const { return m_applicationDirectory; }
    void setStoragePath(String* path);
    String* storagePath() const { return m_storagePath; }
    void setAppDomainName(String* name);
    String* appDomainName() const { return m_appDomainName; }
    void setInitialContent(ScriptObject* content);
    ScriptObject* initialContent() const { return m_initialContent; }
    // The code context the object was made in.
    CodeContext* ownCodeContext() const { return m_codeContext; }
    // The runtime's version, patch level and flag, stored once it has made the object.
    void setRuntime(String* version, uint32_t patchLevel, bool flag);

private:
    template <class Make>
    bool dispatchMade(Make&& make);

    String* m_runtimeVersion = nullptr;
    uint32_t m_runtimePatchLevel = 0;
    ScriptObject* m_applicationDescriptor = nullptr;
    String* m_applicationVersion = nullptr;
    Gelmo::WriteBarrier<vello::Shell> m_shell;
    ScriptObject* m_initialContentTarget = nullptr;
    ScriptObject* m_initialContent = nullptr;
    ScriptObject* m_networkChangeClosure = nullptr;
    ScriptObject* m_icon = nullptr;
    bool m_constructed = false;
    bool m_runtimeFlag = false;
    String* m_sandboxDomain = nullptr;
    String* m_storagePath = nullptr;
    String* m_appDomainName = nullptr;
    ScriptObject* m_applicationDirectoryFile = nullptr;
    String* m_applicationDirectory = nullptr;
    // The code context the object was made in (the runtime's own), which the shell's
    // calls and the network changes run in.
    CodeContext* m_codeContext = nullptr;
    int32_t m_lastEditCommand = 0;

public:
    playerglobal::slots::NativeApplication_instance m_slots;
};

inline ScriptObject* ApplicationClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ApplicationObject(ivtable, prototype);
}

} // namespace ovrik
