// A text field that only holds its text, until native text editing: no keyboard shows
// and no editing callback comes.
#pragma once

#include "platform/Font.h"
#include "platform/View.h"

#include <string>

namespace platform {

class TextInput final : public View {
public:
    using View::View;

    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }
    const Ref<Font>& font() const { return m_font; }
    void setFont(Ref<Font> font) { m_font = std::move(font); }

private:
    ~TextInput() override = default;

    std::string m_text;
    Ref<Font> m_font;
};

} // namespace platform
