// vello.text.engine.TabStop: one tab stop of a text block, its alignment kept as a code,
// its position in pixels and its decimal alignment token interned. The checking setters
// are what the compiled constructor assigns through.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {

class String;

class TabStopClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TabStopObject : public ScriptObject {
public:
    // The codes of "start", "center", "end" and "decimal".
    enum Alignment : int32_t { kStart = 0, kCenter = 1, kEnd = 2, kDecimal = 3 };

    TabStopObject(VTable* vtable, ScriptObject* delegate);

    String* get_alignment();
    // TypeError NullArgument for null, ArgumentError InvalidEnumValue for a text outside
    // the four, both naming "alignment".
    void set_alignment(String* value);
    double get_position() const { return m_position; }
    // ArgumentError InvalidParameter below 0; NaN is stored.
    void set_position(double value);
    String* get_decimalAlignmentToken() const { return m_decimalAlignmentToken.value(); }
    // TypeError NullArgument naming "decimalAlignmentToken" for null; any other text,
    // the empty one included, is stored.
    void set_decimalAlignmentToken(String* value);

    int32_t alignmentCode() const { return m_alignment; }

private:
    int32_t m_alignment = kStart;
    double m_position = 0;
    Gelmo::WriteBarrierRC<String> m_decimalAlignmentToken;
};

} // namespace ovrik
