// vello.text.engine.FontDescription: the font an element format names, kept decoded in a
// record that element formats point at and the engine's font lookup reads (the name as it
// was given, the style and lookup flags, the rendering mode and hinting codes). A
// description stays mutable until it is locked, by a script or by being given to an
// element format; from then on every setter, `locked` included, raises error 2185.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace cts {
struct Font;
}

namespace vello {
class CorePlayer;
}

namespace ovrik {

class PlayerToplevel;
class String;

struct FontDescriptionRecord {
    // The codes of "cff" and "normal", and of "none" and "horizontalStem".
    enum RenderingMode : int32_t { kRenderCff = 0, kRenderNormal = 1 };
    enum CffHinting : int32_t { kHintingNone = 0, kHintingHorizontalStem = 1 };

    // The name the player's shared empty string, the flags 0, "normal" rendering and
    // "horizontalStem" hinting; scripts never see these, their constructor sets every
    // property.
    FontDescriptionRecord(vello::CorePlayer* player, String* emptyName);

    vello::CorePlayer* m_player = nullptr;
    Gelmo::WriteBarrierRC<String> m_fontName;
    uint8_t m_bold = 0;
    uint8_t m_italic = 0;
    uint8_t m_embeddedCFF = 0;
    int32_t m_renderingMode = kRenderNormal;
    int32_t m_cffHinting = kHintingHorizontalStem;
};

class FontDescriptionClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // Whether the running movie embeds a text-engine font of that name and style with its
    // font data: false for a null or empty name; TypeError NullArgument for a null
    // weight or posture, ArgumentError InvalidEnumValue for another text, naming the
    // parameter.
    bool isFontCompatible(String* fontName, String* fontWeight, String* fontPosture);
    // Whether the engine's device fonts have that family in that style: the same checks,
    // a null name included.
    bool isDeviceFontCompatible(String* fontName, String* fontWeight, String* fontPosture);
};

class FontDescriptionObject : public ScriptObject {
public:
    FontDescriptionObject(VTable* vtable, ScriptObject* delegate);

    // Each setter raises IllegalOperationError 2185 on a locked description, then
    // TypeError NullArgument for null, then (all but fontName) ArgumentError
    // InvalidEnumValue for a text outside its two, compared exactly; all name the property.
    String* get_fontName() const { return m_record.m_fontName.value(); }
    void set_fontName(String* value);
    String* get_fontWeight();
    void set_fontWeight(String* value);
    String* get_fontPosture();
    void set_fontPosture(String* value);
    String* get_fontLookup();
    void set_fontLookup(String* value);
    // Null for a code outside the two.
    String* get_renderingMode();
    void set_renderingMode(String* value);
    String* get_cffHinting();
    void set_cffHinting(String* value);
    bool get_locked() const { return m_locked; }
    // Error 2185 when already locked, so a lock is never released.
    void set_locked(bool value);

    FontDescriptionRecord* record() { return &m_record; }
    const FontDescriptionRecord* record() const { return &m_record; }

private:
    void checkUnlocked();

    FontDescriptionRecord m_record;
    bool m_locked = false;
};

// The engine font a description names: its comma-separated names in turn (spaces before
// each name and before each comma left out; an empty name ends the list), an embedded
// text-engine font of the running movie in the record's style for "embeddedCFF", else the
// engine's device font of the name (generic names mapped to this system's families); the
// engine's built-in font when none is found or the record is null. Never raises for a
// missing font; null only when even the built-in font cannot be made.
cts::Font* findTextEngineFont(PlayerToplevel* toplevel, const FontDescriptionRecord* record);

} // namespace ovrik
