#include "api/text/TextFormatObject.h"

#include "player/core/StringRep16.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"
#include "player/textfields/RichEdit.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

namespace ovrik {

namespace {

using vello::TextFormatRecord;

constexpr EnumEntry kAlignNames[] = {
    {"left", vello::EParaFormat::kLeft},
    {"center", vello::EParaFormat::kCenter},
    {"right", vello::EParaFormat::kRight},
    {"justify", vello::EParaFormat::kJustify},
    {nullptr, 0},
};

constexpr EnumEntry kDisplayNames[] = {
    {"inline", TextFormatRecord::kInline},
    {"block", TextFormatRecord::kBlock},
    {"none", TextFormatRecord::kNone},
    {nullptr, 0},
};

vello::TextHeap* textHeapOf(const ScriptObject* object)
{
    return getCorePlayerOfObject(object);
}

// A Number rounded to the nearest integer, halves to even, as a 32-bit integer.
int32_t roundedInt(Atom value)
{
    return AvmCore::doubleToInt32(std::nearbyint(AvmCore::toNumber(value)));
}

// A new TextFormat, every attribute unset.
TextFormatObject* newTextFormat(PlayerToplevel* toplevel)
{
    return static_cast<TextFormatObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::TextFormat), ""));
}

// The range of getTextFormat and setTextFormat: RangeError IndexOutOfBounds unless
// `begin` is -1 or a character's index and `end` -1 or 1 to the length.
void checkedRange(PlayerToplevel* toplevel, int32_t length, int32_t& begin, int32_t& end)
{
    const bool beginValid = begin == -1 || (begin >= 0 && begin < length);
    const bool endValid = end == -1 || (end >= 1 && end <= length);
    if (!beginValid || !endValid)
        toplevel->throwRangeError(errors::kIndexOutOfBounds);
    if (begin == -1 && end == -1) {
        begin = 0;
        end = length;
    } else if (end == -1) {
        end = begin + 1;
    }
}

// The checks before a field's formats change: the format, then the style sheet.
void checkFormatChange(PlayerToplevel* toplevel, vello::RichEdit& field, TextFormatObject* format)
{
    toplevel->checkNull(format, "format");
    if (field.hasStyleSheet()) {
        static_cast<PlayerAvmCore*>(toplevel->core())
            ->throwPlayerError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                               errors::kTextFieldHasStyleSheet);
    }
}

void markNodeChanged(vello::RichEdit& field)
{
    if (vello::SObject* node = field.m_displayNode.value())
        node->setModified(vello::kNodeChanged);
}

} // namespace

ScriptObject* TextFormatClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextFormatObject(ivtable, prototype);
}

TextFormatObject::TextFormatObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
    m_record.init(textHeapOf(this));
}

PlayerToplevel* TextFormatObject::playerToplevel() const
{
    return static_cast<PlayerToplevel*>(toplevel());
}

Atom TextFormatObject::intOrNull(uint32_t bit, int32_t value)
{
    return m_record.isSet(bit) ? intToAtom(gc(), value) : nullObjectAtom;
}

Atom TextFormatObject::booleanOrNull(uint32_t bit, uint8_t value) const
{
    if (!m_record.isSet(bit))
        return nullObjectAtom;
    return value ? trueAtom : falseAtom;
}

String* TextFormatObject::textOrNull(uint32_t bit, vello::StringRep16* text)
{
    if (!m_record.isSet(bit))
        return nullptr;
    if (!text)
        return core()->constants().empty;
    return static_cast<PlayerAvmCore*>(core())->newStringFromRep(text);
}

void TextFormatObject::setRounded(uint32_t bit, int32_t& field, Atom value)
{
    if (isNullOrUndefined(value)) {
        m_record.m_setMask &= ~bit;
        return;
    }
    field = roundedInt(value);
    m_record.m_setMask |= bit;
}

void TextFormatObject::setBoolean(uint32_t bit, uint8_t& field, Atom value)
{
    if (isNullOrUndefined(value)) {
        m_record.m_setMask &= ~bit;
        return;
    }
    field = AvmCore::toBoolean(value) ? 1 : 0;
    m_record.m_setMask |= bit;
}

void TextFormatObject::setText(uint32_t bit, Gelmo::WriteBarrier<vello::StringRep16>& field, String* value)
{
    if (!value) {
        m_record.m_setMask &= ~bit;
        return;
    }
    field = vello::StringRep16::fromString(*m_record.m_player, value);
    m_record.m_setMask |= bit;
}

String* TextFormatObject::get_font()
{
    return textOrNull(TextFormatRecord::kFont, m_record.m_font.value());
}

void TextFormatObject::set_font(String* value)
{
    if (!value) {
        m_record.m_setMask &= ~TextFormatRecord::kFont;
        return;
    }
    vello::StringRep16* const units = vello::StringRep16::fromString(*m_record.m_player, value);
    m_record.setFontName(units->buffer(), units->length());
}

void TextFormatObject::set_color(Atom value)
{
    if (isNullOrUndefined(value)) {
        m_record.m_setMask &= ~TextFormatRecord::kColor;
        return;
    }
    m_record.m_color = AvmCore::toInt32(value);
    m_record.m_setMask |= TextFormatRecord::kColor;
}

