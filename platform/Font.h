// Fonts, until native text editing: no named font is installed; the system font exists
// at any size.
#pragma once

#include "platform/Ref.h"

#include <string>
#include <string_view>

namespace platform {

class Font final : public Object {
public:
    // Null: no named fonts exist here.
    static Ref<Font> named(std::string_view /*name*/, double /*size*/) { return nullptr; }
    static Ref<Font> systemFont(double size) { return Ref<Font>(new Font("System", size)); }

    const std::string& name() const { return m_name; }
    double size() const { return m_size; }

private:
    Font(std::string name, double size)
        : m_name(std::move(name))
        , m_size(size)
    {
    }

    std::string m_name;
    double m_size;
};

} // namespace platform
