// The user's defaults: settings read from a property-list file that the runner names.
#pragma once

#include "platform/Mutex.h"
#include "platform/PlistReader.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UserDefaults {
public:
    static UserDefaults& standard();

    // Reads the defaults from that property-list file (a dictionary); an empty path, a
    // missing file or a malformed one leave no defaults (a malformed one with one error
    // line).
    void setFile(const std::string& path);

    // False when the key is absent; otherwise the value's loose boolean reading.
    bool boolForKey(std::string_view key) const;
    // The string of the key, none when absent or not a string.
    std::optional<std::string> stringForKey(std::string_view key) const;

private:
    mutable Mutex m_mutex;
    PlistValue m_values = PlistValue::dictionary({});
};

} // namespace platform
