// What the application object keeps of the running application until the application
// classes exist: its descriptor (the XML of "application.xml", or null), its version,
// the native paths of its directory and of its storage directory, its "#appid/" key,
// whether closing the last window ends it (`autoExit`, true at first), and the event
// dispatcher its invoke, status and "exiting" events go to. Made by the runtime when it
// gives the application its identity; a root of the runtime's collector.
#pragma once

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"
#include "memory/WriteBarrier.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"

#include <string>
#include <vector>

namespace ovrik {
class EventDispatcherObject;
class PlayerAvmCore;
class PlayerToplevel;
} // namespace ovrik

namespace runtime {

class ApplicationIdentity final : public Gelmo::GCRoot, public Gelmo::SizeClassAllocated {
public:
    // The dispatcher is a new EventDispatcher of `toplevel` (none when it cannot be
    // made: the events then go nowhere).
    ApplicationIdentity(ovrik::PlayerAvmCore* core, ovrik::PlayerToplevel* toplevel);
    ~ApplicationIdentity() override;

    ovrik::ScriptObject* descriptor() const { return m_descriptor.value(); }
    void setDescriptor(ovrik::ScriptObject* xml) { m_descriptor = xml; }
    ovrik::String* version() const { return m_version.value(); }
    void setVersion(ovrik::String* version) { m_version = version; }
    ovrik::String* applicationDirectory() const { return m_applicationDirectory.value(); }
    void setApplicationDirectory(ovrik::String* path) { m_applicationDirectory = path; }
    ovrik::String* storagePath() const { return m_storagePath.value(); }
    void setStoragePath(ovrik::String* path) { m_storagePath = path; }
    ovrik::String* key() const { return m_key.value(); }
    void setKey(ovrik::String* key) { m_key = key; }
    bool autoExit() const { return m_autoExit; }
    void setAutoExit(bool autoExit) { m_autoExit = autoExit; }
    ovrik::EventDispatcherObject* dispatcher() const;

    // The events, each in an exception frame of its own: an error of a listener is
    // reported as uncaught and the dispatch answers as if nobody had prevented it.
    // Whether a listener prevented the event's default.
    //
    // An InvokeEvent "invoke" (not bubbling, not cancelable) with the folder (a File, or
    // null), the arguments and the reason (null: none).
    bool dispatchInvokeEvent(ovrik::ScriptObject* currentDirectory, const std::vector<std::string>& arguments,
                             const char* reason);
    // The invoke events after the launch: the folder "/", the arguments, no reason.
    bool dispatchLaterInvokeEvent(const std::vector<std::string>& arguments);
    // A StatusEvent "status", not bubbling, not cancelable.
    bool dispatchStatusEvent(const char* code, const char* level);
    // A plain "exiting" event, not bubbling.
    bool dispatchExiting(bool cancelable);

    // A File of the API's (which holds no path yet), or null.
    ovrik::ScriptObject* newFile() const;

private:
    template <class Make>
    bool dispatchMade(Make&& make);

    ovrik::PlayerAvmCore* m_core;
    ovrik::PlayerToplevel* m_toplevel;
    Gelmo::RCPtr<ovrik::ScriptObject> m_descriptor;
    Gelmo::RCPtr<ovrik::String> m_version;
    Gelmo::RCPtr<ovrik::String> m_applicationDirectory;
    Gelmo::RCPtr<ovrik::String> m_storagePath;
    Gelmo::RCPtr<ovrik::String> m_key;
    // An EventDispatcher, kept as the object it is.
    Gelmo::RCPtr<ovrik::ScriptObject> m_dispatcher;
    bool m_autoExit = true;
};

} // namespace runtime
