// The native half of vello.text.StaticText, the display object of a static text the
// timeline places. Script never makes one: the class is final and its class object only
// lets the player construct it, for the node it placed.
#pragma once

#include "api/display/DisplayObject.h"

namespace ovrik {

class StaticTextClass : public DisplayObjectClassBase {
public:
    // The player-only flag set: `new StaticText()` from script is refused.
    explicit StaticTextClass(VTable* cvtable);
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class StaticTextObject : public DisplayObject {
public:
    using DisplayObject::DisplayObject;

    // The display object's size and the static text's share.
    uint64_t bytesUsed() const override;
    // The characters of the node's glyph records, joined by "\n" from SWF 10 on and run
    // together before; null when the node has no text.
    String* get_text();

    // The StaticText's constructor part, after the display object's: the abstract-class
    // check for StaticText, which no script class reaches while the class is final. A
    // failing check lets go of the node the display object's part bound.
    void constructStaticText();
};

inline ScriptObject* StaticTextClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) StaticTextObject(ivtable, prototype);
}

} // namespace ovrik
