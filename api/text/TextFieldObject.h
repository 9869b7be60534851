// The native half of vello.text.TextField: the Boolean properties are bits of the
// field's flag word, set and read through one shared pair that takes the mask
// (wordWrap 0x40, displayAsPassword 0x10, multiline 0x20, embedFonts 0x100, border
// 0x800, background 0x200000) and a second pair for selectable (0x1000); the two text
// setters share one implementation with a format (text 0, htmlText 1). The pairs keep
// the word and record their calls rather than reach a text engine.
#pragma once

#include "api/display/InteractiveObject.h"

#include <cstdint>

namespace ovrik {

class TextFieldClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class TextFieldObject : public InteractiveObject {
public:
    static constexpr uint32_t kDisplayAsPassword = 0x10;
    static constexpr uint32_t kMultiline = 0x20;
    static constexpr uint32_t kWordWrap = 0x40;
    static constexpr uint32_t kEmbedFonts = 0x100;
    static constexpr uint32_t kBorder = 0x800;
    static constexpr uint32_t kSelectable = 0x1000;
    static constexpr uint32_t kBackground = 0x200000;

    enum TextFormatKind : int32_t { kPlainText = 0, kHtmlText = 1 };

    using InteractiveObject::InteractiveObject;

    // The shared implementations.
    void setFlag(uint32_t mask, bool value);
    bool getFlag(uint32_t mask);
    void setSelectableFlag(uint32_t mask, bool value);
    bool getSelectableFlag(uint32_t mask);
    void setText(String* text, int32_t format);

    bool get_wordWrap() { return getFlag(kWordWrap); }
    void set_wordWrap(bool value) { setFlag(kWordWrap, value); }
    bool get_displayAsPassword() { return getFlag(kDisplayAsPassword); }
    void set_displayAsPassword(bool value) { setFlag(kDisplayAsPassword, value); }
    bool get_multiline() { return getFlag(kMultiline); }
    void set_multiline(bool value) { setFlag(kMultiline, value); }
    bool get_embedFonts() { return getFlag(kEmbedFonts); }
    void set_embedFonts(bool value) { setFlag(kEmbedFonts, value); }
    bool get_border() { return getFlag(kBorder); }
    void set_border(bool value) { setFlag(kBorder, value); }
    bool get_background() { return getFlag(kBackground); }
    void set_background(bool value) { setFlag(kBackground, value); }
    bool get_selectable() { return getSelectableFlag(kSelectable); }
    void set_selectable(bool value) { setSelectableFlag(kSelectable, value); }
    void set_text(String* value) { setText(value, kPlainText); }
    void set_htmlText(String* value) { setText(value, kHtmlText); }

    // A new field is selectable.
    uint32_t m_textFlags = kSelectable;
};

} // namespace ovrik
