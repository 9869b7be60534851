// The native half of vello.text.StyleSheet, whose public surface is compiled
// (api/display-compiled/TextBodies.cpp): the applied table `_styles` the fields' engines
// read, the broadcast to the fields that use the sheet, and the CSS readers over
// CssScanner.h. A field holds the sheet through a `StyleSheetObjectImpl` of its own.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "player/textfields/StyleSheets.h"

#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"

#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace vello {
class RichEdit;
}

namespace ovrik {

class StyleSheetClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class StyleSheetObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~StyleSheetObject() override;

    // The stored table, or null. The setter takes only a non-null object: ArgumentError
    // ParameterWrongType ("0", "Object") otherwise.
    Atom get__styles();
    void set__styles(Atom styles);
    // Every field of the player whose engine uses this sheet formats its HTML again.
    void _update();
    // The selectors of the text, each to a style object whose members are the rule's
    // declarations as Strings; null for null or a malformed text.
    Atom _parseCSSInternal(String* css);
    String* _parseCSSFontFamily(String* family);
    uint32_t _parseColor(String* color);

    // The format record of style `name` (case folded) for a field's engine, or null. A
    // stored value that is not a TextFormat is reported as an uncaught error of this
    // dispatcher and styles nothing.
    const vello::TextFormatRecord* styleFor(const char* name);

    playerglobal::slots::StyleSheet_instance m_slots;

private:
    const vello::TextFormatRecord* lookUpStyle(const char* name);

    Gelmo::WriteBarrierRC<ScriptObject> m_styles;
};

// What a field's engine holds of a StyleSheet: a reference the collector sees, and the
// lookup forwarded to the sheet. The field owns it.
class StyleSheetObjectImpl final : public vello::StyleSheetImpl {
public:
    explicit StyleSheetObjectImpl(Gelmo::GC* gc);
    ~StyleSheetObjectImpl() override;
    StyleSheetObjectImpl(const StyleSheetObjectImpl&) = delete;
    StyleSheetObjectImpl& operator=(const StyleSheetObjectImpl&) = delete;

    const vello::TextFormatRecord* getStyle(const char* selector) override;
    StyleSheetObject* sheet() const { return m_sheet; }
    void setSheet(StyleSheetObject* sheet);

private:
    StyleSheetObject* m_sheet = nullptr;
    // The collector sees the sheet through this root, and the count keeps it.
    Gelmo::GCRoot m_root;
};

// `TextField.styleSheet`: the StyleSheet attached to the field's engine, or null; a
// StyleSheet attached (the engine re-applies it), null detached.
StyleSheetObject* textFieldStyleSheet(vello::RichEdit& field);
void setTextFieldStyleSheet(vello::RichEdit& field, StyleSheetObject* sheet);

} // namespace ovrik