String* TextFormatObject::get_align()
{
    if (!m_record.isSet(TextFormatRecord::kAlign))
        return nullptr;
    for (const EnumEntry* entry = kAlignNames; entry->text; ++entry) {
        if (entry->value == m_record.m_align)
            return core()->internConstantString(entry->text);
    }
    return nullptr;
}

void TextFormatObject::set_align(String* value)
{
    if (!value) {
        m_record.m_setMask &= ~TextFormatRecord::kAlign;
        return;
    }
    m_record.m_align = playerToplevel()->enumValueFromString(kAlignNames, "align", value);
    m_record.m_setMask |= TextFormatRecord::kAlign;
}

Atom TextFormatObject::get_letterSpacing()
{
    return m_record.isSet(TextFormatRecord::kLetterSpacing) ? core()->doubleToAtom(m_record.m_letterSpacing)
                                                            : nullObjectAtom;
}

void TextFormatObject::set_letterSpacing(Atom value)
{
    if (isNullOrUndefined(value)) {
        m_record.m_setMask &= ~TextFormatRecord::kLetterSpacing;
        return;
    }
    m_record.m_letterSpacing = AvmCore::toNumber(value);
    m_record.m_setMask |= TextFormatRecord::kLetterSpacing;
}

ArrayObject* TextFormatObject::get_tabStops()
{
    if (!m_record.isSet(TextFormatRecord::kTabStops))
        return nullptr;
    ArrayObject* const stops = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
    for (int32_t i = 0; i < m_record.tabStopCount(); ++i) {
        const Atom stop = intToAtom(gc(), m_record.tabStops()[i]);
        stops->push(&stop, 1);
    }
    return stops;
}

void TextFormatObject::set_tabStops(ArrayObject* value)
{
    if (!value) {
        m_record.m_setMask &= ~TextFormatRecord::kTabStops;
        return;
    }
    const uint32_t length = value->getLength();
    if (length == 0) {
        m_record.clearTabStops();
        return;
    }
    // The length is the script's: one it cannot have is an ActionScript error, never
    // the end of the process.
    std::unique_ptr<int32_t[]> stops(length <= uint32_t(INT32_MAX) ? new (std::nothrow) int32_t[length] : nullptr);
    if (!stops)
        toplevel()->throwError(errors::kOutOfMemory);
    for (uint32_t i = 0; i < length; ++i)
        stops[i] = roundedInt(value->getUintProperty(i));
    if (!m_record.setTabStops(stops.get(), int32_t(length)))
        toplevel()->throwError(errors::kOutOfMemory);
}

String* TextFormatObject::get_display()
{
    for (const EnumEntry* entry = kDisplayNames; entry->text; ++entry) {
        if (entry->value == m_record.m_display)
            return core()->internConstantString(entry->text);
    }
    return nullptr;
}

void TextFormatObject::set_display(String* value)
{
    playerToplevel()->checkNull(value, "display");
    m_record.m_display = TextFormatRecord::kOtherDisplay;
    for (const EnumEntry* entry = kDisplayNames; entry->text; ++entry) {
        if (value->equalsLatin1(entry->text))
            m_record.m_display = entry->value;
    }
}

// ---- The field's operations.

ScriptObject* getTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field, int32_t begin, int32_t end)
{
    checkedRange(toplevel, field.m_textLength, begin, end);
    TextFormatObject* const format = newTextFormat(toplevel);
    format->record().getRangeFormat(field, begin, end);
    return format;
}

void setTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field, TextFormatObject* format, int32_t begin,
                        int32_t end)
{
    checkFormatChange(toplevel, field, format);
    checkedRange(toplevel, field.m_textLength, begin, end);
    format->record().setRangeFormat(field, begin, end);
    markNodeChanged(field);
    if (field.m_scrollV != 0)
        field.m_scrollV = std::min(field.m_scrollV, field.calcMaxScrollV());
}

ScriptObject* getDefaultTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field)
{
    TextFormatObject* const format = newTextFormat(toplevel);
    format->record().getNewTextFormat(field);
    return format;
}

void setDefaultTextFieldFormat(PlayerToplevel* toplevel, vello::RichEdit& field, TextFormatObject* format)
{
    checkFormatChange(toplevel, field, format);
    format->record().setNewTextFormat(field);
    // The lines without characters take their metrics from the new defaults.
    for (int32_t i = 0; i < field.lineCount(); ++i) {
        if (field.line(i)->length() == 0)
            field.line(i)->invalidate();
    }
    markNodeChanged(field);
}

ArrayObject* getTextFieldRuns(PlayerToplevel* toplevel, vello::RichEdit& field, int32_t begin, int32_t end)
{
    begin = std::max(begin, 0);
    end = std::min(end, field.m_textLength);
    if (begin > end) {
        AvmCore* const core = toplevel->core();
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kParameterWrongType,
                               core->newStringLatin1("0"), core->newStringLatin1("TextField"));
    }
    ArrayObject* const runs = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    ClassClosure* const runClass = toplevel->getPlayerClass(playerglobal::cid::TextRun);
    for (const auto& [runBegin, runEnd] : field.getFormatRuns(begin, end)) {
        TextFormatObject* const format = newTextFormat(toplevel);
        format->record().getRangeFormat(field, runBegin, runEnd);
        ScriptObject* const formatObject = format;
        const Atom run = toplevel->constructObject(runClass, "iio", runBegin, runEnd, formatObject)->atom();
        runs->push(&run, 1);
    }
    return runs;
}

} // namespace ovrik
