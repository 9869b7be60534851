// The player's URL mappings: the window names a navigation can target, the trusted paths
// of the administrator's configuration and the base URL text.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace vello {

struct PathListElt;

// One mapping of a window name to its value, in a singly linked list.
struct WindowNameMapElt {
    char* name = nullptr;
    char* value = nullptr;
    std::unique_ptr<WindowNameMapElt> next;
};

struct UrlMappings {
    std::unique_ptr<WindowNameMapElt> m_windowNames;
    char* m_baseUrlText = nullptr;
    // While set, request URLs resolve against the base text, never the caller's origin.
    bool m_ownBaseMode = false;
    // The virtual machine core's URL substitutions: a request for a key URL text loads
    // the value URL unchanged. Nothing fills it on this host yet.
    std::map<std::string, std::string> m_urlSubstitutions;
    PathListElt* m_pathList = nullptr;
};

} // namespace vello
