// The native half of vello.text.Font: a font a script can name, described lazily from
// the font definition of its class (or of a movie's font table), with `hasGlyphs`, and
// the class's registry of fonts (`registerFont`) and `enumerateFonts`, which lists the
// running movie's embedded fonts and its child movies', the registered ones and, when
// asked, the device's.
#pragma once

#include "memory/WriteBarrier.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace vello {
struct SCharacter;
}

namespace ovrik {

class ArrayObject;
class FontObject;

class FontClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ~FontClass() override;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // An instance of `font` described from the font definition bound to it, kept under
    // its lookup key in the registry of its type, replacing an entry of that key.
    // TypeError NullArgument naming "font" for null; ArgumentError InvalidArgument
    // naming "font" when no definition is bound to the class.
    void registerFont(ClassClosure* font);
    // The running movie's classic then "embeddedCFF" fonts (those with a name), each
    // movie its script-3 Loaders loaded following in the same way (its own children
    // after it), the registered classic then "embeddedCFF" fonts, then with
    // `enumerateDeviceFonts` the device's families unless the administrator refuses them
    // to the calling code (`CorePlayer::fontConfiguration`).
    ArrayObject* enumerateFonts(bool enumerateDeviceFonts);

    // The registry of `cff` fonts: an Array of Font objects in registration order. The
    // class object is the toplevel's, so the registry lives as long as the toplevel.
    ArrayObject* registry(bool cff);

private:
    // Drops the registered fonts whose definition no listed movie binds any more: their
    // movie was unloaded.
    void forgetUnloadedFonts();

    Gelmo::WriteBarrierRC<ArrayObject> m_classicFonts;
    Gelmo::WriteBarrierRC<ArrayObject> m_cffFonts;
};

class FontObject : public ScriptObject {
public:
    FontObject(VTable* vtable, ScriptObject* delegate);
    ~FontObject() override;

    String* get_fontName();
    String* get_fontStyle();
    String* get_fontType();
    // Whether the font has a glyph for every character (true for ""); TypeError
    // NullArgument naming "string" for null.
    bool hasGlyphs(String* str);

    // Fills the description from `font` (a font definition with a name: DefineFont4 with
    // font data, the other kinds with a layout); anything else changes nothing.
    void describe(vello::SCharacter* font);
    void setDescription(String* name, String* style, String* type);
    void setKey(String* key) { m_key.set(gc(), this, key); }
    String* key() const { return m_key.value(); }
    // Whether a description gave the object a name (no lazy description on the way).
    bool hasName() const { return m_fontName.value() != nullptr; }
    // The definition bound to the object's class, or null.
    vello::SCharacter* classDefinition();

private:
    void describeFromClass();
    vello::SCharacter* definitionForGlyphs();

    Gelmo::WriteBarrierRC<String> m_key;
    Gelmo::WriteBarrierRC<String> m_fontName;
    Gelmo::WriteBarrierRC<String> m_fontType;
    Gelmo::WriteBarrierRC<String> m_fontStyle;
};

} // namespace ovrik
