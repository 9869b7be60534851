// vello.text.engine.TextJustifier and its two subclasses: the locale and line
// justification every justifier holds, the space justifier's letter spacing and word-space
// factors, the East Asian justifier's style, and the layout engine's justifier record
// each subclass builds from them on the first request of line creation and owns until
// the object goes. A change made after that request does not reach the record.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include "text/layout/Allocator.h"

#include <cstdint>

namespace cts {
struct Justifier;
struct LocaleRecord;
}

namespace ovrik {

class String;

class TextJustifierClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TextJustifierObject : public ScriptObject {
public:
    // The codes of "unjustified", "allButLast" and "allIncludingLast"; they are the
    // layout engine's modes.
    enum LineJustification : int32_t { kUnjustified = 0, kAllButLast = 1, kAllIncludingLast = 2 };

    TextJustifierObject(VTable* vtable, ScriptObject* delegate);
    ~TextJustifierObject() override;

    String* get_locale() const { return m_locale.value(); }
    // TypeError NullArgument naming "locale" for null; ArgumentError InvalidParameter for
    // fewer than two characters.
    void setLocale(String* value);
    String* get_lineJustification();
    // TypeError NullArgument for null, ArgumentError InvalidEnumValue for another text,
    // both naming "lineJustification".
    void set_lineJustification(String* value);

    // The layout engine's record, built once and kept: null for a justifier of neither
    // subclass. Errors of the engine are raised as error 1000 (memory) or 2161.
    virtual cts::Justifier* getEngineJustifier() { return nullptr; }

    int32_t lineJustificationCode() const { return m_lineJustification; }

protected:
    // Whether the record was made already; `adopt` keeps `record` with the line
    // justification as its mode.
    cts::Justifier* engineJustifier() const { return m_engineJustifier; }
    cts::Justifier* adopt(cts::Justifier* record);
    // A non-zero engine error code raised as an ActionScript error.
    [[noreturn]] void raiseEngineError(uint32_t code);
    // The engine locale record of the locale (the default record for none).
    const cts::LocaleRecord* engineLocale();
    // The justifier's own copy of the engine's (stateless) allocator, which its record
    // frees through: justifiers may be collected after the player's engine record is gone.
    cts::Allocator* recordAllocator() { return &m_allocator; }

private:
    cts::Allocator m_allocator = cts::sizeClassAllocator();
    Gelmo::WriteBarrierRC<String> m_locale;
    int32_t m_lineJustification = kUnjustified;
    cts::Justifier* m_engineJustifier = nullptr;
};

class SpaceJustifierClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SpaceJustifierObject : public TextJustifierObject {
public:
    SpaceJustifierObject(VTable* vtable, ScriptObject* delegate);

    bool get_letterSpacing() const { return m_letterSpacing; }
    void set_letterSpacing(bool value) { m_letterSpacing = value; }
    // Each keeps 0 <= minimum <= optimum <= maximum by ordered comparisons (NaN passes)
    // against the other two's current values: ArgumentError InvalidParameter otherwise,
    // the field left as it was.
    double get_minimumSpacing() const { return m_minimumSpacing; }
    void set_minimumSpacing(double value);
    double get_optimumSpacing() const { return m_optimumSpacing; }
    void set_optimumSpacing(double value);
    double get_maximumSpacing() const { return m_maximumSpacing; }
    void set_maximumSpacing(double value);
    // The three spacings of `source`, unchecked; TypeError NullArgument naming
    // "source" for null.
    void cloneSpacing(SpaceJustifierObject* source);

    // A space justifier record whose word-space factors are the three spacings in
    // 11-bit fixed point, with letter spacing 0, 0, 1.0 when it is on.
    cts::Justifier* getEngineJustifier() override;

private:
    bool m_letterSpacing = false;
    double m_minimumSpacing = 0.5;
    double m_optimumSpacing = 1.0;
    double m_maximumSpacing = 1.5;
};

class EastAsianJustifierClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class EastAsianJustifierObject : public TextJustifierObject {
public:
    // The codes of "pushInKinsoku", "pushOutOnly" and "prioritizeLeastAdjustment".
    enum Style : int32_t { kPushInKinsoku = 0, kPushOutOnly = 1, kPrioritizeLeastAdjustment = 2 };

    EastAsianJustifierObject(VTable* vtable, ScriptObject* delegate);

    String* get_justificationStyle();
    // TypeError NullArgument for null, ArgumentError InvalidEnumValue for another text,
    // both naming "justificationStyle".
    void set_justificationStyle(String* value);

    // An East Asian justifier record with the style.
    cts::Justifier* getEngineJustifier() override;

private:
    int32_t m_justificationStyle = kPushInKinsoku;
};

} // namespace ovrik
