// The player as its classic text fields know it, over the older engine's services' floor:
// it makes the text engines the display list asks for, and asks the player above for the
// table of fields bound to variable paths and the player-wide insert/overtype state.
#pragma once

#include "player/script2/Script2Host.h"

namespace vello {

class EditTextEngine;
class ScriptPlayer;
class VarHashTable;
struct SCharacter;

class TextFieldHost : public Script2Host {
public:
    // The player whose collector holds `object`; any collected object.
    static TextFieldHost* fromGCObject(const void* object)
    {
        return static_cast<TextFieldHost*>(ObjectHost::fromGCObject(object));
    }

    // A new `RichEdit` for the edit-text node.
    EditTextEngine* newTextEngine(SObject* node) override;

    // The player's edit-text table: variable paths (owned keys) to the first field bound
    // to each; null when the player has none (before it is made, after it is gone).
    virtual VarHashTable* editTextTable() { return nullptr; }
    // Text insertion overtypes instead of inserting (the "ToggleInsert" command flips it);
    // off at start. The player keeps it in its globals; a player without them, here.
    virtual bool textOverwrite() const { return m_textOverwrite; }
    virtual void setTextOverwrite(bool on) { m_textOverwrite = on; }
    // The font character bound to the script-3 class `className` in the movie's domain,
    // or null: a class no class bears, one bound to another kind of character and any
    // other script exception on the way raise nothing. The default finds none.
    virtual SCharacter* fontCharacterOfClass(ScriptPlayer*, const char*) { return nullptr; }

protected:
    explicit TextFieldHost(Gelmo::GC* gc)
        : Script2Host(gc)
    {
    }

private:
    bool m_textOverwrite = false;
};

} // namespace vello
