// STAND-INS: the smallest forms of types that other parts of the player own, enough for
// the globals, the entry protocol and the scoped action target. Each is replaced
// whole by its owner's real type:
//   CTFileManager, OSXFileManager  the file managers of the files subsystem
//   DoActionsManager            the application shell's host-actions manager
#pragma once

#include "net/http/UrlResolution.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/VelloString.h"

#include "platform/Bundle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vello {

// The directories the globals need of the file manager: the application bundle, where
// the configuration files are, and the "Logs" directory inside it.
class CTFileManager {
public:
    explicit CTFileManager(int32_t kind)
        : m_kind(kind)
    {
    }
    int32_t kind() const { return m_kind; }
    std::string bundleDirectory() const { return platform::Bundle::main().bundlePath(); }
    std::string logDirectory() const { return bundleDirectory() + "/Logs"; }

private:
    int32_t m_kind;
};

// The path conversion the URL functions need of the platform file manager: a path text
// into a platform path. This stand-in converts nothing.
class OSXFileManager : public FilePathConverter {
public:
    bool convertPath(const char* path, std::string& utf8) const override
    {
        (void)path;
        (void)utf8;
        return false;
    }
};

// STAND-IN for the external interface: the player's record of the callbacks
// scripts expose to the host.
struct ExternalCallbacks {};

// STAND-IN for the network-change notices: the player's detector of changes of
// the network.
struct NetworkDetector {};

// The host's own pending actions; this host never has any.
class DoActionsManager {
public:
    bool hasPendingActions() const { return false; }
    // Whether the host runs actions of its own now.
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

private:
    bool m_active = false;
};

} // namespace vello
