// vello.text.engine.ElementFormat: the character format of a run of the text engine's
// content, kept decoded (small codes and doubles) in a record that line creation reads
// without comparing strings. Every setter first raises IllegalOperationError 2184 on a
// locked format, then TypeError NullArgument for a null object or text, then its value
// rule; a refused value leaves the record as it was. Giving a format a font description
// locks the description; a format itself is locked by a script or by the content element
// it is given to, and stays locked.
#pragma once

#include "api/text/engine/FontDescriptionObject.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace cts {
struct LocaleRecord;
}

namespace vello {
class CorePlayer;
}

namespace ovrik {

struct EnumEntry;
class String;

struct ElementFormatRecord {
    // The codes line creation reads; each is the index of its text in the property's table.
    enum BreakOpportunity : int32_t { kBreakAuto = 0, kBreakNone = 1, kBreakAny = 2, kBreakAll = 3 };
    enum DigitCase : int32_t { kDigitCaseDefault = 0, kDigitCaseLining = 1, kDigitCaseOldStyle = 2 };
    enum DigitWidth : int32_t { kDigitWidthDefault = 0, kDigitWidthProportional = 1, kDigitWidthTabular = 2 };
    enum LigatureLevel : int32_t {
        kLigatureNone = 0,
        kLigatureMinimum = 1,
        kLigatureCommon = 2,
        kLigatureUncommon = 3,
        kLigatureExotic = 4
    };
    enum Kerning : int32_t { kKerningOff = 0, kKerningOn = 1, kKerningAuto = 2 };
    // The engine's rotation codes: 1 is a quarter turn anticlockwise ("rotate270").
    enum TextRotation : int32_t {
        kRotate0 = 0,
        kRotate270 = 1,
        kRotate180 = 2,
        kRotate90 = 3,
        kRotateAuto = 4
    };
    // Shared by both baselines; only the alignment baseline takes the last.
    enum Baseline : int32_t {
        kIdeographicTop = 0,
        kIdeographicCenter = 1,
        kIdeographicBottom = 2,
        kRoman = 3,
        kAscent = 4,
        kDescent = 5,
        kUseDominantBaseline = 6
    };
    enum TypographicCase : int32_t {
        kCaseDefault = 0,
        kCaseTitle = 1,
        kCaseCaps = 2,
        kCaseSmallCaps = 3,
        kCaseUppercase = 4,
        kCaseLowercase = 5,
        kCaseCapsAndSmallCaps = 6
    };

    // The native defaults, which scripts never see: their constructor sets every property.
    // The font description record stays null until one is given.
    ElementFormatRecord(vello::CorePlayer* player, String* emptyLocale);

    // The engine's locale record of the locale text, looked up once and kept; "en"'s when
    // the text names none. Never raises.
    const cts::LocaleRecord* localeRecord();

    vello::CorePlayer* m_player = nullptr;
    double m_alpha = 1.0;
    double m_baselineShift = 0.0;
    uint32_t m_color = 0;
    int32_t m_breakOpportunity = kBreakAuto;
    int32_t m_digitCase = kDigitCaseDefault;
    int32_t m_digitWidth = kDigitWidthDefault;
    int32_t m_ligatureLevel = kLigatureCommon;
    int32_t m_kerning = kKerningOn;
    int32_t m_textRotation = kRotate0;
    const cts::LocaleRecord* m_localeRecord = nullptr;
    int32_t m_dominantBaseline = kRoman;
    int32_t m_alignmentBaseline = kRoman;
    FontDescriptionRecord* m_fontDescriptionRecord = nullptr;
    Gelmo::WriteBarrierRC<String> m_locale;
    double m_fontSize = 0.0;
    double m_trackingRight = 0.0;
    double m_trackingLeft = 0.0;
    int32_t m_typographicCase = kCaseDefault;
};

class ElementFormatClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ElementFormatObject : public ScriptObject {
public:
    ElementFormatObject(VTable* vtable, ScriptObject* delegate);
    ~ElementFormatObject() override;

    FontDescriptionObject* get_fontDescription() const { return m_fontDescription.value(); }
    // Keeps the description and its record, then locks the description.
    void set_fontDescription(FontDescriptionObject* value);
    double get_fontSize() const { return m_record.m_fontSize; }
    // NaN stores 0; ArgumentError InvalidParameter below 0; no upper limit.
    void set_fontSize(double value);
    uint32_t get_color() const { return m_record.m_color; }
    void set_color(uint32_t value);
    double get_alpha() const { return m_record.m_alpha; }
    // NaN stores 0, then clamped to [0, 1].
    void set_alpha(double value);
    double get_baselineShift() const { return m_record.m_baselineShift; }
    // Stored as given, NaN included.
    void set_baselineShift(double value);
    // NaN stores 0.
    double get_trackingRight() const { return m_record.m_trackingRight; }
    void set_trackingRight(double value);
    double get_trackingLeft() const { return m_record.m_trackingLeft; }
    void set_trackingLeft(double value);
    // A new String of the text as it was given; not checked against the known locales.
    String* get_locale();
    void set_locale(String* value);
    // The coded texts: ArgumentError InvalidEnumValue naming the property for a text
    // outside its table, compared exactly.
    String* get_textRotation();
    void set_textRotation(String* value);
    String* get_dominantBaseline();
    void set_dominantBaseline(String* value);
    String* get_alignmentBaseline();
    void set_alignmentBaseline(String* value);
    String* get_kerning();
    void set_kerning(String* value);
    String* get_breakOpportunity();
    void set_breakOpportunity(String* value);
    String* get_digitCase();
    void set_digitCase(String* value);
    String* get_digitWidth();
    void set_digitWidth(String* value);
    String* get_ligatureLevel();
    void set_ligatureLevel(String* value);
    String* get_typographicCase();
    void set_typographicCase(String* value);
    bool get_locked() const { return m_locked; }
    // Only an unlocked format takes it, so a lock is never released.
    void set_locked(bool value);

    // The metrics of the format's font (findTextEngineFont) at its size: a
    // vello.text.engine.FontMetrics whose em box is a vello.geom.Rectangle. Engine errors
    // are raised as error 1000 (memory) or 2161.
    ScriptObject* getFontMetrics();

    ElementFormatRecord* record() { return &m_record; }

private:
    void checkUnlocked();
    int32_t codeOf(const EnumEntry* table, const char* name, String* value);

    ElementFormatRecord m_record;
    Gelmo::WriteBarrierRC<FontDescriptionObject> m_fontDescription;
    bool m_locked = false;
};

} // namespace ovrik
