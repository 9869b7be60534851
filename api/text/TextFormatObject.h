// The native half of vello.text.TextFormat: a bag of optional character and paragraph
// attributes kept in the text format record both script engines use. An unset
// attribute reads as null and is left alone when the format is applied. Beside it, the
// four operations of a text field that carry formats to and from the field's engine.
#pragma once

#include "player/textfields/TextFormatRecord.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace vello {
class RichEdit;
}

namespace ovrik {

class ArrayObject;
class PlayerToplevel;

class TextFormatClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TextFormatObject : public ScriptObject {
public:
    TextFormatObject(VTable* vtable, ScriptObject* delegate);

    // Null unsets; else the name up to its first markup or control character, at most 64
    // units.
    String* get_font();
    void set_font(String* value);
    // Null or undefined unsets every Object-typed attribute. Sizes and distances are
    // Numbers rounded to the nearest integer, halves to even.
    Atom get_size() { return intOrNull(vello::TextFormatRecord::kSize, m_record.m_size); }
    void set_size(Atom value) { setRounded(vello::TextFormatRecord::kSize, m_record.m_size, value); }
    Atom get_color() { return intOrNull(vello::TextFormatRecord::kColor, m_record.m_color); }
    void set_color(Atom value);
    Atom get_bold() { return booleanOrNull(vello::TextFormatRecord::kBold, m_record.m_bold); }
    void set_bold(Atom value) { setBoolean(vello::TextFormatRecord::kBold, m_record.m_bold, value); }
    Atom get_italic() { return booleanOrNull(vello::TextFormatRecord::kItalic, m_record.m_italic); }
    void set_italic(Atom value) { setBoolean(vello::TextFormatRecord::kItalic, m_record.m_italic, value); }
    Atom get_underline() { return booleanOrNull(vello::TextFormatRecord::kUnderline, m_record.m_underline); }
    void set_underline(Atom value) { setBoolean(vello::TextFormatRecord::kUnderline, m_record.m_underline, value); }
    Atom get_bullet() { return booleanOrNull(vello::TextFormatRecord::kBullet, m_record.m_bullet); }
    void set_bullet(Atom value) { setBoolean(vello::TextFormatRecord::kBullet, m_record.m_bullet, value); }
    Atom get_kerning() { return booleanOrNull(vello::TextFormatRecord::kKerning, m_record.m_kerning); }
    void set_kerning(Atom value) { setBoolean(vello::TextFormatRecord::kKerning, m_record.m_kerning, value); }
    String* get_url() { return textOrNull(vello::TextFormatRecord::kUrl, m_record.m_url.value()); }
    void set_url(String* value) { setText(vello::TextFormatRecord::kUrl, m_record.m_url, value); }
    String* get_target() { return textOrNull(vello::TextFormatRecord::kTarget, m_record.m_target.value()); }
    void set_target(String* value) { setText(vello::TextFormatRecord::kTarget, m_record.m_target, value); }
    // "left", "right", "center" or "justify"; ArgumentError InvalidEnumValue naming
    // "align" for another text.
    String* get_align();
    void set_align(String* value);
    Atom get_leftMargin() { return intOrNull(vello::TextFormatRecord::kLeftMargin, m_record.m_leftMargin); }
    void set_leftMargin(Atom value) { setRounded(vello::TextFormatRecord::kLeftMargin, m_record.m_leftMargin, value); }
    Atom get_rightMargin() { return intOrNull(vello::TextFormatRecord::kRightMargin, m_record.m_rightMargin); }
    void set_rightMargin(Atom value) { setRounded(vello::TextFormatRecord::kRightMargin, m_record.m_rightMargin, value); }
    Atom get_indent() { return intOrNull(vello::TextFormatRecord::kIndent, m_record.m_indent); }
    void set_indent(Atom value) { setRounded(vello::TextFormatRecord::kIndent, m_record.m_indent, value); }
    Atom get_blockIndent() { return intOrNull(vello::TextFormatRecord::kBlockIndent, m_record.m_blockIndent); }
    void set_blockIndent(Atom value) { setRounded(vello::TextFormatRecord::kBlockIndent, m_record.m_blockIndent, value); }
    Atom get_leading() { return intOrNull(vello::TextFormatRecord::kLeading, m_record.m_leading); }
    void set_leading(Atom value) { setRounded(vello::TextFormatRecord::kLeading, m_record.m_leading, value); }
    // A Number, kept as it is.
    Atom get_letterSpacing();
    void set_letterSpacing(Atom value);
    // Null unsets (the stops stay); an empty Array frees the stops, leaving the bit; else
    // every element as a Number rounded to the nearest integer. Error OutOfMemory when
    // the Array is longer than can be held.
    ArrayObject* get_tabStops();
    void set_tabStops(ArrayObject* value);
    // "block", "inline" or "none"; null for any other text it was given. TypeError
    // NullArgument naming "display" for null.
    String* get_display();
    void set_display(String* value);

    vello::TextFormatRecord& record() { return m_record; }

private:
    Atom intOrNull(uint32_t bit, int32_t value);
    Atom booleanOrNull(uint32_t bit, uint8_t value) const;
    String* textOrNull(uint32_t bit, vello::StringRep16* text);
    void setRounded(uint32_t bit, int32_t& field, Atom value);
    void setBoolean(uint32_t bit, uint8_t& field, Atom value);
    void setText(uint32_t bit, Gelmo::WriteBarrier<vello::StringRep16>& field, String* value);
    PlayerToplevel* playerToplevel() const;

    vello::TextFormatRecord m_record;
};

// ---- A text field's format operations over its engine.

// A new TextFormat with what characters [begin, end) agree on; -1 for both is the
// whole text, -1 for `end` the character at `begin`. RangeError IndexOutOfBounds unless
// `begin` is -1 or a character's index and `end` -1 or 1 to the length.
ScriptObject* getTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field, int32_t begin, int32_t end);
// The format's set attributes onto the range (its rules as above). TypeError
// NullArgument naming "format" for null; IllegalOperationError TextFieldHasStyleSheet
// with a style sheet.
void setTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field, TextFormatObject* format, int32_t begin,
                        int32_t end);
// A new TextFormat with every attribute of the field's formats of new text.
ScriptObject* getDefaultTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field);
// The format's set attributes into the formats of new text; the errors of
// setTextFieldFormat.
void setDefaultTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field, TextFormatObject* format);
// A TextRun for each run of characters of one pair of formats in [begin, end) (clamped
// to the text). ArgumentError ParameterWrongType ("0", "TextField") when the clamped
// begin is past the end.
ArrayObject* getTextFieldRuns(PlayerToplevel* toplevel, vello::RichEdit& field, int32_t begin, int32_t end);

} // namespace ovrik
