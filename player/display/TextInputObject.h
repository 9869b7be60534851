// The platform's native text input as a display list keeps it, where there is one: the
// text fields of the list tell it of their focus changes, and ask it whether a pointer
// drag over a field selects text (otherwise a drag scrolls the field). This host's view
// has no native text input yet, so its display lists keep none.
#pragma once

namespace vello {

class SObject;

class TextInputObject {
public:
    virtual ~TextInputObject() = default;
    // The drag under way selects text.
    virtual bool isSelectionDrag() = 0;
    // The edit-text `node` gained or lost the focus; `password` for a password field.
    virtual void focusChanged(SObject* node, bool focused, bool password) = 0;
};

} // namespace vello
