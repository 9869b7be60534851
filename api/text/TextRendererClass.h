// The native half of vello.text.TextRenderer: statics over the root movie's text rendering
// settings (the anti-alias override, the adaptive distance-field level), a display mode
// that is always "crt", and the setter of a font's cutoff table in a movie's own tables.
// No script constructs an instance for anything.
#pragma once

#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace vello {
class CorePlayer;
class ScriptPlayer;
} // namespace vello

namespace ovrik {

class ArrayObject;
class String;

class TextRendererClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    // The stored override: 1 "on", 999 "default", anything else "off".
    String* get_antiAliasType();
    // "on" stores 1, "default" 999, any other string 0; TypeError NullArgument naming
    // "antialiasType" for null.
    void set_antiAliasType(String* value);
    int32_t get_maxLevel();
    // 3, 4 or 7 is stored when it differs, and the root movie's root object redraws;
    // any other value is ignored.
    void set_maxLevel(int32_t value);
    String* get_displayMode();
    // Coverage is always grey-scale, so the mode is only taken in.
    void set_displayMode(String* value);
    // Replaces the cutoff table of a font name and style ("bold", "italic", "boldItalic",
    // else normal) for dark or "light" text with the rows of `table`, each a CSMSettings
    // (ArgumentError ParameterWrongType, "4" and "CSMSettings", before anything is
    // stored); a null table changes no table. Every display list redraws.
    void setAdvancedAntiAliasingTable(String* fontName, String* fontStyle, String* colorType, ArrayObject* table);

private:
    vello::CorePlayer* player();
    vello::ScriptPlayer* rootMovie();
    // The movie whose tables the setter changes: the root movie up to SWF 9, the movie of
    // the calling code from 10 on.
    vello::ScriptPlayer* tableMovie();
};

} // namespace ovrik
