// The player's URL mappings: the window names a navigation can target, the trusted paths
// of the administrator's configuration and the base URL text.
#pragma once

#include <memory>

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
    PathListElt* m_pathList = nullptr;
};

} // namespace vello
