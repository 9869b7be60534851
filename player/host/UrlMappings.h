// The player's URL mappings: the window names a navigation can target, the trusted paths
// of the administrator's configuration and the base URL text.
#pragma once

namespace vello {

struct PathListElt;

// One mapping of a window name to its value, in a singly linked list.
struct WindowNameMapElt {
    char* name = nullptr;
    char* value = nullptr;
    WindowNameMapElt* next = nullptr;
};

struct UrlMappings {
    WindowNameMapElt* m_windowNames = nullptr;
    char* m_baseUrlText = nullptr;
    PathListElt* m_pathList = nullptr;
};

} // namespace vello
